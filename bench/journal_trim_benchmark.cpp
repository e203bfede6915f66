// The first change of a sent-receipts journal of 400,000 lines (a restored
// backup, an older driver's file): the journal loaded as the folder-scan
// thread loads it, then the one SetState that records the first receipt
// after a start, which cuts the journal to its 50 entries and saves it. Nine
// entries in ten are MUTAT, the others OK or EROARE of files no longer in
// the scan folder (asked of the folder as the folder-scan thread asks).
#include <benchmark/benchmark.h>

#include "app/services/intake/sent_receipts_journal.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>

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

}  // namespace
