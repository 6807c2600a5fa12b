/*
 * Carries out IDialogs by building each dialog on the stack, running it modally and destroying it
 * on return. The tag value and word replacement dialogs copy their results back into the caller's
 * strings only after OK, so cancelling leaves those strings as they were. The column and tag
 * extension dialogs work on the caller's state object and report only whether OK was pressed.
 */
#include "gui/qt_dialogs.h"

#include "gui/about.h"
#include "gui/addform.h"
#include "gui/bugform.h"
#include "gui/columnform.h"
#include "gui/dialog_parts.h"
#include "gui/extform.h"
#include "gui/tagform.h"

namespace tunbrix {

bool CQtDialogs::EditTagValue(QWidget *parent, bool adding, WideString &name, WideString &value) {
  TFormModTag dialog(adding, parent);
  dialog.SetItem(name, value);
  if (dialog.exec() != QDialog::Accepted) return false;
  name = dialog.ItemName();
  value = dialog.ItemValue();
  return true;
}

bool CQtDialogs::EditWordReplacement(QWidget *parent, WideString &oldWord, WideString &newWord) {
  TformAdd dialog(parent);
  dialog.SetPair(oldWord, newWord);
  if (dialog.exec() != QDialog::Accepted) return false;
  oldWord = dialog.OldWord();
  newWord = dialog.NewWord();
  return true;
}

bool CQtDialogs::EditColumn(QWidget *parent, TFormColumn &state) {
  TColumnDialog dialog(state, parent);
  return dialog.exec() == QDialog::Accepted;
}

bool CQtDialogs::EditTagExt(QWidget *parent, TFormTagExt &state) {
  TTagExtDialog dialog(state, parent);
  return dialog.exec() == QDialog::Accepted;
}

void CQtDialogs::ShowAbout(QWidget *parent) {
  TFormAbout dialog(desktop_, parent);
  dialog.exec();
}

void CQtDialogs::ShowBugReport(QWidget *parent) {
  // A report that cannot be made is no reason to disturb the user further.
  try {
    // The busy cursor lives only inside the lambda, so it is restored before the dialog appears
    // and also when the query throws.
    const TBugReportFacts facts = [] {
      const TBusyCursor busy;
      return QueryBugReportFacts(QtScreens());
    }();
    TformBug dialog(facts, desktop_, parent);
    dialog.exec();
  } catch (...) {
  }
}

} // namespace tunbrix
