// A libsystemd.so.0 from before the sd-bus functions the program uses:
// only sd_bus_open_user is there. The notification tests put its
// directory in LD_LIBRARY_PATH, which dlopen searches first.

#include <cerrno>

extern "C" int sd_bus_open_user(void**) { return -ENOSYS; }
