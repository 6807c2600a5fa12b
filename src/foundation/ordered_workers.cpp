/*
 * The default plan: one worker per usable processor, each making its own RealFileSystem.
 */
#include "foundation/ordered_workers.h"

#include "foundation/system_info.h"

namespace tunbrix {

TWorkerPlan AllProcessorsOnDisk() {
  return {unsigned(UsableProcessorCount()), [] { return std::make_unique<RealFileSystem>(); }};
}

} // namespace tunbrix
