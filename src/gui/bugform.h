// The bug report: this machine's facts as a fixed block of text for the user
// to paste into a report, copy to the clipboard or hand to the mail program.
// Nothing is ever sent by the program itself.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "settings/small_dialogs.h"

class QPlainTextEdit;

namespace tunbrix {

class IDesktop;

// The screens as Qt reports them, in physical pixels.
std::vector<TScreenInfo> QtScreens();

class TformBug final : public QDialog {
  Q_OBJECT
public:
  // links.contact is whom "Send..." writes to.
  TformBug(const TBugReportFacts &facts, IDesktop &desktop, QWidget *parent = nullptr,
           TProductLinks links = {});

  const std::vector<std::string> &Lines() const { return lines_; }

  // "Copy text": the whole report onto the clipboard.
  void btnCopyClick();
  // "Send...": a new message in the user's mail program with the report as
  // its body; without an address, or when no mail program opens, the text
  // goes to the clipboard instead and the user is told.
  void btnSendClick();

private:
  IDesktop &desktop_;
  TProductLinks links_;
  std::vector<std::string> lines_;
  QPlainTextEdit *memoInfo_;
};

} // namespace tunbrix
