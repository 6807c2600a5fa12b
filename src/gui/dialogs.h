// The modal dialogs other windows open. The windows call them through this
// interface so that a test answers them instead of a person.
#pragma once

#include "foundation/codepages.h"
#include "settings/columnform.h"
#include "settings/extform.h"

class QWidget;

namespace tunbrix {

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // "Modify Tag Value" ("Add New Tag Value" when adding): name and value in,
  // the edited pair out; true on OK.
  virtual bool EditTagValue(QWidget *parent, bool adding, WideString &name, WideString &value) = 0;
  // The word replacer's one Old/New pair; true on OK.
  virtual bool EditWordReplacement(QWidget *parent, WideString &oldWord, WideString &newWord) = 0;
  // "Modify Column" over its state (filled by the caller); true on OK.
  virtual bool EditColumn(QWidget *parent, TFormColumn &state) = 0;
  // "Modify Tag Type for Extension" over its state; true on OK.
  virtual bool EditTagExt(QWidget *parent, TFormTagExt &state) = 0;
  virtual void ShowAbout(QWidget *parent) = 0;
  virtual void ShowBugReport(QWidget *parent) = 0;
};

} // namespace tunbrix
