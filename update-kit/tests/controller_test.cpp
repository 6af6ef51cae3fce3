// The update controller on a headless window against loopback HTTPS servers
// with a test CA made for the run: the daily schedule, the manual road from
// a check to a replaced AppImage, the failures of each step, results that
// arrive after the phase moved on, the start-up states and the Help row.

#include "update_kit/ui/dialog.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/json.hpp"
#include "base_core/sha256.hpp"
#include "gui_core/headless.hpp"
#include "support/https_server.hpp"
#include "update_kit/prefs.hpp"
#include "update_kit_testing/environment.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = base_core::json;
namespace dialog = update_kit::ui::dialog;
namespace phase = update_kit::phase;
namespace prefs = update_kit::prefs;
namespace kit = arvel_kit;
using gui_core::Ui;
using update_kit::UpdatePhase;
using namespace update_kit::testing;
using namespace std::chrono_literals;

// Seconds, and the fixture's clock_ starts here. Time moves when a test stores a new value, so
// distances such as kNow - 86'399 are exact however slowly the test runs.
constexpr std::uint64_t kNow = 1'750'000'000;
// Used both in the service's answer and as the name the staged file is expected to have in the
// cache folder.
const std::string kFile = "tamborix-0.2.0-linux-x64.AppImage";

// ELF magic, class/data/version/ABI, then "AI" and type 2 at bytes 8 to 10.
std::string fake_image(std::string_view payload) {
  // The length 11 is explicit because byte 7 is NUL, and a plain C string would end there. The
  // literals are split because a hex escape takes in following hex digits: the E of ELF and the A
  // of AI would otherwise become part of the escape before them.
  return std::string("\x7F" "ELF\x02\x01\x01\x00" "AI\x02", 11) + std::string(payload);
}

std::string text_of(const json::Object& o) {
  std::string out;
  json::write_value_pretty(json::Value(o), out, "  ");
  return out;
}

// The service's answer for the running 0.1.13: a newer release whose file the
// download server holds, or none.
std::string reply(const std::string& download_origin, const std::optional<std::string>& release) {
  // An empty `release` gives the answer without news. Otherwise `release` holds the file's bytes,
  // not a version.
  json::Object r;
  r.set("product", "tamborix");
  r.set("currentVersion", "0.1.13");
  r.set("channel", "stable");
  if (!release) {
    r.set("latestVersion", "0.1.13");
    r.set("updateAvailable", false);
    r.set("download", nullptr);
    return text_of(r);
  }
  json::Object d;
  d.set("version", "0.2.0");
  d.set("fileName", kFile);
  // Size and digest are computed from the bytes that the download server sends, so the record and
  // the file agree unless a test changes the download on purpose.
  d.set("size", static_cast<std::uint64_t>(release->size()));
  d.set("sha256", base_core::sha256_hex(*release));
  d.set("url", download_origin + "/downloads/tamborix/" + kFile);
  d.set("platform", "linux-x64");
  d.set("arch", "x86_64");
  d.set("kind", "appimage");
  r.set("latestVersion", "0.2.0");
  r.set("updateAvailable", true);
  r.set("download", d);
  return text_of(r);
}

