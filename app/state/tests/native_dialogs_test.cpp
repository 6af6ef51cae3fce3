/*
 * Checks how a file dialog request becomes an answer: first the plain helpers that build chooser
 * arguments, globs and paths, then whole dialogs in a faked environment. Desktop points PATH and
 * the session bus address into a temporary folder, so show can start only shell stubs that log
 * their arguments. PortalDesktop puts a private dbus-daemon at that address, and FakePortal
 * answers on it from its own thread while the test waits in show. The reply fields are set before
 * start, since that thread reads them without a lock; only the recorded call is shared under a
 * mutex.
 */
#include "app_state/native_dialogs.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using app::state::files::DialogKind;
using app::state::files::DialogRequest;
using app::state::files::DialogResult;
using app::state::files::FileFilter;
namespace native = app::state::files::native;

using Args = std::vector<std::string>;

// Has no proposed name, so neither a --filename argument nor a current_name option is expected for
// it.
DialogRequest audio_open() {
  return {DialogKind::open, "Open Song Audio for Drum Transcription", std::nullopt, {"Audio", {"mp3", "wav"}}};
}
DialogRequest project_save(std::string name = "My_Groove.tmbx") {
  return {DialogKind::save, "Save Tamborix Project", std::move(name), {"Tamborix Project", {"tmbx"}}};
}

// The answer as one line, to compare and to print.
std::string text(const DialogResult& result) {
  // The two alternatives that carry data are tested first, and whatever else the variant holds
  // prints as cancelled. A further alternative would need its own line here to be told apart.
  if (const auto* c = std::get_if<DialogResult::Chosen>(&result.value)) return "chosen " + c->path;
  if (const auto* u = std::get_if<DialogResult::Unavailable>(&result.value)) return "unavailable: " + u->reason;
  return "cancelled";
}
// An empty optional comes from show_portal when no portal could answer, and means that the next
// chooser gets its turn. A cancelled dialog is an answer and ends the search.
std::string text(const std::optional<DialogResult>& result) { return result ? text(*result) : "no portal"; }

// Asks the no-dialog implementation itself, so the case without any chooser compares against its
// current wording and not against a copy.
std::string no_dialog_text() { return text(app::state::files::unavailable_dialogs()(audio_open())); }

