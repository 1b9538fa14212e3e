/*
 * Exercises an event loop run on its own thread. It covers functors passed with RunInLoop and
 * QueueInLoop, timers from RunAfter and RunEvery, and the thread wrapper's start hooks, stop and
 * destruction. The fixture starts one loop thread per test. Its RunSync posts a functor and waits
 * for it, so tests can run code on the loop thread, and an empty RunSync makes them wait until
 * earlier work has run. Checks cover inline versus deferred order, per-producer order under
 * contention, deadline order, and cancelling from other threads and from a timer's own body. They
 * also check that stopping leaves queued work unrun.
 */
#include "evnet/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "evnet/event_loop_thread.h"
#include "evnet/invoke_timer.h"
#include "support/wait.h"

namespace evnet {
namespace {

using namespace std::chrono_literals;
using test_support::WaitUntil;

class EventLoopTest : public ::testing::Test {
 protected:
  // Each test gets a freshly started loop thread; a failed start ends the test before its body
  // uses loop().
  void SetUp() override { ASSERT_TRUE(thread_.Start(true)); }
  EventLoop* loop() { return thread_.loop(); }
  // Runs f on the loop thread and waits for it.
  void RunSync(const Functor& f) {
    // done is atomic because the loop thread sets it while this thread polls it.
    std::atomic<bool> done{false};
    loop()->RunInLoop([&] {
      f();
      done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }, test_support::kStateDeadline));
  }
  EventLoopThread thread_;
};

TEST_F(EventLoopTest, RunInLoopIsImmediateOnLoopThreadAndQueuedElsewhere) {
  std::vector<int> order;
  // On the loop thread RunInLoop runs at once, so 1 precedes 2. QueueInLoop defers 4 until this
  // functor returns, so 3 comes before it.
  RunSync([&] {
    loop()->RunInLoop([&] { order.push_back(1); });
    order.push_back(2);
    loop()->QueueInLoop([&] { order.push_back(4); });
    order.push_back(3);
  });
  // The empty RunSync then waits one more pass on the loop thread, so order is read after the
  // deferred functor has run.
  ASSERT_TRUE(WaitUntil([&] { return loop()->IsPendingQueueEmpty(); }, test_support::kStateDeadline));
  RunSync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

  std::thread::id ran_on;
  RunSync([&] { ran_on = std::this_thread::get_id(); });
  // From the test thread, RunInLoop hands the functor to the loop thread instead of running it
  // here.
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST_F(EventLoopTest, CrossThreadStressRunsEveryFunctorOnceInPerThreadOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  std::mutex mu;
  std::map<int, std::vector<int>> seen;  // touched on the loop thread only
  std::atomic<int> off_loop{0};
  std::atomic<int> total{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    // Eight producers each post 5000 functors, alternating RunInLoop and QueueInLoop. The check
    // below expects each producer's functors to run in the order they were posted.
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Functor f = [&, t, i] {
          // Counts any functor that ran off the loop thread; the test requires none.
          if (!loop()->IsInLoopThread()) ++off_loop;
          seen[t].push_back(i);
          ++total;
        };
        if (i % 2) loop()->QueueInLoop(std::move(f));
        else loop()->RunInLoop(std::move(f));
      }
    });
  }
  for (auto& p : producers) p.join();
  // A total of 40000 shows that every functor ran. The per-thread size and index checks then show
  // that none ran twice and none was reordered.
  ASSERT_TRUE(WaitUntil([&] { return total.load() == kThreads * kPerThread; }, test_support::kStateDeadline)) << total.load();
  // The empty functor runs after the last counted one on the loop thread, so the reads of seen
  // below follow its last write there.
  RunSync([] {});
  EXPECT_EQ(off_loop.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(EventLoopTest, FunctorQueuedFromFunctorRunsInLaterPass) {
  std::atomic<int> step{0};
  // step becomes 1 and then 12 only if the inner functor runs after the outer one has finished,
  // not inline at the QueueInLoop call.
  loop()->QueueInLoop([&] {
    loop()->QueueInLoop([&] { step = step * 10 + 2; });
    step = step * 10 + 1;
  });
  ASSERT_TRUE(WaitUntil([&] { return step.load() == 12; }, test_support::kStateDeadline)) << step.load();
}

TEST(EventLoopThreadTest, FailingStartHookStopsLoopAndRunsEndHook) {
  EventLoopThread t;
  std::atomic<bool> ended{false};
  // The start hook returns a nonzero value, 7, which makes the thread stop its loop. Start still
  // reports success and the end hook still runs.
  ASSERT_TRUE(t.Start(true, [] { return 7; }, [&] {
    ended = true;
    return 0;
  }));
  ASSERT_TRUE(WaitUntil([&] { return t.IsStopped(); }, test_support::kStateDeadline));
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(t.loop()->IsStopped());
  // The thread must still be joined after its loop stopped on its own.
  t.Join();
}

TEST(EventLoopThreadTest, DestructionStopsARunningLoopAndLeavesWorkUnrun) {
  std::atomic<int> timer_runs{0};
  // The timers are 60 s long, so leaving the block in under 5 s shows that destruction does not
  // wait for them.
  auto started = std::chrono::steady_clock::now();
  {
    EventLoopThread t;
    t.Start(true);
    // A pending timer and a self-keeping periodic one must not keep anything
    // alive past the loop (checked by the sanitizer build).
    t.loop()->RunAfter(Duration(60.0), [&] { ++timer_runs; });
    // RunEvery keeps rescheduling itself, so only the loop's destruction ends it; the count below
    // shows neither timer ran.
    t.loop()->RunEvery(Duration(60.0), [&] { ++timer_runs; });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(timer_runs.load(), 0);

  // After a stop, queued work is kept and never run; nothing crashes.
  EventLoopThread t;
  t.Start(true);
  // After Stop, work posted by either call is kept in the pending queue.
  t.Stop(true);
  std::atomic<bool> ran{false};
  t.loop()->QueueInLoop([&] { ran = true; });
  // From a thread other than the loop's, RunInLoop queues like QueueInLoop, so both functors count
  // as pending.
  t.loop()->RunInLoop([&] { ran = true; });
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(t.loop()->PendingQueueSize(), 2u);
}

TEST(EventLoopThreadTest, UnstartedThreadDestroysQuietly) {
  EventLoopThread t;
  // A thread that was never started reports kNull, and destroying it needs no Stop or Join.
  EXPECT_EQ(t.status(), RunStatus::kNull);
  EXPECT_EQ(RunStatus::StatusName(RunStatus::kInitializing), "Unknown");
  EXPECT_EQ(RunStatus::StatusName(RunStatus::kStarting), "Unknown");
  EXPECT_EQ(RunStatus::StatusName(RunStatus::kRunning), "kRunning");
}

// ---------------------------------------------------------------------------

TEST_F(EventLoopTest, TimersFireInDeadlineOrder) {
  // Timer callbacks write order on the loop thread while this thread reads it, so both sides take
  // mu.
  std::mutex mu;
  std::vector<int> order;
  auto record = [&](int v) {
    return [&, v] {
      std::lock_guard<std::mutex> l(mu);
      order.push_back(v);
    };
  };
  // Timers are added out of deadline order (60, 20, 40 ms) and must fire by deadline, giving 1, 2,
  // 3.
  loop()->RunAfter(Duration(0.060), record(3));
  loop()->RunAfter(Duration(0.020), record(1));
  loop()->RunAfter(Duration(0.040), record(2));  // handles dropped: timers keep themselves
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(mu);
    return order.size() == 3;
  }, 5s));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoopTest, CancelStopsOneShotAndPeriodicTimers) {
  std::atomic<int> one_shot{0}, periodic{0}, after_cancel{0};
  // The 50 ms one-shot timer is cancelled straight away from the test thread and must never fire.
  auto never = loop()->RunAfter(Duration(0.050), [&] { ++one_shot; });
  never->Cancel();  // from another thread, before it fires

  auto every = loop()->RunEvery(Duration(0.005), [&] { ++periodic; });
  ASSERT_TRUE(WaitUntil([&] { return periodic.load() >= 3; }, test_support::kStateDeadline));
  every->Cancel();
  RunSync([] {});  // the cancel task has run
  // at_cancel is taken only after the cancel task ran, so any later tick would show as periodic
  // exceeding it.
  int at_cancel = periodic.load();

  // A fired one-shot timer ignores Cancel and runs nothing more.
  std::weak_ptr<InvokeTimer> fired_weak;
  {
    // A 1 ms timer whose single run is awaited before Cancel is called on it.
    auto fired = loop()->RunAfter(Duration(0.001), [&] { ++after_cancel; });
    fired_weak = fired;
    ASSERT_TRUE(WaitUntil([&] { return after_cancel.load() == 1; }, test_support::kStateDeadline));
    fired->Cancel();
  }
  std::this_thread::sleep_for(100ms);  // several periods of the cancelled timer
  RunSync([] {});
  EXPECT_EQ(one_shot.load(), 0);
  EXPECT_EQ(periodic.load(), at_cancel);
  EXPECT_EQ(after_cancel.load(), 1);
  EXPECT_TRUE(fired_weak.expired()) << "a fired one-shot timer frees itself once its handle is dropped";
  std::weak_ptr<InvokeTimer> every_weak = every;
  // Dropping the last handle of the cancelled periodic timer frees it, so the loop keeps no
  // reference after the cancel.
  every.reset();
  EXPECT_TRUE(every_weak.expired());
}

TEST_F(EventLoopTest, PeriodicTimerCancelledFromItsOwnBody) {
  std::atomic<int> runs{0};
  // timer is assigned only after RunEvery returns, but the body reads it on its second run.
  // Holding mu around the assignment makes that run wait until timer is set.
  std::shared_ptr<InvokeTimer> timer;
  std::mutex mu;
  {
    std::lock_guard<std::mutex> l(mu);
    timer = loop()->RunEvery(Duration(0.002), [&] {
      if (++runs == 2) {
        std::lock_guard<std::mutex> l2(mu);
        timer->Cancel();
      }
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 2; }, test_support::kStateDeadline));
  std::this_thread::sleep_for(30ms);
  RunSync([] {});
  // Cancelling from inside the body stops the timer after exactly two runs.
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace evnet
