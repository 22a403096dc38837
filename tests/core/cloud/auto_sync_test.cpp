// When automatic sync starts a run, decided on the virtual clock: minutes of
// schedule pass in moments.
#include <gtest/gtest.h>

#include "core/cloud/auto_sync.h"
#include "platform/clock.h"

namespace tramelo::core {
namespace {

struct Schedule {
  std::unique_ptr<platform::Clock> clock = platform::make_virtual_clock();
  int due = 0;
  AutoSyncSchedule schedule{*clock, [this] { ++due; }};
  void pass(double seconds) { clock->sleep(seconds); }
};

constexpr AutoSyncFacts READY{true, false, false};

TEST(AutoSync, ChangesStartOneRunAfterThreeQuietSeconds) {
  Schedule s;
  s.schedule.set_mode(AutoSyncSchedule::WATCH, true);
  EXPECT_TRUE(s.schedule.note_change());  // says once that it saw changes
  s.pass(2);
  EXPECT_FALSE(s.schedule.note_change());  // a change in the quiet time restarts it
  s.pass(2.5);
  EXPECT_EQ(s.due, 0);
  s.pass(1);
  EXPECT_EQ(s.due, 1);
  EXPECT_FALSE(s.schedule.debounce_active());
  s.pass(600);
  EXPECT_EQ(s.due, 1);  // nothing more without a change
}

TEST(AutoSync, IntervalTicksEvenWhenATickStartsNothing) {
  Schedule s;
  s.schedule.set_mode(10, true);
  EXPECT_FALSE(s.schedule.note_change());  // the watcher has no say in this mode
  s.pass(599);
  EXPECT_EQ(s.due, 0);
  s.pass(1);
  EXPECT_EQ(s.due, 1);
  s.pass(1200);
  EXPECT_EQ(s.due, 3);
  s.schedule.set_mode(AutoSyncSchedule::MANUAL, true);
  s.pass(3600);
  EXPECT_EQ(s.due, 3);
}

TEST(AutoSync, MayStartTable) {
  struct Case {
    int freq;
    bool folder;
    AutoSyncFacts facts;
    double since_failure;  // < 0: no failure
    bool expected;
  } cases[] = {
      {0, true, READY, -1, true},
      {15, true, READY, -1, true},
      {AutoSyncSchedule::MANUAL, true, READY, -1, false},
      {0, false, READY, -1, false},
      {0, true, {false, false, false}, -1, false},  // signed out
      {0, true, {true, true, false}, -1, false},    // a run goes on
      {0, true, {true, false, true}, -1, false},    // held for the user's answer
      {0, true, READY, 29, false},                  // backing off after a failure
      {0, true, READY, 30, true},
  };
  for (const auto& c : cases) {
    Schedule s;
    s.schedule.set_mode(c.freq, c.folder);
    if (c.since_failure >= 0) {
      s.schedule.note_failed();
      s.pass(c.since_failure);
    }
    EXPECT_EQ(s.schedule.may_start(c.facts), c.expected)
        << "freq " << c.freq << " folder " << c.folder << " since failure " << c.since_failure;
  }
}

TEST(AutoSync, NothingIsCalledOnceTheScheduleIsGone) {
  auto clock = platform::make_virtual_clock();
  int due = 0;
  {
    AutoSyncSchedule schedule(*clock, [&] { ++due; });
    schedule.set_mode(AutoSyncSchedule::WATCH, true);
    schedule.note_change();
  }
  clock->sleep(10);
  EXPECT_EQ(due, 0);
}

}  // namespace
}  // namespace tramelo::core
