// The sweep runs on 127.x addresses only: every test host is on the
// loopback interface, and nothing is ever sent.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/devices/detection/fiscal_net_scan.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Ipv4;
using testsupport::LoopbackPort;
using Clock = std::chrono::steady_clock;

// The hosts from first to last inclusive.
std::vector<std::uint32_t> Range(std::uint32_t AFirst, std::uint32_t ALast) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t ip = AFirst; ip <= ALast; ++ip) out.push_back(ip);
  return out;
}

// What the callbacks of one scan saw.
struct Seen {
  std::mutex lock;
  std::vector<int> progress;
  std::set<std::thread::id> threads;
  std::atomic<int> cancelAsked{0};

  TNetScan::TProgressProc Progress() {
    return [this](int done) {
      std::lock_guard guard(lock);
      progress.push_back(done);
      threads.insert(std::this_thread::get_id());
    };
  }
};

TEST(NetScanSweep, FindsExactlyTheListeningHostsInOrder) {
  LoopbackPort port;
  ASSERT_TRUE(port.listen(Ipv4(127, 0, 0, 9)));
  ASSERT_TRUE(port.listen(Ipv4(127, 0, 0, 5)));
  const auto open = TNetScan::FindOpenPort(Range(Ipv4(127, 0, 0, 1), Ipv4(127, 0, 0, 40)), port.port(), 2000,
                                           {}, {}, 4);
  EXPECT_EQ(open, (std::vector<std::uint32_t>{Ipv4(127, 0, 0, 5), Ipv4(127, 0, 0, 9)}));
}

TEST(NetScanSweep, HostThatNeverAnswersIsNotOpenAndItsBatchEndsWithTheTimeout) {
  LoopbackPort port;
  ASSERT_TRUE(port.listenFull(Ipv4(127, 0, 0, 3)));
  ASSERT_TRUE(port.listen(Ipv4(127, 0, 0, 4)));
  const auto start = Clock::now();
  const auto open = TNetScan::FindOpenPort(Range(Ipv4(127, 0, 0, 1), Ipv4(127, 0, 0, 6)), port.port(), 400,
                                           {}, {}, 1);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(open, (std::vector<std::uint32_t>{Ipv4(127, 0, 0, 4)}));
  // The pending connect held the batch to its deadline, and no longer.
  EXPECT_GE(elapsed, 390);
  EXPECT_LT(elapsed, 3000);
}

TEST(NetScanSweep, EmptyListOrImpossiblePortCallsNothing) {
  Seen seen;
  const auto cancelled = [&] {
    ++seen.cancelAsked;
    return false;
  };
  EXPECT_TRUE(TNetScan::FindOpenPort({}, 80, 100, cancelled, seen.Progress(), 4).empty());
  LoopbackPort port;
  ASSERT_TRUE(port.listen(Ipv4(127, 0, 0, 2)));
  // Port numbers that would wrap around onto another port find nothing.
  for (const int bad : {0, -1, 65536, 65536 + port.port()})
    EXPECT_TRUE(TNetScan::FindOpenPort({Ipv4(127, 0, 0, 2)}, bad, 100, cancelled, seen.Progress(), 1).empty())
        << bad;
  EXPECT_EQ(seen.cancelAsked.load(), 0);
  EXPECT_TRUE(seen.progress.empty());
}

TEST(NetScanSweep, ZeroThreadsRunsOneWorker) {
  LoopbackPort port;
  Seen seen;
  TNetScan::FindOpenPort(Range(Ipv4(127, 0, 1, 1), Ipv4(127, 0, 1, 200)), port.port(), 2000, {}, seen.Progress(), 0);
  EXPECT_EQ(seen.progress, (std::vector<int>{64, 128, 192, 200}));
  EXPECT_EQ(seen.threads.size(), 1u);
  EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u);  // a worker, not the caller
}

