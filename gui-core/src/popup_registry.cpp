// The context's record of open popups: one chain, each popup after the one
// it was opened above.

#include <algorithm>

#include "gui_core/context.hpp"

namespace gui_core {
namespace {

// Generic over the list, whose element type is the context's own.
auto find_entry(const auto& list, Id id) {
  return std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
}

// Whether `id` is `ancestor` or lies above it in the chain.
bool descends(const auto& list, Id id, Id ancestor) {
  // Parents come first, so the walk ends within the list's length.
  for (std::size_t steps = 0; steps <= list.size(); ++steps) {
    if (id == ancestor) return true;
    const auto it = find_entry(list, id);
    if (it == list.end() || !it->parent) return false;
    id = *it->parent;
  }
  return false;
}

}  // namespace

void Context::open_popup(Id id) {
  if (find_entry(open_popups_, id) == open_popups_.end()) {
    open_popups_ = {{id, std::nullopt, pass_number_}};
    return;
  }
  // Already open: it stays with what was opened above it, at the chain's start.
  std::vector<OpenPopup> kept;
  for (const OpenPopup& p : open_popups_)
    if (descends(open_popups_, p.id, id)) kept.push_back(p);
  kept.front().parent.reset();
  open_popups_ = std::move(kept);
}

void Context::open_popup(Id id, Id parent) {
  if (find_entry(open_popups_, parent) == open_popups_.end()) {
    open_popup(id);
    return;
  }
  // Above itself, or above a popup it carries: nothing to open.
  if (descends(open_popups_, parent, id)) return;
  if (const auto it = find_entry(open_popups_, id); it != open_popups_.end() && it->parent == parent) return;
  // One child per popup: the parent's other children close, and so does `id`
  // where it was open before.
  std::erase_if(open_popups_, [&, snapshot = open_popups_](const OpenPopup& p) {
    for (const OpenPopup& q : snapshot)
      if (q.parent == parent && descends(snapshot, p.id, q.id)) return true;
    return descends(snapshot, p.id, id);
  });
  open_popups_.push_back({id, parent, pass_number_});
}

void Context::close_popup(Id id) {
  std::erase_if(open_popups_, [&, snapshot = open_popups_](const OpenPopup& p) { return descends(snapshot, p.id, id); });
}

bool Context::is_popup_open(Id id) const { return find_entry(open_popups_, id) != open_popups_.end(); }

std::optional<Id> Context::topmost_popup() const {
  if (open_popups_.empty()) return std::nullopt;
  return open_popups_.back().id;
}

std::optional<Id> Context::popup_chain_root(Id id) const {
  for (std::size_t steps = 0; steps <= open_popups_.size(); ++steps) {
    const auto it = find_entry(open_popups_, id);
    if (it == open_popups_.end()) return std::nullopt;
    if (!it->parent) return id;
    id = *it->parent;
  }
  return std::nullopt;
}

bool Context::in_popup_chain(Id id, LayerId layer) const {
  return is_popup_open(id) && is_popup_open(layer.id) && descends(open_popups_, layer.id, id);
}

std::optional<std::uint64_t> Context::popup_opened_pass(Id id) const {
  const auto it = find_entry(open_popups_, id);
  if (it == open_popups_.end()) return std::nullopt;
  return it->opened_pass;
}

void Context::prune_popups() {
  // A child whose owner stopped drawing it (its row went away) would stay
  // on top of the chain unseen; a popup opened in this pass is drawn from the next.
  std::vector<Id> gone;
  for (const OpenPopup& p : open_popups_) {
    const bool drawn = std::any_of(layers_.begin(), layers_.end(), [&](const LayerInfo& l) { return l.id.id == p.id; });
    if (p.parent && !drawn && p.opened_pass < pass_number_) gone.push_back(p.id);
  }
  for (Id id : gone) close_popup(id);
}

}  // namespace gui_core