// Holds a server's handler until the test opens it; never longer than the bound.
class Gate {
 public:
  void open() {
    // The flag changes under the mutex, so a handler between its check and its sleep cannot miss
    // the notification. The gate stays open: a wait that begins later returns at once.
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The result of wait_for is ignored. After 30 s the handler goes on as if the gate were open,
    // so a test that stops early does not hang its server.
    changed_.wait_for(lock, 30s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Indexes a table by the variant's position, so the names must stay in the order of UpdatePhase's
// alternatives, and a new alternative needs an entry here. The views point to literals, which lets
// phases_seen_ keep them without copies.
std::string_view phase_name(const UpdatePhase& p) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "Idle", "Checking", "UpToDate", "Available", "Downloading", "Downloaded", "Installing", "Ready", "Failed",
      "Incomplete"};
  return kNames[p.index()];
}

// Drives the dialog without a real window. A test seeds the store, names its servers with use,
// then paints frames; the first frame creates the controller's state, which dialog_open and
// open_dialog need. Results come from worker threads, so the tests pump frames until a phase is
// reached instead of expecting it after a fixed number of frames.
class Controller : public ::testing::Test {
 protected:
  Controller()
      : config_("XDG_CONFIG_HOME", (dir_ / "config").string()), cache_("XDG_CACHE_HOME", (dir_ / "cache").string()) {
    // A wake can come from a worker thread, so it just counts under the mutex and notifies;
    // painting stays with pump_until on the test's thread.
    ctx_.set_repaint_wake([this] {
      const std::lock_guard lock(mutex_);
      ++wakes_;
      woke_.notify_all();
    });
    // The tests find buttons and messages by their painted English text.
    kit::i18n::store_language(ctx_, kit::CatalogLanguage::En);
  }
  ~Controller() override {
    // Detached workers must be done with the folders and variables before they go.
    if (auto s = dialog::find_state(ctx_)) {
      // Members are still alive while the destructor's body runs, so frames can go on here. The
      // result is ignored: after pump_until's bound the teardown continues anyway.
      pump_until([&] {
        const UpdatePhase p = phase();
        return !std::holds_alternative<phase::Checking>(p) && !std::holds_alternative<phase::Downloading>(p) &&
               !std::holds_alternative<phase::Installing>(p);
      });
    }
  }

  fs::path settings() const { return dir_ / "config" / "kestrune" / "tamborix" / "updates.json"; }
  fs::path cache() const { return dir_ / "cache" / "kestrune" / "tamborix" / "updates"; }
  fs::path installed() const { return dir_ / "apps" / "Tamborix.AppImage"; }

  // Takes raw bytes so that a test can also store something malformed. The folder is made here
  // because the store may be seeded before the first frame.
  void seed(std::string_view bytes) {
    fs::create_directories(settings().parent_path());
    write_file(settings(), bytes);
  }
  void seed(const prefs::Prefs& p) { seed(prefs::serialize(p)); }
  // Reads the file again instead of asking the controller, so an expectation on it proves that the
  // value was written to disk.
  prefs::Prefs stored() const { return prefs::read(settings()).value(); }

  // The controller asks `feed` and fetches from `files` (the same when absent).
  void use(const HttpsServer& feed, const HttpsServer* files = nullptr, bool appimage = true) {
    // Stays empty when `appimage` is false; the controller then runs as a program that was not
    // started from an AppImage, and an install is refused.
    std::optional<update_kit::appimage::AppImageSnapshot> image;
    if (appimage) {
      fs::create_directories(installed().parent_path());
      write_file(installed(), fake_image("old image, version 0.1.13"));
      fs::permissions(installed(), fs::perms(0755));
      // Taken last, once the old content and the 0755 mode are in place.
      image = update_kit::appimage::snapshot(installed());
    }
    // Each test server has a CA of its own: trust both.
    const fs::path trusted = dir_ / ("trusted-" + std::to_string(++bundles_) + ".pem");
    write_file(trusted, read_file(feed.ca_file()) + (files ? read_file(files->ca_file()) : std::string()));
    // The first origin answers checks and the second serves files. The clock is a function that
    // reads clock_ when called, so a test can move time without calling use again.
    use_environment(ctx_, {{feed.origin(), (files ? *files : feed).origin()},
                           {trusted.string()},
                           [this] { return clock_.load(); },
                           image});
  }

  // The release served at /downloads, the service's answer everywhere else.
  HttpsServer serving(std::optional<std::string> release, std::function<void(HttpResponse&)> edit_download = {}) {
    // `release` and `edit_download` are captured by value because the handler outlives this call.
    // origin_ is read through `this` at each request: the server's address is known only after it
    // is built, so serve_from must run before the first request.
    return HttpsServer([this, release, edit_download](const HttpRequest& request) {
      if (request.target.starts_with("/downloads/")) {
        HttpResponse r = HttpResponse::ok(release.value_or(""));
        if (edit_download) edit_download(r);
        return r;
      }
      return HttpResponse::ok(reply(origin_, release));
    });
  }
  void serve_from(const HttpsServer& s) { origin_ = s.origin(); }

