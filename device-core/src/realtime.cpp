/*
 * Raises a thread to real-time scheduling through RealtimeKit over D-Bus and puts its earlier
 * scheduling back on request. capture_current_thread() records the ids, policy and priority;
 * promote() sends the ids to the daemon and returns the identity inside a Promotion, from which
 * demote() restores the rest. Within promote() the order matters: the daemon's limits are read,
 * the process's CPU-time limit is set from them, and then the priority is requested. Failures on
 * the way come back as text.
 */
#include "device_core/realtime.hpp"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base_core/num.hpp"

namespace device_core::realtime {

namespace {

constexpr const char* rtkit_service = "org.freedesktop.RealtimeKit1";
constexpr const char* rtkit_path = "/org/freedesktop/RealtimeKit1";
// Above this the callback thread would compete with the kernel's own threads.
constexpr std::int32_t wanted_priority = 10;

// Returning std::string copies the text before the local buffer goes out of scope.
std::string errno_text(int error) {
  char buffer[128];
  // GNU strerror_r returns the text, which may not be in the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

// libdbus wants an error initialised before use and freed afterwards. Copying is deleted because
// two guards would free the same strings.
class DBusErrorGuard {
 public:
  DBusErrorGuard() { dbus_error_init(&error_); }
  ~DBusErrorGuard() { dbus_error_free(&error_); }
  DBusErrorGuard(const DBusErrorGuard&) = delete;
  DBusErrorGuard& operator=(const DBusErrorGuard&) = delete;
  DBusError* get() { return &error_; }
  bool set() const { return dbus_error_is_set(&error_) != 0; }
  std::string text() const {
    std::string name = error_.name != nullptr ? error_.name : "unknown error";
    return error_.message != nullptr ? name + ": " + error_.message : name;
  }

 private:
  DBusError error_;
};

// A private connection: a shared one could be closed under another user,
// and losing the bus must never end the process.
class Connection {
 public:
  explicit Connection(DBusConnection* c) : c_(c) { dbus_connection_set_exit_on_disconnect(c_, FALSE); }
  // libdbus requires a private connection to be closed before its last reference is dropped.
  ~Connection() {
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  DBusConnection* get() const { return c_; }

 private:
  DBusConnection* c_;
};

// Owns one reference to a message. Moving leaves null behind, so a single destructor releases it.
struct MessageRef {
  DBusMessage* m = nullptr;
  MessageRef() = default;
  explicit MessageRef(DBusMessage* message) : m(message) {}
  MessageRef(MessageRef&& other) noexcept : m(std::exchange(other.m, nullptr)) {}
  MessageRef& operator=(MessageRef&&) = delete;
  ~MessageRef() {
    if (m != nullptr) dbus_message_unref(m);
  }
};

std::expected<std::unique_ptr<Connection>, std::string> connect(const std::string& address) {
  DBusErrorGuard error;
  DBusConnection* c = nullptr;
  if (address.empty()) {
    c = dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get());
  } else {
    c = dbus_connection_open_private(address.c_str(), error.get());
    // dbus_bus_get_private registers with the bus by itself, but a connection opened by address
    // has to be registered explicitly before it can make calls. No Connection owns it yet, so a
    // failure must close and release it by hand.
    if (c != nullptr && !dbus_bus_register(c, error.get())) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
      c = nullptr;
    }
  }
  if (c == nullptr) {
    return std::unexpected("could not connect to the system bus: " +
                           (error.set() ? error.text() : std::string("no connection")));
  }
  return std::make_unique<Connection>(c);
}

// The limit applies to each call. promote() makes three in turn, so a silent daemon can hold it up
// for several seconds.
constexpr int call_timeout_ms = 2000;

std::expected<MessageRef, std::string> call(Connection& connection, DBusMessage* request) {
  // Takes over the caller's reference before anything can return, so callers must not release the
  // request afterwards. A null request is accepted and reported as an error, which lets callers
  // pass on a failed build.
  MessageRef owned(request);
  if (request == nullptr) return std::unexpected(std::string("out of memory building a D-Bus call"));
  DBusErrorGuard error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection.get(), request, call_timeout_ms, error.get());
  if (reply == nullptr) return std::unexpected(error.set() ? error.text() : std::string("no reply"));
  return MessageRef(reply);
}

// Reads an integer property of RealtimeKit; older daemons send int32 or int64.
std::expected<std::int64_t, std::string> rtkit_property(Connection& connection, const char* name) {
  DBusMessage* request =
      dbus_message_new_method_call(rtkit_service, rtkit_path, "org.freedesktop.DBus.Properties", "Get");
  if (request != nullptr) {
    const char* interface = rtkit_service;
    // A failed append leaves the message unusable, so it is dropped and null is passed on for
    // call() to report.
    if (!dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_INVALID)) {
      dbus_message_unref(request);
      request = nullptr;
    }
  }
  auto reply = call(connection, request);
  if (!reply) return std::unexpected(std::string("could not read RealtimeKit's ") + name + ": " + reply.error());
  DBusMessageIter top;
  DBusMessageIter variant;
  if (!dbus_message_iter_init(reply->m, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
    return std::unexpected(std::string("RealtimeKit's ") + name + " is not a variant");
  }
  // Properties.Get wraps its value in a variant, so the integer sits one level down.
  dbus_message_iter_recurse(&top, &variant);
  switch (dbus_message_iter_get_arg_type(&variant)) {
    case DBUS_TYPE_INT32: {
      dbus_int32_t v = 0;
      dbus_message_iter_get_basic(&variant, &v);
      return v;
    }
    case DBUS_TYPE_INT64: {
      dbus_int64_t v = 0;
      dbus_message_iter_get_basic(&variant, &v);
      return v;
    }
    default: return std::unexpected(std::string("RealtimeKit's ") + name + " is not an integer");
  }
}

class RtkitScheduler final : public Scheduler {
 public:
  explicit RtkitScheduler(std::string address) : address_(std::move(address)) {}

