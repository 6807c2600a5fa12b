/*
 * Runs a batch of list entries through a script's programs and records, per row, the kind of step
 * chosen and the commands expanded. In file-by-file mode each entry becomes a coroutine task in a
 * TFileJob started by StartJobs. SingleFileLoop then resumes tasks whose waits are over, stops
 * programs on an abort and sleeps at most 10 ms, so several files run at once from one thread. In
 * multi-file mode each script step runs once per folder group on the queued entries it accepts.
 * The abort mode comes from the window, and CJobControl narrows "Abort & Skip Current" to one job.
 * A dry run goes through dryFs_, leaves the entries it would run Queued, and skips the saves, the
 * progress timer and the completion actions.
 */
#include "engine/batch_driver.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "analysis/audiofmtlib.h"
#include "analysis/tag_targets.h"
#include "engine/batch_window.h"
#include "engine/clock.h"
#include "engine/dry_run_fs.h"
#include "engine/output_naming.h"
#include "engine/progress.h"
#include "engine/run_step.h"
#include "engine/run_temp_files.h"
#include "engine/task.h"
#include "filelist/tunbrix_types.h"
#include "foundation/assertions.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "foundation/unicode_winapi.h"
#include "scripts/parselib.h"
#include "scripts/tag_fields.h"
#include "scripts/templates.h"
#include "settings/recent_entries.h"
#include "settings/settings.h"
#include "settings/tag_settings.h"
#include "tags/filename_tags.h"
#include "tags/tagext.h"

namespace tunbrix {
namespace {

// The step must read neither standard input nor standard output, and must accept the file's
// extension; the first such step in script order wins.
const TAction *FirstDirectStep(const TScript &script, const WideString &file) {
  for (const TAction &step : script.steps)
    if (!step.StdIn && !step.StdOut && IsExtensionAccepted(file, step.inExt)) return &step;
  return nullptr;
}

// Only the modes that stop the current file count here; kAbortAfterFile lets it finish and is
// checked only where new files would start.
bool IsAborting(IRunControl &control) {
  const int mode = control.AbortMode();
  return control.ApplicationTerminating() || mode == kAbortAll || mode == kAbortSkipFile;
}

// A null tag, a tag with no present format or one with no items all count as empty.
bool HasItems(const CTAG *tag) { return tag && tag->PresentFormats() != 0 && tag->ItemCount() > 0; }

// Negative durations become 0 ms; 1.2345 s gives llround(1234.5) = 1235 ms.
int64_t RoundedMs(double seconds) { return std::llround(std::max(0.0, seconds) * 1000.0); }

constexpr std::chrono::milliseconds kPollInterval{10};

// A positive value is the number of files in flight, so 3 gives 3. Any negative value gives 1. 0
// gives the hardware's thread count, at least 1 because hardware_concurrency may report 0.
size_t JobsOf(int32_t wanted) {
  if (wanted > 0) return static_cast<size_t>(wanted);
  if (wanted < 0) return 1;
  return std::max(1u, std::thread::hardware_concurrency());
}

class CBatchDriver;
struct TFileJob;

// What a file's programs and code see of the abort mode: "Abort & Skip
// Current" is meant for one file only, the oldest of those running.
class CJobControl final : public IRunControl {
public:
  CJobControl(CBatchDriver &driver, IBatchWindow &window, TFileJob &job)
      : driver_(driver), window_(window), job_(job) {}
  int AbortMode() override;
  bool ApplicationTerminating() override { return window_.ApplicationTerminating(); }
  void ProcessPendingEvents() override { window_.ProcessPendingEvents(); }

private:
  CBatchDriver &driver_;
  IBatchWindow &window_;
  TFileJob &job_;
};

// One file on its way through the batch, with everything its run changes.
struct TFileJob {
  // The record starts as a copy of the batch-wide one. The job must keep its address once built:
  // control refers back to it, and the driver keeps pointers to it in skipTarget_ and in other
  // jobs' checks.
  TFileJob(CBatchDriver &driver, IBatchWindow &window, size_t row, const TRunContext &batchRun,
           IFileSystem &fs, const WideString &tempFolder, const tFileFormat &batchRecord)
      : row(row), record(batchRecord), temps(fs, tempFolder),
        control(driver, window, *this), run{batchRun.programFolder, control, batchRun.desktop,
                                            batchRun.runLog} {}

  size_t row;
  tFileFormat record;
  // The producing program's record in a piped run; record then describes the consuming step.
  tFileFormat producer;
  CRunTempFiles temps;
  // Why the output's tags were not written, shown beside its OK.
  std::string tagFailure;
  // Start time and source size; ProgressState reports them to the progress timer while the file is
  // in flight.
  double fileStart = 0;
  int64_t fileSize = 0;
  // The output name this file holds; no other file may write it meanwhile.
  WideString claimedOutput;
  CJobControl control;
  TRunContext run;
  // What the task is waiting on, a running program or an until predicate; ResumeReadyJob and
  // StopJobsOnAbort inspect it and resume the task.
  TWaitSlot slot;
  // Last, so that it goes first: its frame borrows everything above.
  std::optional<CTask> task;
};

class CBatchDriver {
public:
  // A parallel job count given for the batch overrides the ParallelJobs setting. A dry run sends
  // file operations through dryFs_, which is built on env.fs, and gives the batch run context an
  // empty run log.
  explicit CBatchDriver(TBatchEnvironment &env)
      : env_(env), fs_(env.dryRun ? static_cast<IFileSystem &>(dryFs_) : env.fs),
        dryFs_(env.fs), output_{fs_, env.settings, aliases_, random_},
        run_{env.programFolder, env.window, env.desktop, env.dryRun ? WideString() : env.runLog},
        runs_(env.list.Count()),
        maxJobs_(JobsOf(env.parallelJobs.value_or(env.settings.General.ParallelJobs))) {}

