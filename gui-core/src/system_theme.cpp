/*
 * Asks the desktop portal over D-Bus for the colour scheme, then listens for change signals until
 * the probe is destroyed. The bus work runs on the thread started by the constructor, and answers
 * cross to the caller through one mutex-guarded slot that publish() fills and take() empties. The
 * slot keeps just the latest answer, so several changes between two calls of take() collapse into
 * the last. Without a session bus the thread ends early and take() has nothing to give.
 */
#include "system_theme.hpp"

#include <dbus/dbus.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>
#include <exception>

namespace gui_core {
namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// The destructor joins the thread, so this also bounds how long a silent portal can hold up
// destruction during the call.
constexpr int kCallTimeoutMs = 400;

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light. The value may
// sit inside one or two variants depending on the portal's version.
std::optional<Theme> read_scheme(DBusMessageIter* it) {
  // Each pass removes one variant. A number inside two variants is read on the third pass; one
  // wrapped four deep gives no preference.
  for (int depth = 0; depth < 4; ++depth) {
    const int type = dbus_message_iter_get_arg_type(it);
    if (type == DBUS_TYPE_VARIANT) {
      DBusMessageIter inner;
      dbus_message_iter_recurse(it, &inner);
      *it = inner;
      continue;
    }
    if (type == DBUS_TYPE_UINT32) {
      dbus_uint32_t v = 0;
      dbus_message_iter_get_basic(it, &v);
      if (v == 1) return Theme::Dark;
      if (v == 2) return Theme::Light;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

SystemThemeProbe::SystemThemeProbe(std::function<void()> wake) : wake_(std::move(wake)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "gui-theme-probe");
    // An exception leaving a thread's function would call std::terminate, so it is caught here and
    // just ends the probe.
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gui-core: desktop theme probe failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "gui-core: desktop theme probe failed\n");
    }
  });
}

SystemThemeProbe::~SystemThemeProbe() {
  // Must be set before the join, or the signal loop would not end. wake_ may still run until the
  // join returns, so whatever it captures must live that long.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::optional<std::optional<Theme>> SystemThemeProbe::take() {
  std::lock_guard lock(mutex_);
  auto v = pending_;
  pending_.reset();
  return v;
}

void SystemThemeProbe::publish(std::optional<Theme> t) {
  {
    std::lock_guard lock(mutex_);
    // This fills the outer optional even when t is empty, so "no preference" reaches take() as an
    // answer, distinct from nothing new.
    pending_ = t;
  }
  // Called after the lock is released, so the callback may itself call take() without deadlocking
  // on mutex_.
  if (wake_) wake_();
}

void SystemThemeProbe::body() {
  DBusError err;
  dbus_error_init(&err);
  // Only a session bus that already runs: the library's autolaunch would
  // start a daemon of its own, and a portal is never on such a bus anyway.
  DBusConnection* conn = nullptr;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
    conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    const std::string socket = std::string(runtime) + "/bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) {
      conn = dbus_connection_open_private(("unix:path=" + socket).c_str(), &err);
      // A connection opened by address must register with the bus before use; dbus_bus_get_private
      // does this itself. Both connections are private, so they have to be closed before the last
      // unref.
      if (conn != nullptr && !dbus_bus_register(conn, &err)) {
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
        conn = nullptr;
      }
    }
  }
  if (conn == nullptr) {
    dbus_error_free(&err);
    return;  // no session bus: the desktop reports nothing
  }
  // libdbus otherwise ends the whole process when a bus connection registered this way drops.
  dbus_connection_set_exit_on_disconnect(conn, FALSE);
  DBusMessage* call = dbus_message_new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                   "org.freedesktop.portal.Settings", "Read");
  if (call != nullptr) {
    const char* ns = kNamespace;
    const char* key = kKey;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, call, kCallTimeoutMs, &err);
    dbus_message_unref(call);
    if (reply != nullptr) {
      DBusMessageIter it;
      if (dbus_message_iter_init(reply, &it)) publish(read_scheme(&it));
      dbus_message_unref(reply);
    } else {
      // err is passed on to the match call below, and libdbus expects an error that is not already
      // set.
      dbus_error_free(&err);
    }
  }
  // Follow changes while the window lives.
  dbus_bus_add_match(conn, "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged'", &err);
  if (dbus_error_is_set(&err)) {
    dbus_error_free(&err);
  } else {
    // Waits at most 200 ms for traffic, so stop_ is noticed soon even on a quiet bus. A false
    // result means the connection was lost, which also ends the loop.
    while (!stop_ && dbus_connection_read_write(conn, 200)) {
      while (DBusMessage* msg = dbus_connection_pop_message(conn)) {
        if (dbus_message_is_signal(msg, "org.freedesktop.portal.Settings", "SettingChanged")) {
          DBusMessageIter it;
          const char* ns = nullptr;
          const char* key = nullptr;
          if (dbus_message_iter_init(msg, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&it, &ns);
            if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
              dbus_message_iter_get_basic(&it, &key);
              // ns and key point into msg and are valid only until its unref. After the second
              // step the iterator stands on the new value, ready for read_scheme().
              if (dbus_message_iter_next(&it) && std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
                publish(read_scheme(&it));
              }
            }
          }
        }
        dbus_message_unref(msg);
      }
    }
  }
  dbus_connection_close(conn);
  dbus_connection_unref(conn);
}

}  // namespace gui_core
