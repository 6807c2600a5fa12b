#include "tags/tagvorbis_fix.h"

#include <optional>

#include "foundation/file_replace.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "tags/oggpacketlib.h"

namespace tunbrix {
namespace {

constexpr std::u16string_view kProgram = u"vorbiscomment.exe";
// Replace all comments, UTF-8 as it is, with escapes.
constexpr std::u16string_view kOptions = u" -w -R -e ";
constexpr std::u16string_view kPrefix = u"ogg";

std::string OneLine(std::string text) {
  for (char &c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::string Escaped(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\0': out += "\\0"; break;
    default: out += c;
    }
  }
  return out;
}

std::optional<int64_t> PagesEnd(IFileSystem &fs, const WideString &path) {
  auto file = fs.Open(path, FileMode::Read);
  if (!file) return std::nullopt;
  return OggPagesEnd(*file);
}

// Beside the file, so that the copy stays on its disk; in the temporary
// folder when its folder takes no new files.
WideString OutputName(IFileSystem &fs, const WideString &path) {
  const WideString beside = MakeTempFileNameW(fs, path, WideString(kPrefix));
  if (!beside.empty() || fs.CanCreateFilesIn(ExtractFilePathW(path))) return beside;
  return MakeTempFileNameW(fs, WideString(), WideString(kPrefix));
}

// Runs the program on file with input as its comments, into a temporary file
// of ours, and gives the file that output followed by whatever came after
// its last page.
uint32_t RewriteThroughProgram(IFileSystem &fs, const TRunContext &context, const WideString &file,
                               const std::string &input) {
  const WideString path = AbsolutePathOf(file);
  // A file that does not begin with a page could not be put together again.
  const std::optional<int64_t> pagesEnd = PagesEnd(fs, path);
  if (!pagesEnd || *pagesEnd == 0) return 1;
  CInputFile stdinFile;
  if (!stdinFile.Fill(input)) return 1;
  ScratchFile output(fs, OutputName(fs, path));
  if (!output.Made()) return 1;
  const WideString line = WideString(kProgram) + WideString(kOptions) + QuoteArgument(path) + u" " +
                          QuoteArgument(output.Name());
  const TRunResult run = RunProgram(context, line, ExtractFilePathW(path), kSwHide,
                                    stdinFile.Handle(), {}, kNormalPriorityClass);
  if (run.code != 0) return run.code;
  if (!run.started) return 1;
  const bool replaced = ReplaceFileContents(fs, path, WideString(kPrefix), [&](IFile &temp) {
    auto written = fs.Open(output.Name(), FileMode::Read);
    auto original = fs.Open(path, FileMode::Read);
    const int64_t size = written ? written->Size() : -1;
    const int64_t originalSize = original ? original->Size() : -1;
    // Gone before the file is replaced: once it is, nothing may fail.
    return size > 0 && originalSize >= *pagesEnd && CopyRange(*written, 0, size, temp) &&
           CopyRange(*original, *pagesEnd, originalSize - *pagesEnd, temp) && output.RemoveNow();
  });
  return replaced ? 0 : 1;
}

} // namespace

std::string OggCommentInput(const CVorbisComments &comments) {
  // One LF per line and no end-of-input byte: vorbiscomment reads its input
  // as bytes and would take a 0x1A byte for a comment.
  std::string text;
  for (const auto &c : comments.Comments) {
    if (c.Name.empty() || c.Value.empty()) continue;
    text += Escaped(OneLine(c.Name)) + "=" + Escaped(WideToUtf8(c.Value)) + "\n";
  }
  // Base64 needs no escapes.
  for (const Bytes &picture : comments.Pictures)
    text += CVorbisComments::PictureComment(picture) + "\n";
  return text;
}

uint32_t WriteOggComments(IFileSystem &fs, const TRunContext &context, const WideString &file,
                          CVorbisComments &comments) {
  const std::string input = OggCommentInput(comments);
  comments.ClearMarks(); // the next round of SetComment starts afresh
  return RewriteThroughProgram(fs, context, file, input);
}

TagResult ClearOggComments(IFileSystem &fs, const TRunContext &context, const WideString &file) {
  return RewriteThroughProgram(fs, context, file, {}) == 0 ? kTagDone : kTagFailed;
}

} // namespace tunbrix
