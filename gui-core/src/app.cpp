/*
 * Runs an application in a window from start to end: it settles where the per-id records are kept,
 * opens the shell, lets `create` build the App, forwards the shell's hooks to it and destroys it
 * before the shell. A step that fails before the main loop ends run_app with an error, except a
 * records file that cannot be placed, which is reported and costs only the records.
 */
#include "gui_core/app.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace gui_core {
namespace {

namespace fs = std::filesystem;

// The file of persisted records under the user's data folder:
// $XDG_DATA_HOME/<name>/gui-state, else ~/.local/share/<name>/gui-state.
std::expected<fs::path, Error> memory_file(std::string_view app_name) {
  // The name becomes a single folder below the data folder, so an empty name, a dot entry or one
  // with a slash is refused; "../x" would otherwise lead out of it.
  if (app_name.empty() || app_name == "." || app_name == ".." || app_name.find('/') != std::string_view::npos) {
    return std::unexpected(Error{ErrorKind::InvalidInput, "application name is not a folder name"});
  }
  fs::path base;
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and HOME is tried
  // next.
  if (data != nullptr && fs::path(data).is_absolute()) {
    base = data;
  } else if (home != nullptr && fs::path(home).is_absolute()) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return std::unexpected(Error{ErrorKind::Io, "no data folder (neither XDG_DATA_HOME nor HOME is set)"});
  }
  const fs::path folder = base / fs::path(std::string(app_name));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(Error{ErrorKind::Io, "cannot create " + folder.string() + ": " + ec.message()});
  return folder / "gui-state";
}

}  // namespace

std::expected<void, Error> run_app(std::string_view app_name, const ShellOptions& options, const RunOptions& run,
                                   const std::function<std::unique_ptr<App>(CreationContext&)>& create) {
  // What the session names the program by (screen-saver inhibition, input methods).
  SDL_SetHint(SDL_HINT_APP_NAME, std::string(app_name).c_str());
  ShellOptions o = options;
  // Keeping no records wins over a path the caller set, and a set path wins over the default file.
  if (!run.persist_memory) {
    o.saved_state.reset();
  } else if (!o.saved_state) {
    if (auto file = memory_file(app_name)) {
      o.saved_state = std::move(*file);
    } else {
      std::fprintf(stderr, "gui-core: per-id records not kept: %s\n", file.error().message().c_str());
    }
  }
  auto shell = Shell::open(std::move(o));
  if (!shell) return std::unexpected(shell.error());
  Shell& s = **shell;
  CreationContext creation{s.ctx(), s.repaint_callback()};
  std::unique_ptr<App> app = create ? create(creation) : nullptr;
  if (!app) return std::unexpected(Error{ErrorKind::InvalidInput, "the application was not created"});
  RunHooks hooks;
  // The hooks refer to the local `app`, which has to live until run() has returned.
  hooks.logic = [&app](Context& ctx) { app->logic(ctx); };
  hooks.ui = [&app](Ui& ui) { app->ui(ui); };
  hooks.on_exit = [&app] { app->on_exit(); };
  hooks.save = [&app] { app->save(); };
  hooks.save_seconds = run.autosave_seconds;
  hooks.clear_colour = [&app] { return app->clear_colour(); };
  auto result = s.run(hooks);
  // Before the window and its GL context, which the application may use.
  app.reset();
  return result;
}

}  // namespace gui_core
