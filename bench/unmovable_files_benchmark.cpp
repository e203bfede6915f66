// What the next receipt costs beside files no move can take away: the
// sales program's account (root) leaves its receipts in a scan folder of
// root's with the sticky bit (1777), and the program runs under another
// account (nobody), which may neither rename nor delete them there. Each is
// printed and answered once, then stays. The scan thread runs as the
// program runs it (its own waits and folder watch, the interval the main
// window passes), with the real post-processing and a device that answers
// at once, in a child process that runs as nobody.
// - BM_BatchBesideStaying/N: once the N files are answered, a batch of 100
//   receipts of the program's own account renamed in together: batch_s,
//   from the first rename to the last receipt in "BonOK"; cpu_s, the
//   process's CPU time meanwhile; written_each, the bytes the process
//   wrote per receipt (its write calls: journal, record, answers, copies);
//   flushes_each, the file and folder flushes per receipt; journal_kb, the
//   journal of sent receipts after the batch. Beside 1,000 staying files
//   (N = 1000) a batch should take no more than 1.2 times what it takes
//   beside none (N = 0), with no more written or flushed per receipt.
//   Run it on the disk the shop's program folder lies on (TMPDIR).
// - BM_NextReceiptBesideUnmovable/N: once the N files are answered, 10
//   receipts of the program's own account renamed in one at a time:
//   next_s, the median from a rename to its move to "BonOK"; the same after
//   a restart of the scan thread, once its first pass is done
//   (after_restart_s); and the history lines each new receipt added
//   (lines_each, before and after the restart). N = 0 is the same folder
//   with none of them: N = 100 should cost what it costs, and never more
//   than budget_s (0.5 s); within_budget is 1 when both medians are.
#include <benchmark/benchmark.h>

#include "bench/quiet_sinks.h"
#include "platform/fresh_file.h"
#include "bench/running_intake.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchintake::Clock;
using benchintake::PollUntil;
namespace fs = std::filesystem;

// The program's account.
constexpr uid_t kProgramAccount = 65534;
constexpr int kNextReceipts = 10;
constexpr double kBudgetS = 0.5;

using benchintake::NameOf;
using benchintake::ReceiptOf;
using benchintake::Seconds;

// A history that counts its lines.
class TCountingHistory final : public IHistorySink {
 public:
  void Log(const QString&, TLogLevel, const QString&) override { ++Lines; }
  std::atomic<long> Lines{0};
};

// What the child measured.
struct TResult {
  bool Ok = false;
  double NextS = 0;
  double AfterRestartS = 0;
  double LinesEach = 0;
  double LinesEachAfterRestart = 0;
};

// What the scan thread tells after a receipt's move (its history line)
// told by now.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// kNextReceipts receipts of the program's own account, one at a time, each
// once the one before is in "BonOK": the median from rename to move, and
// the history lines they added, each. False when one was not answered.
bool NextReceipts(benchintake::TIntake& AIntake, TCountingHistory& AHistory, int AFrom, double& ASeconds,
                  double& ALinesEach) {
  Settle();
  const long linesBefore = AHistory.Lines;
  std::vector<double> costs;
  for (int i = AFrom; i < AFrom + kNextReceipts; ++i) {
    const std::string name = NameOf("nou", i);
    const Clock::time_point at = AIntake.Drop(name, ReceiptOf(1000 + i));
    if (!AIntake.Done(name)) return false;
    costs.push_back(Seconds(Clock::now() - at));
  }
  std::sort(costs.begin(), costs.end());
  ASeconds = costs[costs.size() / 2];
  Settle();
  ALinesEach = static_cast<double>(AHistory.Lines - linesBefore) / kNextReceipts;
  return true;
}

