// The batch: the mode button runs the current script over the file list. For
// every queued entry it chooses the step (directly, or after the default
// converter through a pipe or an intermediate file), names and places the
// output, runs the programs, tags the output, copies the time stamp, deletes
// the source when asked and sets the entry's final status. Scripts that work
// on whole folders run once per source folder instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/completion.h"
#include "foundation/codepages.h"

namespace tunbrix {

class CFileList;
class IBatchWindow;
class IClock;
class IDesktop;
class IFileSystem;
struct TAction;
struct TScript;
struct TSettings;

enum class TStepKind { None, Direct, Piped, TwoPass };

// "direct", "piped", "two-pass" or "none".
const char *StepKindName(TStepKind kind);

struct TStepChoice {
  TStepKind kind = TStepKind::None;
  const TAction *step = nullptr;     // the script's step
  const TAction *producer = nullptr; // the default converter's step (piped, two-pass)
};

// Which step handles file: the first step that accepts it without pipe
// flags; otherwise (unless the script forbids converting) the first pair of a
// script step and a converter step, in their list orders, where the converter
// takes the file, the script step takes the converter's output and the
// converter's StdOut matches the script step's StdIn.
TStepChoice ChooseStep(const TScript &script, const TScript *defaultConverter,
                       const WideString &file);

// What one entry went through, for reports.
struct TEntryRun {
  TStepKind kind = TStepKind::None;
  std::vector<WideString> commands; // the expanded lines in the order they ran
};

// Everything a batch reads and writes. Borrowed; it must outlive the batch.
struct TBatchEnvironment {
  IFileSystem &fs;
  TSettings &settings;
  CFileList &list;
  TScript *script; // the current script; nullptr: none, nothing runs
  const TScript *defaultConverter;
  IBatchWindow &window;
  IClock &clock;
  IDesktop &desktop;
  WideString programFolder = {};   // searched for programs first, with its "/"
  WideString runLog = {};          // "" when no run log is kept
  WideString destinationText = {}; // the destination box; "" for beside the sources
  int32_t sliderPosition = 0;
  WideString customText = {};  // the free-text box
  char systemSeparator = '.';  // the decimal separator for slider values
  WideString tempFolder = {};  // for %t and intermediate files; "" the user's
  TCompletionSaves saves = {}; // the configuration, the list and the overrides
  bool dryRun = false;         // choose, name and expand only
  // How many files run at once; 0 one per processor core. Unset: the
  // ParallelJobs setting.
  std::optional<int32_t> parallelJobs = {};
  std::function<void(size_t row)> entryEnded = {}; // after each entry's final status
};

// btnGoClick: runs the batch to its end, with the completion of the batch.
// Several files may run at once; each entry still goes through its statuses
// in order, two files whose outputs have the same name never run together,
// and scripts that work on whole folders run one folder at a time.
// Returns what each row went through, indexed by row.
std::vector<TEntryRun> RunBatch(TBatchEnvironment &environment);

} // namespace tunbrix
