#include "engine/batch_driver.h"

#include <cmath>
#include <memory>
#include <optional>
#include <random>

#include "analysis/audiofmtlib.h"
#include "analysis/tag_targets.h"
#include "engine/batch_window.h"
#include "engine/clock.h"
#include "engine/dry_run_fs.h"
#include "engine/output_naming.h"
#include "engine/progress.h"
#include "engine/run_step.h"
#include "engine/run_temp_files.h"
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

const TAction *FirstDirectStep(const TScript &script, const WideString &file) {
  for (const TAction &step : script.steps)
    if (!step.StdIn && !step.StdOut && IsExtensionAccepted(file, step.inExt)) return &step;
  return nullptr;
}

bool IsAborting(IBatchWindow &window) {
  const int mode = window.AbortMode();
  return window.ApplicationTerminating() || mode == kAbortAll || mode == kAbortSkipFile;
}

bool HasItems(const CTAG *tag) { return tag && tag->PresentFormats() != 0 && tag->ItemCount() > 0; }

int64_t RoundedMs(double seconds) { return std::llround(std::max(0.0, seconds) * 1000.0); }

class CBatchDriver {
public:
  explicit CBatchDriver(TBatchEnvironment &env)
      : env_(env), fs_(env.dryRun ? static_cast<IFileSystem &>(dryFs_) : env.fs),
        dryFs_(env.fs), output_{fs_, env.settings, aliases_, random_},
        run_{env.programFolder, env.window, env.desktop, env.dryRun ? WideString() : env.runLog},
        temps_(fs_, env.tempFolder), runs_(env.list.Count()) {}

  std::vector<TEntryRun> Run();

private:
  void StartBatch();
  void MarkQueue();
  void SingleFileLoop();
  void ProcessEntry(size_t row);
  void RunEntry(size_t row, const TStepChoice &choice, const CTAG *sourceTag);
  void RunDirect(size_t row, const TAction &step, const CTAG *sourceTag);
  void RunPiped(size_t row, const TStepChoice &choice, const CTAG *sourceTag);
  void RunTwoPass(size_t row, const TStepChoice &choice, const CTAG *sourceTag);
  void TagOutput(size_t row, CTAG &tagToWrite, const CTAG *sourceTag);
  void FinishEntry(size_t row, bool haveTime, FileTime sourceTime);
  void MultiFileMode();
  void RunFolderGroup(const TAction &step, const CDirListItem &group);
  void Complete();

  void SetStatus(size_t row, int32_t status, const WideString &detail = {});
  void Refresh(size_t row);
  TStepContext StepContext(size_t row);
  bool Collides(tFileFormat &record);
  void CountProcessed(int64_t bytes);
  CFileListItem &Entry(size_t row) { return env_.list.Item(row); }
  // Why the output's tags were not written, shown beside its OK.
  std::string tagFailure_;

  TBatchEnvironment &env_;
  IFileSystem &fs_;
  CDryRunFileSystem dryFs_;
  CShortPathAliases aliases_;
  std::mt19937 random_{std::random_device{}()};
  TOutputContext output_;
  TRunContext run_;
  CRunTempFiles temps_;
  WideString destination_;
  TBatchState state_;
  tFileFormat record_;
  tFileFormat producer_;
  std::vector<TEntryRun> runs_;
};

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
  if (env_.saves.SaveConfiguration) env_.saves.SaveConfiguration();
  if (!script) return;
  if (settings.General.KeepFileList && env_.saves.SaveFileList) env_.saves.SaveFileList();
  EnterBatch(env_.window);
  destination_ = PrepareDestination(fs_, env_.destinationText);
  env_.window.StartProgressTimer(
      [this] { Timer1Timer(state_, env_.script->trackbar.Time, env_.clock, env_.window); });
  MarkQueue();
  env_.window.SetProgressBar(0);
}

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
  const tScriptTrackbar &bar = env_.script->trackbar;
  SetSliderFields(record_, env_.sliderPosition, bar, env_.systemSeparator, SliderUse::CommandLine);
  if (!env_.script->CustomDesc.empty()) record_.customLine = env_.customText;
}

void CBatchDriver::SingleFileLoop() {
  for (size_t row = 0; row < env_.list.Count(); ++row) {
    const int mode = env_.window.AbortMode();
    if (env_.window.ApplicationTerminating() || mode == kAbortAll || mode == kAbortAfterFile) break;
    if (Entry(row).Status != kStatusQueued) continue;
    ProcessEntry(row);
  }
}