  std::vector<TEntryRun> Run();
  // Public so that CJobControl can ask it on behalf of its own job.
  int JobAbortMode(const TFileJob &job);

private:
  void StartBatch();
  void MarkQueue();
  void SingleFileLoop();
  void StartJobs();
  bool ResumeReadyJob();
  bool StopJobsOnAbort();
  void WaitForPrograms();
  void ResumeJob(size_t index);
  TFileJob *SkipTarget();
  CTask ProcessEntry(TFileJob &job);
  CTask RunEntry(TFileJob &job, const TStepChoice &choice, const CTAG *sourceTag);
  CTask RunDirect(TFileJob &job, const TAction &step, const CTAG *sourceTag);
  CTask RunPiped(TFileJob &job, const TStepChoice &choice, const CTAG *sourceTag);
  CTask RunTwoPass(TFileJob &job, const TStepChoice &choice, const CTAG *sourceTag);
  CTask ClaimOutput(TFileJob &job);
  TPlacedOutput PlaceJobOutput(const TFileJob &job, const WideString &source,
                               const WideString &extension, const CTAG *tag,
                               bool secondPass = false);
  bool OutputTaken(const TFileJob &job) const;
  void TagOutput(TFileJob &job, CTAG &tagToWrite, const CTAG *sourceTag);
  void FinishEntry(TFileJob &job, bool haveTime, FileTime sourceTime);
  void EntryEnded(TFileJob &job);
  void MultiFileMode();
  void RunFolderGroup(const TAction &step, const CDirListItem &group);
  void Complete();
  TBatchState ProgressState() const;

  void SetStatus(size_t row, int32_t status, const WideString &detail = {});
  void Refresh(size_t row);
  TStepContext StepContext(size_t row, const TRunContext &run);
  bool Collides(tFileFormat &record);
  void CountProcessed(int64_t bytes);
  CFileListItem &Entry(size_t row) { return env_.list.Item(row); }

