/*
 * Builds the tag value dialog: an editable combo box offering suggested tag names, a multi-line
 * value editor and an OK/Cancel row. The caption depends on adding. SetItem fills both fields
 * before exec, and ItemName and ItemValue read their current texts afterwards.
 */
#include "gui/tagform.h"

#include <QComboBox>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "gui/dialog_parts.h"
#include "gui/qt_text.h"
#include "settings/small_dialogs.h"

namespace tunbrix {

TFormModTag::TFormModTag(bool adding, QWidget *parent)
    : QDialog(parent), cboName_(new QComboBox(this)), memoValue_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("FormModTag"));
  setWindowTitle(ToQt(WideString(adding ? kAddTagValueCaption : kModifyTagValueCaption)));
  cboName_->setObjectName(QStringLiteral("cboName"));
  cboName_->setEditable(true);
  // NoInsert keeps typed names out of the list, so the suggestions stay as built.
  cboName_->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string &name : TagValueNameSuggestions())
    cboName_->addItem(ToQt(name));
  // No suggestion is preselected; the edit text stays empty until SetItem.
  cboName_->setCurrentIndex(-1);
  memoValue_->setObjectName(QStringLiteral("memoValue"));
  // Tab moves focus instead of inserting a tab into the value.
  memoValue_->setTabChangesFocus(true);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(cboName_);
  // Stretch 1 gives the value editor all the extra height.
  layout->addWidget(memoValue_, 1);
  AddOkCancelRow(*this, *layout);
  // Enter makes a new line in the value; Ctrl+Enter confirms from there too.
  for (const QKeySequence &keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &QDialog::accept);
  resize(336, 200);
}

void TFormModTag::SetItem(const WideString &name, const WideString &value) {
  cboName_->setEditText(ToQt(name));
  memoValue_->setPlainText(ToQt(value));
}

// For an editable combo box currentText is the edit text, so a typed name not in the list is
// returned too.
WideString TFormModTag::ItemName() const { return FromQt(cboName_->currentText()); }

WideString TFormModTag::ItemValue() const { return FromQt(memoValue_->toPlainText()); }

} // namespace tunbrix
