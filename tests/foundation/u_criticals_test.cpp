#include "app/foundation/u_criticals.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;

// Runs `f` on another thread and returns its result.
template <class F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

TEST(DeviceLock, IsReentrantForItsHolder) {
  auto& lock = GlobalCashRegisterLock();
  EXPECT_EQ(&lock, &GlobalCashRegisterLock());  // one lock for the process
  lock.Acquire();
  // A driver operation taking the lock again inside the caller's take.
  ASSERT_TRUE(lock.TryAcquire());
  {
    std::lock_guard again(lock);
  }
  lock.Release();
  // Still held once: another thread cannot take it.
  EXPECT_FALSE(OnOtherThread([&] { return lock.TryAcquire(); }));
  lock.Release();
  // Released as often as taken: free again.
  EXPECT_TRUE(OnOtherThread([&] {
    const bool taken = lock.TryAcquire();
    if (taken) lock.Release();
    return taken;
  }));
}

TEST(DeviceLock, TryTakeFromASecondThreadFailsAtOnceWhileHeld) {
  auto& lock = GlobalCashRegisterLock();
  std::unique_lock held(lock);
  EXPECT_FALSE(OnOtherThread([&] { return lock.TryAcquire(); }));
  held.unlock();
  EXPECT_TRUE(OnOtherThread([&] {
    std::unique_lock other(lock, std::try_to_lock);
    return other.owns_lock();
  }));
}

TEST(DeviceLock, TimedTakeGivesUpAfterTheTimeoutAndSucceedsWhenFree) {
  auto& lock = GlobalCashRegisterLock();
  std::promise<void> holding;
  std::promise<void> release;
  auto releaseFuture = release.get_future();
  std::thread holder([&] {
    lock.Acquire();
    holding.set_value();
    releaseFuture.wait();
    lock.Release();
  });
  holding.get_future().wait();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.TryAcquireFor(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);  // it did wait

  // A timed take that is waiting when the holder lets go gets the lock.
  auto waiter = std::async(std::launch::async, [&] {
    const bool taken = lock.TryAcquireFor(10s);
    if (taken) lock.Release();
    return taken;
  });
  release.set_value();
  holder.join();
  EXPECT_TRUE(waiter.get());

  EXPECT_TRUE(lock.TryAcquireFor(0ms));  // free: taken at once
  lock.Release();
}

TEST(DeviceLock, SerialisesThreads) {
  auto& lock = GlobalCashRegisterLock();
  int counter = 0;  // guarded by the lock alone
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        std::lock_guard outer(lock);
        std::lock_guard inner(lock);
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 20000);
}

// The counter is process-wide: every test leaves it at 0.
class DeviceAccessSuspension : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DeviceAccessSuspendCount(), 0); }
  void TearDown() override {
    while (DeviceAccessSuspendCount() > 0) ResumeDeviceAccess();
  }
};

TEST_F(DeviceAccessSuspension, ResumeAtZeroStaysAtZero) {
  EXPECT_EQ(ResumeDeviceAccess(), 0);
  EXPECT_EQ(ResumeDeviceAccess(), 0);
  EXPECT_EQ(DeviceAccessSuspendCount(), 0);
  EXPECT_FALSE(IsDeviceAccessSuspended());
  // A stray resume does not swallow the next suspend.
  EXPECT_EQ(SuspendDeviceAccess(), 1);
  EXPECT_TRUE(IsDeviceAccessSuspended());
}

TEST_F(DeviceAccessSuspension, TwoSuspendsNeedTwoResumes) {
  EXPECT_EQ(SuspendDeviceAccess(), 1);
  EXPECT_EQ(SuspendDeviceAccess(), 2);
  EXPECT_TRUE(IsDeviceAccessSuspended());
  EXPECT_EQ(ResumeDeviceAccess(), 1);
  EXPECT_TRUE(IsDeviceAccessSuspended());
  EXPECT_EQ(ResumeDeviceAccess(), 0);
  EXPECT_FALSE(IsDeviceAccessSuspended());
}

TEST_F(DeviceAccessSuspension, NeverBelowZeroWhateverTheInterleaving) {
  // More resumes than suspends from many threads at once: the counter ends
  // at 0, never negative, and a later suspend still counts.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10000; ++i) {
        if (t % 2 == 0) {
          SuspendDeviceAccess();
        }
        EXPECT_GE(ResumeDeviceAccess(), 0);
        EXPECT_GE(DeviceAccessSuspendCount(), 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(DeviceAccessSuspendCount(), 0);
  EXPECT_EQ(SuspendDeviceAccess(), 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
