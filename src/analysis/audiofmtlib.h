// The analysis of one audio file: its stream and its tags, computed once
// when the object is made. The extension decides the format, not sniffing.
#pragma once

#include <memory>

#include "analysis/audioresult.h"
#include "analysis/lametag.h"
#include "analysis/mpegaudio.h"
#include "foundation/file_io.h"
#include "tags/oggopus.h"
#include "tags/taglib.h"

namespace tunbrix {

class CAudioFmt : public TAudioFmtResult {
public:
  // Runs the whole analysis; never fails (what cannot be read stays unset).
  // Only a tag read with its pictures whole can be written back; a list of
  // files needs their facts only.
  CAudioFmt(IFileSystem &fs, const WideString &fileName,
            TPictureRead pictures = TPictureRead::Whole, const DebugLog &log = {});
  explicit CAudioFmt(const WideString &fileName);

  std::unique_ptr<CTAG> Tag;
  std::unique_ptr<CLameTag> LameTag;
  std::unique_ptr<TOpusHead> OpusHead; // of an Ogg Opus stream

private:
  void Analyse(IFileSystem &fs, const DebugLog &log);
};

// What the stream readers need of a file's tags.
TTagFacts TagFactsOf(const CTAG &tag);

} // namespace tunbrix
