// When automatic sync starts a run. The watcher's changes start one after
// DEBOUNCE_S of quiet (each change restarts the quiet time), the interval mode
// every `freq` minutes; never within BACKOFF_S of a failed run, never while a
// run goes on, never without a sign-in, never for a folder held for the
// user's answer. Every wait is on the platform's Clock, so tests pass virtual
// time instead of waiting.
//
//   AutoSyncSchedule schedule(clock, [&] { post_to_window_thread(try_start); });
//   schedule.set_mode(settings.freq, has_folder);
//   watcher -> schedule.note_change();
//   try_start: if (schedule.may_start({logged_in, running, held})) sync_now();
//
// `on_due` runs on the clock's thread (the real clock's pump, or the thread
// that lets virtual time pass): it only hands the question to the caller's
// own thread. Nothing is called once the schedule is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo::platform {
class Clock;
}

namespace tramelo::core {

struct AutoSyncFacts {
  bool logged_in = false;
  bool running = false;  // a sync (or other shared work) is going on
  bool held = false;     // the folder waits for the user's answer on deletions
};

class AutoSyncSchedule {
 public:
  static constexpr double DEBOUNCE_S = 3;
  static constexpr double BACKOFF_S = 30;
  static constexpr int MANUAL = -1;
  static constexpr int WATCH = 0;

  AutoSyncSchedule(platform::Clock& clock, std::function<void()> on_due);
  ~AutoSyncSchedule();
  AutoSyncSchedule(const AutoSyncSchedule&) = delete;
  AutoSyncSchedule& operator=(const AutoSyncSchedule&) = delete;

  // -1 manual, 0 on changes, > 0 every so many minutes; `has_folder` false
  // stops everything. Drops whatever was pending.
  void set_mode(int freq, bool has_folder);
  void stop();
  int mode() const { return freq_; }

  // A change in the watched folder: a run becomes due after DEBOUNCE_S of
  // quiet. True when this change starts a new quiet time (not one already
  // waiting), so the caller can say once that it saw changes.
  bool note_change();
  bool debounce_active() const;

  // A run failed now: automatic runs wait BACKOFF_S.
  void note_failed();

  // Whether an automatic run may start now.
  bool may_start(const AutoSyncFacts& facts) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  platform::Clock& clock_;
  int freq_ = MANUAL;
  bool has_folder_ = false;
  double quiet_until_ = -1;  // clock time the debounce ends; < 0 none
  double last_fail_ = -1;
};

}  // namespace tramelo::core
