/*
 * Cancelling is one-way, and a callback runs on the cancelling thread or, when it comes too late,
 * on the registering one. Both sides meet at the state's mutex: cancel() raises the flag and then
 * empties the callback map, while registering checks the flag and inserts under one lock.
 * Callbacks run with that lock released, so they may themselves register on the same token.
 */
#include "sync_core/cancellation.hpp"

#include <utility>
#include <vector>

namespace sync_core {
namespace {
void run_quietly(const CancellationToken::Callback& callback) noexcept {
  try {
    callback();
  } catch (...) {
    // A failing callback must not keep the others from running.
  }
}
}  // namespace

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

CancellationRegistration CancellationToken::register_callback(Callback callback) const {
  auto shared = std::make_shared<const Callback>(std::move(callback));
  const std::uint64_t id = state_->next_registration_id.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock lock(state_->mutex);
  // Checked under the lock: cancel() sets the flag before locking, so false here means its swap is
  // still to come and will find this entry.
  if (state_->cancelled.load(std::memory_order_acquire)) {
    lock.unlock();
    run_quietly(*shared);
    return CancellationRegistration();
  }
  state_->callbacks.emplace(id, std::move(shared));
  lock.unlock();
  return CancellationRegistration(id, state_);
}

bool CancellationToken::cancel() const {
  // One caller wins the exchange; a losing call returns at once, perhaps while the winner is still
  // running callbacks.
  if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return false;
  std::map<std::uint64_t, std::shared_ptr<const Callback>> taken;
  {
    std::lock_guard lock(state_->mutex);
    taken.swap(state_->callbacks);
  }
  for (auto& [id, callback] : taken) {
    run_quietly(*callback);
    callback.reset();
  }
  return true;
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : id_(std::exchange(other.id_, std::nullopt)), token_(std::move(other.token_)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, std::nullopt);
    token_ = std::move(other.token_);
  }
  return *this;
}

CancellationRegistration::~CancellationRegistration() { release(); }

void CancellationRegistration::release() {
  // Declared before the lock, so the mutex outlives it even if this becomes the last owner of the
  // state.
  const std::shared_ptr<CancellationToken::State> state = token_.lock();
  const std::optional<std::uint64_t> id = std::exchange(id_, std::nullopt);
  token_.reset();
  if (!state || !id) return;
  std::shared_ptr<const CancellationToken::Callback> removed;
  std::lock_guard lock(state->mutex);
  if (auto it = state->callbacks.find(*id); it != state->callbacks.end()) {
    removed = std::move(it->second);
    state->callbacks.erase(it);
    removed.reset();  // released while the lock is held
  }
}

}  // namespace sync_core