  // Paints one frame: the theme, the Help row if wanted, then the dialog. The row comes before
  // dialog::show, so in the very first frame it finds no state and paints nothing.
  gui_core::FrameOutput frame(std::vector<gui_core::Event> events = {}) {
    return script_.frame(std::move(events), [&](Ui& root) {
      kit::theme::apply_each_frame(kit::theme::make_request(kit::Appearance::Dark, kit::Accent::Blue, true, true), root);
      if (menu_) {
        root.child(gui_core::Rect::from_min_size({0, 0}, {240, 30}), [&](Ui& row) {
          if (dialog::menu_item(row)) ++menu_clicks_;
        });
      }
      dialog::show(ctx_, "tamborix", "0.1.13");
      // Recorded after show, so a phase that show itself set counts for this frame. A phase that
      // begins and ends between two frames is not recorded, and a phase that lasts gives one entry
      // per frame.
      phases_seen_.emplace_back(phase_name(phase()));
    });
  }

  // Returns a copy taken under the state's mutex, since a worker may change the phase at the same
  // time. Two calls in a row can therefore differ; a test that needs one consistent value keeps
  // the copy. Before the first frame there is no state, which reads as Idle.
  UpdatePhase phase() const {
    const auto s = dialog::find_state(ctx_);
    if (!s) return phase::Idle{};
    const std::lock_guard lock(s->mutex);
    return s->phase;
  }
  bool dialog_open() const {
    const auto s = dialog::find_state(ctx_);
    const std::lock_guard lock(s->mutex);
    return s->dialog_open;
  }
  // Opens the dialog without going through the Help row. It is painted with the next frame.
  void open_dialog() {
    const auto s = dialog::find_state(ctx_);
    const std::lock_guard lock(s->mutex);
    s->dialog_open = true;
  }
  std::uint64_t wakes() const {
    const std::lock_guard lock(mutex_);
    return wakes_;
  }

  // Frames until the condition holds, each after a repaint request or a short
  // while; false after a generous bound.
  template <class F>
  bool pump_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      // Read before the frame is painted. A wake that arrives during painting then makes wakes_
      // greater than seen and the wait below ends at once; read afterwards, that wake would be
      // missed and the full 20 ms would pass.
      const std::uint64_t seen = wakes();
      frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock lock(mutex_);
      // The 20 ms limit keeps frames coming when nothing asks for a repaint. The lock ends with
      // the loop's body, which matters because wakes() and the wake callback take the same mutex.
      woke_.wait_for(lock, 20ms, [&] { return wakes_ > seen; });
    }
  }
  template <class P>
  bool pump_until_phase() {
    const bool reached = pump_until([&] { return std::holds_alternative<P>(phase()); });
    // The worker may have moved on while the last frame was painted: one
    // more, so that what the dialog shows is the phase reached.
    if (reached) frame();
    // Read again for the message, so a timeout names the phase the controller was stuck in and,
    // for Failed, its text. EXPECT is used because gtest's ASSERT macros need a void function;
    // callers stop by asserting the returned value.
    const UpdatePhase now = phase();
    const auto* failed = std::get_if<phase::Failed>(&now);
    EXPECT_TRUE(reached) << "stopped in " << phase_name(now) << (failed ? ": " + failed->text : std::string());
    return reached;
  }

  // Clicks the middle of a painted text. The ASSERT inside returns from click alone, so after a
  // missing text the calling test carries on to its own next check.
  void click(std::string_view text) {
    // The modal re-centres a frame after its size changed: two frames, and
    // its buttons are where they were painted.
    frame();
    frame();
    const auto t = gui_core::headless::find_text(ctx_, text);
    ASSERT_TRUE(t) << "no text " << text << " in phase " << phase_name(phase());
    // From the text's corner half its size further: a 40 x 16 text at (100, 50) is clicked at
    // (120, 58).
    const gui_core::Vec2 at = t->pos + t->galley->size() * 0.5F;
    // Move, press and release arrive in one frame, which is enough for a click.
    frame({gui_core::headless::move(at), gui_core::headless::press(at), gui_core::headless::release(at)});
  }
  // Looks at what was painted, not at the state, so after a phase change another frame is needed
  // before the new text can be found.
  bool shows(std::string_view text) const { return gui_core::headless::painted_text(ctx_, text); }

  // Declared before the two variables because their initialisers build paths from it; members are
  // constructed in the order of declaration.
  TempDir dir_;
  ScopedEnv config_;
  ScopedEnv cache_;
  gui_core::Context ctx_;
  gui_core::headless::Script script_{ctx_, 1.0, 1.0 / 60.0, {900, 700}};
  // Guards wakes_ alone; the controller's state has a mutex of its own. Mutable so that wakes()
  // can be const.
  mutable std::mutex mutex_;
  std::condition_variable woke_;
  std::uint64_t wakes_ = 0;
  // Atomic, so that a test can move the time while another thread reads it.
  std::atomic<std::uint64_t> clock_{kNow};
  std::string origin_;
  bool menu_ = false;
  int menu_clicks_ = 0;
  int bundles_ = 0;
  std::vector<std::string_view> phases_seen_;
};

