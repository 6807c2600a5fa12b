// The tag editor: one file's tags shown in fixed fields and a list of the
// other items, the information text and LAME settings of its stream, and the
// commands Save, Remove, Guess, Reload, Previous and Next. The window binds
// its widgets to this object and implements the small interface below.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/codepages.h"

namespace tunbrix {

class CAudioFmt;
class CFileList;
class CFileListItem;
class CTAG;
class IDesktop;
class IFileSystem;
struct TRunContext;
struct TSettings;
struct TTagItemFrame;

// What the editor asks of its window.
class ITagEditorWindow {
public:
  virtual ~ITagEditorWindow() = default;
  // The status line changed (TTagEditor::Status holds it); the window lets
  // itself repaint, so that the step under way shows.
  virtual void StatusChanged() = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  // After Save and Remove.
  virtual void CloseWindow() = 0;
};

// The "Tag" page's fields.
struct TTagFields {
  WideString Title, Artist, Album, Track, Total, Date, Genre, Comment;
  bool operator==(const TTagFields &) const = default;
};
// The track boxes take at most this many characters each.
constexpr size_t kTrackBoxChars = 2;

// One row of the "More" list: an item, or a picture of the tag (named
// "Picture", its value "Front Cover, image/jpeg, 123456 bytes").
struct TMoreRow {
  std::string Name;
  WideString Value;
  TTagItemFrame *Item = nullptr;
  std::optional<size_t> Picture; // its index in the tag's pictures
};

// The genre drop-down: an empty entry, then the genre names sorted
// case-insensitively with hyphens ignored.
const std::vector<WideString> &GenreDropDownEntries();

class TTagEditor {
public:
  // settings is the live record: read at the moment of each command.
  TTagEditor(IFileSystem &fs, const TSettings &settings, IDesktop &desktop,
             ITagEditorWindow &window, const TRunContext *runner = nullptr);
  ~TTagEditor();
  TTagEditor(const TTagEditor &) = delete;
  TTagEditor &operator=(const TTagEditor &) = delete;

  // Loads a file; entry is the list entry it came from, or nullptr for a
  // file opened on its own (then Previous and Next do nothing).
  void LoadFile(const WideString &fileName, const CFileListItem *entry);

  // Fills the fields and the "More" list from the tag.
  void FillFields();
  // Stores the fields into the tag.
  void WriteFieldsBack();

  // "Modify Tag Value" on a row: with a non-empty name the item takes the
  // name and value. False when nothing changed (a picture row is not edited
  // as text).
  bool EditMoreRow(size_t row, const std::string &name, const WideString &value);
  // "Add New Tag Value": an item is appended when name and value are not
  // empty. False when nothing was added.
  bool AddMoreItem(const std::string &name, const WideString &value);
  // The Delete key on the selected rows: items are emptied, pictures go.
  void DeleteMoreRows(const std::vector<size_t> &rows);
  // F5.
  void RefreshMore();

  // "Save Tag": writes the edited tag into the formats the rules choose;
  // result 0 done, else failed (also shown in a message box). Closes.
  int Save();
  // "Remove Tag": removes every tag; 0 when something was removed. Closes.
  int Remove();
  // "*": the tag guessed from the file name replaces the shown one.
  void Guess();
  // "R": loads the file again, dropping the edits.
  void Reload();
  // "<" and ">": the entry before or after the remembered one, wrapping.
  void Previous(const CFileList &list);
  void Next(const CFileList &list);
  // Cancel, Escape and closing: the analysis goes.
  void Close();

  // The "Open another file" dialog's filters, as (description, patterns).
  static std::vector<std::pair<WideString, WideString>> OpenFilters();

  // ---- what the window shows
  WideString FileName;
  TTagFields Fields;
  std::vector<TMoreRow> More; // sorted by name
  std::vector<std::string> InfoLines;
  bool LameTagVisible = false;
  std::vector<std::pair<std::string, std::string>> LameRows;
  WideString Status;
  bool SaveEnabled = false;
  bool RemoveEnabled = false;
  bool GuessEnabled = true;
  bool ReloadEnabled = true;
  const CFileListItem *Entry = nullptr;
  // The loaded analysis and its tag; null before loading and after closing.
  CAudioFmt *Analysis() const { return analysis_.get(); }
  CTAG *Tag() const;

private:
  void SetStatus(const WideString &text);
  void Step(int direction, const CFileList &list);

  IFileSystem &fs_;
  const TSettings &settings_;
  IDesktop &desktop_;
  ITagEditorWindow &window_;
  const TRunContext *runner_;
  std::unique_ptr<CAudioFmt> analysis_;
};

} // namespace tunbrix
