/*
 * Provides an event flag and two clocks, one following the machine's time and one whose time moves
 * only when a thread sleeps on it. Both keep delayed callbacks in a Schedule guarded by the
 * clock's mutex and run them with that mutex released, so a callback may use the clock itself. The
 * real clock runs them on a pump thread, the virtual clock inside sleep() on the sleeping thread.
 * A virtual wait blocks on the clock's own condition variable, and setting an event reaches it
 * through the on_set_ hook.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace tramelo::platform {

void Event::set() {
  // The hook is copied under the lock but called after it is released: it takes the virtual
  // clock's mutex, and wait_event() locks that mutex before the event's, so calling it while
  // locked could deadlock.
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    notify = on_set_;
  }
  cv_.notify_all();
  if (notify) notify();
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

namespace {

// Scheduled events keyed by (due time, sequence): ties run in scheduling order.
struct Schedule {
  std::map<std::pair<double, std::uint64_t>, std::function<void()>> events;
  // Gives the due time for an id, the other half of the key in `events`; both maps must hold the
  // same ids.
  std::map<std::uint64_t, double> due_of;
  std::uint64_t next_id = 1;

  std::uint64_t add(double due, std::function<void()> fn) {
    const auto id = next_id++;
    events.emplace(std::make_pair(due, id), std::move(fn));
    due_of[id] = due;
    return id;
  }
  // An id that is unknown or already popped is ignored, so cancelling cannot stop a callback that
  // has begun.
  void remove(std::uint64_t id) {
    auto it = due_of.find(id);
    if (it == due_of.end()) return;
    events.erase({it->second, id});
    due_of.erase(it);
  }
  // Takes the earliest event due at or before `t`.
  bool pop_due(double t, std::function<void()>& fn, double& due) {
    if (events.empty() || events.begin()->first.first > t) return false;
    auto it = events.begin();
    due = it->first.first;
    fn = std::move(it->second);
    due_of.erase(it->first.second);
    events.erase(it);
    return true;
  }
};

}  // namespace

class RealClock final : public Clock {
 public:
  RealClock() : origin_(std::chrono::steady_clock::now()) {}
  ~RealClock() override {
    {
      // Setting the flag under the mutex keeps the pump from missing the wake-up between its check
      // and its wait. Events still pending are dropped, but a running callback is waited for.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (pump_.joinable()) pump_.join();
  }

  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
  }
  double wall_now() override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  bool wait_event(Event& event, double timeout) override {
    std::unique_lock lock(event.mutex_);
    return event.cv_.wait_for(lock, std::chrono::duration<double>(timeout > 0 ? timeout : 0),
                              [&] { return event.set_; });
  }
  std::uint64_t schedule(double delay, std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (!pump_.joinable()) pump_ = std::thread([this] { pump(); });
    const auto id = schedule_.add(now() + (delay > 0 ? delay : 0), std::move(fn));
    // The new event may be due before the one the pump waits for: with 10 s left to wait, an event
    // 1 s away needs the wait recomputed.
    cv_.notify_all();
    return id;
  }
  void cancel(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    schedule_.remove(id);
  }
  bool is_virtual() const override { return false; }

 private:
  void pump() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      std::function<void()> fn;
      double due = 0;
      if (schedule_.pop_due(now(), fn, due)) {
        lock.unlock();
        try {
          fn();
        } catch (...) {
          // A scheduled event must not take the pump down with it.
        }
        lock.lock();
        continue;
      }
      if (schedule_.events.empty()) {
        cv_.wait(lock);
      } else {
        const double wait = schedule_.events.begin()->first.first - now();
        cv_.wait_for(lock, std::chrono::duration<double>(wait > 0 ? wait : 0));
      }
    }
  }

  std::chrono::steady_clock::time_point origin_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Schedule schedule_;
  bool stopping_ = false;
  std::thread pump_;
};

class VirtualClock final : public Clock {
 public:
  VirtualClock(double wall_origin, bool real_wall) : wall_origin_(wall_origin), real_wall_(real_wall) {}

  double now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  double wall_now() override {
    if (real_wall_)
      return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return wall_origin_ + now();
  }

  void sleep(double seconds) override {
    std::unique_lock lock(mutex_);
    // From now_ = 5, sleep(3) gives wake = 8, and an event due at 6 runs with now_ = 6. If that
    // callback itself sleeps 4, now_ is already 10 on return and must not be set back to 8.
    const double wake = now_ + (seconds > 0 ? seconds : 0);
    run_due_locked(lock, wake);
    if (now_ < wake) now_ = wake;
    lock.unlock();
    cv_.notify_all();
  }

  bool wait_event(Event& event, double timeout) override {
    // Waiters are other threads (the topmost keeper); they never advance time,
    // they are released when the sleeping thread moves time past the deadline.
    std::unique_lock lock(mutex_);
    const double deadline = now_ + (timeout > 0 ? timeout : 0);
    {
      std::lock_guard ev_lock(event.mutex_);
      if (event.set_) return true;
      // Passing through the clock's mutex before notifying means the waiter is either already
      // blocked or has yet to test the event, so the wake-up is not lost.
      event.on_set_ = [this] {
        { std::lock_guard l(mutex_); }
        cv_.notify_all();
      };
    }
    cv_.wait(lock, [&] { return event.is_set() || now_ >= deadline || stopping_; });
    const bool was_set = event.is_set();
    std::lock_guard ev_lock(event.mutex_);
    event.on_set_ = nullptr;
    return was_set;
  }

  std::uint64_t schedule(double delay, std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    // Nothing is notified here, as only a sleep() runs events; even a delay of 0 waits for the
    // next one, for which sleep(0) is enough.
    return schedule_.add(now_ + (delay > 0 ? delay : 0), std::move(fn));
  }
  void cancel(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    schedule_.remove(id);
  }
  bool is_virtual() const override { return true; }

  ~VirtualClock() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

 private:
  // Runs events due up to `wake`, moving time to each event's due time first.
  // Events may schedule further events or sleep themselves; both are fine
  // because the lock is released while an event runs.
  void run_due_locked(std::unique_lock<std::mutex>& lock, double wake) {
    std::function<void()> fn;
    double due = 0;
    // Unlike the pump, this lets a callback's exception reach the caller of sleep().
    while (schedule_.pop_due(wake, fn, due)) {
      if (due > now_) now_ = due;
      lock.unlock();
      cv_.notify_all();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  double now_ = 0;
  double wall_origin_;
  bool real_wall_;
  Schedule schedule_;
  bool stopping_ = false;
};

std::unique_ptr<Clock> make_real_clock() { return std::make_unique<RealClock>(); }
std::unique_ptr<Clock> make_virtual_clock(double wall_origin) {
  return std::make_unique<VirtualClock>(wall_origin, false);
}
std::unique_ptr<Clock> make_virtual_clock_real_wall() {
  return std::make_unique<VirtualClock>(0.0, true);
}

}  // namespace tramelo::platform
