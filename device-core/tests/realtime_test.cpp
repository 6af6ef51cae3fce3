#include "device_core/realtime.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device_core/device_layer.hpp"

// POSIX leaves this declaration to the program; the spawned daemon is given the test's environment
// through it.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A RealtimeKit stand-in on a private bus: answers the two properties and
// records (or refuses) the promotion request.
class FakeRtkit {
 public:
  // Set the limits and the refusal before start(): the serving thread reads them without a lock.
  std::int32_t max_priority = 20;
  std::int64_t rttime_max = 200'000;
  bool refuse = false;
  // Stored after pid, tid and priority, so a reader that sees true also sees those values.
  std::atomic<bool> asked{false};
  std::uint64_t pid = 0, tid = 0;
  std::uint32_t priority = 0;

  // Connects, registers and takes the service name on the calling thread, and starts the serving
  // thread only once all of that has worked. On false the destructor still closes a connection
  // that was opened.
  bool start(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // The socket appears before the daemon listens on it: try for a while.
    for (int i = 0; i < 500; ++i) {
      connection_ = dbus_connection_open_private(address.c_str(), &error);
      if (connection_ != nullptr) break;
      // Also resets the error to its initial state, which libdbus requires before the next attempt
      // may use it.
      dbus_error_free(&error);
      std::this_thread::sleep_for(10ms);
    }
    // A connection opened by address has not yet introduced itself to the bus, and could not own a
    // name without registering.
    if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
      dbus_error_free(&error);
      return false;
    }
    // Registering makes libdbus exit the process when the bus goes away, which would end the whole
    // test run.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    // Without queueing, a name that is already owned is reported at once instead of leaving this
    // connection waiting behind the other owner.
    const int rc = dbus_bus_request_name(connection_, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                         &error);
    dbus_error_free(&error);
    if (rc != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }

  // The thread is joined before the connection is closed, since it may still be reading or
  // replying. A private connection has to be closed explicitly before its last reference is
  // dropped.
  ~FakeRtkit() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (connection_ != nullptr) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }

 private:
  void serve() {
    while (!stop_.load()) {
      // Waits at most 20 ms, so a stop request is noticed soon even when no message comes.
      dbus_connection_read_write(connection_, 20);
      while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
        answer(m);
        dbus_message_unref(m);
      }
    }
  }

  void answer(DBusMessage* m) {
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
      const char* interface = nullptr;
      const char* name = nullptr;
      // Both strings belong to the message and must not be freed.
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
      reply = dbus_message_new_method_return(m);
      DBusMessageIter top, variant;
      dbus_message_iter_init_append(reply, &top);
      // Any other property name gets the time limit. The variant's signature, the appended type
      // and the field's width must agree.
      if (std::string_view(name) == "MaxRealtimePriority") {
        dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &max_priority);
      } else {
        dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "x", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &rttime_max);
      }
      dbus_message_iter_close_container(&top, &variant);
    } else if (dbus_message_is_method_call(m, "org.freedesktop.RealtimeKit1", "MakeThreadRealtimeWithPID")) {
      dbus_uint64_t p = 0, t = 0;
      dbus_uint32_t prio = 0;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &p, DBUS_TYPE_UINT64, &t, DBUS_TYPE_UINT32, &prio,
                            DBUS_TYPE_INVALID);
      // Recorded before the refusal is decided, so a refused request can be checked too.
      pid = p;
      tid = t;
      priority = prio;
      asked.store(true);
      reply = refuse ? dbus_message_new_error(m, DBUS_ERROR_ACCESS_DENIED, "Operation not permitted")
                     : dbus_message_new_method_return(m);
    } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
      // An error spares the caller a wait for the timeout. Signals reach no branch and get no
      // reply.
      reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    if (reply != nullptr) {
      dbus_connection_send(connection_, reply, nullptr);
      dbus_connection_flush(connection_);
      dbus_message_unref(reply);
    }
  }

  DBusConnection* connection_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A private message bus of our own; the machine's system bus is never used.
class PrivateBus : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tamborix-bus-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path socket = dir_ / "bus";
    address_ = "unix:path=" + socket.string();
    const std::string address_arg = "--address=" + address_;
    char daemon[] = "dbus-daemon";
    char session[] = "--session";
    char nofork[] = "--nofork";
    char* argv[] = {daemon, session, nofork, const_cast<char*>(address_arg.c_str()), nullptr};
    // Its complaints about resource limits are not ours.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
      // Zero tells TearDown that there is no process to stop.
      daemon_ = 0;
      GTEST_SKIP() << "dbus-daemon is not installed";
    }
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket)) << "the private bus did not come up";
    getrlimit(RLIMIT_RTTIME, &saved_rttime_);
  }
  void TearDown() override {
    setrlimit(RLIMIT_RTTIME, &saved_rttime_);
    // A pid of 0 would make kill signal the test's own process group. Waiting reaps the daemon
    // before its directory is removed.
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      int status = 0;
      waitpid(daemon_, &status, 0);
    }
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string address_;
  pid_t daemon_ = 0;
  rlimit saved_rttime_{};
};

