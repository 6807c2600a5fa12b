// What the windows share: object names, the busy cursor and the button row
// the small dialogs end with.
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace tunbrix {

// Gives a new widget the object name that tests and language texts find it by.
template <class Widget> Widget *Named(Widget *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The busy cursor for as long as the object lives.
class TBusyCursor {
public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor &) = delete;
  TBusyCursor &operator=(const TBusyCursor &) = delete;
};

struct TOkCancel {
  QPushButton *ok = nullptr;
  QPushButton *cancel = nullptr;
};

// "OK" (the default button: Enter accepts) and "Cancel" (rejects, as Escape
// does) at the right of a new row at the end of layout.
TOkCancel AddOkCancelRow(QDialog &dialog, QBoxLayout &layout);

} // namespace tunbrix