  std::expected<Promotion, std::string> promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
                                                std::uint32_t sample_rate) override {
    auto connection = connect(address_);
    if (!connection) return std::unexpected(connection.error());
    auto max_priority = rtkit_property(**connection, "MaxRealtimePriority");
    if (!max_priority) return std::unexpected(max_priority.error());
    auto max_rttime = rtkit_property(**connection, "RTTimeUSecMax");
    if (!max_rttime) return std::unexpected(max_rttime.error());
    if (*max_priority < 1) return std::unexpected(std::string("RealtimeKit allows no real-time priority"));
    // This check must come before the cast to unsigned below: a negative value would turn into a
    // huge one and no longer cap the budget.
    if (*max_rttime < 1) return std::unexpected(std::string("RealtimeKit allows no real-time CPU time"));

    // RealtimeKit promotes only a process whose threads cannot monopolise a core.
    const std::uint64_t budget =
        rttime_budget_us(buffer_frames, sample_rate, static_cast<std::uint64_t>(*max_rttime));
    rlimit limit{};
    limit.rlim_cur = budget;
    // An unprivileged process cannot raise a hard limit again, so later promotions can keep or
    // shrink this budget but not enlarge it.
    limit.rlim_max = budget;
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
      return std::unexpected("could not limit real-time CPU time: " + errno_text(errno));
    }

    // A daemon maximum of 20 gives 10, and a maximum of 5 gives 5.
    const auto priority = static_cast<dbus_uint32_t>(std::min<std::int64_t>(*max_priority, wanted_priority));
    DBusMessage* request =
        dbus_message_new_method_call(rtkit_service, rtkit_path, rtkit_service, "MakeThreadRealtimeWithPID");
    if (request != nullptr) {
      // libdbus reads each argument through its address at the width named by the type code, so
      // the ids are widened to 64 bits first.
      const auto pid = static_cast<dbus_uint64_t>(thread.process_id);
      const auto tid = static_cast<dbus_uint64_t>(thread.thread_id);
      if (!dbus_message_append_args(request, DBUS_TYPE_UINT64, &pid, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32,
                                    &priority, DBUS_TYPE_INVALID)) {
        dbus_message_unref(request);
        request = nullptr;
      }
    }
    auto reply = call(**connection, request);
    if (!reply) return std::unexpected("RealtimeKit refused: " + reply.error());
    return Promotion{thread};
  }

  std::expected<void, std::string> demote(const Promotion& promotion) override {
    // A thread may always lower its own process's scheduling; no D-Bus call needed.
    sched_param param{};
    // These are the values captured before the promotion. Linux applies the call to the single
    // thread with this id.
    param.sched_priority = promotion.thread.priority;
    if (sched_setscheduler(promotion.thread.thread_id, promotion.thread.policy, &param) != 0) {
      return std::unexpected(errno_text(errno));
    }
    return {};
  }

 private:
  std::string address_;
};

}  // namespace

// Must run on the thread it describes. The kernel id goes to RealtimeKit and demote(), while the
// pthread handle serves the query here. pthread functions return their error number instead of
// setting errno, hence the int error.
std::expected<ThreadIdentity, int> capture_current_thread() noexcept {
  ThreadIdentity identity;
  identity.process_id = getpid();
  identity.thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  identity.handle = pthread_self();
  sched_param param{};
  const int rc = pthread_getschedparam(identity.handle, &identity.policy, &param);
  if (rc != 0) return std::unexpected(rc);
  identity.priority = param.sched_priority;
  return identity;
}

// Allows ten buffers' worth of CPU time, but at least 50 ms and never more than the daemon's
// maximum. With a maximum of 200000, 64 frames at 48000 Hz last 1333 us, and ten of them, 13330,
// are raised to 50000. 1024 frames last 21333 us, and 213330 is cut to 200000. A sample rate of
// zero counts as 1, which avoids dividing by zero.
std::uint64_t rttime_budget_us(std::uint32_t buffer_frames, std::uint32_t sample_rate, std::uint64_t rtkit_max_us) {
  const std::uint64_t rate = std::max<std::uint32_t>(sample_rate, 1);
  const std::uint64_t buffer_us = base_core::num::saturating_mul(buffer_frames, 1'000'000) / rate;
  const std::uint64_t budget = std::max<std::uint64_t>(base_core::num::saturating_mul(buffer_us, 10), 50'000);
  return std::min(budget, rtkit_max_us);
}

std::unique_ptr<Scheduler> make_rtkit_scheduler(std::string bus_address) {
  return std::make_unique<RtkitScheduler>(std::move(bus_address));
}

}  // namespace device_core::realtime
