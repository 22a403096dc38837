#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"

using namespace tramelo::platform;

TEST(VirtualClock, RunsThousandEventsInDueOrderWithoutWaiting) {
  auto clock = make_virtual_clock();
  std::vector<std::pair<double, int>> ran;
  // Scheduled in reverse due order, with ties: ties must run in scheduling order.
  for (int i = 999; i >= 0; --i) {
    const double delay = (i / 2) * 0.9;  // pairs of events share a due time
    clock->schedule(delay, [&, i] { ran.emplace_back(clock->now(), i); });
  }
  const auto start = std::chrono::steady_clock::now();
  clock->sleep(900.0);
  const auto wall = std::chrono::steady_clock::now() - start;

  ASSERT_EQ(ran.size(), 1000u);
  for (std::size_t k = 1; k < ran.size(); ++k) {
    ASSERT_LE(ran[k - 1].first, ran[k].first);
    if (ran[k - 1].first == ran[k].first) {
      // same due time: the one scheduled first (the higher i) runs first
      EXPECT_GT(ran[k - 1].second, ran[k].second);
    }
  }
  EXPECT_DOUBLE_EQ(clock->now(), 900.0);
  EXPECT_LT(std::chrono::duration<double>(wall).count(), 5.0);
}

TEST(VirtualClock, EventsScheduledByEventsAndCancelled) {
  auto clock = make_virtual_clock(1000.0);
  std::vector<int> order;
  clock->schedule(1.0, [&] {
    order.push_back(1);
    clock->schedule(0.5, [&] { order.push_back(3); });
  });
  const auto gone = clock->schedule(1.2, [&] { order.push_back(99); });
  clock->schedule(1.4, [&] { order.push_back(4); });
  clock->cancel(gone);
  clock->sleep(1.45);
  EXPECT_EQ(order, (std::vector<int>{1, 4}));  // the nested one is due at 1.5
  clock->sleep(0.1);
  EXPECT_EQ(order, (std::vector<int>{1, 4, 3}));
  EXPECT_DOUBLE_EQ(clock->wall_now(), 1001.55);
}

TEST(VirtualClock, EventWaitIsReleasedByVirtualTimeOrBySet) {
  auto clock = make_virtual_clock();
  Event never, stop;
  std::atomic<int> result{-1};
  std::atomic<double> released_at{0};
  std::thread waiter([&] {
    result = clock->wait_event(never, 0.3) ? 1 : 0;
    released_at = clock->now();
  });
  // Virtual time only moves when this thread sleeps; the waiter must stay
  // blocked until it passes the waiter's deadline, however long that takes.
  for (int i = 0; i < 100000 && result.load() < 0; ++i) {
    clock->sleep(0.05);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_GE(released_at.load(), 0.3);

  std::atomic<bool> got{false};
  std::thread keeper([&] { got = clock->wait_event(stop, 1e9); });
  stop.set();
  keeper.join();
  EXPECT_TRUE(got.load());
}

TEST(WaitUntil, ReturnsLastStateAndHonoursDeadline) {
  auto clock = make_virtual_clock();
  int polls = 0;
  auto never = wait_until(*clock, [&] { ++polls; return false; }, 2.0, 0.5);
  EXPECT_FALSE(never);
  EXPECT_DOUBLE_EQ(clock->now(), 2.0);
  EXPECT_EQ(polls, 5);  // at 0, 0.5, 1, 1.5 and the deadline

  const double t0 = clock->now();
  auto found = wait_until(*clock, [&] { return clock->now() - t0 >= 1.0 ? 7 : 0; }, 10.0, 0.25);
  EXPECT_EQ(found, 7);
  EXPECT_DOUBLE_EQ(clock->now() - t0, 1.0);
}

TEST(RealClock, PumpRunsScheduledEvents) {
  auto clock = make_real_clock();
  std::atomic<int> n{0};
  Event done;
  clock->schedule(0.01, [&] { ++n; });
  clock->schedule(0.02, [&] { ++n; done.set(); });
  EXPECT_TRUE(clock->wait_event(done, 5.0));
  EXPECT_EQ(n.load(), 2);
  EXPECT_FALSE(clock->is_virtual());
}
