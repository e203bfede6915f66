// What a burst of receipts costs where each must stand still 2 s before it
// is taken (no event and no lease tells that its writer closed it): the
// folder-scan thread as the program runs it (its own waits and folder
// watch, the interval the main window passes), the real post-processing,
// and a device that answers at once.
// - BM_OwnCost: one receipt of the program's own account renamed into a
//   local folder, taken at first sight: a receipt's own cost, from the
//   rename to its move to "BonOK" (p50 of 20).
// - BM_OwnCostOnAShare: the same on the FUSE folder of BM_BurstOnAShare,
//   where every receipt stands still first: from the rename to its move,
//   less the stand-still (p50 of 5). Every step of a receipt on such a
//   folder (its look, its answers, its move) is a round trip to the file
//   system's server, so its own cost is not a local folder's.
// - BM_BurstOnAShare: 20 receipts renamed together into a scan folder on a
//   FUSE mount (a folder passed through to a local one), whose writers may
//   raise no event here: from the first rename until the last is answered
//   and moved. Skipped where no FUSE folder can be mounted (no /dev/fuse).
// - BM_OtherAccountAtAStart: 20 receipts of another account (nobody)
//   waiting in a local folder when the scan thread starts, which has no
//   right to a lease on them (CAP_LEASE dropped, as for a program run by an
//   ordinary user): from the start of the scan thread (its folders, journal
//   and device made ready before) until the last is answered and moved.
// Each burst reports seconds and budget_s, 2 s (one stand-still) plus 20
// times the own cost on the same kind of folder measured in the same run
// (own_cost_s: BM_OwnCostOnAShare for the share, BM_OwnCost for the local
// folder; 0.05 s when it did not run), over_s (how far past the budget, 0
// within it) and within_budget (1 or 0); and where the time went: first_s,
// until the first answer (the stand-still, paid once for all, and that
// receipt's own cost), and each_s, what every receipt after it added, to
// be set against own_cost_s. A burst over its budget with first_s near 2 s
// and each_s near own_cost_s is a loaded machine, not a stand-still paid
// twice. Answers are looked for one name at a time, and on the share in
// the local folder behind it, so that the looking does not queue before
// the scan thread at the file system's one serving thread.
#include <benchmark/benchmark.h>

#include "bench/quiet_sinks.h"
#include "bench/running_intake.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/plain_rename_mount.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchintake::Clock;
using benchintake::PollUntil;
namespace fs = std::filesystem;

constexpr int kBurst = 20;
// The sales program's account.
constexpr uid_t kOtherAccount = 65534;
constexpr double kStandStillS = 2.0;

// A receipt's own cost in a local folder and on the share, as BM_OwnCost
// and BM_OwnCostOnAShare last measured them.
double gOwnCostS = 0.05;
double gShareOwnCostS = 0.05;

std::string NameOf(int AIndex) { return benchintake::NameOf("r", AIndex); }
using benchintake::ReceiptOf;

// A register that answers every receipt at once.
std::shared_ptr<scantest::TFakeDevice> Device() { return std::make_shared<scantest::TFakeDevice>(); }

using benchintake::Seconds;

// When each receipt of a burst was answered and moved, in the order the
// scan thread takes them (their names' order), from AFrom: looked for in
// AAnswered ("BonOK" of the local folder, or of the one behind a share),
// one at a time, so that looking costs the folder little. Empty when one
// was not answered within 60 s.
std::vector<double> AnsweredTimes(const fs::path& AAnswered, Clock::time_point AFrom) {
  std::vector<double> times;
  for (int i = 1; i <= kBurst; ++i) {
    if (!PollUntil([&] { return fs::exists(AAnswered / NameOf(i)); })) return {};
    times.push_back(Seconds(Clock::now() - AFrom));
  }
  return times;
}

// ATimes: when each receipt was answered (AnsweredTimes); AOwnCostS: a
// receipt's own cost on the burst's kind of folder. Tells the whole burst
// against its budget, and its two parts: first_s, until the first answer
// (the stand-still, paid once, and the first receipt's own cost), and
// each_s, what every further receipt added (the last answer less the
// first, over the 19 after it), to be set against own_cost_s.
void Report(benchmark::State& AState, const std::vector<double>& ATimes, double AOwnCostS) {
  const double budget = kStandStillS + kBurst * AOwnCostS;
  const double seconds = ATimes.back();
  AState.counters["seconds"] = seconds;
  AState.counters["budget_s"] = budget;
  AState.counters["over_s"] = std::max(0.0, seconds - budget);
  AState.counters["within_budget"] = seconds <= budget ? 1 : 0;
  AState.counters["first_s"] = ATimes.front();
  AState.counters["each_s"] = (ATimes.back() - ATimes.front()) / (kBurst - 1);
  AState.counters["own_cost_s"] = AOwnCostS;
}