TEST_F(Controller, AutomaticChecksComeOnceADay) {
  const std::string release = fake_image("new image");
  HttpsServer server = serving(release);
  serve_from(server);
  use(server);
  // One second short of due: 86'400 - 86'399 = 1. The frame must stay Idle and ask to be painted
  // again after 1.0 s, or an idle window would sleep through the moment.
  seed(prefs::Prefs{true, kNow - 86'399, std::nullopt});

  const gui_core::FrameOutput out = frame();
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(phase()));
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_DOUBLE_EQ(*out.repaint_after, 1.0) << "a second before the day is full";
  EXPECT_TRUE(server.requests().empty());

  clock_ = kNow + 1;  // 86400 s since the last check
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::Checking>(phase()));
  ASSERT_TRUE(pump_until_phase<phase::Available>());
  EXPECT_TRUE(dialog_open()) << "an automatic check that finds a release opens the dialog";
  // Still one request after the many frames of pumping: a check that was made must not be due
  // again in the next frame.
  ASSERT_EQ(server.requests().size(), 1U);
  EXPECT_EQ(server.requests()[0].target,
            "/api/products/tamborix/updates/latest?currentVersion=0.1.13&platform=linux-x64&arch=x86_64&channel=stable");
  // The stored time is that of the check, so the next one is due a day after it.
  EXPECT_EQ(stored().last_check, kNow + 1);
  EXPECT_TRUE(shows("New version"));
  EXPECT_TRUE(shows("v0.2.0"));
}

TEST_F(Controller, AnAutomaticCheckWithoutNewsStaysQuiet) {
  HttpsServer server = serving(std::nullopt);
  serve_from(server);
  use(server);
  // With last_check 0 the distance is kNow seconds, far more than a day, so the first frame starts
  // a check.
  seed(prefs::Prefs{true, 0, std::nullopt});
  ASSERT_TRUE(pump_until_phase<phase::UpToDate>());
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(server.requests().size(), 1U);

  // Another instance checked within the day (this one has not seen it): not due.
  {
    const auto s = dialog::find_state(ctx_);
    const std::lock_guard lock(s->mutex);
    // Changes the value in memory only. From it the check looks due, but the file still holds the
    // time of the check just made, 0 s ago. The controller has to consult the file before it sends
    // a request, and ends in Idle.
    s->last_check = 0;
  }
  ASSERT_TRUE(pump_until_phase<phase::Idle>());
  EXPECT_EQ(server.requests().size(), 1U) << "not due: no request";
  EXPECT_FALSE(dialog_open());
}

