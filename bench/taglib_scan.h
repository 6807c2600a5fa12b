// TagLib's own scan of files, as a tag library's user reads a folder: the
// common tag fields and the audio properties of each, through FileRef.
// Available where the build found TagLib (TUNBRIX_HAVE_TAGLIB).
#pragma once

#ifdef TUNBRIX_HAVE_TAGLIB
#include <audioproperties.h>
#include <fileref.h>
#include <tag.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tunbrix::bench {

// A sum of the fields read, so that the reads are not optimised away; known
// gets the number of files TagLib could read.
inline int64_t TagLibScan(const std::vector<std::string> &paths, int &known) {
  int64_t sum = 0;
  known = 0;
  for (const auto &path : paths) {
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (file.isNull()) continue;
    ++known;
    if (const TagLib::Tag *tag = file.tag())
      sum += tag->title().size() + tag->artist().size() + tag->album().size() + tag->track();
    if (const TagLib::AudioProperties *p = file.audioProperties())
      sum += p->lengthInMilliseconds() + p->bitrate() + p->sampleRate() + p->channels();
  }
  return sum;
}

} // namespace tunbrix::bench
#endif
