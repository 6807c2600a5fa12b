// The About dialog: product, version, where to read more and whom to write,
// and a lucky number drawn anew each time it is shown.
#pragma once

#include <QDialog>
#include <QLabel>
#include <string>

#include "settings/small_dialogs.h"

class QPushButton;

namespace tunbrix {

class IDesktop;

// Opens a web or "mailto:" address with the desktop's handler, shown normal.
bool OpenAddress(IDesktop &desktop, const std::string &address);

// A label that acts as a link: a hand cursor, bold while the mouse is over
// it, and a click (or Space while focused) opens its address.
class TLinkLabel final : public QLabel {
  Q_OBJECT
public:
  TLinkLabel(const QString &text, QWidget *parent);

signals:
  void clicked();

protected:
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void SetBold(bool bold);
};

class TFormAbout final : public QDialog {
  Q_OBJECT
public:
  // desktop opens the web page and the mail program; an address that links
  // leaves empty has no line.
  explicit TFormAbout(IDesktop &desktop, QWidget *parent = nullptr, TProductLinks links = {});

protected:
  void showEvent(QShowEvent *event) override;

private:
  IDesktop &desktop_;
  TProductLinks links_;
  QPushButton *btnOK_;
};

} // namespace tunbrix
