#include "tags/tag.h"

#include "foundation/files.h"
#include "local.h"
