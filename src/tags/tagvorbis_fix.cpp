#include "tags/tagvorbis_fix.h"

#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"

namespace tunbrix {
namespace {

constexpr std::u16string_view kProgram = u"vorbiscomment.exe";

std::string OneLine(std::string text) {
  for (char &c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

} // namespace

std::string OggCommentInput(const CVorbisComments &comments) {
  // One LF per line and no end-of-input byte: vorbiscomment reads its input
  // as bytes, keeps a CR in the value and takes a 0x1A byte for a comment.
  std::string text;
  for (const auto &c : comments.Comments) {
    if (c.Name.empty() || c.Value.empty()) continue;
    text += OneLine(c.Name) + "=" + OneLine(WideToUtf8(c.Value)) + "\n";
  }
  return text;
}

uint32_t WriteOggComments(const TRunContext &context, const WideString &file,
                          CVorbisComments &comments) {
  const std::string input = OggCommentInput(comments);
  comments.ClearMarks(); // the next round of SetComment starts afresh
  // The whole text waits in a file, never in a pipe: long lyrics would
  // fill a pipe and block.
  CInputFile stdinFile;
  if (!stdinFile.Fill(input)) return 1;
  const WideString absolute = AbsolutePathOf(file);
  const WideString line = WideString(kProgram) + u" -w -R " + QuoteArgument(absolute);
  return RunProgram(context, line, ExtractFilePathW(absolute), kSwHide, stdinFile.Handle(), {},
                    kNormalPriorityClass)
      .code;
}

TagResult ClearOggComments(const TRunContext &context, const WideString &file) {
  const WideString absolute = AbsolutePathOf(file);
  const WideString line = WideString(kProgram) + u" -w " + QuoteArgument(absolute) + u" -t \"\"";
  const TRunResult result = RunProgram(context, line, ExtractFilePathW(absolute), kSwHide,
                                       kNoHandle, {}, kNormalPriorityClass);
  return result.started && result.code == 0 ? kTagDone : kTagNothing;
}

} // namespace tunbrix