void CBatchDriver::ProcessEntry(size_t row) {
  CFileListItem &entry = Entry(row);
  if (!env_.dryRun) {
    env_.window.MakeRowVisible(row);
    SetStatus(row, kStatusInProgress);
  }
  record_.exitCode = 0;
  record_.failed = false;
  record_.failMessage.clear();
  tagFailure_.clear();
  state_.fileStart = env_.clock.Now();
  state_.fileSize = entry.Source.FileSize;

  const TStepChoice choice = ChooseStep(*env_.script, env_.defaultConverter, entry.Source.FileName);
  runs_[row].kind = choice.kind;
  if (choice.kind == TStepKind::None) {
    SetStatus(row, kStatusSkipped);
  } else {
    const WideString source = entry.Source.FileName;
    TB_CHECK(!source.empty(), "inputfilename=\"\"");
    CAudioFmt analysis(env_.fs, source);
    const CTAG *sourceTag = analysis.Tag.get();
    std::optional<CTagFields> fields;
    if (sourceTag) fields.emplace(*sourceTag);
    record_.analysis = fields ? &*fields : nullptr;

    FileTime sourceTime = 0, accessTime = 0;
    const bool haveTime =
        env_.settings.General.PreserveDates && GetFileTimesW(source, accessTime, sourceTime);

    RunEntry(row, choice, sourceTag);

    std::unique_ptr<CTAG> nameTag;
    const TScript &script = *env_.script;
    const bool tagging = script.EnableTagging || env_.settings.Tagging.TagOutput;
    if (tagging && !script.DisableTagging &&
        (!HasItems(sourceTag) || !env_.settings.Tagging.PreserveTags))
      nameTag = BuildTagFromFileName(source, FileNameTagOptionsFromSettings(env_.settings));
    // A source with pictures and no text keeps its pictures when tags are
    // to be preserved.
    if (nameTag && sourceTag && env_.settings.Tagging.PreserveTags)
      nameTag->Pictures = sourceTag->Pictures;
    CTAG *tagToWrite = nameTag ? nameTag.get() : analysis.Tag.get();
    if (!env_.dryRun && tagToWrite) TagOutput(row, *tagToWrite, sourceTag);
    record_.analysis = nullptr;
    FinishEntry(row, haveTime, sourceTime);
  }
  if (!env_.dryRun) env_.window.Abort().FileEnded();
  if (env_.entryEnded) env_.entryEnded(row);
  if (!env_.dryRun && env_.settings.General.KeepFileList &&
      env_.settings.General.SaveListEveryFile && env_.saves.SaveFileList)
    env_.saves.SaveFileList();
}

void CBatchDriver::RunEntry(size_t row, const TStepChoice &choice, const CTAG *sourceTag) {
  switch (choice.kind) {
  case TStepKind::Direct: RunDirect(row, *choice.step, sourceTag); break;
  case TStepKind::Piped: RunPiped(row, choice, sourceTag); break;
  case TStepKind::TwoPass: RunTwoPass(row, choice, sourceTag); break;
  case TStepKind::None: return;
  }
  if (!env_.dryRun) CountProcessed(Entry(row).Source.FileSize);
}

void CBatchDriver::RunDirect(size_t row, const TAction &step, const CTAG *sourceTag) {
  const WideString &source = Entry(row).Source.FileName;
  record_.infile = source;
  const TPlacedOutput placed = PlaceOutput(output_, source, step.outExt, sourceTag, destination_);
  record_.shortinfile = placed.shortInput;
  record_.outfile = placed.output;
  record_.tmpoutfile = placed.tmpOutput;
  record_.tmpfile = temps_.NewTempFile();
  if (!env_.script->ModifiesInput && Collides(record_)) return;
  TStepContext context = StepContext(row);
  RunStep(context, record_, step.cmd, env_.script->StatusText, &step,
          env_.dryRun ? nullptr : &Entry(row));
}

void CBatchDriver::RunPiped(size_t row, const TStepChoice &choice, const CTAG *sourceTag) {
  const WideString &source = Entry(row).Source.FileName;
  producer_ = tFileFormat();
  producer_.infile = source;
  producer_.shortinfile = aliases_.ShortPathW(source);
  record_.tmpfile = temps_.NewTempFile();
  record_.infile.clear();
  record_.shortinfile.clear();
  const TPlacedOutput placed =
      PlaceOutput(output_, source, choice.step->outExt, sourceTag, destination_);
  record_.outfile = placed.output;
  record_.tmpoutfile = placed.tmpOutput;
  TStepContext context = StepContext(row);
  CFileListItem &entry = Entry(row);
  const int32_t status = entry.Status;
  RunPipedStep(context, producer_, record_, entry, *choice.step, *choice.producer);
  if (env_.dryRun) entry.Status = status;
}

