// Logging throughput: entries per second into the text log (AppLog, which
// also queues the event) and events per second through the event store
// (queue, writer thread, one transaction per batch, flushed at shutdown).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_event_store.h"
#include "platform/program_folder.h"

namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornak-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    platform::SetProgramFolder(path_);
  }
  ~ScratchFolder() {
    ResetEventStoreForTesting();
    platform::SetProgramFolder({});
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const QString kSubject = QStringLiteral("FolderScan");

// One AppLog call per iteration: the event is queued (the queue stops
// taking events at its limit, as in the program) and the entry appended to
// "GeneralLog.txt", which is cut whenever it would pass 1 MiB.
void BM_AppLogTextFile(benchmark::State& state) {
  ScratchFolder folder;
  const QString message(static_cast<qsizetype>(state.range(0)), QChar(u'x'));
  for (auto _ : state)
    AppLog(kSubject, message, acGeneral, alInfo);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * (state.range(0) + kSubject.size() + 30));
}
BENCHMARK(BM_AppLogTextFile)->Arg(80)->Arg(1024);

// Queues a batch of events and stops the store, which writes them all:
// the cost of getting events into the database.
void BM_EventStoreWrite(benchmark::State& state) {
  ScratchFolder folder;
  const QString message(80, QChar(u'x'));
  const auto batch = state.range(0);
  for (auto _ : state) {
    ResetEventStoreForTesting();
    for (int64_t i = 0; i < batch; ++i)
      StoreEvent(QStringLiteral("info"), QStringLiteral("general"), kSubject, message, QString());
    ShutdownEventStore();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_EventStoreWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The caller's side alone: one StoreEvent is a queue append under a lock.
void BM_StoreEventQueue(benchmark::State& state) {
  ScratchFolder folder;
  const QString message(80, QChar(u'x'));
  int64_t queued = 0;
  for (auto _ : state) {
    if (queued == static_cast<int64_t>(kEventQueueLimit)) {
      state.PauseTiming();
      ResetEventStoreForTesting();
      queued = 0;
      state.ResumeTiming();
    }
    StoreEvent(QStringLiteral("info"), QStringLiteral("general"), kSubject, message, QString());
    ++queued;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreEventQueue);

}  // namespace
