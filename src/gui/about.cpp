/*
 * Builds the About dialog and its clickable link label. TFormAbout stacks the version title, a
 * compiled line and the readme beside an icon, and adds a web-page line and a contact line only
 * when the links yield them. Each TLinkLabel's clicked signal goes through OpenAddress to the
 * IDesktop that the dialog holds by reference.
 */
#include "gui/about.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/unicode_winapi.h"
#include "gui/qt_text.h"

namespace tunbrix {

namespace {

QFrame *Separator(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

} // namespace

bool OpenAddress(IDesktop &desktop, const std::string &address) {
  // Asks the desktop's shell to open the address with empty parameters and directory; the result
  // is whatever ShellExecute reports.
  constexpr int kShowNormal = 1;
  return desktop.ShellExecute(u"open", Utf8ToWide(address), u"", u"", kShowNormal);
}

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  // Tab focus, not click focus, lets a keyboard user reach the label so that Space can activate
  // it.
  setFocusPolicy(Qt::TabFocus);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
  setPalette(colours);
}

void TLinkLabel::SetBold(bool bold) {
  QFont face = font();
  face.setBold(bold);
  setFont(face);
}

void TLinkLabel::enterEvent(QEnterEvent *event) {
  SetBold(true);
  QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent *event) {
  SetBold(false);
  QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event) {
  // Fires only when the left button is released inside the label, so pressing and then dragging
  // off cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Space) {
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

TFormAbout::TFormAbout(IDesktop &desktop, QWidget *parent, TProductLinks links)
    : QDialog(parent), desktop_(desktop), links_(std::move(links)), btnOK_(new QPushButton(this)) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About..."));
  // CustomizeWindowHint with only WindowTitleHint gives a title bar with no close or system
  // buttons, so the dialog is left through OK or Escape.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto *picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("imgLogo"));
  picture->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(64, 64));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto *title = new QLabel(ToQt(std::string_view(kProductVersion)), this);
  title->setObjectName(QStringLiteral("lblTitle"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
  title->setFont(titleFont);
  auto *compiled = new QLabel(ToQt(AboutCompiledLine()), this);
  compiled->setObjectName(QStringLiteral("lblCompiled"));
  auto *readme = new QLabel(ToQt(std::string_view(kAboutReadme)), this);
  readme->setObjectName(QStringLiteral("lblReadme"));
  readme->setWordWrap(true);
  auto *texts = new QVBoxLayout;
  texts->addWidget(title);
  texts->addWidget(compiled);
  texts->addWidget(Separator(this));
  texts->addWidget(readme);
  texts->addStretch(1);
  if (!links_.webPage.empty()) {
    auto *link = new TLinkLabel(ToQt(links_.webPage), this);
    link->setObjectName(QStringLiteral("lblLink"));
    connect(link, &TLinkLabel::clicked, this, [this] { OpenAddress(desktop_, links_.webPage); });
    texts->addWidget(link);
  }
  // The line appears only when AboutContactUrl yields an address; the label shows the contact as
  // given, while a click opens the returned address copied into the lambda.
  if (const std::optional<std::string> mail = AboutContactUrl(links_.contact)) {
    auto *contact = new TLinkLabel(ToQt(links_.contact), this);
    contact->setObjectName(QStringLiteral("lblContact"));
    connect(contact, &TLinkLabel::clicked, this,
            [this, address = *mail] { OpenAddress(desktop_, address); });
    texts->addWidget(contact);
  }
  auto *top = new QHBoxLayout;
  top->addWidget(picture);
  top->addLayout(texts, 1);

  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(Separator(this));
  layout->addWidget(btnOK_);
  // The size is fixed at the layout's hint, raised to at least 400 by 271 in whichever direction
  // the hint is smaller.
  setFixedSize(sizeHint().expandedTo(QSize(400, 271)));
}

void TFormAbout::showEvent(QShowEvent *event) {
  // The caption is rebuilt on every show, so reopening the same dialog gives a new one; OK takes
  // focus so Enter closes it.
  btnOK_->setText(ToQt(AboutLuckyCaption()));
  btnOK_->setFocus();
  QDialog::showEvent(event);
}

} // namespace tunbrix
