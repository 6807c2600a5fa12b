// The real modal dialogs behind IDialogs: each is made for one question,
// shown modally and released.
#pragma once

#include "gui/dialogs.h"

namespace tunbrix {

class IDesktop;

class CQtDialogs final : public IDialogs {
public:
  // desktop opens the About dialog's addresses and the bug report's mail.
  explicit CQtDialogs(IDesktop &desktop) : desktop_(desktop) {}

  bool EditTagValue(QWidget *parent, bool adding, WideString &name, WideString &value) override;
  bool EditWordReplacement(QWidget *parent, WideString &oldWord, WideString &newWord) override;
  bool EditColumn(QWidget *parent, TFormColumn &state) override;
  bool EditTagExt(QWidget *parent, TFormTagExt &state) override;
  void ShowAbout(QWidget *parent) override;
  // Gathers this machine's facts (about a second, for the clock speed) and
  // shows them; a failure on the way shows nothing.
  void ShowBugReport(QWidget *parent) override;

private:
  IDesktop &desktop_;
};

} // namespace tunbrix
