#include <dlfcn.h>
#include <fcntl.h>
