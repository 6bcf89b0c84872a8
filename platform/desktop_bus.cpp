// The session bus through sd-bus, with no main loop: every call is
// synchronous and bounded by the connection's method-call timeout, the
// handshake and the wait for a signal by sd_bus_wait against a deadline on
// the monotonic clock. Built without libsystemd, every call says so.
//
// libsystemd (and the libraries it brings) is loaded only when a
// connection is opened, so that every other run starts without it: the
// build takes sd-bus's headers alone, and its functions come from a table
// filled by dlsym.

#include "platform/desktop_bus.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if SCADORIN_HAS_SD_BUS
#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <memory>
#endif

// Shows one desktop notification at a time over D-Bus and learns how it ended; it also finds and
// starts programs and reads process paths. Opening a connection fills the function table, and the
// other bus calls return ENOTCONN until it has succeeded. Sending installs signal matches and
// records the returned id. The callbacks then set flags, but only while a wait has sd-bus process
// messages. The connection, matches and flags are shared without locks, so calls belong on one
// thread. The program and path helpers at the end work without the bus.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds toward zero and goes negative once the deadline has passed, so callers test for <= 0.
// With 0.4 ms left it gives 0, which counts as time up.
[[maybe_unused]] long long milliseconds_left(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace

#if SCADORIN_HAS_SD_BUS

namespace {

constexpr char SERVER_NAME[] = "org.freedesktop.Notifications";
constexpr char SERVER_PATH[] = "/org/freedesktop/Notifications";
constexpr char SERVER_INTERFACE[] = "org.freedesktop.Notifications";

// Every sd-bus function used: one row each.
#define SD_BUS_FUNCTIONS(X)         \
  X(sd_bus_add_match_async)         \
  X(sd_bus_call)                    \
  X(sd_bus_call_method)             \
  X(sd_bus_close_unref)             \
  X(sd_bus_error_free)              \
  X(sd_bus_error_has_name)          \
  X(sd_bus_is_ready)                \
  X(sd_bus_match_signal_async)      \
  X(sd_bus_message_append)          \
  X(sd_bus_message_enter_container) \
  X(sd_bus_message_new_method_call) \
  X(sd_bus_message_read)            \
  X(sd_bus_message_unref)           \
  X(sd_bus_new)                     \
  X(sd_bus_open_user)               \
  X(sd_bus_process)                 \
  X(sd_bus_set_address)             \
  X(sd_bus_set_bus_client)          \
  X(sd_bus_set_method_call_timeout) \
  X(sd_bus_slot_unref)              \
  X(sd_bus_start)                   \
  X(sd_bus_wait)

struct SdBus {
// decltype only takes the type, so naming the function here creates no link-time reference to it.
// The :: is needed because the member has the same name as the function.
#define SD_BUS_MEMBER(name) decltype(&::name) name = nullptr;
  SD_BUS_FUNCTIONS(SD_BUS_MEMBER)
#undef SD_BUS_MEMBER
};

// Filled once, by the first connection; the library then stays loaded to
// the end, as what it set up (its threads' keys, its atexit work) may
// outlive our last call.
SdBus sd;
// Set only after every row has resolved, so a failed load is tried again by the next connection.
bool library_loaded = false;
std::string library_error;

// Function is deduced from the table's member, so the untyped address gets the header's exact
// signature. A missing symbol leaves the member as it was.
template <typename Function>
bool resolve(void* library, const char* symbol, Function& function) {
  void* found = dlsym(library, symbol);
  if (found == nullptr) return false;
  function = reinterpret_cast<Function>(found);
  return true;
}

bool load_library() {
  if (library_loaded) return true;
  // Clears any older error, so that the text read after a failure belongs to this load.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here, where it can be reported, and not in the middle
  // of a later call. RTLD_LOCAL keeps the library's names out of the global scope.
  void* library = dlopen(BUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  bool loaded = library != nullptr;
// The && stops looking up after the first failure, so dlerror still describes that one and not a
// later symbol.
#define SD_BUS_RESOLVE(name) loaded = loaded && resolve(library, #name, sd.name);
  SD_BUS_FUNCTIONS(SD_BUS_RESOLVE)
#undef SD_BUS_RESOLVE
  if (!loaded) {
    // Read before dlclose, which could replace the message; the text is copied because dlerror's
    // buffer does not last.
    const char* reason = dlerror();
    library_error = reason != nullptr ? reason : "";
    // Some rows may already be filled; they are cleared so that no pointer into the closed library
    // remains.
    sd = SdBus{};
    if (library != nullptr) dlclose(library);
    return false;
  }
  library_loaded = true;
  return true;
}

// These deleters call through the table. unique_ptr skips them for a null pointer, so a run that
// never loaded the library can still destroy the globals.
struct BusCloser {
  void operator()(sd_bus* bus) const { sd.sd_bus_close_unref(bus); }
};
struct SlotDropper {
  void operator()(sd_bus_slot* slot) const { sd.sd_bus_slot_unref(slot); }
};
struct MessageDropper {
  void operator()(sd_bus_message* message) const { sd.sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageDropper>;

// An sd_bus_error freed on every way out.
struct CallError {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() { sd.sd_bus_error_free(&error); }
};

// Declared before the matches, so at exit the matches are destroyed first, the same order
// close_desktop_bus uses.
std::unique_ptr<sd_bus, BusCloser> bus;
std::unique_ptr<sd_bus_slot, SlotDropper> invoked_match;
std::unique_ptr<sd_bus_slot, SlotDropper> closed_match;
std::unique_ptr<sd_bus_slot, SlotDropper> server_match;
int call_timeout_ms = 0;

// What the signals said of the notification watched.
uint32_t watched_id = 0;
// False until a send succeeds and again after a close; the callbacks ignore signals meanwhile.
bool watching = false;
bool action_invoked = false;
bool notification_closed = false;

// sd-bus's negative errno as ours; its timeout as BUS_TIMED_OUT.
int failure_of(int result) { return result == -ETIMEDOUT ? BUS_TIMED_OUT : -result; }

// A call's failure; a missing server as NO_NOTIFICATION_SERVER.
int call_failure(int result, const sd_bus_error& error) {
  if (sd.sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
      sd.sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
    return NO_NOTIFICATION_SERVER;
  return result < 0 ? failure_of(result) : EIO;
}

bool socket_there(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Until the connection is authenticated and has its name, or the time is up.
int wait_until_ready() {
  auto deadline = Clock::now() + std::chrono::milliseconds(call_timeout_ms);
  for (;;) {
    int result = sd.sd_bus_is_ready(bus.get());
    if (result < 0) return failure_of(result);
    if (result > 0) return 0;
    result = sd.sd_bus_process(bus.get(), nullptr);
    if (result < 0) return failure_of(result);
    if (result > 0) continue;
    long long left = milliseconds_left(deadline);
    if (left <= 0) return BUS_TIMED_OUT;
    // sd_bus_wait takes microseconds: 250 ms left becomes 250000. The wait may end early, so the
    // loop checks everything again.
    result = sd.sd_bus_wait(bus.get(), static_cast<uint64_t>(left) * 1000);
    if (result < 0) return failure_of(result);
  }
}

// The read comes first in the condition, so id and key are used only once filled. The match
// accepts any sender and any notification, which is why the id is compared. Returning 0 lets other
// handlers see the message too.
int on_action_invoked(sd_bus_message* message, void*, sd_bus_error*) {
  uint32_t id;
  const char* key;
  if (sd.sd_bus_message_read(message, "us", &id, &key) >= 0 && watching && id == watched_id &&
      std::strcmp(key, "default") == 0)
    action_invoked = true;
  return 0;
}

// A server that ends takes its notifications with it.
constexpr char SERVER_OWNER_MATCH[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.Notifications'";

// An empty new owner means the name was given up. A handover straight to another owner leaves the
// notification counted as open.
int on_server_owner_changed(sd_bus_message* message, void*, sd_bus_error*) {
  const char* name;
  const char* old_owner;
  const char* new_owner;
  if (sd.sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) >= 0 && watching &&
      *new_owner == '\0')
    notification_closed = true;
  return 0;
}

// The reason must be read to match the signature "uu", but it is not used: expiry, dismissal and a
// close by call all count as closed.
int on_notification_closed(sd_bus_message* message, void*, sd_bus_error*) {
  uint32_t id;
  uint32_t reason;
  if (sd.sd_bus_message_read(message, "uu", &id, &reason) >= 0 && watching && id == watched_id)
    notification_closed = true;
  return 0;
}

}  // namespace

bool desktop_bus_built() { return true; }

const char* bus_library_error() { return library_error.c_str(); }

// Returns 0 with a ready connection, or a failure with none left open. An earlier connection is
// dropped first, along with its matches and watch.
int open_desktop_bus(int call_ms) {
  close_desktop_bus();
  if (!load_library()) return BUS_LIBRARY_MISSING;
  call_timeout_ms = call_ms;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  sd_bus* opened = nullptr;
  int result;
  // sd_bus_open_user finds the bus from these two variables. Without a usable one, the
  // conventional path for the user id is tried: uid 1000 gives /run/user/1000/bus.
  if ((address != nullptr && *address != '\0') ||
      (runtime != nullptr && *runtime != '\0' && socket_there(std::string(runtime) + "/bus"))) {
    result = sd.sd_bus_open_user(&opened);
  } else {
    std::string fallback = "/run/user/" + std::to_string(getuid()) + "/bus";
    if (!socket_there(fallback)) return ENOENT;
    result = sd.sd_bus_new(&opened);
    if (result >= 0) {
      // Ownership moves at once so that a later failing step still frees the connection. opened is
      // then cleared, or the reset after the branches would release the very object bus holds.
      bus.reset(opened);
      opened = nullptr;
      std::string fallback_address = "unix:path=" + fallback;
      result = sd.sd_bus_set_address(bus.get(), fallback_address.c_str());
      // Makes the connection greet the bus daemon and get a unique name; it must be set before the
      // start.
      if (result >= 0) result = sd.sd_bus_set_bus_client(bus.get(), 1);
      if (result >= 0) result = sd.sd_bus_start(bus.get());
    }
  }
  if (opened != nullptr) bus.reset(opened);
  // Milliseconds to microseconds: 1500 becomes 1500000. The cast comes first so that the product
  // is computed in 64 bits.
  if (result >= 0) result = sd.sd_bus_set_method_call_timeout(bus.get(), uint64_t(call_ms) * 1000);
  if (result < 0) {
    close_desktop_bus();
    return failure_of(result);
  }
  int failure = wait_until_ready();
  if (failure != 0) close_desktop_bus();
  return failure;
}

// The matches belong to the connection and go before it. Harmless when nothing is open.
void close_desktop_bus() {
  invoked_match.reset();
  closed_match.reset();
  server_match.reset();
  bus.reset();
  watching = false;
}

// Fills list with the names separated by spaces, an empty string on an early failure. If reading
// fails midway, the names already copied stay.
int notification_capabilities(char* list, std::size_t size) {
  if (size > 0) list[0] = '\0';
  if (!bus) return ENOTCONN;
  CallError error;
  sd_bus_message* raw = nullptr;
  int result = sd.sd_bus_call_method(bus.get(), SERVER_NAME, SERVER_PATH, SERVER_INTERFACE,
                                     "GetCapabilities", &error.error, &raw, "");
  // Takes ownership before the result is checked, so the reply is freed on every return; null is
  // fine.
  Message reply(raw);
  if (result < 0) return call_failure(result, error.error);
  result = sd.sd_bus_message_enter_container(reply.get(), 'a', "s");
  if (result < 0) return failure_of(result);
  std::size_t used = 0;
  const char* capability;
  while ((result = sd.sd_bus_message_read(reply.get(), "s", &capability)) > 0) {
    std::size_t length = std::strlen(capability);
    // Counts the separator, if one is needed, and the final NUL. With size 16, "body" and
    // "actions" fill 12 characters; "persistence" would need 12+1+11+1 = 25 and is skipped, while
    // a shorter later name may still fit.
    if (used + (used > 0) + length + 1 > size) continue;
    if (used > 0) list[used++] = ' ';
    // Copies the NUL as well, so list is a complete string after each name; the next separator
    // overwrites it.
    std::memcpy(list + used, capability, length + 1);
    used += length;
  }
  return result < 0 ? failure_of(result) : 0;
}

// Sends a new notification and makes it the watched one, replacing any earlier watch. The matches
// are installed once per connection.
int send_notification(const Notification& notification, uint32_t& id) {
  if (!bus) return ENOTCONN;
  // The signals are watched before the notification exists, so that none
  // can come before the watch.
  if (!invoked_match) {
    // The async form only queues the match request. It goes out on the same connection ahead of
    // Notify, so the bus handles it first without an extra round trip.
    sd_bus_slot* slot = nullptr;
    int result =
        sd.sd_bus_match_signal_async(bus.get(), &slot, nullptr, SERVER_PATH, SERVER_INTERFACE,
                                     "ActionInvoked", on_action_invoked, nullptr, nullptr);
    if (result < 0) return failure_of(result);
    invoked_match.reset(slot);
    result = sd.sd_bus_match_signal_async(bus.get(), &slot, nullptr, SERVER_PATH, SERVER_INTERFACE,
                                          "NotificationClosed", on_notification_closed, nullptr,
                                          nullptr);
    if (result < 0) return failure_of(result);
    closed_match.reset(slot);
    result = sd.sd_bus_add_match_async(bus.get(), &slot, SERVER_OWNER_MATCH,
                                       on_server_owner_changed, nullptr, nullptr);
    if (result < 0) return failure_of(result);
    server_match.reset(slot);
  }

  sd_bus_message* raw = nullptr;
  int result = sd.sd_bus_message_new_method_call(bus.get(), &raw, SERVER_NAME, SERVER_PATH,
                                                 SERVER_INTERFACE, "Notify");
  Message call(raw);
  if (result < 0) return failure_of(result);
  // The appends must follow Notify's signature, susssasa{sv}i, in order. The 0 is the id to
  // replace, meaning none: a new notification.
  result = sd.sd_bus_message_append(call.get(), "susss", notification.app_name, uint32_t{0},
                                    notification.icon, notification.summary, notification.body);
  if (result >= 0) {
    // Actions are pairs of key and label, hence 2 strings for one action. The key "default" is the
    // one on_action_invoked compares with.
    if (notification.default_action_label != nullptr)
      result = sd.sd_bus_message_append(call.get(), "as", 2, "default",
                                        notification.default_action_label);
    else
      result = sd.sd_bus_message_append(call.get(), "as", 0);
  }
  if (result >= 0)
    result = sd.sd_bus_message_append(call.get(), "a{sv}", 2, "urgency", "y", notification.urgency,
                                      "desktop-entry", "s", notification.desktop_entry);
  // -1 leaves the display time to the server.
  if (result >= 0) result = sd.sd_bus_message_append(call.get(), "i", int32_t{-1});
  if (result < 0) return failure_of(result);

  CallError error;
  raw = nullptr;
  result = sd.sd_bus_call(bus.get(), call.get(), 0, &error.error, &raw);
  Message reply(raw);
  if (result < 0) return call_failure(result, error.error);
  result = sd.sd_bus_message_read(reply.get(), "u", &id);
  if (result < 0) return failure_of(result);
  // Setting the id after the reply loses nothing: signals that arrive during sd_bus_call are
  // queued and reach the callbacks only in a later sd_bus_process.
  watched_id = id;
  watching = true;
  action_invoked = false;
  notification_closed = false;
  return 0;
}

// Accepts only the id of the latest send. The flags last until the next send, so waiting again
// after an end returns at once.
int wait_notification_end(uint32_t id, long wait_ms, NotificationEnd& end) {
  if (!bus) return ENOTCONN;
  if (!watching || id != watched_id) return EINVAL;
  auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    int result = sd.sd_bus_process(bus.get(), nullptr);
    if (result < 0) return failure_of(result);
    // Checked before the clock, so an end already queued is reported even with wait_ms 0. An
    // invoked action takes precedence over a close when both are set.
    if (action_invoked || notification_closed) {
      end = action_invoked ? NotificationEnd::action_invoked : NotificationEnd::closed;
      return 0;
    }
    // More messages may be queued, so they are handled before the deadline is looked at.
    if (result > 0) continue;
    long long left = milliseconds_left(deadline);
    if (left <= 0) {
      end = NotificationEnd::time_up;
      return 0;
    }
    result = sd.sd_bus_wait(bus.get(), static_cast<uint64_t>(left) * 1000);
    if (result < 0) return failure_of(result);
  }
}

// Leaves the watch in place, so the server's closing signal can still be picked up by
// wait_notification_end.
int close_notification(uint32_t id) {
  if (!bus) return ENOTCONN;
  CallError error;
  int result = sd.sd_bus_call_method(bus.get(), SERVER_NAME, SERVER_PATH, SERVER_INTERFACE,
                                     "CloseNotification", &error.error, nullptr, "u", id);
  return result < 0 ? call_failure(result, error.error) : 0;
}

#else  // no libsystemd

bool desktop_bus_built() { return false; }
const char* bus_library_error() { return ""; }
int open_desktop_bus(int) { return BUS_NOT_BUILT; }
void close_desktop_bus() {}
// Still ends the list, so a caller may read it without looking at the result.
int notification_capabilities(char* list, std::size_t size) {
  if (size > 0) list[0] = '\0';
  return BUS_NOT_BUILT;
}
int send_notification(const Notification&, uint32_t&) { return BUS_NOT_BUILT; }
int wait_notification_end(uint32_t, long, NotificationEnd&) { return BUS_NOT_BUILT; }
int close_notification(uint32_t) { return BUS_NOT_BUILT; }

#endif

// A name with a slash is tested as it stands; any other is looked for in each PATH directory in
// turn. An empty name is never found.
bool program_found(const char* program) {
  auto runnable = [](const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  if (*program == '\0') return false;
  if (std::strchr(program, '/') != nullptr) return runnable(program);
  const char* search = std::getenv("PATH");
  // The fixed list serves only when PATH is unset. A PATH that is set but empty is one empty
  // entry, the current directory.
  std::string_view rest = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    std::size_t end = rest.find(':');
    std::string_view directory = rest.substr(0, end);
    // An empty entry means the current directory: with ":/usr/bin", "./program" is tried first.
    std::string path(directory.empty() ? std::string_view(".") : directory);
    path += '/';
    path += program;
    if (runnable(path)) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

// Starts argv[0] with this environment plus name=value, replacing an existing setting. Returns 0
// or an errno value directly, without setting errno. Both strings must be non-null.
int start_program(char* const argv[], const char* name, const char* value) {
  std::vector<char*> environment;
  // The '=' test keeps longer names: for LANG, "LANG=C" is dropped but "LANGUAGE=en" stays, as its
  // fifth character is 'U'.
  std::size_t name_length = std::strlen(name);
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, name, name_length) != 0 || (*entry)[name_length] != '=')
      environment.push_back(*entry);
  std::string setting = std::string(name) + "=" + value;
  // The vector holds bare pointers, so setting must stay alive and unchanged until the spawn
  // returns.
  environment.push_back(setting.data());
  environment.push_back(nullptr);
  pid_t child;
  return posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environment.data());
}

bool running_program_path(char* path, std::size_t size) {
  // readlink writes no NUL, so one byte is held back for it; size must not be 0, or the
  // subtraction wraps.
  ssize_t length = readlink("/proc/self/exe", path, size - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return true;
}

bool current_directory_path(char* path, std::size_t size) { return getcwd(path, size) != nullptr; }