// The priority asked for is the smaller of 10 and the service's maximum: 20 gives 10, 5 gives 5,
// and 0 ends in an error before any request is sent.
TEST_F(PrivateBus, PromotionAsksRealtimeKitWithinItsLimits) {
  const struct {
    const char* name;
    std::int32_t max_priority;
    bool refuse;
    std::uint32_t asked_priority;
    const char* error;
  } cases[] = {
      {"granted", 20, false, 10, nullptr},
      {"priority capped by RealtimeKit", 5, false, 5, nullptr},
      {"refused", 20, true, 10, "RealtimeKit refused: org.freedesktop.DBus.Error.AccessDenied: Operation not permitted"},
      {"no priority allowed", 0, false, 0, "RealtimeKit allows no real-time priority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRtkit rtkit;
    rtkit.max_priority = c.max_priority;
    rtkit.refuse = c.refuse;
    ASSERT_TRUE(rtkit.start(address_));
    auto thread = device_core::realtime::capture_current_thread();
    ASSERT_TRUE(thread);
    auto scheduler = device_core::realtime::make_rtkit_scheduler(address_);
    auto promoted = scheduler->promote(*thread, 512, 48000);
    if (c.error != nullptr) {
      ASSERT_FALSE(promoted);
      EXPECT_EQ(promoted.error(), c.error);
    } else {
      ASSERT_TRUE(promoted) << promoted.error();
      EXPECT_TRUE(scheduler->demote(*promoted));
    }
    EXPECT_EQ(rtkit.asked.load(), c.asked_priority > 0);
    if (c.asked_priority > 0) {
      EXPECT_EQ(rtkit.pid, static_cast<std::uint64_t>(getpid()));
      // The test thread captured itself, so its own kernel thread id must arrive.
      EXPECT_EQ(rtkit.tid, static_cast<std::uint64_t>(syscall(SYS_gettid)));
      EXPECT_EQ(rtkit.priority, c.asked_priority);
      // RealtimeKit accepts only a process that limits its real-time CPU time.
      rlimit limit{};
      getrlimit(RLIMIT_RTTIME, &limit);
      EXPECT_EQ(limit.rlim_max, 106'660U);
    }
  }
}

TEST(RtkitScheduler, WithoutABusPromotionFailsWithAReason) {
  auto scheduler = device_core::realtime::make_rtkit_scheduler("unix:path=/nonexistent/tamborix-bus");
  auto thread = device_core::realtime::capture_current_thread();
  ASSERT_TRUE(thread);
  auto promoted = scheduler->promote(*thread, 512, 48000);
  ASSERT_FALSE(promoted);
  // Only the start is compared, because the rest depends on how the connection failed.
  EXPECT_EQ(promoted.error().rfind("could not connect to the system bus: ", 0), 0U) << promoted.error();
}

// A failed promotion is reported as a message only: the stream state must still be running after
// the worker has ended.
TEST(RtkitScheduler, WithoutABusPlaybackGoesOnUnpromotedAndSaysWhy) {
  auto scheduler = device_core::realtime::make_rtkit_scheduler("unix:path=/nonexistent/tamborix-bus");
  auto [sender, receiver] = device_core::control::channel();
  device_core::StreamStatus status(true);
  device_core::RealtimeRequest request{std::make_shared<device_core::ThreadHandoff>(), 512, 48000, true};
  auto thread = device_core::realtime::capture_current_thread();
  ASSERT_TRUE(thread);
  request.handoff->offer(device_core::HandoffOutcome::captured, *thread);
  std::thread worker([&] { device_core::run_until_stopped(receiver, request, status, *scheduler); });
  // Waits up to about two seconds for the message before stopping, so that the stop does not
  // overtake the promotion attempt.
  for (int i = 0; i < 1000 && !status.message(); ++i) std::this_thread::sleep_for(2ms);
  sender.send_stop();
  worker.join();
  EXPECT_EQ(status.state(), device_core::StreamStatus::running);
  ASSERT_TRUE(status.message());
  EXPECT_EQ(status.message()->rfind("realtime audio scheduling unavailable: could not connect to the system bus: ", 0),
            0U)
      << *status.message();
}

// Demotion succeeds although the bus address leads nowhere, so it cannot depend on RealtimeKit.
TEST(RtkitScheduler, DemotionRestoresTheCapturedSchedulingLocally) {
  auto thread = device_core::realtime::capture_current_thread();
  ASSERT_TRUE(thread);
  auto scheduler = device_core::realtime::make_rtkit_scheduler("unix:path=/nonexistent/tamborix-bus");
  EXPECT_TRUE(scheduler->demote({*thread}));
  EXPECT_EQ(sched_getscheduler(0), thread->policy);

  // A finished thread's id may be handed out again at once on a busy machine;
  // no thread ever gets pid_max itself.
  auto gone = *thread;
  std::ifstream pid_max("/proc/sys/kernel/pid_max");
  long max_id = 0;
  ASSERT_TRUE(pid_max >> max_id);
  gone.thread_id = static_cast<pid_t>(max_id);
  auto failed = scheduler->demote({gone});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such process");
}

// The buffer length is cut to whole microseconds before multiplying: 512 frames at 48000 Hz give
// 10'666, hence 106'660 and not 106'666. 64 frames give 13'330, raised to the floor of 50'000;
// 16384 at 8000 Hz give 2'048'000, cut to the maximum passed in. A rate of 0 yields that maximum
// too.
TEST(RtkitScheduler, BudgetIsTenBuffersWithinBounds) {
  EXPECT_EQ(device_core::realtime::rttime_budget_us(512, 48000, 200'000), 106'660U);
  EXPECT_EQ(device_core::realtime::rttime_budget_us(64, 48000, 200'000), 50'000U);
  EXPECT_EQ(device_core::realtime::rttime_budget_us(16384, 8000, 200'000), 200'000U);
  EXPECT_EQ(device_core::realtime::rttime_budget_us(512, 0, 200'000), 200'000U);
}

}  // namespace
