// Tags of real audio files set and read by mutagen, the independent reader
// that checks what the program writes.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tunbrix::test {

// What mutagen reads with its easy keys, lower-cased, as key → value (a
// list's values joined by "|").
std::map<std::string, std::string> MutagenTags(const std::filesystem::path &file);

// Sets easy keys: "title=T;artist=A" (a tag is added when the file has none).
void MutagenSet(const std::filesystem::path &file, const std::string &assignments);

// The APE tag of a Musepack or WavPack file, keys lower-cased.
std::map<std::string, std::string> MutagenApe(const std::filesystem::path &file);

// Writes a fresh APE v2 tag: "Title=T;Artist=A".
void MutagenSetApe(const std::filesystem::path &file, const std::string &assignments);

} // namespace tunbrix::test
