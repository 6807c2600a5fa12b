/*
 * Shows the bug report in a read-only, non-wrapping, fixed-width box with Copy, Send and Close
 * buttons. The constructor turns the facts into report lines once. The box, the clipboard text and
 * the mail message are all built from those same lines. Send tries a mail URL through the desktop
 * interface and falls back to the clipboard and a message box. QtScreens turns Qt's screen list
 * into TScreenInfo records.
 */
#include "gui/bugform.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/unicode_winapi.h"
#include "gui/about.h"
#include "gui/qt_text.h"

namespace tunbrix {

namespace {

QPushButton *Button(const char *text, const char *name, QWidget *parent) {
  auto *button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // No button becomes the default just by taking focus, so Enter does not press whichever button
  // was last focused.
  button->setAutoDefault(false);
  return button;
}

} // namespace

std::vector<TScreenInfo> QtScreens() {
  std::vector<TScreenInfo> screens;
  for (const QScreen *screen : QGuiApplication::screens()) {
    // Qt gives the size in device-independent pixels; multiplying by the ratio gives physical
    // pixels, e.g. 1920x1080 at ratio 2 becomes 3840x2160.
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    TScreenInfo info{pixels.width(), pixels.height(), std::nullopt};
    // A depth of zero or less leaves depth empty rather than recording it.
    if (screen->depth() > 0) info.depth = screen->depth();
    screens.push_back(info);
  }
  return screens;
}

TformBug::TformBug(const TBugReportFacts &facts, IDesktop &desktop, QWidget *parent,
                   TProductLinks links)
    : QDialog(parent), desktop_(desktop), links_(std::move(links)), lines_(BugReportLines(facts)),
      memoInfo_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("formBug"));
  setWindowTitle(QStringLiteral("Bugreport"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto *label = new QLabel(
      QStringLiteral("Please include the following text when sending bugreports!"), this);
  label->setObjectName(QStringLiteral("lblInfo"));
  memoInfo_->setObjectName(QStringLiteral("memoInfo"));
  memoInfo_->setReadOnly(true);
  memoInfo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoInfo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoInfo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoInfo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memoInfo_->setPlainText(ToQt(BugReportText(lines_)));

  QPushButton *copy = Button("&Copy text", "btnCopy", this);
  QPushButton *send = Button("&Send...", "btnSend", this);
  QPushButton *close = Button("Close", "btnClose", this);
  connect(copy, &QPushButton::clicked, this, &TformBug::btnCopyClick);
  connect(send, &QPushButton::clicked, this, &TformBug::btnSendClick);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(send);
  buttons->addStretch(1);
  buttons->addWidget(close);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(memoInfo_, 1);
  layout->addLayout(buttons);
  // The window is fixed at its layout's size hint, but never smaller than 356 by 311.
  setFixedSize(sizeHint().expandedTo(QSize(356, 311)));
  close->setFocus();
}

void TformBug::btnCopyClick() {
  // The selection only shows the user what was copied; the clipboard gets text rebuilt from
  // lines_, not the box's contents.
  memoInfo_->selectAll();
  QGuiApplication::clipboard()->setText(ToQt(BugReportText(lines_)));
}

void TformBug::btnSendClick() {
  const std::optional<std::string> mail = BugReportMailUrl(lines_, links_.contact);
  // Returns only when a mail URL could be built and the desktop opened it; otherwise the report is
  // copied and the user is told where it went.
  if (mail && OpenAddress(desktop_, *mail)) return;
  btnCopyClick();
  desktop_.MessageBox(BugReportCopiedText(links_.contact), u"Bugreport",
                      kMbOk | kMbIconInformation);
}

} // namespace tunbrix
