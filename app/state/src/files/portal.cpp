// The desktop portal's file chooser over the session bus: OpenFile or
// SaveFile returns a request object, whose Response signal carries the
// user's answer.

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app_state/native_dialogs.hpp"
#include "base_core/text.hpp"

namespace app::state::files::native {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// The portal may be started on demand by the bus; the user's answer is not
// bounded, only the service's acknowledgement.
constexpr int kServiceTimeoutMs = 5000;

// Portal response codes.
constexpr dbus_uint32_t kResponseChosen = 0;
constexpr dbus_uint32_t kResponseCancelled = 1;

// A private connection, closed with this object; losing the bus never ends the process.
class Bus {
 public:
  explicit Bus(DBusConnection* c) : c_(c) { dbus_connection_set_exit_on_disconnect(c_, FALSE); }
  ~Bus() {
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  DBusConnection* get() const { return c_; }

 private:
  DBusConnection* c_;
};

class Message {
 public:
  explicit Message(DBusMessage* m) : m_(m) {}
  ~Message() {
    if (m_ != nullptr) dbus_message_unref(m_);
  }
  Message(Message&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
  Message& operator=(Message&&) = delete;
  DBusMessage* get() const { return m_; }

 private:
  DBusMessage* m_;
};

// Only a session bus that already runs: the library's autolaunch would start
// a bus of its own, and no portal would be on it. The address is read on
// every call (the library's own session bus keeps the first one it saw).
std::unique_ptr<Bus> session_bus() {
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr) {
    address = env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    const std::string socket = std::string(runtime) + "/bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) address = "unix:path=" + socket;
  }
  if (address.empty()) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
  if (c != nullptr && !dbus_bus_register(c, &error)) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
    c = nullptr;
  }
  dbus_error_free(&error);
  if (c == nullptr) return nullptr;
  return std::make_unique<Bus>(c);
}

// The bus refuses text that is not UTF-8 (libdbus aborts on it).
std::string bus_text(std::string_view text) { return base_core::text::lossy_utf8(text); }

bool append_string(DBusMessageIter* it, const std::string& text) {
  const char* value = text.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &value) != 0;
}

bool append_string_option(DBusMessageIter* dict, const char* key, const std::string& value) {
  DBusMessageIter entry;
  DBusMessageIter variant;
  return dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
         dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) && append_string(&variant, value) &&
         dbus_message_iter_close_container(&entry, &variant) && dbus_message_iter_close_container(dict, &entry);
}

// filters: a(sa(us)), each pattern as (0, glob).
bool append_filter_option(DBusMessageIter* dict, const FileFilter& filter) {
  const char* key = "filters";
  DBusMessageIter entry;
  DBusMessageIter variant;
  DBusMessageIter filters;
  DBusMessageIter one;
  DBusMessageIter patterns;
  if (!dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
      !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) ||
      !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant) ||
      !dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &filters) ||
      !dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &one) ||
      !append_string(&one, bus_text(filter.name)) ||
      !dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "(us)", &patterns)) {
    return false;
  }
  for (const std::string& glob : glob_patterns(filter)) {
    DBusMessageIter pattern;
    const dbus_uint32_t kind = 0;  // a glob, not a MIME type
    if (!dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern) ||
        !dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind) ||
        !append_string(&pattern, bus_text(glob)) || !dbus_message_iter_close_container(&patterns, &pattern)) {
      return false;
    }
  }
  return dbus_message_iter_close_container(&one, &patterns) && dbus_message_iter_close_container(&filters, &one) &&
         dbus_message_iter_close_container(&variant, &filters) &&
         dbus_message_iter_close_container(&entry, &variant) && dbus_message_iter_close_container(dict, &entry);
}

Message build_call(const DialogRequest& request, const std::string& token) {
  Message call(dbus_message_new_method_call(kPortalService, kPortalPath, kChooser,
                                            request.kind == DialogKind::save ? "SaveFile" : "OpenFile"));
  if (call.get() == nullptr) return call;
  DBusMessageIter args;
  DBusMessageIter dict;
  dbus_message_iter_init_append(call.get(), &args);
  bool ok = append_string(&args, "") && append_string(&args, bus_text(request.title)) &&
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict) &&
            append_string_option(&dict, "handle_token", token);
  if (ok && request.kind == DialogKind::save && request.proposed_name) {
    ok = append_string_option(&dict, "current_name", bus_text(*request.proposed_name));
  }
  if (ok && !request.filter.extensions.empty()) ok = append_filter_option(&dict, request.filter);
  ok = ok && dbus_message_iter_close_container(&args, &dict);
  if (!ok) return Message(nullptr);
  return call;
}

