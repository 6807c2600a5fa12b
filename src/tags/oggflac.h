// FLAC in an Ogg stream: the first packet "\x7FFLAC" with the mapping's
// version, the header packet count, "fLaC" and the STREAMINFO block; then
// one metadata block per header packet, among them the Vorbis comments and
// the pictures. Read only: no outside program writes its comments.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/file_io.h"
#include "tags/oggpacketlib.h"
#include "tags/tagflacvorbis.h"
#include "tags/vorbiscomments.h"

namespace tunbrix {

// Whether a first packet is the Ogg FLAC mapping's.
bool IsOggFlacPacket(const uint8_t *data, size_t size);

class COggFlac {
public:
  COggFlac() = default;
  COggFlac(const COggFlac &) = delete;
  COggFlac &operator=(const COggFlac &) = delete;

  // Comments go into list (the caller keeps owning it) instead of the own
  // list; nullptr goes back to the own list.
  void UseComments(CVorbisComments *list) { comments_ = list ? list : &ownComments_; }
  CVorbisComments &Comments() { return *comments_; }

  // Reads the first packet and the metadata blocks behind it, the last
  // granule position and the file size. Stops quietly at the first fault;
  // what was read so far stays. Pictures are taken as the list's
  // PictureRead says. The list's TotalSize is the comment block's size.
  // Returns Valid: a mapping of major version 1 with a sound STREAMINFO.
  bool Read(IFileSystem &fs, const WideString &path);

  bool Valid = false;
  TFlacStreamInfo StreamInfo;
  int64_t LastGranule = -1;
  int64_t FileSize = -1;

private:
  void ReadBlocks(COggStream &stream, bool last);

  CVorbisComments ownComments_;
  CVorbisComments *comments_ = &ownComments_;
};

} // namespace tunbrix
