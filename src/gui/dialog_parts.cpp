/*
 * Provides the pieces the dialogs share. TBusyCursor shows the busy cursor for its own lifetime.
 * AddOkCancelRow appends a right-aligned OK/Cancel row wired to the dialog's accept and reject.
 */
#include "gui/dialog_parts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace tunbrix {

// Qt stacks override cursors, so nested TBusyCursor objects each remove only their own on
// destruction.
TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

TOkCancel AddOkCancelRow(QDialog &dialog, QBoxLayout &layout) {
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  TOkCancel buttons{new QPushButton(QStringLiteral("OK"), &dialog),
                    new QPushButton(QStringLiteral("Cancel"), &dialog)};
  buttons.ok->setObjectName(QStringLiteral("btnOK"));
  buttons.cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons.ok->setDefault(true);
  // Only OK answers Enter, wherever the focus is.
  buttons.cancel->setAutoDefault(false);
  row->addWidget(buttons.ok);
  row->addWidget(buttons.cancel);
  layout.addLayout(row);
  // The dialog is the connection's context, so the connection ends with it.
  QObject::connect(buttons.ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Both buttons belong to the dialog; the returned pointers only let callers change them.
  return buttons;
}

} // namespace tunbrix
