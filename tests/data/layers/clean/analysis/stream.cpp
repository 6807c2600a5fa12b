#include "analysis/stream.h"
#include "tags/tag.h"
