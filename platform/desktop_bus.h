#pragma once
// The user's session D-Bus and its notification server
// (org.freedesktop.Notifications, the freedesktop.org protocol 1.2),
// through sd-bus; and the start of a program beside it. Every call that
// fails returns an errno or one of the codes below, 0 when it worked; what
// the texts say and when to call is the caller's business.

#include <cstddef>
#include <cstdint>

// Returned when the program was built without libsystemd.
constexpr int BUS_NOT_BUILT = -1;
// Returned when the bus has no notification server on it.
constexpr int NO_NOTIFICATION_SERVER = -2;
// Returned when a call's time was up before its answer.
constexpr int BUS_TIMED_OUT = -3;
// Returned when the library that speaks to the bus cannot be loaded.
constexpr int BUS_LIBRARY_MISSING = -4;

// That library, loaded by the first connection alone.
constexpr char BUS_LIBRARY[] = "libsystemd.so.0";

// Whether this build talks to the bus at all.
bool desktop_bus_built();

// Why BUS_LIBRARY could not be loaded, as dlerror(3) said it, in the
// locale's character set; "" when it was.
const char* bus_library_error();

// Loads BUS_LIBRARY (BUS_LIBRARY_MISSING when it cannot) and connects to
// the session bus: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus, else /run/user/UID/bus (a user timer or cron may
// set neither variable); ENOENT when none is there. Every later call,
// this connection's handshake included, takes at most call_ms
// milliseconds of real time.
int open_desktop_bus(int call_ms);

// Drops the connection, if any.
void close_desktop_bus();

// The server's capabilities, joined by blanks, into list (size bytes,
// zero-terminated, cut to fit).
int notification_capabilities(char* list, std::size_t size);

// One notification; the texts in UTF-8. default_action_label nullptr: no
// action. expire_timeout is the server's default.
struct Notification {
  const char* app_name;
  const char* icon;
  const char* summary;
  const char* body;
  const char* default_action_label;
  unsigned char urgency;
  const char* desktop_entry;
};

// Sends it; id is the server's number for it.
int send_notification(const Notification& notification, uint32_t& id);

enum class NotificationEnd { action_invoked, closed, time_up };

// Waits, at most wait_ms milliseconds of real time, until the server says
// that notification id's default action was invoked or that it was closed;
// a server that leaves the bus closed it.
int wait_notification_end(uint32_t id, long wait_ms, NotificationEnd& end);

// Asks the server to close notification id.
int close_notification(uint32_t id);

// Whether program is a file that can be run: a name with a "/" as it
// stands, another looked up in PATH.
bool program_found(const char* program);

// Starts argv (argv[0] looked up in PATH) with the program's environment,
// name set to value in it, and does not wait for it.
int start_program(char* const argv[], const char* name, const char* value);

// The absolute path of the running program, into path; false when it
// cannot be told.
bool running_program_path(char* path, std::size_t size);

// The absolute path of the current directory, into path.
bool current_directory_path(char* path, std::size_t size);
