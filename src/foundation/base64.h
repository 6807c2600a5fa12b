// Base64 of RFC 4648 (the standard alphabet, with "=" padding), as Vorbis
// comments carry binary data such as pictures.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/file_io.h"

namespace tunbrix {

std::string Base64Encode(std::span<const uint8_t> data);

// nullopt for a character outside the alphabet, a length that is not a
// multiple of four, or padding anywhere but at the end. Line breaks that
// some writers put into long texts are passed over.
std::optional<Bytes> Base64Decode(std::string_view text);

} // namespace tunbrix