TEST_F(Controller, AutomaticChecksOffMeansNoRequest) {
  HttpsServer server = serving(std::nullopt);
  serve_from(server);
  use(server);
  seed(prefs::Prefs{false, 0, std::nullopt});
  // Ten days without a check would be overdue if the switch were on. With it off, a frame must not
  // even ask for a timed repaint.
  clock_ = kNow + 10 * 86'400;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame().repaint_after.has_value());
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(phase()));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Controller, TheManualRoadEndsWithTheAppImageReplaced) {
  // 300'000 bytes and the 11-byte header make 300'011, shown as 0.3 MB. Cut into pieces of 30'000
  // that gives ten full pieces and a last one of 11 bytes, sent with pauses of 30 ms.
  const std::string release = fake_image(std::string(300'000, 'n'));
  HttpsServer server = serving(release, [](HttpResponse& r) {
    // Pieces with pauses, so that the bar moves.
    const std::string body = r.pieces.front();
    r.pieces.clear();
    for (std::size_t at = 0; at < body.size(); at += 30'000) r.pieces.push_back(body.substr(at, 30'000));
    r.gap = 30ms;
  });
  serve_from(server);
  use(server);
  // Automatic checks are off, so the request can come only from the click.
  seed(prefs::Prefs{false, 0, std::nullopt});
  menu_ = true;
  // The first frame creates the state, the second paints the row that depends on it.
  frame();
  frame();
  EXPECT_TRUE(shows("Software Update")) << "the Help row";
  click("Software Update");
  // frame() merely counts the click; opening the dialog is menu_item's own work.
  EXPECT_EQ(menu_clicks_, 1);
  EXPECT_TRUE(dialog_open());

  click("Check for updates");
  ASSERT_TRUE(pump_until_phase<phase::Available>());
  EXPECT_EQ(stored().last_check, kNow) << "a manual check is recorded";
  EXPECT_TRUE(shows("0.3 MB"));

  click("Download update");
  EXPECT_TRUE(std::holds_alternative<phase::Downloading>(phase()));
  bool moved = false;
  ASSERT_TRUE(pump_until([&] {
    const UpdatePhase now = phase();
    // Strictly between 0 and the total, so neither an empty start nor the finished file counts as
    // progress. `moved` keeps its value once it was true in some frame.
    if (const auto* d = std::get_if<phase::Downloading>(&now)) moved = moved || (d->received > 0 && d->received < d->total);
    return std::holds_alternative<phase::Downloaded>(now);
  }));
  EXPECT_TRUE(moved) << "progress between the first and the last piece";
  const auto downloaded = std::get<phase::Downloaded>(phase());
  EXPECT_EQ(downloaded.staged, cache() / kFile);
  // Downloaded also carries the message of a refused install, so no error here means a fresh
  // download.
  EXPECT_FALSE(downloaded.error);
  EXPECT_EQ(read_file(downloaded.staged), release);

  click("Install update");
  ASSERT_TRUE(pump_until_phase<phase::Ready>());
  EXPECT_EQ(read_file(installed()), release);
  // The replaced file must keep the mode that use gave the old one; without the execute bits it
  // could not be started.
  EXPECT_EQ(fs::status(installed()).permissions() & fs::perms::all, fs::perms(0755));
  // The version stays pending until a later start compares it with the running version; the
  // start-up tests below cover both outcomes.
  EXPECT_EQ(stored().pending, "0.2.0");
  frame();
  EXPECT_TRUE(shows("Update ready. Save your work, quit the app normally, then reopen it."));

  // Every phase of the road came up in order.
  std::vector<std::string_view> order;
  // Runs of the same phase shrink to one entry, since the number of frames spent in a phase
  // depends on timing.
  for (std::string_view p : phases_seen_)
    if (order.empty() || order.back() != p) order.push_back(p);
  EXPECT_EQ(order, (std::vector<std::string_view>{"Idle", "Checking", "Available", "Downloading", "Downloaded",
                                                  "Installing", "Ready"}));
}

TEST_F(Controller, EachStepsFailureIsShown) {
  // "new image" and "old image" both have 9 bytes, 20 with the header. In the download case the
  // size therefore matches and the digest alone tells the files apart.
  const std::string release = fake_image("new image");
  struct Case {
    const char* name;
    // The origin is a parameter because these handlers are written before a server, and so an
    // address, exists.
    std::function<HttpResponse(const HttpRequest&, const std::string& origin)> handler;
    bool appimage;
    // Clicks after the check, before the failure shows.
    std::vector<std::string_view> clicks;
    // An ASSERT in these lambdas ends the lambda, not the test; the loop's checks after it still
    // run.
    std::function<void(const UpdatePhase&)> expect;
  };
  const auto ok = [&](const HttpRequest& request, const std::string& origin) {
    if (request.target.starts_with("/downloads/")) return HttpResponse::ok(release);
    return HttpResponse::ok(reply(origin, release));
  };
  const std::vector<Case> cases = {
      {"check",
       [](const HttpRequest&, const std::string&) {
         HttpResponse r = HttpResponse::ok("busy");
         r.status = 503;
         r.reason = "Service Unavailable";
         return r;
       },
       true, {}, [](const UpdatePhase& p) {
         const auto* f = std::get_if<phase::Failed>(&p);
         ASSERT_NE(f, nullptr);
         // Only the beginning is compared, as the message may go on after the status line.
         EXPECT_TRUE(f->text.starts_with("HTTP status 503 Service Unavailable")) << f->text;
       }},
      {"download",
       [&](const HttpRequest& request, const std::string& origin) {
         // As long as the release, but not it.
         if (request.target.starts_with("/downloads/")) return HttpResponse::ok(fake_image("old image"));
         return HttpResponse::ok(reply(origin, release));
       },
       true, {"Download update"}, [](const UpdatePhase& p) {
         const auto* f = std::get_if<phase::Failed>(&p);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->text, "The update does not match the published SHA-256.");
       }},
      {"install outside an AppImage", ok, false, {"Download update", "Install update"}, [](const UpdatePhase& p) {
         // A refused install returns to Downloaded with the error set instead of going to Failed,
         // so the phase still carries the staged file.
         const auto* d = std::get_if<phase::Downloaded>(&p);
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->error, "Run the installed AppImage to update it in place.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the server, whose handler refers to it, and filled before the first request
    // is made.
    std::string origin;
    HttpsServer server([&](const HttpRequest& r) { return c.handler(r, origin); });
    origin = server.origin();
    // Each case with a state and a cache of its own.
    fs::remove_all(dir_ / "cache");
    seed(prefs::Prefs{false, 0, std::nullopt});
    // With the memory cleared, the next frame builds a new state from the store just seeded.
    // Otherwise the case would start in the phase where the previous one ended.
    ctx_.memory().clear();
    use(server, nullptr, c.appimage);
    frame();
    open_dialog();
    click("Check for updates");
    for (const std::string_view label : c.clicks) {
      // The next button appears once a worker has delivered its result, so its label is awaited
      // before the click.
      ASSERT_TRUE(pump_until([&] { return shows(label); })) << label;
      click(label);
    }
    // Two ends count as failure: Failed for a check or download, and Downloaded with an error for
    // an install.
    ASSERT_TRUE(pump_until([&] {
      const UpdatePhase p = phase();
      return std::holds_alternative<phase::Failed>(p) ||
             (std::holds_alternative<phase::Downloaded>(p) && std::get<phase::Downloaded>(p).error);
    })) << phase_name(phase());
    c.expect(phase());
    frame();
    EXPECT_TRUE(shows("Update did not complete")) << "the failure's callout";
    EXPECT_EQ(stored().pending, std::nullopt) << "a failed install leaves nothing pending";
  }
}

// A check that was overtaken (here by a second check that found the release)
// answers while the download runs: its answer must not replace the download.
TEST_F(Controller, ALateCheckResultLeavesTheDownloadAlone) {
  const std::string release = fake_image(std::string(50'000, 'n'));
  // The gates are declared before the servers whose handlers wait on them, so they are destroyed
  // after those servers.
  Gate late_answer;
  Gate download_starts;
  HttpsServer files([&](const HttpRequest&) {
    // Holds the controller in Downloading until the late answer has arrived.
    download_starts.wait();
    return HttpResponse::ok(release);
  });
  HttpsServer slow_feed([&](const HttpRequest&) {
    late_answer.wait();
    // An answer without news, which would show as UpToDate if it were wrongly applied over the
    // download.
    return HttpResponse::ok(reply(files.origin(), std::nullopt));
  });
  HttpsServer feed([&](const HttpRequest&) { return HttpResponse::ok(reply(files.origin(), release)); });
  seed(prefs::Prefs{false, 0, std::nullopt});
  use(slow_feed, &files);
  frame();
  open_dialog();
  click("Check for updates");
  EXPECT_TRUE(std::holds_alternative<phase::Checking>(phase()));

  // A second check, on another service, overtakes the first.
  use(feed, &files);
  // Started while the first check is still waiting for its server, so two workers now report to
  // the same state and just the newer one may change the phase.
  dialog::start_check(dialog::find_state(ctx_), ctx_, false);
  ASSERT_TRUE(pump_until_phase<phase::Available>());
  click("Download update");
  ASSERT_TRUE(std::holds_alternative<phase::Downloading>(phase()));

  // Counted before the gate opens. Afterwards a quick answer could already be included, and the
  // wait would look for a further wake.
  const std::uint64_t before = wakes();
  late_answer.open();
  ASSERT_TRUE(pump_until([&] { return wakes() > before; })) << "the first check answered";
  EXPECT_TRUE(std::holds_alternative<phase::Downloading>(phase())) << phase_name(phase());
  download_starts.open();
  ASSERT_TRUE(pump_until_phase<phase::Downloaded>());
  // Goes through neighbouring frames, because a wrong phase shown for a single frame would not be
  // visible in the final one. Writing i + 1 < size() keeps the unsigned arithmetic from wrapping
  // when the list is empty.
  for (std::size_t i = 0; i + 1 < phases_seen_.size(); ++i) {
    if (phases_seen_[i] == "Downloading") {
      EXPECT_NE(phases_seen_[i + 1], "UpToDate");
    }
  }
}

TEST_F(Controller, AMalformedStoreIsShownAndNothingChecked) {
  // Valid JSON with a field missing: the store is refused as a whole instead of being completed
  // with a default. No server is set up, since no check may start even though automatic is true.
  seed(R"({"automatic":true})");
  frame();
  {
    const UpdatePhase now = phase();
    const auto* f = std::get_if<phase::Failed>(&now);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "missing field `last_check`");
    EXPECT_FALSE(dialog_open());
  }
  // More frames must neither clear the failure nor try again.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(std::holds_alternative<phase::Failed>(phase()));
}

TEST_F(Controller, AnUnfinishedInstallOpensTheDialogUntilClosed) {
  // 0.2.0 is pending while frame() runs the dialog as 0.1.13, so the install did not take effect.
  seed(prefs::Prefs{false, 5, std::string("0.2.0")});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::Incomplete>(phase()));
  EXPECT_TRUE(dialog_open());
  frame();
  EXPECT_TRUE(shows("Update did not complete"));
  click("Close");
  EXPECT_FALSE(dialog_open());
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(phase()));
  // Closing clears the pending version in the file too, or the dialog would come back at the next
  // start. The other fields survive, as last_check 5 shows.
  EXPECT_EQ(stored().pending, std::nullopt);
  EXPECT_EQ(stored().last_check, 5U);
}

TEST_F(Controller, AnInstallThatTookEffectIsForgottenWithItsFile) {
  fs::create_directories(cache());
  write_file(cache() / "tamborix-0.1.13-linux-x64.AppImage", "installed before this start");
  // The pending version equals the running one, which means the install took effect. The
  // controller then drops the entry and deletes the staged file of that version without opening
  // the dialog.
  seed(prefs::Prefs{false, 5, std::string("0.1.13")});
  frame();
  EXPECT_TRUE(std::holds_alternative<phase::Idle>(phase()));
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(stored().pending, std::nullopt);
  EXPECT_FALSE(fs::exists(cache() / "tamborix-0.1.13-linux-x64.AppImage"));
}

TEST_F(Controller, TheSwitchIsStoredAndAStoreFailureIsShown) {
  seed(prefs::Prefs{false, 0, std::nullopt});
  frame();
  open_dialog();
  // Two frames let the modal settle after its size changed, as in click; the track's position is
  // taken from the last one.
  frame();
  frame();
  // The switch: the 32 x 18 track on the automatic row.
  const auto label = gui_core::headless::find_text(ctx_, "Automatically check for updates");
  ASSERT_TRUE(label);
  std::optional<gui_core::Vec2> track;
  // The switch has no text to search for, so it is found by its size, within half a unit. The loop
  // does not stop at a match: in paint order the last one, lying on top, wins.
  for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
    for (const auto& s : shapes)
      if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind);
          r != nullptr && std::abs(r->rect.width() - 32.0F) < 0.5F && std::abs(r->rect.height() - 18.0F) < 0.5F)
        track = r->rect.center();
  ASSERT_TRUE(track);
  const auto flip = [&] {
    frame({gui_core::headless::move(*track), gui_core::headless::press(*track), gui_core::headless::release(*track)});
  };
  flip();
  // The file already has the new value after the one frame with the click, so the switch is
  // written without waiting for a worker.
  EXPECT_TRUE(stored().automatic);
  // Turning it on starts the overdue check (the service does not answer here).
  pump_until([&] { return !std::holds_alternative<phase::Checking>(phase()); });

  // A store that cannot be read any more: the switch fails into Failed.
  seed("not json");
  frame();
  // Flipping the switch has to read the existing store, and the broken content makes that fail.
  flip();
  const UpdatePhase now = phase();
  const auto* f = std::get_if<phase::Failed>(&now);
  ASSERT_NE(f, nullptr);
  // The parser's wording is not fixed here, just that there is some.
  EXPECT_FALSE(f->text.empty());
}