// Drops ACount receipts into the scan folder under ARoot one at a time,
// each once the one before is answered: the median of what each took from
// its rename to its move, less AWaitS. False when one was not answered.
// ASeenRoot: the local folder behind ARoot, when ARoot is a share.
bool OwnCostOf(const fs::path& AProgram, const fs::path& ARoot, const fs::path& ASeenRoot, int ACount,
               double AWaitS, double& ACostS) {
  benchintake::TIntake intake(AProgram, ARoot, Device(), std::make_shared<TQuietHistory>(),
                              std::make_shared<TQuietToasts>(), ASeenRoot);
  std::vector<double> costs;
  for (int i = 1; i <= ACount; ++i) {
    const Clock::time_point at = intake.Drop(NameOf(i), ReceiptOf(i));
    if (!intake.Done(NameOf(i))) return false;
    costs.push_back(Seconds(Clock::now() - at) - AWaitS);
  }
  std::sort(costs.begin(), costs.end());
  ACostS = costs[costs.size() / 2];
  return true;
}

// Whether the share is mounted; the benchmark is skipped with why not.
bool Mounted(benchmark::State& AState, const testsupport::TPlainRenameMount& AMount) {
  if (!AMount.Available()) AState.SkipWithError(AMount.Why().c_str());
  return AMount.Available();
}

void BM_OwnCost(benchmark::State& AState) {
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TempDir root;
    if (!OwnCostOf(program.path(), root.path(), {}, kBurst, 0, gOwnCostS)) {
      AState.SkipWithError("a receipt was not answered");
      return;
    }
    AState.counters["own_cost_s"] = gOwnCostS;
  }
}
BENCHMARK(BM_OwnCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OwnCostOnAShare(benchmark::State& AState) {
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TPlainRenameMount mount(EPERM);
    if (!Mounted(AState, mount)) return;
    // Each stands still alone: a few are enough for a median.
    constexpr int kReceipts = 5;
    if (!OwnCostOf(program.path(), mount.Point(), mount.Backing(), kReceipts, kStandStillS, gShareOwnCostS)) {
      AState.SkipWithError("a receipt was not answered");
      return;
    }
    AState.counters["own_cost_s"] = gShareOwnCostS;
  }
}
BENCHMARK(BM_OwnCostOnAShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BurstOnAShare(benchmark::State& AState) {
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TPlainRenameMount mount(EPERM);
    if (!Mounted(AState, mount)) return;
    {
      benchintake::TIntake intake(program.path(), mount.Point(), Device(), std::make_shared<TQuietHistory>(),
                                  std::make_shared<TQuietToasts>(), mount.Backing());
      for (int i = 1; i <= kBurst; ++i) intake.Write(NameOf(i), ReceiptOf(i));
      const Clock::time_point from = intake.Rename(NameOf(1));
      for (int i = 2; i <= kBurst; ++i) intake.Rename(NameOf(i));
      const std::vector<double> times = AnsweredTimes(intake.seen / "BonOK", from);
      if (times.empty()) {
        AState.SkipWithError("the burst was not answered within 60 s");
        return;
      }
      Report(AState, times, gShareOwnCostS);
    }
  }
}
BENCHMARK(BM_BurstOnAShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs AWork on a thread of its own without CAP_LEASE in its effective
// capabilities (they are per thread); false when it cannot be dropped.
bool RunWithoutLeaseRight(const std::function<void()>& AWork) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    data[CAP_TO_INDEX(CAP_LEASE)].effective &= ~CAP_TO_MASK(CAP_LEASE);
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    AWork();
  }).join();
  return dropped;
}

void BM_OtherAccountAtAStart(benchmark::State& AState) {
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TempDir root;
    const fs::path scan = root.path() / "Bonuri";
    fs::create_directories(scan);
    for (int i = 1; i <= kBurst; ++i) {
      benchintake::WriteFile(scan / NameOf(i), ReceiptOf(i));
      if (::chown((scan / NameOf(i)).c_str(), kOtherAccount, kOtherAccount) != 0) {
        AState.SkipWithError("the files cannot be given to another account here");
        return;
      }
    }
    std::vector<double> times;
    // The scan thread is made by a thread without the lease right, and
    // inherits its capabilities.
    const bool dropped = RunWithoutLeaseRight([&] {
      benchintake::TIntake intake(program.path(), root.path(), Device(), std::make_shared<TQuietHistory>(),
                                  std::make_shared<TQuietToasts>());
      times = AnsweredTimes(scan / "BonOK", intake.started);
    });
    if (!dropped) {
      AState.SkipWithError("the lease right cannot be dropped here");
      return;
    }
    if (times.empty()) {
      AState.SkipWithError("the burst was not answered within 60 s");
      return;
    }
    Report(AState, times, gOwnCostS);
  }
}
BENCHMARK(BM_OtherAccountAtAStart)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
