// Calls handed to the main thread: at once from the main thread itself,
// queued in order from any other, and never letting an exception out.
#include "app/foundation/u_main_thread.h"
#include "tests/support/qt_test_application.h"

#include <gtest/gtest.h>

#include <QThread>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

TEST(QueueToMainThread, RunsOnTheMainThreadInTheOrderQueued) {
  QCoreApplication& app = testsupport::TestApplication();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<bool> onMain;
  const auto record = [&](int AValue) {
    std::lock_guard lock(mutex);
    order.push_back(AValue);
    onMain.push_back(QThread::currentThread() == app.thread());
  };

  EXPECT_TRUE(IsMainThread());
  QueueToMainThread([&] { record(0); });
  EXPECT_EQ(order, std::vector<int>{0});  // from the main thread: at once

  std::thread([&] {
    EXPECT_FALSE(IsMainThread());
    QueueToMainThread([&] { record(1); });
    QueueToMainThread([] { throw std::runtime_error("dropped"); });
    QueueToMainThread([&] { record(2); });
    QueueToMainThread(nullptr);
  }).join();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order.size(), 1u);  // queued: not run before the loop comes to it
  }
  ASSERT_TRUE(testsupport::PumpUntil([&] {
    std::lock_guard lock(mutex);
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));

  EXPECT_NO_THROW(QueueToMainThread([] { throw 42; }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
