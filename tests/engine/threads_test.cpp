// Starting threads where the system gives only some, or none: what is
// started runs, what is not leaves nothing behind.
#include "morvane/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane {
namespace {

// Work that the system refuses a thread for once `given` threads have been
// had: std::thread copies its work before the thread starts, so a copy that
// throws stands for the system's refusal (as a process limit reached).
struct Budget {
  int given = 0;
  std::atomic<int> runs{0};
};
struct CountedWork {
  explicit CountedWork(Budget& b) : budget(&b) {}
  CountedWork(const CountedWork& other) : budget(other.budget) {
    if (budget->given-- <= 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  CountedWork& operator=(const CountedWork&) = delete;
  void operator()() const { ++budget->runs; }
  Budget* budget;
};

TEST(Threads, StartThreadsStopsAtTheFirstThreadRefused) {
  struct Case {
    std::size_t wanted;
    int given;
    std::size_t started;
  };
  const Case cases[] = {{3, 3, 3}, {3, 5, 3}, {3, 1, 1}, {3, 0, 0}, {0, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " wanted, " << c.given << " given");
    Budget budget;
    budget.given = c.given;
    const CountedWork work(budget);
    std::vector<std::thread> threads;
    EXPECT_EQ(StartThreads(threads, c.wanted, work), c.started);
    ASSERT_EQ(threads.size(), c.started);
    for (std::thread& t : threads) {
      EXPECT_TRUE(t.joinable());
      t.join();
    }
    EXPECT_EQ(budget.runs, static_cast<int>(c.started));
  }
}

// The caller is one of the threads: for 0 or 1 in all no helper is asked
// for (and none is counted off below zero).
TEST(Threads, StartHelpersLeavesOneThreadToTheCaller) {
  struct Case {
    std::size_t threads;
    int given;
    std::size_t started;
  };
  const Case cases[] = {{0, 4, 0}, {1, 4, 0}, {2, 4, 1}, {4, 4, 3}, {4, 2, 2}, {4, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.given << " given");
    Budget budget;
    budget.given = c.given;
    const CountedWork work(budget);
    std::vector<std::thread> helpers;
    EXPECT_EQ(StartHelpers(helpers, c.threads, work), c.started);
    ASSERT_EQ(helpers.size(), c.started);
    for (std::thread& t : helpers) t.join();
    EXPECT_EQ(budget.runs, static_cast<int>(c.started));
  }
}

TEST(Threads, TryStartThreadGivesNoThreadWhenRefused) {
  for (int given : {0, 1}) {
    SCOPED_TRACE(given);
    Budget budget;
    budget.given = given;
    CountedWork work(budget);
    std::thread t = TryStartThread(work);
    EXPECT_EQ(t.joinable(), given == 1);
    if (t.joinable()) t.join();
    EXPECT_EQ(budget.runs, given);
  }
}

TEST(Threads, TryAddThreadLeavesTheThreadsAsTheyWereWhenRefused) {
  Budget budget;
  budget.given = 1;
  const CountedWork work(budget);
  std::vector<std::thread> threads;
  EXPECT_TRUE(TryAddThread(threads, work));
  EXPECT_FALSE(TryAddThread(threads, work));
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_TRUE(threads[0].joinable());
  threads[0].join();
  EXPECT_EQ(budget.runs, 1);
}

}  // namespace
}  // namespace morvane
