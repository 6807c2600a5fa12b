/*
 * Carries out the call layer's desktop operations with Qt widgets and the desktop's own programs.
 * Message-box flags are split into an icon part and a button part, and the pressed Qt button is
 * mapped back to the call layer's answer codes. The file dialog turns the request's description
 * and pattern pairs into Qt filter strings. Opening files, playing sounds and ending the session
 * go either to the desktop's URL handler or to the first installed program of a fixed list. Every
 * dialog is parented to owner_, which SetOwner can change.
 */
#include "gui/qt_desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "foundation/text_types.h"
#include "gui/qt_text.h"

namespace tunbrix {

namespace {

// The icon comes from the flag bits under mask 0xF0; any other value there shows no icon.
QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & 0xF0) {
  case kMbIconError: return QMessageBox::Critical;
  case kMbIconQuestion: return QMessageBox::Question;
  case kMbIconWarning: return QMessageBox::Warning;
  case kMbIconInformation: return QMessageBox::Information;
  default: return QMessageBox::NoIcon;
  }
}

// The buttons come from the bits under mask 0x0F; any other value there falls back to a lone OK.
QMessageBox::StandardButtons ButtonsOf(uint32_t flags) {
  switch (flags & 0x0F) {
  case kMbOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
  case kMbYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  case kMbYesNo: return QMessageBox::Yes | QMessageBox::No;
  default: return QMessageBox::Ok;
  }
}

// Any result other than OK, Yes or No, Cancel among them, is reported as kIdCancel.
int AnswerOf(int button) {
  switch (button) {
  case QMessageBox::Ok: return kIdOk;
  case QMessageBox::Yes: return kIdYes;
  case QMessageBox::No: return kIdNo;
  default: return kIdCancel;
  }
}

// A file name or an address as the desktop's handler takes it.
QUrl UrlOf(const WideString &target) {
  const QString text = ToQt(target);
  // Absolute local paths become file URLs, so a '#' or '?' in a file name is not read as part of a
  // URL; addresses and other text go through fromUserInput.
  if (text.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(text);
  return QUrl::fromUserInput(text);
}

// Runs the first of the programs that is installed; false when none is.
bool StartFirstFound(const std::vector<std::pair<QString, QStringList>> &commands) {
  for (const auto &[program, arguments] : commands) {
    // A program not found on the search path is skipped; the first one found is started detached,
    // and its start result is returned without trying the later ones.
    if (QStandardPaths::findExecutable(program).isEmpty()) continue;
    return QProcess::startDetached(program, arguments);
  }
  return false;
}

} // namespace

int CQtDesktop::MessageBox(const WideString &text, const WideString &title, uint32_t flags) {
  // Windows message texts break lines with a lone CR.
  QString shown = ToQt(text);
  // CRLF is replaced first so the pair becomes one newline, not two.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(IconOf(flags), ToQt(title), shown, ButtonsOf(flags), owner_);
  return AnswerOf(box.exec());
}

std::optional<WideString> CQtDesktop::BrowseForFolder(const WideString &title,
                                                      const WideString &start) {
  const QString folder = QFileDialog::getExistingDirectory(owner_, ToQt(title), ToQt(start));
  // An empty result means the dialog was cancelled.
  if (folder.isEmpty()) return std::nullopt;
  return FromQt(folder);
}

std::optional<std::vector<WideString>> CQtDesktop::OpenFileDialog(const TOpenFileRequest &request) {
  QStringList filters;
  for (const auto &[description, patterns] : request.filters) {
    QString masks = ToQt(patterns);
    // Example: description "Audio" with patterns "*.mp3;*.ogg" becomes "Audio (*.mp3 *.ogg)".
    masks.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << ToQt(description) + QStringLiteral(" (") + masks.trimmed() + QLatin1Char(')');
  }
  // filterIndex counts from 1; a value outside 1..count preselects no filter.
  QString selected = request.filterIndex >= 1 && request.filterIndex <= filters.size()
                         ? filters[request.filterIndex - 1]
                         : QString();
  const QString caption = ToQt(request.title);
  const QString folder = ToQt(request.initialDirectory);
  const QString joined = filters.join(QStringLiteral(";;"));
  QStringList files;
  if (request.multiSelect) {
    files = QFileDialog::getOpenFileNames(owner_, caption, folder, joined, &selected);
  } else if (QString one = QFileDialog::getOpenFileName(owner_, caption, folder, joined, &selected);
             !one.isEmpty()) {
    files << one;
  }
  // Cancelling in either mode gives nullopt, never an empty vector.
  if (files.isEmpty()) return std::nullopt;
  std::vector<WideString> chosen;
  for (const QString &file : files)
    chosen.push_back(FromQt(file));
  return chosen;
}

bool CQtDesktop::ShellExecute(const WideString &verb, const WideString &file, const WideString &,
                              const WideString &, int) {
  // "properties" opens the path part that ExtractFilePathW gives; any other verb opens the file
  // itself, and parameters, directory and show mode are ignored.
  if (verb == u"properties") return QDesktopServices::openUrl(UrlOf(ExtractFilePathW(file)));
  return QDesktopServices::openUrl(UrlOf(file));
}

bool CQtDesktop::PlaySound(const WideString &file) {
  const QString path = ToQt(file);
  // A missing file gives false before any player is tried.
  if (!QFileInfo::exists(path)) return false;
  return StartFirstFound({{QStringLiteral("pw-play"), {path}},
                          {QStringLiteral("paplay"), {path}},
                          {QStringLiteral("aplay"), {QStringLiteral("-q"), path}}});
}

bool CQtDesktop::EndSession(EndSessionAction action) {
  switch (action) {
  case EndSessionAction::Logoff: {
    // "self" names the caller's own session where the variable is not set.
    const QString session = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("self"));
    return StartFirstFound(
        {{QStringLiteral("loginctl"), {QStringLiteral("terminate-session"), session}}});
  }
  case EndSessionAction::Reboot:
    return StartFirstFound({{QStringLiteral("systemctl"), {QStringLiteral("reboot")}}});
  case EndSessionAction::Hibernate:
    return StartFirstFound({{QStringLiteral("systemctl"), {QStringLiteral("hibernate")}}});
  case EndSessionAction::Shutdown:
    return StartFirstFound({{QStringLiteral("systemctl"), {QStringLiteral("poweroff")}}});
  }
  // Reached only for a value outside the enum's named cases.
  return false;
}

} // namespace tunbrix
