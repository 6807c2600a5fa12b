// A picture of the aggregate tag, made in one call.
#pragma once

#include <memory>
#include <string>

#include "tags/tagpicture.h"

namespace tunbrix::test::bytes {

inline TTagPicture Picture(uint32_t type, const std::string &mime, const WideString &description,
                           const Bytes &image) {
  TTagPicture p;
  p.Type = type;
  p.MimeType = mime;
  p.Description = description;
  p.Image = std::make_shared<const Bytes>(image);
  return p;
}

} // namespace tunbrix::test::bytes