TEST(NetScanSweep, ProgressRisesToTheHostCount) {
  LoopbackPort port;
  ASSERT_TRUE(port.listen(Ipv4(127, 0, 2, 250)));
  Seen seen;
  const auto open = TNetScan::FindOpenPort(Range(Ipv4(127, 0, 2, 1), Ipv4(127, 0, 3, 44)), port.port(), 2000, {},
                                           seen.Progress(), 4);
  EXPECT_EQ(open, (std::vector<std::uint32_t>{Ipv4(127, 0, 2, 250)}));
  // 300 hosts: five batches, each count new, the last the whole list.
  std::vector<int> counts = seen.progress;
  std::sort(counts.begin(), counts.end());
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end());
  EXPECT_EQ(counts.back(), 300);
  for (int c : counts) EXPECT_TRUE(c % 64 == 0 || c % 64 == 300 % 64) << c;
}

TEST(NetScanSweep, CancelStopsBeforeTheLaterBatches) {
  LoopbackPort port;
  ASSERT_TRUE(port.listen(Ipv4(127, 0, 4, 200)));  // in the last batch
  std::atomic<bool> cancel{false};
  Seen seen;
  const auto open = TNetScan::FindOpenPort(
      Range(Ipv4(127, 0, 4, 1), Ipv4(127, 0, 4, 250)), port.port(), 2000,
      [&] {
        ++seen.cancelAsked;
        return cancel.load();
      },
      [&](int done) {
        cancel = true;  // while the first batch ends
        seen.Progress()(done);
      },
      1);
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(seen.progress, std::vector<int>{64});
  EXPECT_EQ(seen.cancelAsked.load(), 2);
}

TEST(NetScanSweep, CallbackExceptionReachesTheCaller) {
  LoopbackPort port;
  Seen seen;
  EXPECT_THROW(TNetScan::FindOpenPort(
                   Range(Ipv4(127, 0, 5, 1), Ipv4(127, 0, 5, 250)), port.port(), 2000, {},
                   [&](int done) {
                     seen.Progress()(done);
                     throw std::runtime_error("receiver failed");
                   },
                   2),
               std::runtime_error);
  // Each worker stopped after its batch.
  EXPECT_LE(seen.progress.size(), 2u);
}

// 16 workers need 16 * 64 sockets at once: the last host of every batch
// never answers, so every batch holds its sockets until the deadline. With
// the soft open-file limit at 256 the sweep raises it when the hard limit
// allows, and otherwise runs fewer workers; either way no host goes
// unscanned.
TEST(NetScanSweep, LowOpenFileLimitLosesNoHost) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  for (const bool hardHigh : {true, false}) {
    SCOPED_TRACE(hardHigh ? "hard limit high" : "hard limit 256");
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      const rlim_t high = original.rlim_max == RLIM_INFINITY ? 65536 : std::max<rlim_t>(original.rlim_max, 4096);
      const rlimit limit{256, hardHigh ? high : 256};
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
      const auto hosts = Range(Ipv4(127, 0, 0, 1), Ipv4(127, 0, 4, 0));
      ASSERT_EQ(hosts.size(), 1024u);
      LoopbackPort port;
      for (std::size_t batch = 0; batch < 16; ++batch) ASSERT_TRUE(port.listenFull(hosts[batch * 64 + 63]));
      // Late in their batches, where sockets would run out first.
      std::vector<std::uint32_t> listening;
      for (std::size_t batch : {2, 5, 9, 12, 15}) listening.push_back(hosts[batch * 64 + 62]);
      for (std::uint32_t host : listening) ASSERT_TRUE(port.listen(host));
      EXPECT_EQ(TNetScan::FindOpenPort(hosts, port.port(), 200, {}, {}, 16), listening);
      rlimit after{};
      ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
      if (hardHigh) {
        EXPECT_GE(after.rlim_cur, 16u * 64u + 256u);
      } else {
        EXPECT_EQ(after.rlim_cur, 256u);
      }
      EXPECT_EQ(TNetScan::FitThreadsToFileLimit(16), hardHigh ? 16 : 1);
    }));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
