/*
 * Runs the command lines of one step for one file and, for piped conversions, one producer line
 * into one consumer line. Each line is expanded against the record. A CProgramNames guard swaps in
 * the short input and temporary output while the program runs, moves the temporary output into
 * place afterwards, and puts the real names back even when the coroutine is destroyed. The Task
 * functions are coroutines that suspend on WaitFor through a TWaitSlot; RunStep and RunPipedStep
 * drive them to the end with RunToEnd on the calling thread. JudgeExitCode writes each exit code
 * into its record.
 */
#include "engine/run_step.h"

#include <utility>

#include "filelist/tunbrix_types.h"
#include "foundation/file_io.h"
#include "foundation/shortpath.h"
#include "foundation/text_types.h"
#include "scripts/errorcodes.h"
#include "scripts/parselib.h"
#include "scripts/templates.h"
#include "settings/settings.h"

namespace tunbrix {
namespace {

// The trailing blank belongs to the prefix; DeleteNamedFile skips exactly this many characters to
// reach the name.
constexpr std::string_view kDeleteCommand = "#DEL ";
// The highest StartProgAs value passed on; anything outside 0 to this value gives kSwHide.
constexpr int kLastShowMode = 10;

// The names a program sees while it runs, and the real ones put back after.
class CProgramNames {
public:
  // Takes the short input and temporary output into the record, each only
  // when it is set.
  CProgramNames(tFileFormat &record, bool active)
      : record_(record), infile_(record.infile), outfile_(record.outfile), active_(active) {
    // When inactive, the record keeps its names, and Restore later writes back the same values.
    if (!active_) return;
    if (!record.shortinfile.empty()) record.infile = record.shortinfile;
    if (!record.tmpoutfile.empty()) record.outfile = record.tmpoutfile;
  }
  // Restore also runs when an exception, or the destruction of a suspended coroutine, skips
  // Finish, so the record never keeps the substitute names; after Finish it rewrites the same
  // values.
  ~CProgramNames() { Restore(); }
  CProgramNames(const CProgramNames &) = delete;
  CProgramNames &operator=(const CProgramNames &) = delete;