void CBatchDriver::RunTwoPass(size_t row, const TStepChoice &choice, const CTAG *sourceTag) {
  const WideString &source = Entry(row).Source.FileName;
  const TAction &converter = *choice.producer;
  const TAction &step = *choice.step;
  CFileListItem *entry = env_.dryRun ? nullptr : &Entry(row);
  TStepContext context = StepContext(row);

  record_.infile = source;
  record_.shortinfile = aliases_.ShortPathW(source);
  const WideString intermediate = temps_.NewIntermediate(converter.outExt);
  record_.outfile = intermediate;
  record_.tmpoutfile.clear();
  record_.tmpfile = temps_.NewTempFile();
  RunStep(context, record_, converter.cmd, env_.defaultConverter->StatusText, &converter, entry);
  if (record_.failed) {
    temps_.RemoveAll(); // the intermediate file too: it is no output
    return;
  }

  record_.infile = intermediate;
  record_.shortinfile = aliases_.ShortPathW(intermediate);
  record_.tmpoutfile.clear();
  if (step.outExt.empty()) {
    record_.outfile = source;
  } else if (destination_.empty()) {
    record_.outfile = GetOutputFileNameW(env_.settings, source, step.outExt, sourceTag);
  } else {
    const TPlacedOutput placed =
        PlaceOutput(output_, source, step.outExt, sourceTag, destination_, true);
    record_.outfile = placed.output;
    record_.tmpoutfile = placed.tmpOutput;
  }
  record_.tmpfile = temps_.NewTempFile();
  if (Collides(record_)) return;
  RunStep(context, record_, step.cmd, env_.script->StatusText, &step, entry);
}

bool CBatchDriver::Collides(tFileFormat &record) {
  if (env_.dryRun) return false;
  return CheckCollision(fs_, env_.settings.General.OutExists, record);
}

void CBatchDriver::TagOutput(size_t row, CTAG &tagToWrite, const CTAG *sourceTag) {
  const TScript &script = *env_.script;
  const TTaggingSettings &tagging = env_.settings.Tagging;
  if (record_.failed || script.DisableTagging ||
      !(script.EnableTagging || tagging.PreserveTags || tagging.TagOutput))
    return;
  if (tagToWrite.ItemCount() == 0 && tagToWrite.Pictures.empty()) return;
  if (!fs_.Exists(record_.outfile)) return;
  SetStatus(row, kStatusWritingTags);
  const CTAG &reference = script.ModifiesInput && sourceTag ? *sourceTag : tagToWrite;
  const TTagWritePlan plan =
      PlanTagWrite(record_.outfile, tagToWrite, reference, TagWriteChoicesFromSettings(tagging),
                   TagRulesFromSettings(env_.settings.TaggingAdv));
  const std::string name = WideToUtf8(ExtractFileNameW(record_.outfile));
  for (const bool removing : {true, false}) {
    const uint8_t formats = removing ? plan.RemoveSet : plan.WriteSet;
    if (!formats) continue;
    fs_.ClearLastError();
    const TTagTargetResult result =
        removing ? RemoveTagsFromFile(fs_, record_.outfile, formats, &run_)
                 : WriteTagsToFile(fs_, record_.outfile, tagToWrite, formats, &run_);
    // Nothing to remove, or a format the output cannot carry, is no failure
    // of the removal; the first failure is the one shown.
    const bool refused = result.Refusal != TTagRefusal::None;
    const bool failed =
        removing ? !refused && result.Result == kTagFailed : refused || result.Result != kTagDone;
    if (failed && tagFailure_.empty())
      tagFailure_ = TagTargetFailureText(fs_, result, name, record_.outfile, removing);
  }
}

