// "Modify Tag Type for Extension": which tag formats files of some
// extensions get, over the dialog state of the settings core.
#pragma once

#include <QDialog>

#include "settings/extform.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tunbrix {

class TTagExtDialog final : public QDialog {
  Q_OBJECT
public:
  // Shows state; OK stores the controls back into it, Cancel leaves it.
  TTagExtDialog(TFormTagExt &state, QWidget *parent = nullptr);

  void accept() override;

private:
  // Every control takes what the state says it holds.
  void ShowState();

  TFormTagExt &state_;
  TFormTagExt edit_; // the state while the dialog is open; OK hands it back
  QLineEdit *editExt_;
  QCheckBox *chkID3_, *chkLyrics3_, *chkID3v2_, *chkAPE_, *chkVorbis_;
  QComboBox *cboID3v2Version_, *cboID3v2Padding_, *cboAPEVersion_;
  QCheckBox *chkID3v2Unsync_, *chkId3v2Footer_, *chkid3v2_onlynotfitid3_;
};

} // namespace tunbrix
