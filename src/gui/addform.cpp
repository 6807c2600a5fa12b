/*
 * Builds the word replacer's small dialog: an Old and a New line edit, each under a label whose
 * Alt key moves focus to it, above an OK/Cancel row. The caller fills the edits with SetPair
 * before showing it and reads OldWord and NewWord afterwards; the edits' text is the dialog's only
 * state.
 */
#include "gui/addform.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/dialog_parts.h"
#include "gui/qt_text.h"

namespace tunbrix {

TformAdd::TformAdd(QWidget *parent)
    : QDialog(parent), editOld_(new QLineEdit(this)), editNew_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("formAdd"));
  setWindowTitle(QStringLiteral("formAdd"));
  // The title bar gets no close button, so Escape or Cancel is the way out without accepting.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  editOld_->setObjectName(QStringLiteral("editOld"));
  editNew_->setObjectName(QStringLiteral("editNew"));

  auto *layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  auto *lblOld = new QLabel(QStringLiteral("&Old:"), this);
  lblOld->setBuddy(editOld_);
  auto *lblNew = new QLabel(QStringLiteral("&New:"), this);
  lblNew->setBuddy(editNew_);
  layout->addWidget(lblOld);
  layout->addWidget(editOld_);
  layout->addWidget(lblNew);
  layout->addWidget(editNew_);
  AddOkCancelRow(*this, *layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  editOld_->setMinimumWidth(280);
}

void TformAdd::SetPair(const WideString &oldWord, const WideString &newWord) {
  editOld_->setText(ToQt(oldWord));
  editNew_->setText(ToQt(newWord));
}

WideString TformAdd::OldWord() const { return FromQt(editOld_->text()); }
WideString TformAdd::NewWord() const { return FromQt(editNew_->text()); }

} // namespace tunbrix
