// "Modify Tag Value": one tag item's name and value. The caller fills both,
// shows the dialog modally and reads both after OK; the dialog checks nothing.
#pragma once

#include <QDialog>

#include "foundation/codepages.h"

class QComboBox;
class QPlainTextEdit;

namespace tunbrix {

class TFormModTag final : public QDialog {
  Q_OBJECT
public:
  // adding: captioned "Add New Tag Value" instead of "Modify Tag Value".
  explicit TFormModTag(bool adding, QWidget *parent = nullptr);

  void SetItem(const WideString &name, const WideString &value);
  WideString ItemName() const;
  WideString ItemValue() const;

private:
  QComboBox *cboName_;
  QPlainTextEdit *memoValue_;
};

} // namespace tunbrix