  TBatchEnvironment &env_;
  IFileSystem &fs_;
  CDryRunFileSystem dryFs_;
  CShortPathAliases aliases_;
  std::mt19937 random_{std::random_device{}()};
  // Built from fs_, aliases_ and random_. Members are initialized in declaration order, so it must
  // stay declared after them.
  TOutputContext output_;
  // The batch-wide run context, controlled by the window itself; multi-file groups use it, while
  // each job builds its own from its fields with its CJobControl.
  TRunContext run_;
  WideString destination_;
  // Batch start time and byte counts; ProgressState adds the files in flight to a copy of it.
  TBatchState state_;
  // The batch-wide fields (slider, free text) that every file's record starts from.
  tFileFormat record_;
  // One per list row, sized at construction. It holds each row's step kind and expanded commands,
  // and Run returns it.
  std::vector<TEntryRun> runs_;
  size_t maxJobs_;
  // The next row StartJobs looks at; rows are taken once each, in list order.
  size_t nextRow_ = 0;
  // The files in flight, oldest first.
  std::vector<std::unique_ptr<TFileJob>> jobs_;
  // The file "Abort & Skip Current" aborts; null until the mode is seen.
  TFileJob *skipTarget_ = nullptr;
};

int CJobControl::AbortMode() { return driver_.JobAbortMode(job_); }

// Without a script nothing runs and no completion happens, so every row's run stays default.
// OperatesOn 1 runs each step once per folder group; any other value runs file by file.
std::vector<TEntryRun> CBatchDriver::Run() {
  StartBatch();
  if (!env_.script) return runs_;
  if (env_.script->OperatesOn == 1)
    MultiFileMode();
  else
    SingleFileLoop();
  Complete();
  return runs_;
}

// The tagging format and the custom text go to their recent lists, and the custom text into the
// script, before the configuration is saved. A dry run skips the saves, EnterBatch, the progress
// timer and the progress bar.
void CBatchDriver::StartBatch() {
  state_.batchStart = env_.clock.Now();
  TSettings &settings = env_.settings;
  AddRecentEntry(settings.TaggingFormatCurrent, settings.TaggingFormat);
  TScript *script = env_.script;
  if (script && !script->CustomDesc.empty()) {
    script->CustomLine = WideToSys(env_.customText);
    if (!script->customHistory) script->customHistory.emplace();
    AddRecentEntry(env_.customText, *script->customHistory);
  }
  if (env_.dryRun) {
    if (!script) return;
    destination_ = PrepareDestination(fs_, env_.destinationText);
    MarkQueue();
    return;
  }
  // The configuration is saved even when there is no script; the file list is saved only with
  // KeepFileList.
  if (env_.saves.SaveConfiguration) env_.saves.SaveConfiguration();
  if (!script) return;
  if (settings.General.KeepFileList && env_.saves.SaveFileList) env_.saves.SaveFileList();
  EnterBatch(env_.window);
  destination_ = PrepareDestination(fs_, env_.destinationText);
  // Every tick hands Timer1Timer a fresh ProgressState, so the files in flight count toward the
  // shown progress.
  env_.window.StartProgressTimer([this] {
    Timer1Timer(ProgressState(), env_.script->trackbar.Time, env_.clock, env_.window);
  });
  MarkQueue();
  env_.window.SetProgressBar(0);
}

TBatchState CBatchDriver::ProgressState() const {
  TBatchState state = state_;
  for (const auto &job : jobs_)
    state.filesInProgress.push_back({job->fileStart, job->fileSize});
  return state;
}

// With SkipAlreadyProcessed, a row whose status is other than none, queued or not supported keeps
// its result (KeptResult) and is not run again. Every other row is reset to Queued with its step
// chosen now, so only runnable rows add to totalBytes.
void CBatchDriver::MarkQueue() {
  const bool skipProcessed = env_.settings.General.SkipAlreadyProcessed;
  for (size_t row = 0; row < env_.list.Count(); ++row) {
    CFileListItem &entry = Entry(row);
    const int32_t status = entry.Status;
    if (skipProcessed && status != kStatusNone && status != kStatusQueued &&
        status != kStatusNotSupported) {
      entry.KeptResult = true;
      Refresh(row);
      continue;
    }
    entry.Status = kStatusQueued;
    entry.StatusDetail.clear();
    entry.ProcessTimeMs = 0;
    entry.SpeedFactor = 0;
    entry.KeptResult = false;
    entry.Output.Clear();
    const TStepChoice choice =
        ChooseStep(*env_.script, env_.defaultConverter, entry.Source.FileName);
    runs_[row].kind = choice.kind;
    if (choice.kind != TStepKind::None)
      state_.totalBytes += entry.Source.FileSize;
    else
      entry.Status = kStatusNotSupported;
    Refresh(row);
  }
  // record_ gets the slider fields and the custom text once; each job starts from a copy of it.
  const tScriptTrackbar &bar = env_.script->trackbar;
  SetSliderFields(record_, env_.sliderPosition, bar, env_.systemSeparator, SliderUse::CommandLine);
  if (!env_.script->CustomDesc.empty()) record_.customLine = env_.customText;
}

// Up to maxJobs_ files at once, all from this thread: each file's code is a
// task that suspends while its programs run, and this loop polls the
// programs every 10 ms, processing the window's events in between, as the
// runner's own wait loop does for one program.
void CBatchDriver::SingleFileLoop() {
  for (;;) {
    StartJobs();
    if (jobs_.empty()) break;
    // Only one task is resumed per pass, and the loop goes back to StartJobs so that a finished
    // file's place is filled first.
    if (ResumeReadyJob()) continue;
    // After stopping programs the loop goes round again without sleeping, so the stopped files are
    // looked at at once.
    if (StopJobsOnAbort()) continue;
    env_.window.ProcessPendingEvents();
    // Blocks for at most 10 ms, less when a program ends.
    WaitForPrograms();
  }
}

// Abort All, kAbortAfterFile and a closing application start no new file, but "Abort & Skip
// Current" does not hold new files back. Rows that are not Queued, such as kept results or
// unsupported files, are passed over for good, since nextRow_ only moves forward.
void CBatchDriver::StartJobs() {
  while (jobs_.size() < maxJobs_ && nextRow_ < env_.list.Count()) {
    const int mode = env_.window.AbortMode();
    if (env_.window.ApplicationTerminating() || mode == kAbortAll || mode == kAbortAfterFile)
      return;
    const size_t row = nextRow_++;
    if (Entry(row).Status != kStatusQueued) continue;
    jobs_.push_back(
        std::make_unique<TFileJob>(*this, env_.window, row, run_, fs_, env_.tempFolder, record_));
    TFileJob &job = *jobs_.back();
    job.task.emplace(ProcessEntry(job));
    job.task->Start();
    // A task that is already done after Start, such as a skipped file, leaves jobs_ right here.
    if (job.task->Done()) ResumeJob(jobs_.size() - 1);
  }
}

// Lets the oldest file whose wait is over go on; true when there was one.
bool CBatchDriver::ResumeReadyJob() {
  // Jobs are checked oldest first. A slot with a program is ready once Poll no longer reports it
  // running; otherwise its until predicate decides, and a slot with neither is never ready here.
  for (size_t i = 0; i < jobs_.size(); ++i) {
    TWaitSlot &slot = jobs_[i]->slot;
    const bool ready = slot.program ? !slot.program->Poll() : slot.until && slot.until();
    if (!ready) continue;
    slot.Resume();
    ResumeJob(i);
    return true;
  }
  return false;
}

// A file's task has gone on: once it is over, the file leaves the batch's
// files in flight, and what it failed with goes on from here.
void CBatchDriver::ResumeJob(size_t index) {
  // A task that suspended again stays in flight. A finished one rethrows what it failed with out
  // of the driver loop, and clearing skipTarget_ lets a later skip pick the then-oldest file.
  TFileJob &job = *jobs_[index];
  if (!job.task->Done()) return;
  job.task->RethrowFailure();
  if (skipTarget_ == &job) skipTarget_ = nullptr;
  // Erasing destroys the job, its task first.
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The target is picked lazily: it is the oldest file in flight at the first query and stays so
// until that file leaves, so files started later do not take its place.
TFileJob *CBatchDriver::SkipTarget() {
  if (!skipTarget_ && !jobs_.empty()) skipTarget_ = jobs_.front().get();
  return skipTarget_;
}

// Example: with three files in flight and the mode kAbortSkipFile, the oldest sees kAbortSkipFile
// and the two others see kAbortNone. Every other mode reaches all files alike.
int CBatchDriver::JobAbortMode(const TFileJob &job) {
  const int mode = env_.window.AbortMode();
  if (mode != kAbortSkipFile) return mode;
  return SkipTarget() == &job ? kAbortSkipFile : kAbortNone;
}

// Abort All (and a closing application) ends every running program at once;
// "Abort & Skip Current" the programs of the oldest file. The files then go
// on to their Aborted status.
bool CBatchDriver::StopJobsOnAbort() {
  const int mode = env_.window.AbortMode();
  std::vector<TFileJob *> stopped;
  if (env_.window.ApplicationTerminating() || mode == kAbortAll) {
    for (const auto &job : jobs_)
      stopped.push_back(job.get());
  } else if (mode == kAbortSkipFile) {
    // jobs_ is not empty here, because the loop leaves as soon as it is.
    stopped.push_back(SkipTarget());
  } else {
    return false;
  }
  std::vector<CRunningProgram *> programs;
  for (TFileJob *job : stopped)
    if (job->slot.program && job->slot.program->Poll()) programs.push_back(job->slot.program);
  TerminatePrograms(programs);
  for (TFileJob *job : stopped) {
    // Each stopped job still waiting is resumed here rather than by ResumeReadyJob, whether its
    // program was terminated or it waits on a predicate.
    if (!job->slot.Waiting()) continue;
    job->slot.Resume();
    // The index is looked up again because an earlier ResumeJob may have erased a job and shifted
    // the others.
    for (size_t i = 0; i < jobs_.size(); ++i)
      if (jobs_[i].get() == job) {
        ResumeJob(i);
        break;
      }
  }
  return true;
}

void CBatchDriver::WaitForPrograms() {
  std::vector<CRunningProgram *> programs;
  for (const auto &job : jobs_)
    if (job->slot.program) programs.push_back(job->slot.program);
  // With no program running, for example when every file waits for an output name, the loop just
  // sleeps for the interval.
  if (programs.empty())
    std::this_thread::sleep_for(kPollInterval);
  else
    WaitForAnyProgram(programs, kPollInterval);
}

CTask CBatchDriver::ProcessEntry(TFileJob &job) {
  const size_t row = job.row;
  CFileListItem &entry = Entry(row);
  // In a dry run the row is neither scrolled to nor marked in progress.
  if (!env_.dryRun) {
    env_.window.MakeRowVisible(row);
    SetStatus(row, kStatusInProgress);
  }
  job.fileStart = env_.clock.Now();
  job.fileSize = entry.Source.FileSize;

  // The step is chosen again when the file starts, and the row's kind is updated to match.
  const TStepChoice choice = ChooseStep(*env_.script, env_.defaultConverter, entry.Source.FileName);
  runs_[row].kind = choice.kind;
  if (choice.kind == TStepKind::None) {
    SetStatus(row, kStatusSkipped);
  } else {
    const WideString source = entry.Source.FileName;
    TB_CHECK(!source.empty(), "inputfilename=\"\"");
    // The analysis reads the real file system even in a dry run. Its tag and the fields built from
    // it live in this frame across the co_awaits below.
    CAudioFmt analysis(env_.fs, source);
    const CTAG *sourceTag = analysis.Tag.get();
    std::optional<CTagFields> fields;
    if (sourceTag) fields.emplace(*sourceTag);
    job.record.analysis = fields ? &*fields : nullptr;

    FileTime sourceTime = 0, accessTime = 0;
    // Dates are read before the run, so a run that writes back over the source still gets the old
    // time.
    const bool haveTime =
        env_.settings.General.PreserveDates && GetFileTimesW(source, accessTime, sourceTime);

    co_await RunEntry(job, choice, sourceTag);

    std::unique_ptr<CTAG> nameTag;
    const TScript &script = *env_.script;
    const bool tagging = script.EnableTagging || env_.settings.Tagging.TagOutput;
    // A tag built from the file name is used when tagging is on and the source has no items or
    // tags are not to be preserved. For example, PreserveTags on and a source with items keep the
    // source tag.
    if (tagging && !script.DisableTagging &&
        (!HasItems(sourceTag) || !env_.settings.Tagging.PreserveTags))
      nameTag = BuildTagFromFileName(source, FileNameTagOptionsFromSettings(env_.settings));
    // A source with pictures and no text keeps its pictures when tags are
    // to be preserved.
    if (nameTag && sourceTag && env_.settings.Tagging.PreserveTags)
      nameTag->Pictures = sourceTag->Pictures;
    CTAG *tagToWrite = nameTag ? nameTag.get() : analysis.Tag.get();
    if (!env_.dryRun && tagToWrite) TagOutput(job, *tagToWrite, sourceTag);
    // The record stops pointing at fields before fields goes out of scope.
    job.record.analysis = nullptr;
    FinishEntry(job, haveTime, sourceTime);
  }
  // Reached for skipped files too.
  EntryEnded(job);
}

// When the skip target ends, FileEnded turns the mode to kAbortAfterFile or kAbortNone according
// to the wait check. Called in any other mode it changes nothing.
void CBatchDriver::EntryEnded(TFileJob &job) {
  // "Abort & Skip Current" is over once its file has ended; another file
  // ending meanwhile leaves it be.
  if (!env_.dryRun && (skipTarget_ == &job || env_.window.AbortMode() != kAbortSkipFile))
    env_.window.Abort().FileEnded();
  // entryEnded gets the row once its status is final, in a dry run too.
  if (env_.entryEnded) env_.entryEnded(job.row);
  if (!env_.dryRun && env_.settings.General.KeepFileList &&
      env_.settings.General.SaveListEveryFile && env_.saves.SaveFileList)
    env_.saves.SaveFileList();
}

CTask CBatchDriver::RunEntry(TFileJob &job, const TStepChoice &choice, const CTAG *sourceTag) {
  switch (choice.kind) {
  case TStepKind::Direct: co_await RunDirect(job, *choice.step, sourceTag); break;
  case TStepKind::Piped: co_await RunPiped(job, choice, sourceTag); break;
  case TStepKind::TwoPass: co_await RunTwoPass(job, choice, sourceTag); break;
  case TStepKind::None: co_return;
  }
  // The source's size counts as processed whether the step succeeded, failed or was aborted.
  if (!env_.dryRun) CountProcessed(Entry(job.row).Source.FileSize);
}

// PlaceOutput, with random temporary names drawn again while another file in
// flight writes to the same one.
TPlacedOutput CBatchDriver::PlaceJobOutput(const TFileJob &job, const WideString &source,
                                           const WideString &extension, const CTAG *tag,
                                           bool secondPass) {
  // Only temporary names are compared here; clashes of final names are ClaimOutput's concern.
  // After 16 draws the last placement is returned as it is.
  constexpr int kDraws = 16;
  TPlacedOutput placed;
  for (int draw = 0; draw < kDraws; ++draw) {
    placed = PlaceOutput(output_, source, extension, tag, destination_, secondPass);
    bool taken = false;
    for (const auto &other : jobs_)
      taken = taken || (other.get() != &job && !placed.tmpOutput.empty() &&
                        other->record.tmpoutfile == placed.tmpOutput);
    if (!taken) break;
  }
  return placed;
}

// Only names claimed by other files still in flight count; a file that has ended no longer holds
// its name.
bool CBatchDriver::OutputTaken(const TFileJob &job) const {
  for (const auto &other : jobs_)
    if (other.get() != &job && other->claimedOutput == job.record.outfile) return true;
  return false;
}

// Two files whose outputs have the same name never run at the same time:
// the later one waits for the earlier to end, and then meets the existing
// output like any other.
CTask CBatchDriver::ClaimOutput(TFileJob &job) {
  // ResumeReadyJob tests the wait on every pass, and an abort of this file also ends it. The name
  // is claimed even then, and the caller returns on seeing the abort.
  if (OutputTaken(job))
    co_await WaitUntil{job.slot,
                       [this, &job] { return !OutputTaken(job) || IsAborting(job.control); }};
  job.claimedOutput = job.record.outfile;
}

CTask CBatchDriver::RunDirect(TFileJob &job, const TAction &step, const CTAG *sourceTag) {
  const WideString &source = Entry(job.row).Source.FileName;
  tFileFormat &record = job.record;
  record.infile = source;
  const TPlacedOutput placed = PlaceJobOutput(job, source, step.outExt, sourceTag);
  record.shortinfile = placed.shortInput;
  record.outfile = placed.output;
  record.tmpoutfile = placed.tmpOutput;
  record.tmpfile = job.temps.NewTempFile();
  co_await ClaimOutput(job);
  if (IsAborting(job.control)) co_return;
  if (!env_.script->ModifiesInput && Collides(record)) co_return;
  TStepContext context = StepContext(job.row, job.run);
  // The entry is passed only outside a dry run, so a dry run leaves its status alone.
  co_await RunStepTask(context, job.slot, record, step.cmd, env_.script->StatusText, &step,
                       env_.dryRun ? nullptr : &Entry(job.row));
}

// The producer reads the source by name and writes to standard output. The consumer's record has
// no input name because it reads the pipe, and it carries the output and temporary names.
CTask CBatchDriver::RunPiped(TFileJob &job, const TStepChoice &choice, const CTAG *sourceTag) {
  const WideString &source = Entry(job.row).Source.FileName;
  tFileFormat &record = job.record;
  job.producer = tFileFormat();
  job.producer.infile = source;
  job.producer.shortinfile = aliases_.ShortPathW(source);
  record.tmpfile = job.temps.NewTempFile();
  record.infile.clear();
  record.shortinfile.clear();
  const TPlacedOutput placed = PlaceJobOutput(job, source, choice.step->outExt, sourceTag);
  record.outfile = placed.output;
  record.tmpoutfile = placed.tmpOutput;
  co_await ClaimOutput(job);
  if (IsAborting(job.control)) co_return;
  TStepContext context = StepContext(job.row, job.run);
  CFileListItem &entry = Entry(job.row);
  const int32_t status = entry.Status;
  co_await RunPipedStepTask(context, job.slot, job.producer, record, entry, *choice.step,
                            *choice.producer);
  // RunPipedStepTask changes the entry's status, and a dry run puts the earlier status back.
  if (env_.dryRun) entry.Status = status;
}

// The default converter first writes the source to an intermediate temporary file with its own
// output extension, under its own status text; the script's step then reads that file.
CTask CBatchDriver::RunTwoPass(TFileJob &job, const TStepChoice &choice, const CTAG *sourceTag) {
  const WideString &source = Entry(job.row).Source.FileName;
  const TAction &converter = *choice.producer;
  const TAction &step = *choice.step;
  CFileListItem *entry = env_.dryRun ? nullptr : &Entry(job.row);
  TStepContext context = StepContext(job.row, job.run);
  tFileFormat &record = job.record;

  record.infile = source;
  record.shortinfile = aliases_.ShortPathW(source);
  const WideString intermediate = job.temps.NewIntermediate(converter.outExt);
  record.outfile = intermediate;
  record.tmpoutfile.clear();
  record.tmpfile = job.temps.NewTempFile();
  co_await RunStepTask(context, job.slot, record, converter.cmd, env_.defaultConverter->StatusText,
                       &converter, entry);
  // A failed first pass ends the file with the intermediate's name as its output.
  if (record.failed) {
    job.temps.RemoveAll(); // the intermediate file too: it is no output
    co_return;
  }

  record.infile = intermediate;
  record.shortinfile = aliases_.ShortPathW(intermediate);
  record.tmpoutfile.clear();
  // With no output extension the step writes over the source, which DeleteInput's same-file check
  // then keeps. Without a destination folder the settings name the output with no temporary name;
  // otherwise it is placed as a second pass.
  if (step.outExt.empty()) {
    record.outfile = source;
  } else if (destination_.empty()) {
    record.outfile = GetOutputFileNameW(env_.settings, source, step.outExt, sourceTag);
  } else {
    const TPlacedOutput placed = PlaceJobOutput(job, source, step.outExt, sourceTag, true);
    record.outfile = placed.output;
    record.tmpoutfile = placed.tmpOutput;
  }
  record.tmpfile = job.temps.NewTempFile();
  co_await ClaimOutput(job);
  if (IsAborting(job.control)) co_return;
  if (Collides(record)) co_return;
  co_await RunStepTask(context, job.slot, record, step.cmd, env_.script->StatusText, &step, entry);
}

bool CBatchDriver::Collides(tFileFormat &record) {
  if (env_.dryRun) return false;
  return CheckCollision(fs_, env_.settings.General.OutExists, record);
}

void CBatchDriver::TagOutput(TFileJob &job, CTAG &tagToWrite, const CTAG *sourceTag) {
  const TScript &script = *env_.script;
  const TTaggingSettings &tagging = env_.settings.Tagging;
  const tFileFormat &record = job.record;
  // Tags go only to an output whose run did not fail, and only when the script or the settings ask
  // for tagging.
  if (record.failed || script.DisableTagging ||
      !(script.EnableTagging || tagging.PreserveTags || tagging.TagOutput))
    return;
  if (tagToWrite.ItemCount() == 0 && tagToWrite.Pictures.empty()) return;
  // An output that was not made, for example after an abort, gets no tags.
  if (!fs_.Exists(record.outfile)) return;
  SetStatus(job.row, kStatusWritingTags);
  // A script that modifies its input plans against the source's tag when there is one; otherwise
  // the tag being written is its own reference.
  const CTAG &reference = script.ModifiesInput && sourceTag ? *sourceTag : tagToWrite;
  const TTagWritePlan plan =
      PlanTagWrite(record.outfile, tagToWrite, reference, TagWriteChoicesFromSettings(tagging),
                   TagRulesFromSettings(env_.settings.TaggingAdv));
  const std::string name = WideToUtf8(ExtractFileNameW(record.outfile));
  // Removal runs before writing, each only when the plan names formats for it.
  for (const bool removing : {true, false}) {
    const uint8_t formats = removing ? plan.RemoveSet : plan.WriteSet;
    if (!formats) continue;
    // The last error is cleared so that any failure text describes this call.
    fs_.ClearLastError();
    const TTagTargetResult result =
        removing ? RemoveTagsFromFile(fs_, record.outfile, formats, &job.run)
                 : WriteTagsToFile(fs_, record.outfile, tagToWrite, formats, &job.run);
    // Nothing to remove, or a format the output cannot carry, is no failure
    // of the removal; the first failure is the one shown.
    const bool refused = result.Refusal != TTagRefusal::None;
    const bool failed =
        removing ? !refused && result.Result == kTagFailed : refused || result.Result != kTagDone;
    if (failed && job.tagFailure.empty())
      job.tagFailure = TagTargetFailureText(fs_, result, name, record.outfile, removing);
  }
}

void CBatchDriver::FinishEntry(TFileJob &job, bool haveTime, FileTime sourceTime) {
  const size_t row = job.row;
  const tFileFormat &record = job.record;
  CFileListItem &entry = Entry(row);
  const WideString source = entry.Source.FileName;
  TB_CHECK(!record.outfile.empty(), "ft.outfile=\"\"");
  // The program may have turned a temporary file into the output.
  job.temps.RemoveAll(record.outfile);
  entry.Output.FileName = record.outfile;
  TWin32FindDataW outputEntry;
  // Output.Present is never set in a dry run.
  entry.Output.Present = !env_.dryRun && GetFileAttrSize(record.outfile, outputEntry);
  if (entry.Output.Present) entry.Output.SetDirEntry(outputEntry);
  entry.ProcessTimeMs = env_.dryRun ? 0 : RoundedMs(env_.clock.Now() - job.fileStart);
  if (env_.dryRun) return; // the entry stays Queued: it would run

  TWin32FindDataW sourceEntry;
  // The source's list data is refreshed, as the run may have changed it.
  if (GetFileAttrSize(source, sourceEntry)) SetEntryFile(env_.fs, entry, source, sourceEntry);
  // A zero-byte output counts as not made; with no failure it gives kStatusErrorMaybe.
  const bool outputMade = entry.Output.Present && entry.Output.FileSize > 0;
  if (!record.failed) {
    // The input is deleted only when the run did not fail and made a non-empty output that is a
    // different file from the source.
    if (env_.settings.General.DeleteInput && outputMade && !IsSameFileW(record.outfile, source))
      fs_.Remove(source);
    // The output gets the source's modification time as read before the run.
    if (haveTime) SetFileTimesW(record.outfile, 0, sourceTime);
  }
  // The order is: an abort seen by this file; then a failure, shown with its message or else its
  // exit code (exit code 2 shows "2"); then OK with any tag failure text.
  if (IsAborting(job.control))
    SetStatus(row, kStatusAborted);
  else if (record.failed)
    SetStatus(row, kStatusError,
              record.failMessage.empty() ? AsciiToWide(std::to_string(record.exitCode))
                                         : SysToWide(record.failMessage));
  else
    SetStatus(row, outputMade ? kStatusOK : kStatusErrorMaybe,
              outputMade ? SysToWide(job.tagFailure) : WideString());
  env_.window.ProcessPendingEvents();
}

// Each step takes the entries still Queued whose extension it accepts, grouped by folder. Outside
// a dry run a group's entries end OK or Aborted, so later steps pass them by. kAbortAfterFile lets
// the current step finish all its groups and stops before the next one.
void CBatchDriver::MultiFileMode() {
  for (const TAction &step : env_.script->steps) {
    const int mode = env_.window.AbortMode();
    if (env_.window.ApplicationTerminating() || mode == kAbortAll || mode == kAbortAfterFile) break;
    CDirFileList groups;
    for (size_t row = 0; row < env_.list.Count(); ++row) {
      CFileListItem &entry = Entry(row);
      if (entry.Status == kStatusQueued && IsExtensionAccepted(entry.Source.FileName, step.inExt))
        groups.Add(entry);
    }
    for (size_t g = 0; g < groups.NumDirs() && !IsAborting(env_.window); ++g)
      RunFolderGroup(step, groups.Dir(g));
  }
}

void CBatchDriver::RunFolderGroup(const TAction &step, const CDirListItem &group) {
  // The rows of the group's entries, in list order.
  std::vector<size_t> rows;
  // Each entry of the group is found among the rows by its address.
  for (const CFileListItem *item = group.First; item; item = item->NextInDir)
    for (size_t row = 0; row < env_.list.Count(); ++row)
      if (&Entry(row) == item) rows.push_back(row);

  // Rows stay Aborted unless the command runs and no abort is seen after it.
  int32_t result = kStatusAborted;
  // record_ is shared by every group, so the previous group's results and names are cleared first.
  record_.exitCode = 0;
  record_.failed = false;
  record_.failMessage.clear();
  record_.infile.clear();
  record_.outfile.clear();
  record_.infiles.clear();
  record_.outfiles.clear();
  record_.analysis = nullptr;
  int64_t groupBytes = 0;
  std::vector<std::pair<bool, FileTime>> kept(rows.size(), {false, 0});
  const WideString program = step.cmd.empty() ? WideString() : ProgramToken(SysToWide(step.cmd[0]));
  // An abort stops the collecting of names. The command then does not run, and every row of the
  // group, collected or not, ends Aborted.
  for (size_t i = 0; i < rows.size() && !IsAborting(env_.window); ++i) {
    CFileListItem &entry = Entry(rows[i]);
    FileTime access = 0;
    if (env_.settings.General.PreserveDates)
      kept[i].first = GetFileTimesW(entry.Source.FileName, access, kept[i].second);
    if (!env_.dryRun)
      SetStatus(rows[i], kStatusInProgress,
                SysToWide(env_.script->StatusText) + u" (" + program + u")");
    // Each name is quoted and followed by a space, and the trailing space is dropped below: a.wav
    // then b.wav give "a.wav" "b.wav".
    record_.infiles += u"\"" + entry.Source.FileName + u"\" ";
    // Output names come from the settings alone, with no tag and no destination folder.
    record_.outfiles +=
        u"\"" + GetOutputFileNameW(env_.settings, entry.Source.FileName, step.outExt, nullptr) +
        u"\" ";
    groupBytes += entry.Source.FileSize;
    runs_[rows[i]].kind = TStepKind::Direct;
  }
  if (!record_.infiles.empty() && !IsAborting(env_.window)) {
    record_.infiles.pop_back();
    record_.outfiles.pop_back();
    record_.infile = Entry(rows.front()).Source.FileName;
    TStepContext context = StepContext(rows.front(), run_);
    // Every entry of the group ran this command.
    context.expanded = [this, &rows](const WideString &line) {
      for (size_t row : rows)
        runs_[row].commands.push_back(line);
    };
    // RunStep is not awaited: it runs with the window as its control, so this thread waits here
    // until the command ends.
    RunStep(context, record_, step.cmd, {}, nullptr, nullptr);
    if (!env_.dryRun) CountProcessed(groupBytes);
    env_.window.ProcessPendingEvents();
    if (!IsAborting(env_.window)) result = kStatusOK;
  }
  // A dry run leaves statuses, dates and list data untouched.
  if (env_.dryRun) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    CFileListItem &entry = Entry(rows[i]);
    // Each source gets back the modification time read before the command, where it was read.
    if (kept[i].first) SetFileTimesW(entry.Source.FileName, 0, kept[i].second);
    entry.Status = result;
    TWin32FindDataW dirEntry;
    if (GetFileAttrSize(entry.Source.FileName, dirEntry))
      SetEntryFile(env_.fs, entry, entry.Source.FileName, dirEntry);
    Refresh(rows[i]);
    if (env_.entryEnded) env_.entryEnded(rows[i]);
  }
}

void CBatchDriver::Complete() {
  if (env_.dryRun) return;
  const TGeneralSettings &general = env_.settings.General;
  const TCompletionSettings completion{general.PlaySound, general.PlaySoundFile,
                                       general.DoWhenCompleted, general.KeepFileList};
  CompleteBatch(state_, env_.clock, env_.script->trackbar.Time, completion, env_.saves, env_.window,
                env_.desktop);
}

void CBatchDriver::SetStatus(size_t row, int32_t status, const WideString &detail) {
  CFileListItem &entry = Entry(row);
  entry.Status = status;
  entry.StatusDetail = detail;
  Refresh(row);
}

// The list is told first, then the window redraws the row from the entry.
void CBatchDriver::Refresh(size_t row) {
  env_.list.RowChanged(row);
  env_.window.RefreshRow(row, Entry(row));
}

// Progress during a step refreshes only this row, and each expanded command line is appended to
// this row's run.
TStepContext CBatchDriver::StepContext(size_t row, const TRunContext &run) {
  TStepContext context{output_, run, [this, row](CFileListItem &) { Refresh(row); }};
  context.expanded = [this, row](const WideString &line) { runs_[row].commands.push_back(line); };
  context.dryRun = env_.dryRun;
  return context;
}

// The script's trackbar.Time becomes the batch's throughput so far; while no time has elapsed it
// keeps its value.
void CBatchDriver::CountProcessed(int64_t bytes) {
  state_.processedBytes += bytes;
  const double elapsed = env_.clock.Now() - state_.batchStart;
  if (elapsed > 0) env_.script->trackbar.Time = BytesPerSecond(state_.processedBytes, elapsed);
}

} // namespace

const char *StepKindName(TStepKind kind) {
  switch (kind) {
  case TStepKind::Direct: return "direct";
  case TStepKind::Piped: return "piped";
  case TStepKind::TwoPass: return "two-pass";
  case TStepKind::None: break;
  }
  // Any value the switch does not return for also gives "none".
  return "none";
}

// A direct step is preferred. Otherwise, unless converting is disabled, the first pair in
// script-step order, then converter order, is taken where the converter accepts the file and has
// an output extension and the step accepts that extension. A piped pair gives Piped, an unpiped
// pair gives TwoPass, and no match gives None.
TStepChoice ChooseStep(const TScript &script, const TScript *defaultConverter,
                       const WideString &file) {
  if (const TAction *step = FirstDirectStep(script, file))
    return {TStepKind::Direct, step, nullptr};
  if (script.DisableConvert || !defaultConverter) return {};
  for (const TAction &step : script.steps)
    for (const TAction &converter : defaultConverter->steps) {
      // A converter writing to standard output pairs only with a step reading standard input, and
      // the other way round.
      if (converter.StdOut != step.StdIn || !IsExtensionAccepted(file, converter.inExt) ||
          converter.outExt.empty())
        continue;
      // The "x" prefix turns the trimmed extension into a file name that IsExtensionAccepted can
      // test.
      if (!IsExtensionAccepted(u"x" + TrimBlanksW(converter.outExt), step.inExt)) continue;
      if (converter.StdOut && step.StdIn) return {TStepKind::Piped, &step, &converter};
      if (!converter.StdOut && !step.StdIn) return {TStepKind::TwoPass, &step, &converter};
    }
  return {};
}

// Each call builds a fresh driver for one batch.
std::vector<TEntryRun> RunBatch(TBatchEnvironment &environment) {
  CBatchDriver driver(environment);
  return driver.Run();
}

} // namespace tunbrix
