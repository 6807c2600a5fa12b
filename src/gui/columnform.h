// "Modify Column" ("Add New Column" for a new one): a list column's type,
// caption, alignment and width, over the dialog state of the settings core.
#pragma once

#include <QDialog>

#include "settings/columnform.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tunbrix {

class TColumnDialog final : public QDialog {
  Q_OBJECT
public:
  // Shows state; OK stores the controls back into it, Cancel leaves it.
  TColumnDialog(TFormColumn &state, QWidget *parent = nullptr);

  void accept() override;

private:
  void cboTypeChange(int index);
  void UpdateFixedSizeBox();

  TFormColumn &state_;
  TFormColumn edit_; // the state while the dialog is open; OK hands it back
  QComboBox *cboType_;
  QLineEdit *editCaption_;
  QComboBox *cboAlign_;
  QRadioButton *rbAutoSize_;
  QRadioButton *rbFixedSize_;
  QLineEdit *editFixedSize_;
};

} // namespace tunbrix
