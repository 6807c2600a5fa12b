#include "analysis/stream.h"
  #  include <dirent.h>
#include <cstdio>
