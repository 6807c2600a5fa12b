/*
 * Shows progress while files are added to a CFileList and lets the user abort. TFormAddFiles owns
 * the adder, passes itself to the adder's constructor, and forwards every Add and Load call to it;
 * its Show methods update three labels and an optional status callback. BeginAdding must succeed
 * before adding, and EndAdding hides the window. While adding, Escape, closing and the Abort
 * button all become abort requests.
 */
#include "gui/addfiles_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/qt_text.h"

namespace tunbrix {
namespace {

// The longest the window leaves events waiting between two files.
constexpr qint64 kEventIntervalMs = 40;

// A label for paths: a long one is shortened in its middle instead of
// widening the window.
class CElidedLabel : public QLabel {
public:
  CElidedLabel() {
    // An Ignored horizontal policy keeps a long path from setting the window's minimum width;
    // plain text stops a path from being read as markup.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    // QLabel's own painting is replaced: the text is drawn with its middle elided to the contents
    // width, so a path wider than the label shows its start and end around an ellipsis.
    painter.drawText(area, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }
};

QLabel *Caption(const QString &text) {
  auto *label = new QLabel(text);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

} // namespace

TFormAddFiles::TFormAddFiles(IFileSystem &fs, CFileList &list, QWidget *parent, DebugLog log,
                             TWorkerPlan workers)
    : QDialog(parent), adder_(fs, list, *this, std::move(log), std::move(workers)) {
  setObjectName(QStringLiteral("FormAddFiles"));
  setWindowTitle(QStringLiteral("Adding files"));
  setModal(false);

  lblAdded_ = new QLabel;
  lblAdded_->setObjectName(QStringLiteral("lblAdded"));
  lblPath_ = new CElidedLabel;
  lblPath_->setObjectName(QStringLiteral("lblPath"));
  lblFile_ = new CElidedLabel;
  lblFile_->setObjectName(QStringLiteral("lblFile"));
  cmdCancel_ = new QPushButton(QStringLiteral("Abort"));
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel_->setAutoDefault(false);
  connect(cmdCancel_, &QPushButton::clicked, this, &TFormAddFiles::cmdCancelClick);

  auto *labels = new QGridLayout;
  labels->addWidget(Caption(QStringLiteral("Added:")), 0, 0);
  labels->addWidget(lblAdded_, 0, 1);
  labels->addWidget(Caption(QStringLiteral("Folder:")), 1, 0);
  labels->addWidget(lblPath_, 1, 1);
  labels->addWidget(Caption(QStringLiteral("File:")), 2, 0);
  labels->addWidget(lblFile_, 2, 1);
  labels->setColumnStretch(1, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel_);
  buttons->addStretch();

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(labels);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setMinimumWidth(440);
}

bool TFormAddFiles::BeginAdding() {
  // When the adder refuses to begin, the window stays hidden and nothing is reset. Otherwise the
  // abort flag is cleared, the button re-enabled after any earlier abort, and the timer started.
  if (!adder_.BeginAdding()) return false;
  adding_ = true;
  abortRequested_ = false;
  sinceEvents_.start();
  cmdCancel_->setEnabled(true);
  show();
  raise();
  return true;
}

void TFormAddFiles::EndAdding() {
  adder_.EndAdding();
  adding_ = false;
  hide();
}

void TFormAddFiles::AddPath(const WideString &path, const TAcceptance &acceptance, bool recursive) {
  adder_.AddPath(path, acceptance, recursive);
}

void TFormAddFiles::AddPaths(const std::vector<WideString> &paths, const TAcceptance &acceptance,
                             bool recursive) {
  adder_.AddPaths(paths, acceptance, recursive);
}

void TFormAddFiles::AddFolder(const WideString &directory, const TAcceptance &acceptance,
                              bool recursive) {
  adder_.AddFolder(directory, acceptance, recursive);
}

void TFormAddFiles::LoadM3U(const WideString &playlist, const TAcceptance &acceptance) {
  adder_.LoadM3U(playlist, acceptance);
}

void TFormAddFiles::LoadM3U8(const WideString &playlist, const TAcceptance &acceptance) {
  adder_.LoadM3U8(playlist, acceptance);
}

void TFormAddFiles::AddDialogResult(const std::vector<WideString> &files) {
  adder_.AddDialogResult(files);
}

void TFormAddFiles::AddOutputToList() { adder_.AddOutputToList(); }

// With the 40 ms limit, a count shown 25 ms after the last pump leaves events waiting; one shown
// at 45 ms pumps them and restarts the timer.
void TFormAddFiles::ShowAddedCount(size_t count) {
  lblAdded_->setText(QString::number(count));
  // Slow files (a network share, a cold disk) would leave a block of ten
  // unanswered for long: the window answers in between, though an abort
  // still takes effect at the end of the block.
  if (adding_ && sinceEvents_.elapsed() >= kEventIntervalMs) ProcessPendingEvents();
}

void TFormAddFiles::ShowDirectory(const WideString &directory) {
  lblPath_->setText(ToQt(directory));
}

void TFormAddFiles::ShowFile(const WideString &name) { lblFile_->setText(ToQt(name)); }

void TFormAddFiles::ShowStatusText(const WideString &text) {
  if (statusText_) statusText_(text);
}

void TFormAddFiles::ProcessPendingEvents() {
  QCoreApplication::processEvents();
  // The timer restarts after the pump, so the next interval counts from when events were handled;
  // the pump itself can run cmdCancelClick if Abort was clicked meanwhile.
  sinceEvents_.start();
}

void TFormAddFiles::cmdCancelClick() {
  // Disabling the button stops repeated requests; the adder is only asked to stop, and the window
  // stays up until EndAdding.
  abortRequested_ = true;
  adder_.RequestAbort();
  cmdCancel_->setEnabled(false);
}

void TFormAddFiles::reject() {
  // While adding, Escape becomes an abort request instead of closing the dialog.
  if (adding_)
    cmdCancelClick();
  else
    QDialog::reject();
}

void TFormAddFiles::closeEvent(QCloseEvent *event) {
  if (!adding_) {
    QDialog::closeEvent(event);
    return;
  }
  // Closing is refused while adding and taken as an abort request.
  event->ignore();
  cmdCancelClick();
}

void TFormAddFiles::changeEvent(QEvent *event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !adding_ || isActiveWindow()) return;
  // Another window of this program took the focus: take it back once the
  // switch is done. A modal box keeps it, and other programs are left alone.
  QTimer::singleShot(0, this, [this] {
    const QWidget *active = QApplication::activeWindow();
    if (!adding_ || !isVisible() || !active || active == this || QApplication::activeModalWidget())
      return;
    raise();
    activateWindow();
  });
}

} // namespace tunbrix
