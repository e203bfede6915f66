// What the scan folder's listing costs when the folder also holds many
// files no mask matches (a sales program's old logs): the folder-scan
// thread with the real post-processing, over a device in memory.
//
// BM_IdlePassAmongForeignFiles: one pass of an idle folder holding N
// foreign files, the waits left out; reported as ns_per_foreign_file and as
// the share of one core the idle program spends at the main window's
// 500 ms interval (core_share).
//
// BM_QueueAmongForeignFiles: the thread as the program runs it (its own
// waits and folder watch); a queue of Q receipts that the device refuses
// for their content (answered failed, one pass each, like any receipt)
// and then one receipt are renamed into a folder holding N foreign files;
// reported as files_per_s until the last one has left the folder.
//
// BM_ReceiptBehindHeldOpenFiles: the thread as the program runs it; N files
// held open for writing by other processes (a sales program stopped
// mid-write, an editor) land in the folder, and a receipt behind them in
// name order is renamed in at once; reported as s_to_answer, from the
// rename until the receipt is in "BonOK" (answered 0: not within 120 s).
// The files held open hold it for kWriterWaitMs first, as they should.
//
// BM_ReceiptAfterHeldOpenFilesPassedOver: the same, with the receipt
// renamed in only once the scan has let go on past all N files (each told
// in the history); reported as s_to_answer (answered 0: not within 120 s,
// or the scan never got past them within 120 s).
#include <benchmark/benchmark.h>

#include "app/foundation/u_criticals.h"
#include "app/services/intake/folder_scan_thread.h"
#include "bench/memory_device.h"
#include "bench/quiet_sinks.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/services/refusing_device_fake.h"
#include "tests/support/held_open_files.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kIntervalMs = 500;  // as the main window passes it


// Waits that wait for nothing: a pass's own cost alone.
class TNoWaits final : public IScanWaits {
 public:
  void Sleep(std::uint32_t) override {}
  void WaitInterruptible(std::uint32_t, const std::atomic<bool>&) override {}
};

QString PathText(const fs::path& APath) { return QString::fromStdString(APath.string()); }

void WriteFile(const fs::path& APath, const std::string& AText) {
  std::ofstream out(APath, std::ios::binary | std::ios::trunc);
  out << AText;
}

void AddForeignFiles(const fs::path& AFolder, int ACount) {
  char name[32];
  for (int i = 0; i < ACount; ++i) {
    std::snprintf(name, sizeof name, "vanzari%06d.log", i);
    WriteFile(AFolder / name, "2026-03-05 07:08:09 vanzare\n");
  }
}

// The program's folder, the scan folder with its foreign files, the
// post-processing and the scan thread (not started).
struct TIntake {
  testsupport::ScopedProgramFolder program;
  fs::path scan = program.path() / "Bonuri";
  TCashRegisterLock lock;
  std::unique_ptr<TFolderScanThread> thread;

  TIntake(int AForeign, IScanWaitsPtr AWaits, IHistorySinkPtr AHistory = std::make_shared<TQuietHistory>()) {
    fs::create_directories(scan);
    AddForeignFiles(scan, AForeign);
    auto device = std::make_shared<TMemoryDevice>();
    auto history = std::move(AHistory);
    auto toasts = std::make_shared<TQuietToasts>();
    auto post = std::make_shared<TReceiptPostProcessor>(PathText(scan), PathText(program.path()), device,
                                                        history, toasts);
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, device, kIntervalMs, PathText(scan), history,
                                                 TFolderScanServices{post, toasts, nullptr, std::move(AWaits)});
  }
};

