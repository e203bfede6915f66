// What a burst of receipts costs where each must stand still 2 s before it
// is taken (no event and no lease tells that its writer closed it): the
// folder-scan thread as the program runs it (its own waits and folder
// watch, the interval the main window passes), the real post-processing,
// and a device that answers at once.
// - BM_OwnCost: one receipt of the program's own account renamed into a
//   local folder, taken at first sight: a receipt's own cost, from the
//   rename to its move to "BonOK" (p50 of 20).
// - BM_BurstOnAShare: 20 receipts renamed together into a scan folder on a
//   FUSE mount (a folder passed through to a local one), whose writers may
//   raise no event here: from the first rename until the last is answered
//   and moved. Skipped where no FUSE folder can be mounted (no /dev/fuse).
// - BM_OtherAccountAtAStart: 20 receipts of another account (nobody)
//   waiting in a local folder when the scan thread starts, which has no
//   right to a lease on them (CAP_LEASE dropped, as for a program run by an
//   ordinary user): from the start until the last is answered and moved.
// Each burst reports seconds and budget_s, 2 s (one stand-still) plus 20
// times the own cost measured by BM_OwnCost in the same run (0.05 s when it
// did not run), and within_budget (1 or 0).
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

// A receipt's own cost, as BM_OwnCost last measured it.
double gOwnCostS = 0.05;

std::string NameOf(int AIndex) {
  char name[16];
  std::snprintf(name, sizeof name, "r%02d.txt", AIndex);
  return name;
}

std::string ReceiptOf(int AIndex) { return "S^Articol " + std::to_string(AIndex) + "^100^1000^buc^1^1\r\n"; }

// A register that answers every receipt at once.
std::shared_ptr<scantest::TFakeDevice> Device() { return std::make_shared<scantest::TFakeDevice>(); }

double Seconds(Clock::duration ADuration) { return std::chrono::duration<double>(ADuration).count(); }

void Report(benchmark::State& AState, double ASeconds) {
  const double budget = kStandStillS + kBurst * gOwnCostS;
  AState.counters["seconds"] = ASeconds;
  AState.counters["budget_s"] = budget;
  AState.counters["within_budget"] = ASeconds <= budget ? 1 : 0;
}

bool AllDone(const fs::path& AScan) {
  for (int i = 1; i <= kBurst; ++i)
    if (!fs::exists(AScan / "BonOK" / NameOf(i))) return false;
  return true;
}

void BM_OwnCost(benchmark::State& AState) {
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TempDir root;
    auto device = Device();
    benchintake::TIntake intake(program.path(), root.path(), device, std::make_shared<TQuietHistory>(),
                                std::make_shared<TQuietToasts>());
    std::vector<double> costs;
    for (int i = 1; i <= kBurst; ++i) {
      const Clock::time_point at = intake.Drop(NameOf(i), ReceiptOf(i));
      if (!intake.Done(NameOf(i))) {
        AState.SkipWithError("a receipt was not answered");
        return;
      }
      costs.push_back(Seconds(Clock::now() - at));
    }
    std::sort(costs.begin(), costs.end());
    gOwnCostS = costs[costs.size() / 2];
    AState.counters["own_cost_s"] = gOwnCostS;
  }
}
BENCHMARK(BM_OwnCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BurstOnAShare(benchmark::State& AState) {
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TPlainRenameMount mount(EPERM);
    if (!mount.Available()) {
      AState.SkipWithError(mount.Why().c_str());
      return;
    }
    {
      benchintake::TIntake intake(program.path(), mount.Point(), Device(), std::make_shared<TQuietHistory>(),
                                  std::make_shared<TQuietToasts>());
      for (int i = 1; i <= kBurst; ++i) intake.Write(NameOf(i), ReceiptOf(i));
      const Clock::time_point from = intake.Rename(NameOf(1));
      for (int i = 2; i <= kBurst; ++i) intake.Rename(NameOf(i));
      if (!PollUntil([&] { return AllDone(intake.scan); })) {
        AState.SkipWithError("the burst was not answered within 60 s");
        return;
      }
      Report(AState, Seconds(Clock::now() - from));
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
    double seconds = -1;
    // The scan thread is made by a thread without the lease right, and
    // inherits its capabilities.
    const bool dropped = RunWithoutLeaseRight([&] {
      const Clock::time_point from = Clock::now();
      benchintake::TIntake intake(program.path(), root.path(), Device(), std::make_shared<TQuietHistory>(),
                                  std::make_shared<TQuietToasts>());
      if (PollUntil([&] { return AllDone(scan); })) seconds = Seconds(Clock::now() - from);
    });
    if (!dropped) {
      AState.SkipWithError("the lease right cannot be dropped here");
      return;
    }
    if (seconds < 0) {
      AState.SkipWithError("the burst was not answered within 60 s");
      return;
    }
    Report(AState, seconds);
  }
}
BENCHMARK(BM_OtherAccountAtAStart)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
