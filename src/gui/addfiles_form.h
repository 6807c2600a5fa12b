// The "Adding files" window: shown while files are added to the list, with
// the count, the folder and the file being added and an "Abort" button. It
// runs each add operation through the core's CFileAdder and keeps the
// application responsive by processing events between blocks of files.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <vector>

#include "filelist/addfiles.h"

class QLabel;
class QPushButton;

namespace tunbrix {

class TFormAddFiles : public QDialog, public IAddFilesReport {
  Q_OBJECT
public:
  using TStatusTextSink = std::function<void(const WideString &)>;

  // fs and list outlive the window; workers analyse the files added.
  TFormAddFiles(IFileSystem &fs, CFileList &list, QWidget *parent = nullptr, DebugLog log = {},
                TWorkerPlan workers = {});

  // Where panel 3 of the main window's status bar is.
  void SetStatusTextSink(TStatusTextSink sink) { statusText_ = std::move(sink); }
  // Set by the owner when the application is closing: every loop stops.
  void SetApplicationClosing(bool closing) { closing_ = closing; }

  // Opens an add operation and shows the window; false (changing nothing)
  // while one is open.
  bool BeginAdding();
  // Stops what still runs, closes the operation and hides the window.
  void EndAdding();

  // The add routines of an open operation.
  void AddPath(const WideString &path, const TAcceptance &acceptance, bool recursive);
  // A drop: every path in order, until an abort or the application closes.
  void AddPaths(const std::vector<WideString> &paths, const TAcceptance &acceptance,
                bool recursive);
  void AddFolder(const WideString &directory, const TAcceptance &acceptance, bool recursive);
  void LoadM3U(const WideString &playlist, const TAcceptance &acceptance);
  void LoadM3U8(const WideString &playlist, const TAcceptance &acceptance);
  void AddDialogResult(const std::vector<WideString> &files);
  void AddOutputToList();

  size_t AddedCount() const { return adder_.AddedCount(); }
  bool Adding() const { return adding_; }

  // IAddFilesReport
  void ShowAddedCount(size_t count) override;
  void ShowDirectory(const WideString &directory) override;
  void ShowFile(const WideString &name) override;
  void ShowStatusText(const WideString &text) override;
  void ProcessPendingEvents() override;
  bool AbortRequested() override { return abortRequested_; }
  bool ApplicationClosing() override { return closing_; }

public slots:
  // The "Abort" button.
  void cmdCancelClick();

protected:
  // Escape and the close button abort instead of hiding the window.
  void reject() override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  CFileAdder adder_;
  TStatusTextSink statusText_;
  bool closing_ = false;
  bool abortRequested_ = false;
  bool adding_ = false;
  QElapsedTimer sinceEvents_; // since events were last processed
  QLabel *lblAdded_ = nullptr;
  QLabel *lblPath_ = nullptr;
  QLabel *lblFile_ = nullptr;
  QPushButton *cmdCancel_ = nullptr;
};

} // namespace tunbrix
