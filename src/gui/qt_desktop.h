// The desktop operations of the call layer, done by Qt and the desktop's own
// programs: message boxes, the file and folder dialogs, opening files,
// folders and addresses, sounds and the end of the session. Only the real
// program uses it; tests record instead.
#pragma once

#include "foundation/unicode_winapi.h"

class QWidget;

namespace tunbrix {

class CQtDesktop final : public IDesktop {
public:
  // owner: the window the dialogs belong to.
  explicit CQtDesktop(QWidget *owner) : owner_(owner) {}
  void SetOwner(QWidget *owner) { owner_ = owner; }

  int MessageBox(const WideString &text, const WideString &title, uint32_t flags) override;
  std::optional<WideString> BrowseForFolder(const WideString &title,
                                            const WideString &start) override;
  std::optional<std::vector<WideString>> OpenFileDialog(const TOpenFileRequest &request) override;
  // "open" hands the file or address to the desktop's handler; "properties"
  // opens the folder that holds the file.
  bool ShellExecute(const WideString &verb, const WideString &file, const WideString &parameters,
                    const WideString &directory, int showMode) override;
  // The main window keeps its tray icon itself.
  bool TrayIcon(TrayAction, const WideString &) override { return true; }
  bool PlaySound(const WideString &file) override;
  bool EndSession(EndSessionAction action) override;

private:
  QWidget *owner_;
};

} // namespace tunbrix
