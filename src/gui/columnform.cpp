/*
 * Edits a TFormColumn through a copy, edit_. The constructor fills the type and alignment lists
 * from the settings core's entries and sets every control from the state. Choosing a type lets the
 * core's cboTypeChange update edit_, and the dialog then shows the caption it chose. accept
 * gathers every control into edit_ and only then copies it over the caller's state, so Cancel
 * leaves that state untouched.
 */
#include "gui/columnform.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/dialog_parts.h"
#include "gui/qt_text.h"

namespace tunbrix {

TColumnDialog::TColumnDialog(TFormColumn &state, QWidget *parent)
    : QDialog(parent), state_(state), edit_(state), cboType_(Named(new QComboBox(this), "cboType")),
      editCaption_(Named(new QLineEdit(this), "editCaption")),
      cboAlign_(Named(new QComboBox(this), "cboAlign")),
      rbAutoSize_(Named(new QRadioButton(QStringLiteral("&Autosize"), this), "rbAutoSize")),
      rbFixedSize_(Named(new QRadioButton(QStringLiteral("&Fixed size:"), this), "rbFixedSize")),
      editFixedSize_(Named(new QLineEdit(this), "editFixedSize")) {
  setObjectName(QStringLiteral("FormColumn"));
  setWindowTitle(ToQt(state.Caption));
  for (const WideString &entry : ColumnTypeEntries())
    cboType_->addItem(ToQt(entry));
  // Up to 24 types show before the list scrolls.
  cboType_->setMaxVisibleItems(24);
  for (const WideString &entry : ColumnAlignmentEntries())
    cboAlign_->addItem(ToQt(entry));
  // Only whole numbers from 0 to 9999 can be typed; the value is kept as text in FixedSizeText,
  // not as a number.
  editFixedSize_->setValidator(new QIntValidator(0, 9999, editFixedSize_));

  cboType_->setCurrentIndex(state.TypeIndex);
  editCaption_->setText(ToQt(state.ColumnCaption));
  cboAlign_->setCurrentIndex(state.AlignmentIndex);
  (state.AutoSize ? rbAutoSize_ : rbFixedSize_)->setChecked(true);
  editFixedSize_->setText(ToQt(state.FixedSizeText));
  // Called once here because toggled fires only on later changes, so the size box starts enabled
  // exactly when Fixed size is checked.
  UpdateFixedSizeBox();
  // Only the user's choice of a type replaces the caption.
  connect(cboType_, &QComboBox::activated, this, &TColumnDialog::cboTypeChange);
  // The two radio buttons share a parent and are exclusive, so checking Autosize unchecks Fixed
  // size, fires toggled(false) and disables the box.
  connect(rbFixedSize_, &QRadioButton::toggled, this, &TColumnDialog::UpdateFixedSizeBox);

  auto *width = new QHBoxLayout;
  width->addWidget(rbAutoSize_);
  width->addWidget(rbFixedSize_);
  width->addWidget(editFixedSize_);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("&Type:"), cboType_);
  form->addRow(QStringLiteral("&Caption:"), editCaption_);
  form->addRow(QStringLiteral("A&lignment:"), cboAlign_);
  form->addRow(QStringLiteral("Width:"), width);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  AddOkCancelRow(*this, *layout);
  setMinimumWidth(340);
}

void TColumnDialog::cboTypeChange(int index) {
  edit_.cboTypeChange(index);
  // Whatever the user typed as caption is replaced by the caption the core left in edit_.
  editCaption_->setText(ToQt(edit_.ColumnCaption));
}

void TColumnDialog::UpdateFixedSizeBox() { editFixedSize_->setEnabled(rbFixedSize_->isChecked()); }

void TColumnDialog::accept() {
  edit_.TypeIndex = cboType_->currentIndex();
  edit_.ColumnCaption = FromQt(editCaption_->text());
  edit_.AlignmentIndex = cboAlign_->currentIndex();
  edit_.AutoSize = rbAutoSize_->isChecked();
  edit_.FixedSizeText = FromQt(editFixedSize_->text());
  // Fields the dialog has no control for, such as the window caption, reach the caller unchanged
  // from the copy taken at construction.
  state_ = edit_;
  QDialog::accept();
}

} // namespace tunbrix
