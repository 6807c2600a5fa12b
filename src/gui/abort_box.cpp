/*
 * Shows the text in a modal Qt question box, captioned with the product name and offering Ok,
 * Cancel and Abort, and turns the pressed button into a TAbortAnswer.
 */
#include "gui/abort_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "foundation/version.h"
#include "gui/qt_text.h"

namespace tunbrix {

TAbortAnswer CAbortBox::Ask(const WideString &text) {
  QMessageBox box(QMessageBox::Question, ToQt(kProductName), ToQt(text), QMessageBox::NoButton,
                  owner_);
  QPushButton *ok = box.addButton(QMessageBox::Ok);
  QPushButton *cancel = box.addButton(QMessageBox::Cancel);
  QPushButton *abort = box.addButton(QMessageBox::Abort);
  box.setDefaultButton(ok);
  box.setEscapeButton(static_cast<QAbstractButton *>(nullptr));
  box.exec();
  const QAbstractButton *clicked = box.clickedButton();
  if (clicked == ok) return TAbortAnswer::Ok;
  if (clicked == cancel) return TAbortAnswer::Cancel;
  if (clicked == abort) return TAbortAnswer::Abort;
  // Reached when exec() ends without any of the three buttons as the clicked one, such as when the
  // box is closed another way.
  return TAbortAnswer::Closed;
}

} // namespace tunbrix
