#include "core/cloud/auto_sync.h"

#include <mutex>

#include "platform/clock.h"

namespace tramelo::core {

// What a scheduled wake-up touches: it runs on the clock's thread, may race
// with set_mode(), note_change() or destruction, and re-arms the interval
// itself so that a tick that starts nothing still leads to the next.
struct AutoSyncSchedule::Shared {
  explicit Shared(platform::Clock& c) : clock(c) {}
  platform::Clock& clock;
  std::mutex mutex;
  std::uint64_t generation = 0;  // bumped on every re-arm; stale wake-ups do nothing
  std::uint64_t pending = 0;     // the clock's id of the armed wake-up
  std::function<void()> on_due;

  void cancel_locked() {
    if (pending) clock.cancel(pending);
    pending = 0;
    ++generation;
  }

  static void arm_locked(const std::shared_ptr<Shared>& self, double delay, double repeat) {
    self->cancel_locked();
    const auto generation = self->generation;
    self->pending = self->clock.schedule(delay, [weak = std::weak_ptr<Shared>(self), generation, repeat] {
      const auto shared = weak.lock();
      if (!shared) return;
      // Called under the lock, so the destructor waits for a call under way
      // and none starts after it; on_due only hands the question on.
      std::lock_guard lock(shared->mutex);
      if (shared->generation != generation) return;
      shared->pending = 0;
      if (repeat > 0) arm_locked(shared, repeat, repeat);
      if (shared->on_due) shared->on_due();
    });
  }
};

AutoSyncSchedule::AutoSyncSchedule(platform::Clock& clock, std::function<void()> on_due)
    : shared_(std::make_shared<Shared>(clock)), clock_(clock) {
  shared_->on_due = std::move(on_due);
}

AutoSyncSchedule::~AutoSyncSchedule() {
  std::lock_guard lock(shared_->mutex);
  shared_->cancel_locked();
  shared_->on_due = nullptr;
}

void AutoSyncSchedule::set_mode(int freq, bool has_folder) {
  freq_ = freq;
  has_folder_ = has_folder;
  quiet_until_ = -1;
  std::lock_guard lock(shared_->mutex);
  shared_->cancel_locked();
  if (has_folder_ && freq_ > 0) Shared::arm_locked(shared_, freq_ * 60.0, freq_ * 60.0);
}

void AutoSyncSchedule::stop() { set_mode(MANUAL, false); }

bool AutoSyncSchedule::note_change() {
  if (!has_folder_ || freq_ != WATCH) return false;
  const bool fresh = !debounce_active();
  quiet_until_ = clock_.now() + DEBOUNCE_S;
  std::lock_guard lock(shared_->mutex);
  Shared::arm_locked(shared_, DEBOUNCE_S, 0);
  return fresh;
}

bool AutoSyncSchedule::debounce_active() const { return quiet_until_ >= 0 && clock_.now() < quiet_until_; }

void AutoSyncSchedule::note_failed() { last_fail_ = clock_.now(); }

bool AutoSyncSchedule::may_start(const AutoSyncFacts& facts) const {
  if (!has_folder_ || freq_ == MANUAL) return false;
  if (!facts.logged_in || facts.running || facts.held) return false;
  return !(last_fail_ >= 0 && clock_.now() - last_fail_ < BACKOFF_S);
}

}  // namespace tramelo::core
