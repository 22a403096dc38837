// Time as the rest of the system sees it. Every wait in core goes through a
// Clock, so the same code runs against real time on a desktop and against
// virtual time in tests, where a 15-minute wait takes milliseconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tramelo::platform {

class Clock;

// A manual-reset event. Waits on it go through Clock::wait_event so that the
// virtual clock can release them when virtual time passes their deadline.
class Event {
 public:
  void set();
  void reset();
  bool is_set() const;

 private:
  friend class RealClock;
  friend class VirtualClock;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
  // Clocks that have waiters on this event, woken by set().
  std::function<void()> on_set_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic seconds since an arbitrary origin.
  virtual double now() = 0;
  // Wall time, seconds since the Unix epoch (file times agree with it).
  virtual double wall_now() = 0;
  // Lets time pass. On the virtual clock this runs every event due up to the
  // wake time, in due-time order.
  virtual void sleep(double seconds) = 0;
  // Waits until `event` is set or `timeout` seconds have passed; true when set.
  virtual bool wait_event(Event& event, double timeout) = 0;
  // Runs `fn` once `delay` seconds from now. Returns an id for cancel().
  // Real clock: a pump thread runs it. Virtual clock: the thread that sleeps.
  virtual std::uint64_t schedule(double delay, std::function<void()> fn) = 0;
  virtual void cancel(std::uint64_t id) = 0;
  virtual bool is_virtual() const = 0;
};

std::unique_ptr<Clock> make_real_clock();
// `wall_origin` is the wall time at virtual time zero.
std::unique_ptr<Clock> make_virtual_clock(double wall_origin = 1.77e9);
// Waits on virtual time, while wall time (what files and records are stamped
// with) is the real time: a long batch in moments, dated as it really ran.
std::unique_ptr<Clock> make_virtual_clock_real_wall();

// Polls `predicate` every `interval` seconds until it holds or `timeout` seconds
// have passed. Returns the last value the predicate gave, so a caller that
// failed can say what it waited for. The predicate is checked once more at the
// deadline.
template <typename Pred>
auto wait_until(Clock& clock, Pred&& predicate, double timeout, double interval) {
  const double deadline = clock.now() + timeout;
  auto value = predicate();
  while (!value) {
    const double left = deadline - clock.now();
    if (left <= 0) break;
    clock.sleep(left < interval ? left : interval);
    value = predicate();
  }
  return value;
}

}  // namespace tramelo::platform
