/*
 * Tests the thread manager's id registry and task posting, and the framework thread that wraps a
 * message loop. A thread registers ids for itself; PostTask or PostDelayedTask to an id queues
 * work on that thread's loop, undelayed tasks in post order and delayed ones by due time.
 * RegisteredThread registers two ids in Init and drops them in Cleanup, so tests wait on its ready
 * flag and check cleaned_up after Stop. Tests that register the main thread unregister it at the
 * end so later tests can take the same id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/base/framework_thread.h"
#include "kit/base/message_loop.h"
#include "kit/base/thread_manager.h"
#include "support/pump.h"

namespace {

using std::chrono::milliseconds;

// Both ids are registered by the same thread in RegisteredThread::Init; some tests register
// kWorkerId for the main thread instead.
constexpr int kWorkerId = 41;
constexpr int kWorkerAlias = 42;

// A framework thread that registers itself under two ids, as the programs' UI thread does.
class RegisteredThread : public nbase::FrameworkThread {
 public:
  RegisteredThread() : FrameworkThread("registered") {}
  // Stopping in the destructor ends the thread even when an ASSERT returns early.
  ~RegisteredThread() override { Stop(); }
  std::atomic<bool> ready{false};
  std::atomic<bool> cleaned_up{false};

 protected:
  void Init() override {
    nbase::ThreadManager::RegisterThread(kWorkerId);
    nbase::ThreadManager::RegisterThread(kWorkerAlias);
    ready = true;
  }
  void Cleanup() override {
    // One call drops both ids, as the gone-thread test shows by posting to each.
    nbase::ThreadManager::UnregisterThread();
    cleaned_up = true;
  }
};

TEST(ThreadManager, TasksRunInPostOrderAndDelayedOnesByDueTime) {
  nbase::MessageLoop loop;
  ASSERT_TRUE(nbase::ThreadManager::RegisterThread(kWorkerId));
  std::vector<int> order;
  // Posted out of due order: the 60 ms task before the 30 ms one.
  nbase::ThreadManager::PostDelayedTask(kWorkerId, [&] { order.push_back(5); }, milliseconds(60));
  nbase::ThreadManager::PostDelayedTask(kWorkerId, [&] { order.push_back(4); }, milliseconds(30));
  for (int i = 1; i <= 3; ++i) nbase::ThreadManager::PostTask(kWorkerId, [&order, i] { order.push_back(i); });
  // Quit is due at 80 ms, after both delayed tasks; 1, 2, 3 run first, then 4 at 30 ms and 5 at 60
  // ms.
  nbase::ThreadManager::PostDelayedTask(kWorkerId, [&] { nbase::PostQuitMessage(); }, milliseconds(80));

  const auto start = nbase::Clock::now();
  loop.Run();
  EXPECT_GE(nbase::Clock::now() - start, milliseconds(80));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  nbase::ThreadManager::UnregisterThread();
}

TEST(ThreadManager, PostsFromManyThreadsAllRunInEachSendersOrder) {
  RegisteredThread worker;
  ASSERT_TRUE(worker.Start());
  nbase::MessageLoop here;
  // Posting before Init has registered the ids would fail, so the senders wait for ready.
  ASSERT_TRUE(test_support::PumpUntil([&] { return worker.ready.load(); }));

  constexpr int kSenders = 4;
  constexpr int kPerSender = 500;
  std::mutex mutex;
  std::vector<std::vector<int>> seen(kSenders);  // touched only on the worker
  std::atomic<int> done{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        // Both ids name the same thread, so alternating keeps one order.
        const int id = (i % 2) ? kWorkerId : kWorkerAlias;
        EXPECT_TRUE(nbase::ThreadManager::PostTask(id, [&, s, i] {
          std::lock_guard<std::mutex> lock(mutex);
          seen[s].push_back(i);
          ++done;
        }));
      }
    });
  }
  for (auto& t : senders) t.join();
  // 4 senders x 500 posts = 2000 tasks before the order is checked.
  ASSERT_TRUE(test_support::PumpUntil([&] { return done.load() == kSenders * kPerSender; }));
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kPerSender));
    for (int i = 0; i < kPerSender; ++i) ASSERT_EQ(list[i], i);
  }
  worker.Stop();
  // The expectation needs Stop to have run Cleanup before it returns.
  EXPECT_TRUE(worker.cleaned_up);
}

TEST(ThreadManager, PostingToAThreadThatIsGoneDoesNothing) {
  auto sentinel = std::make_shared<int>(7);
  std::weak_ptr<int> watch = sentinel;
  std::atomic<bool> ran{false};
  {
    RegisteredThread worker;
    ASSERT_TRUE(worker.Start());
    nbase::MessageLoop here;
    ASSERT_TRUE(test_support::PumpUntil([&] { return worker.ready.load(); }));
    // Pending at the end: dropped with its captures, never run.
    EXPECT_TRUE(nbase::ThreadManager::PostDelayedTask(
        kWorkerId, [&ran, sentinel] { ran = true; }, milliseconds(10000)));
    worker.Stop();
  }
  // The dropped task's copy of sentinel was the last owner left, so watch expiring shows that task
  // was destroyed.
  sentinel.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(nbase::ThreadManager::PostTask(kWorkerId, [&] { ran = true; }));
  EXPECT_FALSE(nbase::ThreadManager::PostTask(kWorkerAlias, [&] { ran = true; }));
  // 12345 was never registered; the other two ids were freed by Cleanup.
  EXPECT_FALSE(nbase::ThreadManager::PostTask(12345, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(ThreadManager, AnIdOfALiveThreadCannotBeTakenByAnother) {
  RegisteredThread worker;
  ASSERT_TRUE(worker.Start());
  nbase::MessageLoop here;
  ASSERT_TRUE(test_support::PumpUntil([&] { return worker.ready.load(); }));
  // The main thread cannot take an id a live thread holds, and holding none it is not on that
  // thread.
  EXPECT_FALSE(nbase::ThreadManager::RegisterThread(kWorkerId));
  EXPECT_FALSE(nbase::ThreadManager::IsOnThread(kWorkerId));
  worker.Stop();
  // Cleanup released the id, so the main thread can take it now.
  EXPECT_TRUE(nbase::ThreadManager::RegisterThread(kWorkerId));
  EXPECT_TRUE(nbase::ThreadManager::IsOnThread(kWorkerId));
  nbase::ThreadManager::UnregisterThread();
}

// The UI thread's shape: Init, loop on the calling thread until a quit posted from
// elsewhere, Cleanup, and the worker's run flag stops it.
TEST(FrameworkThread, RunsOnTheCallingThreadUntilAQuitFromAnotherThread) {
  class Worker : public nbase::Thread {
   public:
    ~Worker() override { Stop(); }
    std::atomic<int> rounds{0};

   protected:
    void Run() override {
      // Quit goes to kWorkerId, which Ui's Init registered for the calling thread, so the loop run
      // below ends.
      nbase::ThreadManager::PostTask(kWorkerId, [] { nbase::PostQuitMessage(); });
      // run_flag stays true until Stop, which Ui's Cleanup calls.
      while (run_flag()) {
        ++rounds;
        std::this_thread::sleep_for(milliseconds(1));
      }
    }
  };
  class Ui : public nbase::FrameworkThread {
   public:
    Ui() : FrameworkThread("MainThread") {}
    Worker worker;
    std::thread::id init_on, cleanup_on;

   protected:
    void Init() override {
      init_on = std::this_thread::get_id();
      nbase::ThreadManager::RegisterThread(kWorkerId);
      // Started after registering, so the worker's first post finds the id.
      worker.Start();
    }
    void Cleanup() override {
      worker.Stop();
      nbase::ThreadManager::UnregisterThread();
      cleanup_on = std::this_thread::get_id();
    }
  } ui;
  ui.RunOnCurrentThreadWithLoop(nbase::MessageLoop::Kind::kUI);
  EXPECT_EQ(ui.init_on, std::this_thread::get_id());
  EXPECT_EQ(ui.cleanup_on, std::this_thread::get_id());
  EXPECT_FALSE(ui.worker.IsRunning());
  // Cleanup unregistered kWorkerId, so posting to it fails.
  EXPECT_FALSE(nbase::ThreadManager::PostTask(kWorkerId, [] {}));
}

}  // namespace