void CBatchDriver::FinishEntry(size_t row, bool haveTime, FileTime sourceTime) {
  CFileListItem &entry = Entry(row);
  const WideString source = entry.Source.FileName;
  TB_CHECK(!record_.outfile.empty(), "ft.outfile=\"\"");
  // The program may have turned a temporary file into the output.
  temps_.RemoveAll(record_.outfile);
  entry.Output.FileName = record_.outfile;
  TWin32FindDataW outputEntry;
  entry.Output.Present = !env_.dryRun && GetFileAttrSize(record_.outfile, outputEntry);
  if (entry.Output.Present) entry.Output.SetDirEntry(outputEntry);
  entry.ProcessTimeMs = env_.dryRun ? 0 : RoundedMs(env_.clock.Now() - state_.fileStart);
  if (env_.dryRun) return; // the entry stays Queued: it would run

  TWin32FindDataW sourceEntry;
  if (GetFileAttrSize(source, sourceEntry)) SetEntryFile(env_.fs, entry, source, sourceEntry);
  const bool outputMade = entry.Output.Present && entry.Output.FileSize > 0;
  if (!record_.failed) {
    if (env_.settings.General.DeleteInput && outputMade && !IsSameFileW(record_.outfile, source))
      fs_.Remove(source);
    if (haveTime) SetFileTimesW(record_.outfile, 0, sourceTime);
  }
  if (IsAborting(env_.window))
    SetStatus(row, kStatusAborted);
  else if (record_.failed)
    SetStatus(row, kStatusError,
              record_.failMessage.empty() ? AsciiToWide(std::to_string(record_.exitCode))
                                          : SysToWide(record_.failMessage));
  else
    SetStatus(row, outputMade ? kStatusOK : kStatusErrorMaybe,
              outputMade ? SysToWide(tagFailure_) : WideString());
  env_.window.ProcessPendingEvents();
}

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
  for (const CFileListItem *item = group.First; item; item = item->NextInDir)
    for (size_t row = 0; row < env_.list.Count(); ++row)
      if (&Entry(row) == item) rows.push_back(row);

  int32_t result = kStatusAborted;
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
  for (size_t i = 0; i < rows.size() && !IsAborting(env_.window); ++i) {
    CFileListItem &entry = Entry(rows[i]);
    FileTime access = 0;
    if (env_.settings.General.PreserveDates)
      kept[i].first = GetFileTimesW(entry.Source.FileName, access, kept[i].second);
    if (!env_.dryRun)
      SetStatus(rows[i], kStatusInProgress,
                SysToWide(env_.script->StatusText) + u" (" + program + u")");
    record_.infiles += u"\"" + entry.Source.FileName + u"\" ";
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
    TStepContext context = StepContext(rows.front());
    // Every entry of the group ran this command.
    context.expanded = [this, &rows](const WideString &line) {
      for (size_t row : rows)
        runs_[row].commands.push_back(line);
    };
    RunStep(context, record_, step.cmd, {}, nullptr, nullptr);
    if (!env_.dryRun) CountProcessed(groupBytes);
    env_.window.ProcessPendingEvents();
    if (!IsAborting(env_.window)) result = kStatusOK;
  }
  if (env_.dryRun) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    CFileListItem &entry = Entry(rows[i]);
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

void CBatchDriver::Refresh(size_t row) {
  env_.list.RowChanged(row);
  env_.window.RefreshRow(row, Entry(row));
}

TStepContext CBatchDriver::StepContext(size_t row) {
  TStepContext context{output_, run_, [this, row](CFileListItem &) { Refresh(row); }};
  context.expanded = [this, row](const WideString &line) { runs_[row].commands.push_back(line); };
  context.dryRun = env_.dryRun;
  return context;
}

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
  return "none";
}

TStepChoice ChooseStep(const TScript &script, const TScript *defaultConverter,
                       const WideString &file) {
  if (const TAction *step = FirstDirectStep(script, file))
    return {TStepKind::Direct, step, nullptr};
  if (script.DisableConvert || !defaultConverter) return {};
  for (const TAction &step : script.steps)
    for (const TAction &converter : defaultConverter->steps) {
      if (converter.StdOut != step.StdIn || !IsExtensionAccepted(file, converter.inExt) ||
          converter.outExt.empty())
        continue;
      if (!IsExtensionAccepted(u"x" + TrimBlanksW(converter.outExt), step.inExt)) continue;
      if (converter.StdOut && step.StdIn) return {TStepKind::Piped, &step, &converter};
      if (!converter.StdOut && !step.StdIn) return {TStepKind::TwoPass, &step, &converter};
    }
  return {};
}

std::vector<TEntryRun> RunBatch(TBatchEnvironment &environment) {
  CBatchDriver driver(environment);
  return driver.Run();
}

} // namespace tunbrix
