/*
 * Decides which tag formats a write or removal may touch in one file and turns the outcome into a
 * sentence for the user. FactsOf opens and analyses the file, ChooseTargets intersects the
 * requested formats with those the stream can carry, and WriteTagsToFile or RemoveTagsFromFile
 * hand the chosen bits to CTAG. The TTagTargetResult they return holds either a refusal or CTAG's
 * outcome, which RefusalText and TagTargetFailureText put into words.
 */
#include "analysis/tag_targets.h"

#include <vector>

#include "analysis/audiofmtlib.h"
#include "foundation/failure_text.h"

namespace tunbrix {
namespace {

// The formats kept at the end of the file, the only ones Musepack, Monkey's Audio and WavPack
// streams carry.
constexpr uint8_t kTrailingTags = kTagID3v1 | kTagAPE;

// What the file holds now, as far as the choice of formats needs it.
struct TFileFacts {
  bool Opened = false;
  bool Recognised = false;
  uint8_t StreamType = kStreamNone;
  uint8_t Carriable = 0;
  uint8_t Present = 0;
};

TFileFacts FactsOf(IFileSystem &fs, const WideString &path) {
  TFileFacts facts;
  // A probe open: the handle is dropped at once, and if it fails Opened stays false with nothing
  // else gathered.
  if (!fs.Open(path, FileMode::Read)) return facts;
  facts.Opened = true;
  const CAudioFmt fmt(fs, path, TPictureRead::FactsOnly);
  facts.Recognised = fmt.Recognised;
  facts.StreamType = fmt.StreamType;
  facts.Present = fmt.Tag->PresentFormats();
  facts.Carriable = CarriableTagFormats(fmt, fmt.Tag->HasID3v2);
  return facts;
}

// The formats a call works on, or the reason it is refused. Formats named
// one by one must all fit; "every format" and the formats present are
// narrowed to those that fit.
TTagTargetResult ChooseTargets(const TFileFacts &facts, uint8_t named, uint8_t present) {
  TTagTargetResult r;
  r.StreamType = facts.StreamType;
  // Only exactly AllTagFormats counts as broad; any other set is taken as formats named one by
  // one.
  const bool broad = named == AllTagFormats;
  const uint8_t wanted = named | present;
  // With nothing asked for, Targets stays 0 and there is no refusal.
  if (wanted == 0) return r;
  if (!facts.Recognised) {
    r.Refusal = TTagRefusal::Unrecognised;
    return r;
  }
  // E.g. ID3v2 named alone on an Ogg Vorbis stream: Carriable is only Vorbis, so ID3v2 is refused;
  // asked broadly, it would be dropped quietly below.
  r.Refused = broad ? 0 : uint8_t(named & ~facts.Carriable);
  if (r.Refused != 0) {
    r.Refusal = TTagRefusal::NotCarriable;
    return r;
  }
  // Present formats are always narrowed, never refused.
  r.Targets = wanted & facts.Carriable;
  if (r.Targets == 0) r.Refusal = TTagRefusal::NothingFits;
  return r;
}

const char *ContainerName(uint8_t streamType) {
  switch (streamType) {
  case kStreamMpeg: return "an MPEG audio file";
  case kStreamMusePack: return "a Musepack file";
  case kStreamFlac: return "a FLAC file";
  case kStreamOggVorbis: return "an Ogg Vorbis file";
  case kStreamOggOpus: return "an Ogg Opus file";
  case kStreamOggFlac: return "an Ogg FLAC file";
  case kStreamWave: return "a WAV file";
  case kStreamMonkey: return "a Monkey's Audio file";
  case kStreamShorten: return "a Shorten file";
  case kStreamCdTrack: return "a CD track";
  case kStreamWavPack: return "a WavPack file";
  default: return "this file";
  }
}

// "ID3v2 tags", "ID3v1 or APE tags", "Vorbis comments".
std::string FormatList(uint8_t bits) {
  return TagFormatNames(bits, " or ") + (bits == kTagVorbis ? " comments" : " tags");
}

} // namespace

std::string TagFormatNames(uint8_t bits, std::string_view conjunction) {
  static constexpr struct {
    uint8_t bit;
    const char *name;
  } kNames[] = {{kTagID3v1, "ID3v1"},
                {kTagLyrics3, "Lyrics3"},
                {kTagID3v2, "ID3v2"},
                {kTagAPE, "APE"},
                {kTagVorbis, "Vorbis"}};
  std::vector<std::string> names;
  for (const auto &n : kNames)
    if (bits & n.bit) names.push_back(n.name);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? std::string(conjunction) : ", ") + names[i];
  return out;
}

uint8_t CarriableTagFormats(const TAudioFmtResult &stream, bool hasID3v2) {
  if (!stream.Recognised) return 0;
  switch (stream.StreamType) {
  case kStreamMpeg: return kTagID3v1 | kTagID3v2 | kTagLyrics3 | kTagAPE;
  case kStreamMusePack:
  case kStreamMonkey:
  case kStreamWavPack: return kTrailingTags;
  // A FLAC stream takes an ID3v2 tag only when it already has one.
  case kStreamFlac: return kTagVorbis | (hasID3v2 ? kTagID3v2 : 0);
  case kStreamOggVorbis:
  case kStreamOggOpus: return kTagVorbis;
  // WAVE, Shorten, CD track and Ogg FLAC streams carry no format here.
  default: return 0;
  }
}