  // Moves the temporary output into place, then restores the names.
  void Finish(TOutputContext &output) {
    // Moves from the record's temporary name to the real output saved at construction, because
    // record_.outfile may still hold the substitute.
    if (active_)
      MoveTempOutput(output.fs, output.settings.General.OutExists, record_.tmpoutfile, outfile_);
    Restore();
  }

private:
  void Restore() {
    record_.infile = infile_;
    record_.outfile = outfile_;
  }
  tFileFormat &record_;
  WideString infile_, outfile_;
  bool active_;
};

// Programs see the substitute names when the settings ask for them, and
// always when a real name could not stand in double quotes.
bool UsesProgramNames(const TSettings &settings, const tFileFormat &record) {
  return settings.FilenamesSaving.UseTempFileName || NeedsShortPathAlias(record.infile) ||
         NeedsShortPathAlias(record.outfile);
}

void ShowStatus(TStepContext &context, CFileListItem &entry, int32_t status,
                const WideString &detail) {
  entry.Status = status;
  entry.StatusDetail = detail;
  if (context.refresh) context.refresh(entry);
}

// Checked before each command line, so an abort or shutdown ends the step between programs.
bool Interrupted(const TRunContext &run) {
  const int mode = run.control.AbortMode();
  return run.control.ApplicationTerminating() || mode == kAbortAll || mode == kAbortSkipFile;
}

// Built from the record's current names, so callers take it before CProgramNames swaps them.
WideString ErrorFileOf(const TSettings &settings, const tFileFormat &record) {
  if (!settings.General.RedirectStdErr) return {};
  return ErrorFilePath(settings.General.RedirectStdErrFile, record.outfile, record.infile);
}

WideString ProgramOf(const std::string &line) { return ProgramToken(SysToWide(line)); }

// "#DEL " and a file name, maybe in double quotes: that file is deleted. A
// name the program saw as an alias deletes the file behind it.
void DeleteNamedFile(TOutputContext &output, std::string_view expansion) {
  WideString name = SysToWide(expansion.substr(kDeleteCommand.size()));
  // Quotes are stripped at each end independently: "a b" becomes a b.
  if (!name.empty() && name.front() == u'"') name.erase(0, 1);
  if (!name.empty() && name.back() == u'"') name.pop_back();
  const WideString &aliases = output.aliases.AliasFolder();
  // Only names inside the alias folder are resolved to the file behind them; other names are
  // removed as written.
  if (!aliases.empty() && name.starts_with(aliases)) name = output.fs.ResolvePath(name);
  output.fs.Remove(name);
}

void JudgeExitCode(tFileFormat &record, uint32_t code, const TAction *step) {
  // Stored as a signed value, so codes above 0x7FFFFFFF read as negative.
  record.exitCode = static_cast<int32_t>(code);
  // Success leaves the failure flag and message as they were.
  if (code == 0) return;
  record.failed = true;
  if (!step) return;
  // A code that the step's rules do not know keeps any earlier message.
  if (auto message = ExitCodeMessage(step->ErrorCode, record.exitCode))
    record.failMessage = WideToSys(*message);
}

// The index is zero-based: i = 0 of 3 lines reads "<statusText>: Step 1 of 3".
WideString StepDetail(std::string_view statusText, size_t index, size_t count,
                      const std::string &line, bool withProgram) {
  WideString detail = SysToWide(statusText) + u": Step " + AsciiToWide(std::to_string(index + 1)) +
                      u" of " + AsciiToWide(std::to_string(count));
  if (withProgram) detail += u" (" + ProgramOf(line) + u")";
  return detail;
}

} // namespace

int ShowModeOf(const TSettings &settings) {
  const int32_t mode = settings.External.StartProgAs;
  // Example: both -1 and 11 give kSwHide.
  return mode < 0 || mode > kLastShowMode ? kSwHide : mode;
}

uint32_t PriorityClassOf(const TSettings &settings) {
  switch (settings.External.Priority) {
  case 1: return kIdlePriorityClass;
  case 2: return kHighPriorityClass;
  default: return kNormalPriorityClass;
  }
}

namespace {

// RunAndReport, waiting through the slot.
CTask RunAndReportTask(const TRunContext &run, TWaitSlot &slot, const WideString &commandLine,
                       const WideString &workingDirectory, int showMode,
                       const WideString &errorFile, uint32_t priority, uint32_t &code) {
  // The line is logged before the start, so it shows up even when the start fails.
  if (!run.runLog.empty()) AppendLogLine(run.runLog, commandLine);
  const TStartedProgram started =
      StartProgram(run, commandLine, workingDirectory, showMode, kNoHandle, errorFile, priority);
  if (!started.program) {
    // With no program, its start error becomes the exit code, and only a non-zero error is
    // reported.
    code = started.error;
    if (code != 0) ReportStartFailure(run, code, commandLine, workingDirectory);
    co_return;
  }
  co_await WaitFor{slot, *started.program};
  code = started.program->Code();
}

} // namespace

CTask RunStepTask(TStepContext &context, TWaitSlot &slot, tFileFormat &record,
                  const std::vector<std::string> &lines, std::string_view statusText,
                  const TAction *step, CFileListItem *entry) {
  const TSettings &settings = context.output.settings;
  const int showMode = ShowModeOf(settings);
  const uint32_t priority = PriorityClassOf(settings);
  const size_t count = lines.size();
  // A one-line step names its program here; a longer step gets per-line details inside the loop.
  if (entry) {
    WideString detail = SysToWide(statusText);
    if (count == 1 && step) detail += u" (" + ProgramOf(lines[0]) + u")";
    ShowStatus(context, *entry, kStatusRunning, detail);
  }
  // Taken before any name swap, so the error file goes beside the real output.
  const WideString errorFile = ErrorFileOf(settings, record);

  // A record that has already failed on entry runs no line, and a failing line stops the rest.
  for (size_t i = 0; i < count && !Interrupted(context.run) && !record.failed; ++i) {
    if (entry && count > 1)
      ShowStatus(context, *entry, kStatusRunning,
                 StepDetail(statusText, i, count, lines[i], step != nullptr));
    // One guard per line: each line decides afresh from the real names, which the previous guard
    // restored.
    CProgramNames names(record, UsesProgramNames(settings, record));
    const std::string expansion = get_format(lines[i], record);
    if (context.expanded) context.expanded(SysToWide(expansion));
    // The guard's destructor restores the names; no temporary output is moved.
    if (context.dryRun) continue; // the names go back without a move
    if (expansion.starts_with(kDeleteCommand)) {
      DeleteNamedFile(context.output, expansion);
    } else {
      uint32_t code = 0;
      // The working directory is the folder of whatever input name the record holds at this point.
      co_await RunAndReportTask(context.run, slot, SysToWide(expansion),
                                ExtractFilePathW(record.infile), showMode, errorFile, priority,
                                code);
      JudgeExitCode(record, code, step);
    }
    // Finish also runs after a delete line or a failed program.
    names.Finish(context.output);
    // Lets the window answer events, such as an abort, before the next line's Interrupted check.
    context.run.control.ProcessPendingEvents();
  }
}

void RunStep(TStepContext &context, tFileFormat &record, const std::vector<std::string> &lines,
             std::string_view statusText, const TAction *step, CFileListItem *entry) {
  TWaitSlot slot;
  CTask task = RunStepTask(context, slot, record, lines, statusText, step, entry);
  RunToEnd(task, slot, context.run.control);
}

CTask RunPipedStepTask(TStepContext &context, TWaitSlot &slot, tFileFormat &producer,
                       tFileFormat &consumer, CFileListItem &entry, const TAction &consumerStep,
                       const TAction &producerStep) {
  const TSettings &settings = context.output.settings;
  // Only the first command line of each step takes part; a step without lines contributes an empty
  // line.
  const std::string &producerLine = producerStep.cmd.empty() ? std::string() : producerStep.cmd[0];
  const std::string &consumerLine = consumerStep.cmd.empty() ? std::string() : consumerStep.cmd[0];
  ShowStatus(context, entry, kStatusRunning,
             ProgramOf(producerLine) + u" -> " + ProgramOf(consumerLine));

  // The error file goes beside the real output, not the temporary one.
  const WideString errorFile = ErrorFileOf(settings, consumer);
  // Both records switch together when either of them needs substitute names.
  const bool substitute =
      UsesProgramNames(settings, producer) || UsesProgramNames(settings, consumer);
  CProgramNames producerNames(producer, substitute);
  CProgramNames consumerNames(consumer, substitute);
  const WideString producerExpansion = SysToWide(get_format(producerLine, producer));
  const WideString consumerExpansion = SysToWide(get_format(consumerLine, consumer));
  if (context.expanded) {
    context.expanded(producerExpansion);
    context.expanded(consumerExpansion);
  }
  // A dry run leaves here, and both guards restore their records' names.
  if (context.dryRun) co_return;
  if (!context.run.runLog.empty()) {
    AppendLogLine(context.run.runLog, u"PipeStdOut: " + producerExpansion);
    AppendLogLine(context.run.runLog, u"PipeStdIn: " + consumerExpansion);
  }
  const TStartedProgram started =
      StartPipe(context.run, producerExpansion, consumerExpansion,
                ExtractFilePathW(consumer.outfile), errorFile, PriorityClassOf(settings),
                ShowModeOf(settings), ExtractFilePathW(producer.infile));
  // The start error stands unless a program started; in that case the program's end code replaces
  // it.
  uint32_t code = started.error;
  if (started.program) {
    co_await WaitFor{slot, *started.program};
    code = started.program->Code();
  }
  // The producer record gets no exit code or failure flag from this run.
  JudgeExitCode(consumer, code, &consumerStep);
  // The consumer's temporary output is moved before the producer's; each guard then restores its
  // own record.
  consumerNames.Finish(context.output);
  producerNames.Finish(context.output);
}

void RunPipedStep(TStepContext &context, tFileFormat &producer, tFileFormat &consumer,
                  CFileListItem &entry, const TAction &consumerStep, const TAction &producerStep) {
  TWaitSlot slot;
  CTask task =
      RunPipedStepTask(context, slot, producer, consumer, entry, consumerStep, producerStep);
  RunToEnd(task, slot, context.run.control);
}

} // namespace tunbrix
