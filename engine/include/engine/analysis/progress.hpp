#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine::analysis {

// Where long analysis work reports (stage text, fraction 0..1). Shared, so a
// stage can hand a second handle to the work it calls. May be empty.
// Called on the analysing thread, between steps, which wait for it: it must
// not block; to reach another thread it posts the values and returns.
using ProgressSink = std::shared_ptr<const std::function<void(std::string, float)>>;

inline void report(const ProgressSink& sink, std::string stage, float fraction) {
  if (sink && *sink) (*sink)(std::move(stage), fraction);
}

}  // namespace engine::analysis