TTagTargetResult WriteTagsToFile(IFileSystem &fs, const WideString &path, CTAG &tag,
                                 uint8_t formats, const TRunContext *runner) {
  const TFileFacts facts = FactsOf(fs, path);
  const uint8_t named = formats & AllTagFormats;
  // The & binds before ?:, so the in-memory tag's present formats are added only when
  // kTagPresentOnly is set.
  const uint8_t present = formats & kTagPresentOnly ? tag.PresentFormats() : 0;
  // An unopenable file reports every requested format as failed, with no refusal.
  if (!facts.Opened) return {.FailedFormats = uint8_t(named | present)};
  TTagTargetResult r = ChooseTargets(facts, named, present);
  if (r.Targets == 0) return r;
  if (r.Targets & kTagLyrics3) {
    // A Lyrics3 tag only carries what its ID3v1 tag cannot hold whole; with
    // nothing of that kind and no old block to update it has nothing to do.
    if (!tag.NeedsLyrics3() && !(facts.Present & kTagLyrics3)) {
      r.Targets &= uint8_t(~kTagLyrics3);
      if (r.Targets == 0) {
        r.Refusal = TTagRefusal::NothingForLyrics3;
        return r;
      }
    } else if (!(facts.Present & kTagID3v1)) {
      // It hangs on the ID3v1 tag behind it, which comes along when missing.
      r.Targets |= kTagID3v1;
    }
  }
  r.Result = tag.WriteTags(fs, path, r.Targets, runner);
  r.FailedFormats = tag.FailedFormats;
  r.FileLocked = tag.FileLocked;
  return r;
}

TTagTargetResult RemoveTagsFromFile(IFileSystem &fs, const WideString &path, uint8_t formats,
                                    const TRunContext *runner) {
  const TFileFacts facts = FactsOf(fs, path);
  uint8_t named = formats & AllTagFormats;
  // For removal "present only" widens to every format, and ChooseTargets narrows that to what the
  // stream carries.
  if (formats & kTagPresentOnly) named = AllTagFormats; // whatever is there
  if (!facts.Opened) return {.FailedFormats = named};
  TTagTargetResult r = ChooseTargets(facts, named, 0);
  if (r.Targets == 0) return r;
  CTAG tag;
  r.Result = tag.RemoveTags(fs, path, r.Targets, runner);
  r.FailedFormats = tag.FailedFormats;
  r.FileLocked = tag.FileLocked;
  return r;
}

std::string RefusalText(const TTagTargetResult &result, const std::string &fileName,
                        bool removing) {
  const std::string nothing = removing ? "nothing was removed from " : "nothing was written to ";
  switch (result.Refusal) {
  case TTagRefusal::None: return {};
  case TTagRefusal::Unrecognised:
    return fileName + " holds no audio stream the program recognises, so no tag is " +
           (removing ? "removed from it." : "written to it.");
  case TTagRefusal::NotCarriable:
    return std::string(ContainerName(result.StreamType)) + " cannot carry " +
           FormatList(result.Refused) + "; " + nothing + fileName + ".";
  case TTagRefusal::NothingForLyrics3:
    return "a Lyrics3 tag only holds an Artist, Title or Album longer than the 30 characters of "
           "an ID3v1 tag, and none is; " +
           nothing + fileName + ".";
  case TTagRefusal::NothingFits:
    return std::string(ContainerName(result.StreamType)) + " cannot carry any of the chosen tag " +
           "formats; " + nothing + fileName + ".";
  }
  return {};
}

std::string TagTargetFailureText(IFileSystem &fs, const TTagTargetResult &result,
                                 const std::string &fileName, const WideString &path,
                                 bool removing) {
  // The last file error is read before anything else runs, so it reflects the file operations of
  // the call that produced result.
  const int error = fs.LastError();
  const bool flacName = VorbisContainerOf(path) == TVorbisContainer::Flac;
  if (result.Refusal != TTagRefusal::None) {
    // A refusal after a failed read speaks of the read, not of the stream.
    if (error != 0) return FileProblem(fileName, "read", error);
    if (result.Refusal == TTagRefusal::Unrecognised && flacName && !removing)
      return fileName + " is not a FLAC stream.";
    return RefusalText(result, fileName, removing);
  }
  switch (result.Result) {
  case kTagDone: return {};
  case kTagNothing:
    return removing ? fileName + " has no tag of the chosen formats."
                    : "nothing was written to " + fileName +
                          ": a Lyrics3 tag needs an ID3v1 tag after it.";
  case kTagFailed: break;
  }
  if (result.FileLocked) return LockedFileText(fileName);
  const uint8_t failed = result.FailedFormats;
  // A failed write that names no format gets a generic sentence; a failed removal goes on to the
  // plain "tags".
  if (failed == 0 && !removing)
    return "no tag of the chosen formats can be written to " + fileName + ".";
  const std::string formats =
      failed == 0 ? "tags"
                  : TagFormatNames(failed, " and ") + (failed & (failed - 1) ? " tags" : " tag");
  const std::string what = std::string(removing ? "removing" : "writing") + " the " + formats +
                           " of " + fileName + " failed";
  if (error != 0) return WithCause(what, error);
  // A Vorbis failure in a file with a FLAC name whose stream is not FLAC is put down to the
  // stream.
  if ((failed & kTagVorbis) && flacName && result.StreamType != kStreamFlac)
    return fileName + " is not a FLAC stream.";
  return what + ".";
}

} // namespace tunbrix
