#include "analysis/audiofmtlib.h"

#include <cmath>

#include "analysis/streamformats.h"
#include "foundation/read_cache.h"
#include "foundation/text_types.h"
#include "tags/tagcommon.h"

namespace tunbrix {

TTagFacts TagFactsOf(const CTAG &tag) {
  TTagFacts facts;
  if (tag.HasID3v2) {
    const bool atStart = tag.ID3v2.TagPosition == 0;
    (atStart ? facts.id3v2AtStart : facts.id3v2AtEnd) = true;
    (atStart ? facts.id3v2Size : facts.id3v2EndSize) = tag.ID3v2.TotalSize;
  }
  facts.hasID3v1 = tag.HasID3v1;
  facts.lyrics3Size = tag.HasLyrics3 ? tag.Lyrics3.TagSize : 0;
  facts.totalTagSize = tag.TotalTagSize;
  return facts;
}

namespace {

// The stream readers found the comment block or pictures: they are one of
// the file's tags.
void CountVorbisComments(CTAG &tag) {
  if (tag.Vorbis.TotalSize <= 0 && tag.Vorbis.Pictures.empty() && tag.Vorbis.PictureFacts.empty())
    return;
  tag.HasVorbis = tag.HasTag = true;
  tag.TotalTagSize += tag.Vorbis.TotalSize;
}

} // namespace

CAudioFmt::CAudioFmt(IFileSystem &fs, const WideString &fileName, TPictureRead pictures,
                     const DebugLog &log)
    : Tag(std::make_unique<CTAG>()) {
  FileName = fileName;
  Tag->PictureRead = pictures;
  if (!fileName.empty()) Analyse(fs, log);
}

CAudioFmt::CAudioFmt(const WideString &fileName) : Tag(std::make_unique<CTAG>()) {
  FileName = fileName;
  RealFileSystem fs;
  if (!fileName.empty()) Analyse(fs, {});
}

void CAudioFmt::Analyse(IFileSystem &files, const DebugLog &log) {
  // Every reader below opens the file again; they share one open file.
  CReadCacheFileSystem fs(files);
  CTAG &tag = *Tag;
  tag.Log = log;
  tag.ReadTags(fs, FileName, AllTagFormats);
  tag.Log = nullptr; // the log need not outlive the analysis
  const TTagFacts facts = TagFactsOf(tag);
  TAudioFmtResult &out = *this;
  const WideString ext = LowerCaseW(ExtractFileExtW(FileName));
  if (ext == u".mp3" || ext == u".mp2") {
    AnalyseMpeg(fs, FileName, facts, out, LameTag, log);
    if (Recognised) DetectEncoder(fs, FileName, facts, out, log);
  } else if (ext == u".mpc" || ext == u".mp+" || ext == u".mpp") {
    AnalyseMusePack(fs, FileName, facts, out, log);
  } else if (ext == u".flac" || ext == u".fla") {
    AnalyseFlac(fs, FileName, facts, tag.Vorbis, out, log);
    CountVorbisComments(tag);
  } else if (ext == u".ogg" || ext == u".oga" || ext == u".opus") {
    // Any of these extensions may hold any of the codecs; the first packet tells.
    switch (OggCodecOf(fs, FileName)) {
    case TOggCodec::Opus:
      AnalyseOggOpus(fs, FileName, facts, tag.Vorbis, out, OpusHead, log);
      break;
    case TOggCodec::Flac: AnalyseOggFlac(fs, FileName, facts, tag.Vorbis, out, log); break;
    case TOggCodec::Vorbis: AnalyseOggVorbis(fs, FileName, facts, tag.Vorbis, out, log); break;
    }
    CountVorbisComments(tag);
  } else if (ext == u".wav" || ext == u".wv") {
    AnalyseRiffWave(fs, FileName, facts, out, log);
  } else if (ext == u".ape") {
    AnalyseMonkey(fs, FileName, facts, out, log);
  } else if (ext == u".cda") {
    AnalyseCdTrack(fs, FileName, out, log);
  } else if (ext == u".shn") {
    AnalyseShorten(fs, FileName, facts, out, log);
  } else if (auto file = fs.Open(FileName, FileMode::Read)) {
    FileSize = file->Size() < 0 ? 0 : file->Size();
  }
  tag.LoadItems();
  // An Opus stream's own R128 gains come first.
  if (tag.HasVorbis && !HasGain) {
    TrackGainText = WideToSys(tag.Vorbis.GetComment("REPLAYGAIN_TRACK_GAIN"));
    AlbumGainText = WideToSys(tag.Vorbis.GetComment("REPLAYGAIN_ALBUM_GAIN"));
    HasGain = HasGain || !TrackGainText.empty() || !AlbumGainText.empty();
  }
  const double bytesPerSample = BitsPerSample != 0 ? BitsPerSample / 8 : 2;
  const double uncompressed =
      std::nearbyint(LengthMs / 1000.0 * SampleRate * bytesPerSample * Channels);
  // A damaged header can claim any rate and channel count: a size no file
  // could have is unknown, not a number that does not fit.
  UncompressedSize = uncompressed >= 0 && uncompressed < 0x1p63 ? int64_t(uncompressed) : 0;
}

} // namespace tunbrix
