// Running one script step for one file: every command line of the step
// expanded with the run's variable record and started in turn, or the first
// line of a default-converter step piped into the first line of a script
// step. Exit codes are judged here; the entry shows what runs.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/output_naming.h"
#include "engine/task.h"
#include "foundation/WinExc32.h"

namespace tunbrix {

class CFileListItem;
struct TAction;

// What a step run needs besides the record. Everything is borrowed.
struct TStepContext {
  TOutputContext &output;
  const TRunContext &run;
  // Shows an entry's changed status (the list row's refresh); may be empty.
  std::function<void(CFileListItem &)> refresh;
  // Told every expanded command line in the order it runs (a pipe's
  // producer first); may be empty.
  std::function<void(const WideString &)> expanded = {};
  // Expand and tell, but start nothing and touch no file.
  bool dryRun = false;
};

// The show mode and the priority class the settings ask for.
int ShowModeOf(const TSettings &settings);
uint32_t PriorityClassOf(const TSettings &settings);

// Runs the command lines of one step for the record, in order, until one
// fails, the batch is aborted (modes 1 and 2) or the application ends. A
// non-zero exit code (or start failure) sets the record's failure flag and
// code, and, when the step's rules know the code, its "ERROR: " message.
// A line that expands to "#DEL " and a file name deletes that file instead
// of running a program. With temporary names (or for names that could not
// stand in double quotes) the programs see the short input and temporary
// output, and each line's temporary output is moved into place afterwards.
// With an entry, its status becomes Running with statusText (and the step's
// progress and program when step is given). Start failures of codes 2, 87,
// 161 and 267 are reported through the desktop.
void RunStep(TStepContext &context, tFileFormat &record, const std::vector<std::string> &lines,
             std::string_view statusText, const TAction *step, CFileListItem *entry);

// RunStep as a task that waits for its programs through slot.
CTask RunStepTask(TStepContext &context, TWaitSlot &slot, tFileFormat &record,
                  const std::vector<std::string> &lines, std::string_view statusText,
                  const TAction *step, CFileListItem *entry);

// Runs the producer step's first line with the producer record into the
// consumer step's first line with the consumer record, through a pipe. The
// consumer's exit code is judged as in RunStep with the consumer step's
// rules; the producer's is not. Start failures show no message.
void RunPipedStep(TStepContext &context, tFileFormat &producer, tFileFormat &consumer,
                  CFileListItem &entry, const TAction &consumerStep, const TAction &producerStep);

// RunPipedStep as a task that waits for its programs through slot.
CTask RunPipedStepTask(TStepContext &context, TWaitSlot &slot, tFileFormat &producer,
                       tFileFormat &consumer, CFileListItem &entry, const TAction &consumerStep,
                       const TAction &producerStep);

} // namespace tunbrix