// In the child, as the program's account: the scan thread over the folder
// with AStuck files of root's in it.
TResult Measure(const fs::path& AProgram, const fs::path& ARoot, int AStuck) {
  TResult result;
  auto history = std::make_shared<TCountingHistory>();
  auto toasts = std::make_shared<TQuietToasts>();
  const fs::path answers = ARoot / "Bonuri" / "BonANSWER";
  {
    benchintake::TIntake intake(AProgram, ARoot, std::make_shared<scantest::TFakeDevice>(), history, toasts);
    // Every file of root's answered (they stand still together first),
    // and the last recorded as one no move can take away.
    for (int i = 0; i < AStuck; ++i)
      if (!PollUntil([&] { return fs::exists(answers / NameOf("s", i)); })) return result;
    if (AStuck > 0 && !PollUntil([&] {
          std::FILE* record = std::fopen((AProgram / "bonuri_nemutate.txt").c_str(), "rb");
          if (!record) return false;
          std::string text(1 << 20, '\0');
          text.resize(std::fread(text.data(), 1, text.size(), record));
          std::fclose(record);
          return text.find(NameOf("s", AStuck - 1)) != std::string::npos;
        }))
      return result;
    if (!NextReceipts(intake, *history, 0, result.NextS, result.LinesEach)) return result;
  }
  benchintake::TIntake intake(AProgram, ARoot, std::make_shared<scantest::TFakeDevice>(), history, toasts);
  // The start's own pass done.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!NextReceipts(intake, *history, kNextReceipts, result.AfterRestartS, result.LinesEachAfterRestart))
    return result;
  result.Ok = true;
  return result;
}

constexpr int kBatch = 100;

// What the child measured of a batch.
struct TBatchResult {
  bool Ok = false;
  double SetupS = 0;
  double BatchS = 0;
  double CpuS = 0;
  double WrittenEach = 0;
  double FlushesEach = 0;
  double JournalKb = 0;
};

double CpuSeconds() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The bytes this process has handed to write calls ("wchar").
double BytesWritten() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return 0;
  char key[64];
  unsigned long long value = 0;
  double written = 0;
  while (std::fscanf(io, "%63s %llu", key, &value) == 2)
    if (std::string(key) == "wchar:") written = static_cast<double>(value);
  std::fclose(io);
  return written;
}

std::atomic<long> gFlushes{0};

// In the child, as the program's account: AStuck files of root's answered
// first, then the batch.
TBatchResult MeasureBatch(const fs::path& AProgram, const fs::path& ARoot, int AStuck) {
  TBatchResult result;
  auto history = std::make_shared<TCountingHistory>();
  auto toasts = std::make_shared<TQuietToasts>();
  const fs::path answers = ARoot / "Bonuri" / "BonANSWER";
  const Clock::time_point setup = Clock::now();
  benchintake::TIntake intake(AProgram, ARoot, std::make_shared<scantest::TFakeDevice>(), history, toasts);
  for (int i = 0; i < AStuck; ++i)
    if (!PollUntil([&] { return fs::exists(answers / NameOf("s", i)); })) return result;
  // The last one recorded as staying, and the passes after it done.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  result.SetupS = Seconds(Clock::now() - setup);
  for (int i = 0; i < kBatch; ++i) intake.Write(NameOf("b", i), ReceiptOf(2000 + i));
  platform::SetSyncHookForBenchmarks([] { ++gFlushes; });
  const double cpu = CpuSeconds();
  const double written = BytesWritten();
  const Clock::time_point at = Clock::now();
  for (int i = 0; i < kBatch; ++i) intake.Rename(NameOf("b", i));
  for (int i = 0; i < kBatch; ++i)
    if (!intake.Done(NameOf("b", i))) return result;
  result.BatchS = Seconds(Clock::now() - at);
  result.CpuS = CpuSeconds() - cpu;
  result.WrittenEach = (BytesWritten() - written) / kBatch;
  result.FlushesEach = static_cast<double>(gFlushes.load()) / kBatch;
  platform::SetSyncHookForBenchmarks({});
  std::error_code error;
  result.JournalKb = static_cast<double>(fs::file_size(AProgram / "bonuri_trimise.txt", error)) / 1024.0;
  result.Ok = true;
  return result;
}