// Whole argument lists are compared, since each element reaches the program as one argument and a
// title with spaces needs no quoting. A name such as --help.tmbx is harmless to zenity behind
// --filename=, but kdialog takes it as a bare argument, so it must become ./--help.tmbx to not be
// read as an option.
TEST(NativeDialogs, ChooserArgumentsCarryTitleFilterAndProposedName) {
  const struct {
    const char* name;
    DialogRequest request;
    Args zenity;
    Args kdialog;
  } cases[] = {
      {"open",
       audio_open(),
       {"zenity", "--file-selection", "--title=Open Song Audio for Drum Transcription",
        "--file-filter=Audio | *.mp3 *.MP3 *.wav *.WAV"},
       {"kdialog", "--title=Open Song Audio for Drum Transcription", "--getopenfilename", "",
        "Audio (*.mp3 *.MP3 *.wav *.WAV)"}},
      {"save confirms an overwrite and proposes the name with its extension",
       project_save(),
       {"zenity", "--file-selection", "--title=Save Tamborix Project", "--save", "--confirm-overwrite",
        "--filename=My_Groove.tmbx", "--file-filter=Tamborix Project | *.tmbx *.TMBX"},
       {"kdialog", "--title=Save Tamborix Project", "--getsavefilename", "My_Groove.tmbx",
        "Tamborix Project (*.tmbx *.TMBX)"}},
      {"a name that looks like an option stays a name",
       project_save("--help.tmbx"),
       {"zenity", "--file-selection", "--title=Save Tamborix Project", "--save", "--confirm-overwrite",
        "--filename=--help.tmbx", "--file-filter=Tamborix Project | *.tmbx *.TMBX"},
       {"kdialog", "--title=Save Tamborix Project", "--getsavefilename", "./--help.tmbx",
        "Tamborix Project (*.tmbx *.TMBX)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native::zenity_arguments(c.request), c.zenity) << c.name;
    EXPECT_EQ(native::kdialog_arguments(c.request), c.kdialog) << c.name;
  }
}

TEST(NativeDialogs, GlobsOfferEachExtensionInBothCases) {
  EXPECT_EQ(native::glob_patterns(FileFilter{"MIDI", {"mid", "midi"}}), (Args{"*.mid", "*.MID", "*.midi", "*.MIDI"}));
  // The spelling in the filter does not matter: Aiff yields *.aiff and *.AIFF. For 3 both forms
  // are equal, so the pattern appears once.
  EXPECT_EQ(native::glob_patterns(FileFilter{"Odd", {"Aiff", "7z", "3"}}), (Args{"*.aiff", "*.AIFF", "*.7z", "*.7Z", "*.3"}));
}

// Only an empty host or localhost names this machine, and the scheme is matched in any case.
// Escapes are decoded byte by byte, so %e2%80%a2 becomes the three UTF-8 bytes of one character. A
// cut-off escape, one that is not hexadecimal, and %00, which would end the path early as a C
// string, all yield no path.
TEST(NativeDialogs, FileUrisBecomeLocalPaths) {
  const struct {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/u/My%20Song.mp3", "/home/u/My Song.mp3"},
      {"file://localhost/tmp/a", "/tmp/a"},
      {"FILE:///tmp/%e2%80%a2%2F", "/tmp/\xe2\x80\xa2/"},
      {"file:///tmp/no-extension", "/tmp/no-extension"},
      {"file://server/share/a", std::nullopt},
      {"https://example.invalid/a.mp3", std::nullopt},
      {"file:///tmp/%4", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:///tmp/%00", std::nullopt},
      {"file:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(native::path_from_file_uri(c.uri), c.path) << c.uri;
}

// A file that cannot be opened reads as empty text, which is why asked checks for existence first.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The newline that ends the last line adds no extra element, while an empty line in between stays
// as an empty string. An empty argument logged by a stub therefore survives the round trip.
Args lines(const std::string& text) {
  Args out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What a program sees as its arguments.
Args after_program(Args args) {
  // Needs at least one element, the program name, which the stub's "$@" does not contain.
  args.erase(args.begin());
  return args;
}

// A desktop without a session bus, whose only programs are the stub
// choosers a test writes: each records its arguments and answers as told.
class Desktop : public testing::Test {
 protected:
  // The process id and test name in the folder name keep test processes that run at the same time
  // apart. Anything left under the same name is removed first, so no old stub or log can be
  // mistaken for a new one.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tamborix-dialogs-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS"}) {
      // The value is copied before setenv below can invalidate the pointer. An unset variable is
      // kept as nullopt, so that TearDown can unset it again instead of leaving it set but empty.
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  }
  // The environment belongs to the whole process, so without this step later tests would look for
  // programs and a bus in a deleted folder.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir_);
  }

  // The stub prints `answer` (when not empty) and exits with `status`.
  void stub(const std::string& program, const std::string& answer, int status) {
    // The script gets by on what the shell itself provides, because PATH holds nothing but the
    // stubs. The answer is pasted between single quotes and so must not contain one.
    const fs::path path = dir_ / "bin" / program;
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / (program + ".args")).string() << "'\n";
    if (!answer.empty()) out << "printf '%s\\n' '" << answer << "'\n";
    out << "exit " << status << "\n";
    // Closing writes the script out and must come before it is run: Linux refuses to execute a
    // file that is still open for writing.
    out.close();
    fs::permissions(path, fs::perms::owner_all);
  }
  // No log means the program was never started. An empty list means it ran without arguments,
  // since the redirection creates the file even then.
  std::optional<Args> asked(const std::string& program) const {
    const fs::path log = dir_ / (program + ".args");
    if (!fs::exists(log)) return std::nullopt;
    return lines(read_file(log));
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Exit status 0 carries a choice and 1 a cancel, and both end the search, so kdialog must not be
// asked after them. Status 255 or a missing program passes the request on to kdialog.
TEST_F(Desktop, WithoutAPortalZenityThenKdialogAnswer) {
  struct Stub {
    const char* answer;
    int status;
  };
  const struct {
    const char* name;
    // Without a value the program is not written at all, as on a desktop where it is not
    // installed.
    std::optional<Stub> zenity;
    std::optional<Stub> kdialog;
    std::string want;
    bool zenity_asked;
    bool kdialog_asked;
  } cases[] = {
      // A name without extension is used as chosen: nothing is appended.
      {"zenity answers", Stub{"/tmp/songs/take one", 0}, Stub{"/tmp/k.mp3", 0}, "chosen /tmp/songs/take one", true,
       false},
      {"zenity cancelled", Stub{"", 1}, Stub{"/tmp/k.mp3", 0}, "cancelled", true, false},
      {"zenity broken, kdialog answers", Stub{"", 255}, Stub{"/tmp/k.mp3", 0}, "chosen /tmp/k.mp3", true, true},
      {"only kdialog", std::nullopt, Stub{"/tmp/k.mp3", 0}, "chosen /tmp/k.mp3", false, true},
      {"kdialog cancelled", std::nullopt, Stub{"", 1}, "cancelled", false, true},
      {"no chooser at all", std::nullopt, std::nullopt, no_dialog_text(), false, false},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so stubs and logs of the previous case have to go. Otherwise the
    // old zenity would answer in the case that has only kdialog.
    fs::remove_all(dir_ / "bin");
    fs::create_directories(dir_ / "bin");
    fs::remove(dir_ / "zenity.args");
    fs::remove(dir_ / "kdialog.args");
    if (c.zenity) stub("zenity", c.zenity->answer, c.zenity->status);
    if (c.kdialog) stub("kdialog", c.kdialog->answer, c.kdialog->status);
    EXPECT_EQ(text(native::show(audio_open())), c.want) << c.name;
    EXPECT_EQ(asked("zenity").has_value(), c.zenity_asked) << c.name;
    EXPECT_EQ(asked("kdialog").has_value(), c.kdialog_asked) << c.name;
    if (c.zenity_asked) {
      EXPECT_EQ(asked("zenity"), after_program(native::zenity_arguments(audio_open()))) << c.name;
    }
    if (c.kdialog_asked) {
      EXPECT_EQ(asked("kdialog"), after_program(native::kdialog_arguments(audio_open()))) << c.name;
    }
  }
}

TEST_F(Desktop, TheNoDialogMessageSaysWhatToInstall) {
  // Pins only the two names a user needs to look for and leaves the rest of the wording free to
  // change.
  EXPECT_NE(no_dialog_text().find("zenity"), std::string::npos);
  EXPECT_NE(no_dialog_text().find("xdg-desktop-portal"), std::string::npos);
}

// What the portal stand-in saw of one call.
struct PortalCall {
  std::string method;
  std::string parent;
  std::string title;
  std::string handle_token;
  // Stays empty when the option is absent, which is what an open dialog must show; a present but
  // empty name would be a different result.
  std::optional<std::string> current_name;
  std::string filter_name;
  // The first part is the pattern kind of the portal's filter format, in which 0 marks a glob.
  std::vector<std::pair<std::uint32_t, std::string>> patterns;
};

// The iterator must stand on a string. libdbus hands out a pointer into the message, so the text
// is copied before the message is released.
std::string string_of(DBusMessageIter* it) {
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  return s;
}

// A desktop portal stand-in on a private bus: records the FileChooser call,
// answers with the request path and then sends the Response it was given.
class FakePortal {
 public:
  // With error the method call itself fails and no signal follows. With other_handle the reply
  // names a request path that the caller could not have worked out beforehand.
  enum class Reply : std::uint8_t { response, error, other_handle };
  Reply reply = Reply::response;
  // 0 means chosen and 1 cancelled; any other value, such as 2, says that the dialog ended in some
  // other way.
  std::uint32_t code = 0;
  std::vector<std::string> uris;

  // Returns true only once the portal name is owned and the thread runs, so a show called right
  // after it finds the portal. If connecting, registering or taking the name fails, no thread is
  // started.
  bool start(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // The socket appears before the daemon listens on it: try for a while.
    for (int i = 0; i < 500; ++i) {
      // A private connection is needed because the destructor closes it, which libdbus does not
      // allow for a shared one. The code under test may be connected to the same address in this
      // process.
      connection_ = dbus_connection_open_private(address.c_str(), &error);
      if (connection_ != nullptr) break;
      // libdbus expects an unset error on each call, so it is reset before the next try. 500 tries
      // 10 ms apart give the daemon about five seconds.
      dbus_error_free(&error);
      std::this_thread::sleep_for(10ms);
    }
    if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
      dbus_error_free(&error);
      return false;
    }
    // Keeps libdbus from ending the whole test process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    const int rc = dbus_bus_request_name(connection_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                         &error);
    dbus_error_free(&error);
    if (rc != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  // The order matters: the thread uses the connection until it is joined, and it sees the flag
  // within about 20 ms when idle. After a failed start there may be no thread or no connection,
  // hence the two checks.
  ~FakePortal() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (connection_ != nullptr) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }
  // Returns a copy of the latest call, taken under the lock, so it stays valid while the thread
  // records another one.
  std::optional<PortalCall> call() {
    std::lock_guard lock(mutex_);
    return call_;
  }

 private:
  // The 20 ms limit on reading lets the loop notice stop_ without traffic. The inner loop then
  // empties the queue, as one read can bring several messages. Messages other than the two calls
  // are dropped, and each popped one must be released here.
  void serve() {
    while (!stop_.load()) {
      dbus_connection_read_write(connection_, 20);
      while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
        if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile") ||
            dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile")) {
          answer(m);
        }
        dbus_message_unref(m);
      }
    }
  }

  // Expects the portal's argument order: parent window, title, then a dictionary of options. The
  // types of the first two are not checked, so the iterator steps have to follow exactly that
  // order.
  static PortalCall read_call(DBusMessage* m) {
    PortalCall call;
    call.method = dbus_message_get_member(m);
    DBusMessageIter args;
    dbus_message_iter_init(m, &args);
    call.parent = string_of(&args);
    dbus_message_iter_next(&args);
    call.title = string_of(&args);
    dbus_message_iter_next(&args);
    DBusMessageIter dict;
    dbus_message_iter_recurse(&args, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
      DBusMessageIter entry;
      DBusMessageIter value;
      dbus_message_iter_recurse(&dict, &entry);
      const std::string key = string_of(&entry);
      dbus_message_iter_next(&entry);
      // Option values are wrapped in a variant, so one more step down is needed before the value
      // itself can be read.
      dbus_message_iter_recurse(&entry, &value);
      if (key == "handle_token") call.handle_token = string_of(&value);
      if (key == "current_name") call.current_name = string_of(&value);
      if (key == "filters" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_ARRAY) {
        DBusMessageIter filters;
        DBusMessageIter filter;
        DBusMessageIter patterns;
        dbus_message_iter_recurse(&value, &filters);
        // Only the first filter is read. It is a struct of a name and an array of patterns, each
        // in turn a struct of kind and glob, which is why every level gets its own iterator.
        dbus_message_iter_recurse(&filters, &filter);
        call.filter_name = string_of(&filter);
        dbus_message_iter_next(&filter);
        dbus_message_iter_recurse(&filter, &patterns);
        for (; dbus_message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&patterns)) {
          DBusMessageIter pattern;
          dbus_message_iter_recurse(&patterns, &pattern);
          dbus_uint32_t kind = 0;
          dbus_message_iter_get_basic(&pattern, &kind);
          dbus_message_iter_next(&pattern);
          call.patterns.emplace_back(kind, string_of(&pattern));
        }
      }
    }
    return call;
  }

  void answer(DBusMessage* m) {
    PortalCall call = read_call(m);
    {
      // Recorded before anything is sent, so the call is already there when show returns in the
      // test thread. The lock is not held while sending.
      std::lock_guard lock(mutex_);
      call_ = call;
    }
    if (reply == Reply::error) {
      send(dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "No such interface"));
      return;
    }
    // Builds the request path as the portal convention does from the caller's unique name: the
    // leading colon is skipped and dots become underscores, so :1.5 with token t gives
    // request/1_5/t.
    std::string sender = dbus_message_get_sender(m) + 1;
    for (char& ch : sender) {
      if (ch == '.') ch = '_';
    }
    const std::string path = reply == Reply::other_handle
                                 ? "/org/freedesktop/portal/desktop/request/old/1"
                                 : "/org/freedesktop/portal/desktop/request/" + sender + "/" + call.handle_token;
    // The reply is sent ahead of the signal on the same connection, so the caller knows the
    // returned handle by the time the Response arrives.
    DBusMessage* r = dbus_message_new_method_return(m);
    const char* handle = path.c_str();
    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
    send(r);

    DBusMessage* signal = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    // Addressed to the caller alone, as a unicast signal, so it does not depend on a match rule
    // for the path.
    dbus_message_set_destination(signal, dbus_message_get_sender(m));
    DBusMessageIter args;
    DBusMessageIter dict;
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter list;
    dbus_message_iter_init_append(signal, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
    // The results form a dictionary from string to variant with the single key uris. With no URIs
    // the key is still there and holds an empty array, which is the chosen-without-a-file case.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "uris";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
    for (const std::string& uri : uris) {
      const char* u = uri.c_str();
      dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &u);
    }
    // Containers must be closed from the inside out, and the message is complete only when the
    // outermost one is closed.
    dbus_message_iter_close_container(&variant, &list);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(&args, &dict);
    send(signal);
  }

  // Takes over the caller's reference. The flush waits until the message is written out, so it
  // does not linger until the next turn of the serve loop.
  void send(DBusMessage* m) {
    dbus_connection_send(connection_, m, nullptr);
    dbus_connection_flush(connection_);
    dbus_message_unref(m);
  }

  DBusConnection* connection_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::optional<PortalCall> call_;
};

// A desktop whose session bus is a private one of the test's own.
class PortalDesktop : public Desktop {
 protected:
  void SetUp() override {
    // Must run first: it creates dir_, where the socket and configuration go, and saves the real
    // bus address before it is replaced.
    Desktop::SetUp();
    const fs::path socket = dir_ / "bus";
    address_ = "unix:path=" + socket.string();
    // Its own configuration: no service of the machine can be started on it.
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << address_
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    const std::string config_arg = "--config-file=" + config.string();
    char daemon[] = "dbus-daemon";
    // Keeps the daemon in the process that was spawned, so daemon_ is the id that TearDown has to
    // stop and wait for.
    char nofork[] = "--nofork";
    char* argv[] = {daemon, nofork, const_cast<char*>(config_arg.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Found on the saved PATH: the test's own PATH holds only the stubs.
    const int spawned = posix_spawn(&daemon_, "/usr/bin/dbus-daemon", &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
      // The id is not specified after a failed spawn. Zero makes TearDown leave it alone, which
      // matters because TearDown also runs for a skipped test.
      daemon_ = 0;
      GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // Waits up to about five seconds for the socket file. Its presence does not yet mean that
    // connections are accepted, which is why FakePortal::start retries.
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket)) << "the private bus did not come up";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  void TearDown() override {
    // The check also prevents kill(0, ...), which would signal the test's own process group.
    // Waiting afterwards leaves no zombie and lets the daemon finish before its folder is removed.
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      int status = 0;
      waitpid(daemon_, &status, 0);
    }
    Desktop::TearDown();
  }

  std::string address_;
  pid_t daemon_ = 0;
};

TEST_F(PortalDesktop, TheFileChooserGetsTitleFilterAndProposedName) {
  FakePortal portal;
  portal.uris = {"file:///tmp/My%20Groove.tmbx"};
  ASSERT_TRUE(portal.start(address_));
  EXPECT_EQ(text(native::show(project_save())), "chosen /tmp/My Groove.tmbx");
  const auto call = portal.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->method, "SaveFile");
  EXPECT_EQ(call->parent, "");
  EXPECT_EQ(call->title, "Save Tamborix Project");
  EXPECT_EQ(call->current_name, "My_Groove.tmbx");
  EXPECT_EQ(call->filter_name, "Tamborix Project");
  EXPECT_EQ(call->patterns, (std::vector<std::pair<std::uint32_t, std::string>>{{0, "*.tmbx"}, {0, "*.TMBX"}}));
  // The token is the caller's choice, so only its presence is checked. Without one the request
  // path would end in a slash, which D-Bus does not accept as an object path.
  EXPECT_FALSE(call->handle_token.empty());

  // An open dialog proposes no name.
  EXPECT_EQ(text(native::show(audio_open())), "chosen /tmp/My Groove.tmbx");
  EXPECT_EQ(portal.call()->method, "OpenFile");
  EXPECT_EQ(portal.call()->current_name, std::nullopt);
}

// Code 0 and code 1 are final answers, even when no file or no local file comes with them, and of
// several URIs the first counts. Only another code or a failed call passes the request on, which
// shows as the path that the zenity stub prints.
TEST_F(PortalDesktop, ThePortalsAnswerDecidesOrHandsOverToTheFallback) {
  stub("zenity", "/tmp/from-zenity.tmbx", 0);
  const struct {
    const char* name;
    FakePortal::Reply reply;
    std::uint32_t code;
    std::vector<std::string> uris;
    const char* want;
  } cases[] = {
      {"chosen", FakePortal::Reply::response, 0, {"file:///tmp/a.tmbx", "file:///tmp/b.tmbx"}, "chosen /tmp/a.tmbx"},
      {"chosen on a request path of the portal's choosing", FakePortal::Reply::other_handle, 0,
       {"file:///tmp/a.tmbx"}, "chosen /tmp/a.tmbx"},
      {"cancelled", FakePortal::Reply::response, 1, {}, "cancelled"},
      {"chosen without a file", FakePortal::Reply::response, 0, {}, "cancelled"},
      {"not a local file", FakePortal::Reply::response, 0, {"sftp://host/a.tmbx"},
       "unavailable: The file chooser returned a location that is not a local file: sftp://host/a.tmbx"},
      {"ended otherwise (no backend)", FakePortal::Reply::response, 2, {}, "chosen /tmp/from-zenity.tmbx"},
      {"service error", FakePortal::Reply::error, 0, {}, "chosen /tmp/from-zenity.tmbx"},
  };
  for (const auto& c : cases) {
    // A new portal for each case: the destructor of the previous one closes its connection and so
    // gives up the bus name, which start insists on owning.
    FakePortal portal;
    portal.reply = c.reply;
    portal.code = c.code;
    portal.uris = c.uris;
    ASSERT_TRUE(portal.start(address_)) << c.name;
    EXPECT_EQ(text(native::show(project_save())), c.want) << c.name;
    EXPECT_TRUE(portal.call().has_value()) << c.name;
  }
}

// Here the bus works but nobody owns the portal name. Calling show_portal alone shows that it
// reports no answer, as opposed to a cancel, and show then moves on to zenity.
TEST_F(PortalDesktop, ABusWithoutAPortalHandsOverToTheFallback) {
  stub("zenity", "/tmp/from-zenity.mid", 0);
  EXPECT_EQ(text(native::show_portal(audio_open())), "no portal");
  EXPECT_EQ(text(native::show(audio_open())), "chosen /tmp/from-zenity.mid");
}

}  // namespace