void BM_IdlePassAmongForeignFiles(benchmark::State& AState) {
  const int foreign = static_cast<int>(AState.range(0));
  TIntake intake(foreign, std::make_shared<TNoWaits>());
  intake.thread->Initialize();
  intake.thread->RunPass();
  const Clock::time_point start = Clock::now();
  for (auto _ : AState) intake.thread->RunPass();
  const double pass = std::chrono::duration<double>(Clock::now() - start).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(AState.iterations(), 1));
  AState.counters["ns_per_foreign_file"] = pass * 1e9 / foreign;
  // A pass, then the idle interval, over and over.
  AState.counters["core_share"] = pass / (pass + kIntervalMs / 1000.0);
}
BENCHMARK(BM_IdlePassAmongForeignFiles)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueueAmongForeignFiles(benchmark::State& AState) {
  const int foreign = static_cast<int>(AState.range(0));
  const int refused = static_cast<int>(AState.range(1));
  for (auto _ : AState) {
    TIntake intake(foreign, nullptr);
    const fs::path stage = intake.program.path() / "stage";
    fs::create_directories(stage);
    char name[32];
    for (int i = 0; i < refused; ++i) {
      std::snprintf(name, sizeof name, "a%05d.txt", i);
      WriteFile(stage / name, "S^Oua refuz^150^1000^buc^A^1\r\n");
    }
    WriteFile(stage / "z.txt", "S^Paine^500^1000^buc^A^1\r\n");
    intake.thread->Start();
    // The idle program first, watching: the queue arrives as a sales
    // program hands files over, by renames.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kIntervalMs));
    const Clock::time_point start = Clock::now();
    for (const auto& entry : fs::directory_iterator(stage))
      fs::rename(entry.path(), intake.scan / entry.path().filename());
    const Clock::time_point limit = start + std::chrono::minutes(30);
    while (!fs::exists(intake.scan / "BonOK" / "z.txt") && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!fs::exists(intake.scan / "BonOK" / "z.txt")) {
      AState.SkipWithError("the receipt was not printed");
      return;
    }
    AState.SetIterationTime(seconds);
    AState.counters["files_per_s"] = (refused + 1) / seconds;
  }
}
BENCHMARK(BM_QueueAmongForeignFiles)
    ->Args({100000, 200})
    ->Args({0, 200})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Counts the history's lines that let the files behind a file held open
// for writing go on.
class TPassedOverCount final : public IHistorySink {
 public:
  void Log(const QString& S, TLogLevel, const QString&) override {
    if (S.contains(QStringLiteral("deschis pentru scriere"))) ++Count;
  }
  std::atomic<int> Count{0};
};

constexpr auto kAnswerLimit = std::chrono::seconds(120);
const char kReceipt[] = "S^Paine^500^1000^buc^A^1\r\n";

std::vector<fs::path> HeldOpenNames(const fs::path& AFolder, int ACount) {
  std::vector<fs::path> files;
  char name[32];
  for (int i = 0; i < ACount; ++i) {
    std::snprintf(name, sizeof name, "deschis%05d.txt", i);
    files.push_back(AFolder / name);
  }
  return files;
}

// Renames the receipt "zz.txt" in and waits until it is answered into
// "BonOK"; the seconds it took, or a negative number past kAnswerLimit.
double AnswerReceipt(TIntake& AIntake) {
  const fs::path stage = AIntake.program.path() / "zz.txt";
  WriteFile(stage, kReceipt);
  const Clock::time_point start = Clock::now();
  fs::rename(stage, AIntake.scan / "zz.txt");
  while (!fs::exists(AIntake.scan / "BonOK" / "zz.txt")) {
    if (Clock::now() - start > kAnswerLimit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// N files held open, then the receipt: at once, or (AAfterPassedOver) once
// the history has told that the scan went on past each of them.
void ReceiptAmongHeldOpenFiles(benchmark::State& AState, bool AAfterPassedOver) {
  const int held = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    auto history = std::make_shared<TPassedOverCount>();
    TIntake intake(0, nullptr, history);
    intake.thread->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kIntervalMs));
    testsupport::HeldOpenFiles files(HeldOpenNames(intake.scan, held), kReceipt);
    if (!files.ok()) {
      AState.SkipWithError("the files could not be held open");
      return;
    }
    const Clock::time_point start = Clock::now();
    while (AAfterPassedOver && history->Count < held && Clock::now() - start < kAnswerLimit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = !AAfterPassedOver || history->Count >= held ? AnswerReceipt(intake) : -1;
    AState.SetIterationTime(seconds < 0 ? 120.0 : seconds);
    AState.counters["s_to_answer"] = seconds < 0 ? 120.0 : seconds;
    AState.counters["answered"] = seconds < 0 ? 0 : 1;
    // The thread ends after its pass; the files are let go first.
    intake.thread->Terminate();
    files.closeAll();
    intake.thread.reset();
  }
}

void BM_ReceiptBehindHeldOpenFiles(benchmark::State& AState) { ReceiptAmongHeldOpenFiles(AState, false); }
BENCHMARK(BM_ReceiptBehindHeldOpenFiles)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void BM_ReceiptAfterHeldOpenFilesPassedOver(benchmark::State& AState) {
  ReceiptAmongHeldOpenFiles(AState, true);
}
BENCHMARK(BM_ReceiptAfterHeldOpenFilesPassedOver)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
