// Ogg Opus files: the identification header "OpusHead", the comment header
// "OpusTags" (a Vorbis comment block behind an 8-byte magic, with no framing
// bit) and the play-length inputs; and the writer of the comment header,
// which no outside program provides. The writer rebuilds the comment
// header's pages, renumbers the stream's later pages and gives them their
// CRCs. It changes the file in place when the new header fills the old
// pages exactly (its padding absorbs the difference), otherwise through a
// complete temporary copy; either way a failure leaves the file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/file_io.h"
#include "tags/oggpacketlib.h"
#include "tags/tagcommon.h"
#include "tags/vorbiscomments.h"

namespace tunbrix {

// Every Opus stream is decoded at this rate, whatever rate it was made from.
constexpr uint32_t kOpusOutputRate = 48000;

// The fields of an OpusHead packet.
struct TOpusHead {
  uint8_t Version = 0;
  int Channels = 0;
  uint16_t PreSkip = 0;         // samples at 48 kHz the decoder drops first
  uint32_t InputSampleRate = 0; // of the source; 0 when not told
  int16_t OutputGain = 0;       // dB in Q7.8 fixed point
  uint8_t MappingFamily = 0;
  int StreamCount = 1;
  int CoupledCount = 0;
  std::vector<uint8_t> Mapping; // one entry per channel (families other than 0)
  double OutputGainDb() const { return OutputGain / 256.0; }
};

// True when the packet begins with the magic "OpusHead".
bool IsOpusHeadPacket(const uint8_t *data, size_t size);
// The header of a packet that begins "OpusHead"; nullopt when the packet is
// too short, its major version is not 0, or its channel mapping is
// impossible (no channels, more than a family allows, streams that do not
// add up, a table entry naming no decoded channel).
std::optional<TOpusHead> ParseOpusHead(const uint8_t *data, size_t size);

// The comment header packet of one comment list: "OpusTags", the block and
// then trailing (kept data or padding).
Bytes OpusTagsPacket(CVorbisComments &comments, const Bytes &trailing = {});
// A Q7.8 gain comment (R128_TRACK_GAIN, R128_ALBUM_GAIN) in dB; nullopt
// when the text is no whole number of 16 bits.
std::optional<double> R128GainDb(const WideString &text);

// The header packets of an Ogg Opus stream as the file holds them.
class COggOpus {
public:
  COggOpus() = default;
  COggOpus(const COggOpus &) = delete;
  COggOpus &operator=(const COggOpus &) = delete;

  // Comments go into list (the caller keeps owning it) instead of the own
  // list; nullptr goes back to the own list.
  void UseComments(CVorbisComments *list) { comments_ = list ? list : &ownComments_; }
  CVorbisComments &Comments() { return *comments_; }

  // Reads both header packets, the last granule position of the stream and
  // the file size. Stops quietly at the first fault; what was read so far
  // stays. The list's TotalSize is the comment packet's size. Returns Valid.
  bool Read(IFileSystem &fs, const WideString &path);
  bool Read(std::unique_ptr<IFile> file);

  bool IsOpus = false; // the first packet begins "OpusHead"
  bool Valid = false;  // and it is a sound header
  TOpusHead Head;
  int64_t LastGranule = -1;
  int64_t FileSize = -1;

private:
  CVorbisComments ownComments_;
  CVorbisComments *comments_ = &ownComments_;
};

// The codec of the file's first Ogg stream by its first packet; Vorbis
// stands for every other one (the Vorbis reader tells whether it is).
enum class TOggCodec { Vorbis, Opus, Flac };
TOggCodec OggCodecOf(IFileSystem &fs, const WideString &path);
// Whether the first packet of the file's first Ogg stream begins "OpusHead".
bool IsOggOpusFile(IFileSystem &fs, const WideString &path);

// Replaces the comments of an Ogg Opus file by the list's comments with a
// value (the file's vendor is kept and becomes the list's) and clears the
// marks of SetComment. Data behind the comments that is marked to be kept
// (lowest bit of its first byte set) stays; padding is reused or renewed.
// kTagFailed when the file is no sound Ogg Opus file or a call fails.
TagResult WriteOpusComments(IFileSystem &fs, const WideString &path, CVorbisComments &comments);
// Leaves the vendor and no comments: kTagNothing when there were none.
TagResult RemoveOpusComments(IFileSystem &fs, const WideString &path);

} // namespace tunbrix
