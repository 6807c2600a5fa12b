/*
 * Drives one task on the calling thread: each time the task waits, its program is waited for and
 * the task is resumed.
 */
#include "engine/task.h"

#include "foundation/assertions.h"

namespace tunbrix {

void RunToEnd(CTask &task, TWaitSlot &slot, IRunControl &control) {
  task.Start();
  while (!task.Done()) {
    TB_CHECK(slot.program != nullptr, "RunToEnd: program=nil");
    WaitForProgram(control, *slot.program);
    slot.Resume();
  }
  task.RethrowFailure();
}

} // namespace tunbrix