// The request object the portal will create for this token: its path is
// known before the call, so the answer cannot slip past the match rule.
std::string request_path(DBusConnection* c, const std::string& token) {
  std::string sender = dbus_bus_get_unique_name(c) != nullptr ? dbus_bus_get_unique_name(c) : "";
  if (sender.starts_with(':')) sender.erase(0, 1);
  for (char& ch : sender) {
    if (ch == '.') ch = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

bool watch_response(DBusConnection* c, const std::string& path) {
  const std::string rule = "type='signal',sender='" + std::string(kPortalService) + "',interface='" + kRequest +
                           "',member='Response',path='" + path + "'";
  DBusError error;
  dbus_error_init(&error);
  dbus_bus_add_match(c, rule.c_str(), &error);
  const bool ok = !dbus_error_is_set(&error);
  dbus_error_free(&error);
  return ok;
}

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "tamborix_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// Response (u code, a{sv} results): the first of results["uris"].
std::optional<DialogResult> read_response(DBusMessage* signal) {
  DBusMessageIter args;
  if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) {
    return std::nullopt;
  }
  dbus_uint32_t code = 0;
  dbus_message_iter_get_basic(&args, &code);
  if (code == kResponseCancelled) return DialogResult{DialogResult::Cancelled{}};
  // Anything but chosen or cancelled is the portal failing (a missing
  // backend answers so at once): another chooser may still work.
  if (code != kResponseChosen) return std::nullopt;
  if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
    return DialogResult{DialogResult::Cancelled{}};
  }
  DBusMessageIter dict;
  dbus_message_iter_recurse(&args, &dict);
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter uris;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) {
      continue;
    }
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
    dbus_message_iter_recurse(&variant, &uris);
    if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) continue;
    const char* uri = nullptr;
    dbus_message_iter_get_basic(&uris, &uri);
    if (auto path = path_from_file_uri(uri)) return DialogResult{DialogResult::Chosen{std::move(*path)}};
    return DialogResult{
        DialogResult::Unavailable{"The file chooser returned a location that is not a local file: " + std::string(uri)}};
  }
  return DialogResult{DialogResult::Cancelled{}};
}

bool portal_left(DBusMessage* m) {
  if (!dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return false;
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                             &new_owner, DBUS_TYPE_INVALID)) {
    return false;
  }
  return std::string_view(name) == kPortalService && std::string_view(new_owner).empty();
}

}  // namespace

std::optional<DialogResult> show_portal(const DialogRequest& request) {
  auto bus = session_bus();
  if (!bus) return std::nullopt;
  DBusConnection* c = bus->get();
  const std::string token = next_token();
  const std::string expected = request_path(c, token);
  if (!watch_response(c, expected)) return std::nullopt;
  // A portal that goes away while its dialog is open would never answer.
  const std::string owner_rule = "type='signal',sender='" DBUS_SERVICE_DBUS "',interface='" DBUS_INTERFACE_DBUS
                                 "',member='NameOwnerChanged',arg0='" +
                                 std::string(kPortalService) + "'";
  dbus_bus_add_match(c, owner_rule.c_str(), nullptr);

  Message call = build_call(request, token);
  if (call.get() == nullptr) return std::nullopt;
  DBusError error;
  dbus_error_init(&error);
  Message reply(dbus_connection_send_with_reply_and_block(c, call.get(), kServiceTimeoutMs, &error));
  dbus_error_free(&error);
  // No portal, no file chooser in it, or no answer in time.
  if (reply.get() == nullptr) return std::nullopt;
  const char* handle = nullptr;
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  // Older portals choose the request path themselves.
  const std::string returned = handle;
  if (returned != expected && !watch_response(c, returned)) return std::nullopt;

  // The answer may already have come in with the reply: look before waiting.
  do {
    while (DBusMessage* raw = dbus_connection_pop_message(c)) {
      Message m(raw);
      if (dbus_message_is_signal(raw, kRequest, "Response")) {
        const char* path = dbus_message_get_path(raw);
        if (path != nullptr && (path == expected || path == returned)) return read_response(raw);
      } else if (portal_left(raw)) {
        return std::nullopt;
      }
    }
  } while (dbus_connection_read_write(c, -1));
  return std::nullopt;  // the bus went away
}

}  // namespace app::state::files::native
