#include "foundation/files.h"
#include <sys/stat.h>
#include "tags/tag.h"
