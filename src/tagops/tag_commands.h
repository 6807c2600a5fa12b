// The batch tag commands of the "Tagging" menu: tags written from file names,
// files renamed from their tags, tags converted to the formats of the rule
// for the extension, and every tag removed. Each works on the selected rows
// of the file list without any converter, re-reads every entry it handled and
// leaves a result in the entry's status and status text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/codepages.h"

namespace tunbrix {

class CFileList;
class CFileListItem;
class IFileSystem;
struct TRunContext;
struct TSettings;

enum class TTagCommand {
  FromFileName, // "Write Tags Based On Filename"
  Rename,       // "Rename File(s) Based On Tag"
  Convert,      // "Convert/Update Tag Format"
  RemoveAll,    // "Remove All Tags"
};

// The status texts of the commands.
inline constexpr const char16_t *kTextFileNotFound = u"File Not Found";
inline constexpr const char16_t *kTextTagsUpdated = u"Tags Updated";
inline constexpr const char16_t *kTextNoTagsFound = u"No Tags Found";
inline constexpr const char16_t *kTextUpdateFailed = u"Update Tags Failed";
inline constexpr const char16_t *kTextFileRenamed = u"File Renamed";
inline constexpr const char16_t *kTextRenameFailed = u"Rename Failed";
// The tag names the file as it is named already, or holds none of the
// pattern's items: nothing moved, and the status says so.
inline constexpr const char16_t *kTextNameUnchanged = u"Name Unchanged";
inline constexpr const char16_t *kTextTagsRemoved = u"Tags Removed";
inline constexpr const char16_t *kTextRemoveFailed = u"Remove Tags Failed";

// What the commands need from the window that shows the list: the desktop
// window implements it with its widgets, the headless command for a terminal,
// and tests record it.
class ITagCommandWindow {
public:
  virtual ~ITagCommandWindow() = default;
  // Shows the entry's changed status and facts in its row.
  virtual void RefreshRow(size_t row, const CFileListItem &entry) = 0;
  virtual void MakeRowVisible(size_t row) = 0;
  // Lets the window repaint and answer between two files.
  virtual void ProcessPendingEvents() = 0;
  virtual void SetBusyCursor(bool busy) = 0;
};

// For callers with no window: a terminal or a benchmark.
class CNoTagCommandWindow final : public ITagCommandWindow {
public:
  void RefreshRow(size_t, const CFileListItem &) override {}
  void MakeRowVisible(size_t) override {}
  void ProcessPendingEvents() override {}
  void SetBusyCursor(bool) override {}
};

// What the commands work with; everything is borrowed. The settings are read
// at each use: the tag rules, the tagging choices, the options of tags from
// file names, [Filenames.Saving] and PreserveDates.
struct TTagCommandContext {
  IFileSystem &fs;
  const TSettings &settings;
  ITagCommandWindow &window;
  // Runs the external Ogg comment program; without one Ogg comments fail.
  const TRunContext *runner = nullptr;
};

// The status a command shows while it works on an entry: 110, 111 or 112.
int32_t WorkingStatusOf(TTagCommand command);

// Runs the command over every selected row, in list order. An entry whose
// file is missing gets "File Not Found"; a failure on one entry never stops
// the others.
void RunTagCommand(TTagCommand command, CFileList &list, const TTagCommandContext &context);

// The command on one entry: the working status, the work, the time stamp
// kept when PreserveDates asks, the entry re-read, and the final status with
// its text. The row is refreshed through the window.
void ApplyTagCommand(TTagCommand command, CFileList &list, size_t row,
                     const TTagCommandContext &context);

} // namespace tunbrix
