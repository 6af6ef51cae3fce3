#pragma once
// A repaint request that any thread may make and keep. Copies share one link
// to the window's context; once the context is gone the link is cut and a
// request does nothing, so a detached thread that outlives the window can
// still hold and use its handle.

#include <functional>
#include <memory>
#include <mutex>

namespace gui_core {

class RepaintHandle {
 public:
  // Not linked to any window: requests do nothing.
  RepaintHandle() = default;

  // Asks for another frame; thread-safe.
  void request() const;
  // Whether a request still reaches a window.
  bool linked() const;

 private:
  friend class Context;
  struct Link {
    mutable std::mutex mutex;
    std::function<void()> wake;  // empty once cut
  };
  explicit RepaintHandle(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  std::shared_ptr<Link> link_;
};

}  // namespace gui_core