TEST_F(Controller, TheHelpRowFollowsThePhase) {
  menu_ = true;
  frame();
  EXPECT_FALSE(shows("Software Update")) << "no row before the state exists";
  EXPECT_EQ(menu_clicks_, 0);
  seed(prefs::Prefs{false, 0, std::nullopt});
  frame();
  frame();
  EXPECT_TRUE(shows("Software Update"));

  // Filler for the phases that carry a download; the row depends on the phase and the texts, not
  // on these values.
  const update_kit::release::Download record{"0.2.0", kFile, 10, std::string(64, 'a'), "", "", "", ""};
  for (const kit::CatalogLanguage language :
       {kit::CatalogLanguage::En, kit::CatalogLanguage::Fr, kit::CatalogLanguage::ZhCn}) {
    const auto& texts = update_kit::ui::texts_for(language);
    // One row for each of the ten alternatives. The two phases that wait for the user's next step,
    // Available and Downloaded, have an icon of their own; the other eight share one. A new phase
    // needs an entry here.
    const std::vector<std::pair<UpdatePhase, kit::Icon>> rows = {
        {phase::Idle{}, 93},          {phase::Checking{}, 93},  {phase::UpToDate{}, 93},
        {phase::Available{record}, 61}, {phase::Downloading{1, 10}, 93}, {phase::Downloaded{record, "/x", {}}, 61},
        {phase::Installing{}, 93},    {phase::Ready{}, 93},     {phase::Failed{"x"}, 93},
        {phase::Incomplete{}, 93}};
    for (const auto& [p, icon] : rows) {
      const kit::MenuRow row = dialog::menu_row(p, texts);
      EXPECT_EQ(row.label, texts.title);
      EXPECT_EQ(row.icon, icon) << phase_name(p);
      EXPECT_TRUE(row.enabled);
    }
  }
  // Changed while the window is running, so the texts must be looked up again at each frame and
  // not kept from the first.
  kit::i18n::store_language(ctx_, kit::CatalogLanguage::De);
  frame();
  EXPECT_TRUE(shows("Softwareupdate")) << "the row follows the language";
}

}  // namespace