void BM_BatchBesideStaying(benchmark::State& AState) {
  const int stuck = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TempDir root;
    const fs::path scan = root.path() / "Bonuri";
    fs::create_directories(scan);
    fs::permissions(root.path(), fs::perms::all);
    fs::permissions(scan, fs::perms::all | fs::perms::sticky_bit);
    if (::chown(program.path().c_str(), kProgramAccount, kProgramAccount) != 0) {
      AState.SkipWithError("the program's folder cannot be given to another account here");
      return;
    }
    for (int i = 0; i < stuck; ++i) benchintake::WriteFile(scan / NameOf("s", i), ReceiptOf(i));
    int pipe[2];
    if (::pipe(pipe) != 0) {
      AState.SkipWithError("no pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe[0]);
      TBatchResult result;
      if (::setgroups(0, nullptr) == 0 && ::setgid(kProgramAccount) == 0 && ::setuid(kProgramAccount) == 0) {
        // Its own /proc/self/io readable again.
        ::prctl(PR_SET_DUMPABLE, 1);
        result = MeasureBatch(program.path(), root.path(), stuck);
      }
      const ssize_t written = ::write(pipe[1], &result, sizeof result);
      ::_exit(written == sizeof result ? 0 : 1);
    }
    ::close(pipe[1]);
    TBatchResult result;
    const ssize_t read = child > 0 ? ::read(pipe[0], &result, sizeof result) : -1;
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (read != sizeof result || !result.Ok) {
      AState.SkipWithError("a receipt was not answered (or the program's account cannot be taken here)");
      return;
    }
    AState.counters["setup_s"] = result.SetupS;
    AState.counters["batch_s"] = result.BatchS;
    AState.counters["cpu_s"] = result.CpuS;
    AState.counters["written_each"] = result.WrittenEach;
    AState.counters["flushes_each"] = result.FlushesEach;
    AState.counters["journal_kb"] = result.JournalKb;
  }
}
BENCHMARK(BM_BatchBesideStaying)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NextReceiptBesideUnmovable(benchmark::State& AState) {
  const int stuck = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    testsupport::TempDir root;
    const fs::path scan = root.path() / "Bonuri";
    fs::create_directories(scan);
    // Root's folders as a shop sets them up: the scan folder 1777, the
    // program's folder its account's.
    fs::permissions(root.path(), fs::perms::all);
    fs::permissions(scan, fs::perms::all | fs::perms::sticky_bit);
    if (::chown(program.path().c_str(), kProgramAccount, kProgramAccount) != 0) {
      AState.SkipWithError("the program's folder cannot be given to another account here");
      return;
    }
    for (int i = 0; i < stuck; ++i) benchintake::WriteFile(scan / NameOf("s", i), ReceiptOf(i));

    int pipe[2];
    if (::pipe(pipe) != 0) {
      AState.SkipWithError("no pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe[0]);
      TResult result;
      if (::setgroups(0, nullptr) == 0 && ::setgid(kProgramAccount) == 0 && ::setuid(kProgramAccount) == 0)
        result = Measure(program.path(), root.path(), stuck);
      const ssize_t written = ::write(pipe[1], &result, sizeof result);
      ::_exit(written == sizeof result ? 0 : 1);
    }
    ::close(pipe[1]);
    TResult result;
    const ssize_t read = child > 0 ? ::read(pipe[0], &result, sizeof result) : -1;
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (read != sizeof result || !result.Ok) {
      AState.SkipWithError("a receipt was not answered (or the program's account cannot be taken here)");
      return;
    }
    AState.counters["next_s"] = result.NextS;
    AState.counters["after_restart_s"] = result.AfterRestartS;
    AState.counters["lines_each"] = result.LinesEach;
    AState.counters["lines_each_after_restart"] = result.LinesEachAfterRestart;
    AState.counters["budget_s"] = kBudgetS;
    AState.counters["within_budget"] = result.NextS <= kBudgetS && result.AfterRestartS <= kBudgetS ? 1 : 0;
  }
}
BENCHMARK(BM_NextReceiptBesideUnmovable)
    ->Arg(0)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
