// A sent-receipts journal of 400,000 lines (a restored backup, an older
// driver's file).
//
// BM_FirstChangeOfA400000LineJournal: the journal loaded as the folder-scan
// thread loads it, then the one SetState that records the first receipt
// after a start, which cuts the journal to its 50 entries and saves it. Nine
// entries in ten are MUTAT, the others OK or EROARE of files no longer in
// the scan folder (asked of the folder as the folder-scan thread asks).
//
// BM_FirstReceiptAfterAStart: the folder-scan thread as the program runs it
// (its own waits, the real post-processing, a device in memory), started
// over a journal of 400,000 lines of one kind, every file long gone, with a
// receipt waiting in the scan folder; the time from the start to that
// receipt in "BonOK" (first_receipt_s; the aim: within 5 s whatever the
// journal holds). Kinds: 0 MUTAT, 1 OK with its numbers and the mark that
// it was answered, 2 OK alone, 3 TRIMIS (all three of an older program), 4
// OK of this program, answered and placed.
#include <benchmark/benchmark.h>

#include "app/foundation/u_criticals.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "bench/memory_device.h"
#include "bench/quiet_sinks.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kLines = 400000;

std::string JournalText() {
  std::string text = "\xEF\xBB\xBF";
  text.reserve(static_cast<size_t>(kLines) * 110);
  for (int i = 0; i < kLines; ++i) {
    const char* word = i % 10 == 3 ? "OK" : i % 10 == 7 ? "EROARE" : "MUTAT";
    const std::string n = std::to_string(i);
    text += std::string(word) + "\t120|13370000000000000|13370000000000000|" + std::string(64 - n.size(), 'a') + n +
            "\t2024-05-01 10:15:30\tbon" + n + ".txt\tNR=" + n + ";DOC=" + n + ";Z=7;FP=1;ANS=1\r\n";
  }
  return text;
}

void BM_FirstChangeOfA400000LineJournal(benchmark::State& AState) {
  testsupport::TempDir root;
  const std::filesystem::path scan = root.path() / "Bonuri";
  std::filesystem::create_directories(scan);
  const std::filesystem::path file = root.path() / "bonuri_trimise.txt";
  const QString path = QString::fromStdString(file.string());
  const QString folder = QString::fromStdString(scan.string());
  const std::string text = JournalText();
  for (auto _ : AState) {
    AState.PauseTiming();
    testsupport::WriteFileBytes(file, text);
    TSentReceiptsJournal journal(path);
    journal.SetStillInFolder([folder](const QString& AName) {
      return !AName.isEmpty() && QFileInfo::exists(QDir(folder).filePath(AName));
    });
    journal.Load();
    if (journal.Items().size() != static_cast<size_t>(kLines)) throw std::runtime_error("journal not loaded");
    AState.ResumeTiming();
    if (!journal.SetState(QStringLiteral("120|1|1|new"), QStringLiteral("nou.txt"), TSentReceiptState::srsSent))
      throw std::runtime_error("journal not saved");
    benchmark::DoNotOptimize(journal.Items().size());
  }
}
BENCHMARK(BM_FirstChangeOfA400000LineJournal)->Unit(benchmark::kMillisecond)->Iterations(5);

// 400,000 lines of one kind (see the header), files "bonN.txt" long gone.
std::string JournalOfOneKind(int AKind) {
  std::string text = "\xEF\xBB\xBF";
  text.reserve(static_cast<size_t>(kLines) * 120);
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    const std::string head = "\t120|13370000000000000|13370000000000000|" + std::string(64 - n.size(), 'a') + n +
                             "\t2024-05-01 10:15:30\tbon" + n + ".txt";
    const std::string numbers = "\tNR=" + n + ";DOC=" + n + ";Z=7;FP=1";
    switch (AKind) {
      case 0: text += "MUTAT" + head; break;
      case 1: text += "OK" + head + numbers + ";ANS=1"; break;
      case 2: text += "OK" + head; break;
      case 3: text += "TRIMIS" + head + "\tBNR=" + n + ";BDOC=" + n + ";BZ=7"; break;
      default: text += "OK" + head + numbers + ";ANS=1;PL=1;JV=2"; break;
    }
    text += "\r\n";
  }
  return text;
}

void BM_FirstReceiptAfterAStart(benchmark::State& AState) {
  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  const std::string text = JournalOfOneKind(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    testsupport::ScopedProgramFolder program;
    const fs::path scan = program.path() / "Bonuri";
    fs::create_directories(scan);
    testsupport::WriteFileBytes(program.path() / "bonuri_trimise.txt", text);
    testsupport::WriteFileBytes(scan / "nou.txt", "S^Paine^500^1000^buc^A^1\r\n");
    // The journal on disk as a program stopped long ago left it: its
    // writing is no part of the start.
    ::sync();
    const QString scanText = QString::fromStdString(scan.string());
    auto device = std::make_shared<TMemoryDevice>();
    auto history = std::make_shared<TQuietHistory>();
    auto toasts = std::make_shared<TQuietToasts>();
    auto post = std::make_shared<TReceiptPostProcessor>(scanText, QString::fromStdString(program.path().string()),
                                                        device, history, toasts);
    post->SetFiscalNetFolderSource([] { return QString(); });
    TCashRegisterLock lock;
    auto thread = std::make_unique<TFolderScanThread>(&lock, device, 500, scanText, history,
                                                      TFolderScanServices{post, toasts, nullptr, nullptr});
    const Clock::time_point start = Clock::now();
    thread->Start();
    const Clock::time_point limit = start + std::chrono::minutes(5);
    while (!fs::exists(scan / "BonOK" / "nou.txt") && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    thread.reset();
    if (!fs::exists(scan / "BonOK" / "nou.txt")) {
      AState.SkipWithError("the first receipt was not answered within 5 minutes");
      return;
    }
    AState.SetIterationTime(seconds);
    AState.counters["first_receipt_s"] = seconds;
  }
}
BENCHMARK(BM_FirstReceiptAfterAStart)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
