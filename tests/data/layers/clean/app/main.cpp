#include "analysis/stream.h"
#include "foundation/files.h"
