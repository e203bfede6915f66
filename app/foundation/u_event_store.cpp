#include "app/foundation/u_event_store.h"
#include "app/foundation/u_com_helpers.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/foundation/sqlite_db.h"
#include "app/foundation/u_app_logger.h"
#include "platform/program_folder.h"

namespace {

constexpr const char* kSubject = "Jurnal SQLite";

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, "
    "level TEXT NOT NULL, source TEXT NOT NULL, subject TEXT NOT NULL, message TEXT NOT NULL, "
    "sent_at TEXT, attachment TEXT, device_model TEXT, device_serial TEXT)";
constexpr const char* kCreateIndexTs = "CREATE INDEX IF NOT EXISTS ix_events_ts ON events (ts)";
constexpr const char* kCreateIndexLevelTs =
    "CREATE INDEX IF NOT EXISTS ix_events_level_ts ON events (level, ts)";
constexpr const char* kInsert =
    "INSERT INTO events (ts, level, source, subject, message, attachment, device_model, "
    "device_serial) VALUES (:ts, :level, :source, :subject, :message, :attachment, :device_model, "
    ":device_serial)";
constexpr const char* kPrune = "DELETE FROM events WHERE ts < :ts";

constexpr auto kWriterCycle = std::chrono::milliseconds(1000);
constexpr qint64 kPruneIntervalMs = 24LL * 60 * 60 * 1000;
constexpr int kKeepDays = 90;

void LogDiagnostic(const QString& message) {
  AppLog(QString::fromLatin1(kSubject), message, acGeneral, alInfo);
}

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

bool PathExists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Moves a file without ever replacing an existing one; a clash is a failure.
bool MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                   QString& error) {
  if (MoveFileNoReplace(from.c_str(), to.c_str())) return true;
  error = QString::fromStdString(std::system_category().message(errno));
  return false;
}

class TEventWriterThread;

// Process-wide state of the store.
struct Module {
  std::mutex lock;  // the queue lock: queue, counts, writer, closed flag, device info
  std::vector<TPendingEvent> queue;
  // Events the writer has taken and not yet written; they count towards
  // the queue limit until they are written or handed back.
  std::size_t inFlight = 0;
  // Events dropped at the limit, and whether the writer has logged that.
  std::size_t dropped = 0;
  bool dropReported = false;
  std::unique_ptr<TEventWriterThread> writer;
  bool closed = false;
  std::atomic<bool> unavailable{false};
  QString deviceModel;
  QString deviceSerial;

  // The wake-up event: auto-reset, initially not signalled.
  std::mutex wakeLock;
  std::condition_variable wakeCv;
  bool wakeSignalled = false;

  std::mutex hooksLock;
  std::shared_ptr<const TEventStoreHooks> hooks = std::make_shared<TEventStoreHooks>();

  ~Module();

  std::shared_ptr<const TEventStoreHooks> Hooks() {
    std::lock_guard guard(hooksLock);
    return hooks;
  }
  QDateTime Now() {
    auto h = Hooks();
    return h->Clock ? h->Clock() : QDateTime::currentDateTime();
  }
  std::vector<TPendingEvent> TakeQueue() {
    std::vector<TPendingEvent> taken;
    std::lock_guard guard(lock);
    taken.swap(queue);
    inFlight = taken.size();
    return taken;
  }
  // The batch is in the database. A stretch of drops that was logged ends.
  void BatchWritten() {
    std::lock_guard guard(lock);
    inFlight = 0;
    if (dropReported) {
      dropped = 0;
      dropReported = false;
    }
  }
  // The batch could not be written: it goes back before what was queued
  // meanwhile, so the order stays. The limit counted it all along.
  void ReturnBatch(std::vector<TPendingEvent> batch) {
    std::lock_guard guard(lock);
    inFlight = 0;
    batch.insert(batch.end(), std::make_move_iterator(queue.begin()),
                 std::make_move_iterator(queue.end()));
    queue.swap(batch);
  }
  // True once for each stretch of events dropped at the limit.
  bool TakeDropReport() {
    std::lock_guard guard(lock);
    if (dropped == 0 || dropReported)
      return false;
    dropReported = true;
    return true;
  }
  // Empties the queue for good; the events are handed back for counting.
  std::vector<TPendingEvent> DiscardQueue() {
    std::vector<TPendingEvent> discarded;
    std::lock_guard guard(lock);
    discarded.swap(queue);
    inFlight = 0;
    return discarded;
  }
  void Signal() {
    std::lock_guard guard(wakeLock);
    wakeSignalled = true;
    wakeCv.notify_one();
  }
  void WaitWake(std::chrono::milliseconds timeout) {
    std::unique_lock guard(wakeLock);
    wakeCv.wait_for(guard, timeout, [this] { return wakeSignalled; });
    wakeSignalled = false;
  }
  void Shutdown();
};

// Set when the module has been finalised at program exit; from then on
// the store behaves as if its lock no longer existed.
std::atomic<bool> g_finalised{false};

Module& TheModule() {
  static Module module;
  return module;
}

// What an attempt on the database met.
struct TFailure {
  bool corrupt = false;  // the file is damaged or no database
  bool busy = false;     // another connection holds the lock
  QString kind;
  QString message;
};

TFailure FailureOf(const std::exception& e) {
  TFailure failure;
  failure.message = QString::fromUtf8(e.what());
  if (const auto* error = dynamic_cast<const sqlitedb::Error*>(&e)) {
    failure.corrupt = error->IsCorruption();
    failure.busy = error->IsBusy();
    failure.kind = QString::fromLatin1(error->kind());
  } else {
    failure.kind = QStringLiteral("std::exception");
  }
  return failure;
}

QString FailureText(const TFailure& failure) {
  return failure.kind + QStringLiteral(": ") + failure.message;
}

enum class TOpenOutcome { Opened, Retry, Unavailable };
enum class TFlushOutcome { Done, Kept, Unavailable };

class TEventWriterThread {
 public:
  explicit TEventWriterThread(Module& module) : module_(module) {}
  ~TEventWriterThread() { WaitFor(); }

  void Start() { thread_ = std::thread([this] { Execute(); }); }
  void Terminate() { terminated_ = true; }
  void WaitFor() {
    if (thread_.joinable())
      thread_.join();
  }

 private:
  void Execute();
  bool Open(TFailure& failure);
  TOpenOutcome OpenWithRecovery();
  TOpenOutcome SetAsideAndReopen();
  void Close();
  bool WriteBatch(const std::vector<TPendingEvent>& batch, TFailure& failure);
  TFlushOutcome Flush();
  void Prune();
  void MarkUnavailable();
  void DropUnwritten();
  void ReportDrops();
  // Logs the first failure of a stretch of retries; the stretch ends when a
  // batch is written.
  void NoteRetry(const QString& text);
  QString OpenFailureText(const TFailure& failure) const {
    return QStringLiteral("Deschidere ") + PathText(path_) + QStringLiteral(": ") +
           FailureText(failure);
  }

  Module& module_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::filesystem::path path_;
  bool setAside_ = false;      // a corrupt database was set aside in this run
  bool retryLogged_ = false;
  TFailure lastFailure_;

  std::unique_ptr<sqlitedb::Connection> FConn;
  std::optional<sqlitedb::Statement> FInsert;
  QDateTime FLastCleanup;
};

void TEventWriterThread::Execute() {
  try {
    pthread_setname_np(pthread_self(), "EventStoreWrite");
    path_ = EventStorePath();
    bool opened = false;    // the database has been open once in this run
    bool retrying = false;  // the last cycle kept events or could not open
    for (bool first = true;; first = false) {
      // Every wake-up, the one that asks the thread to stop included, runs
      // a whole cycle; a stop ends the loop after it.
      if (!first) {
        auto hooks = module_.Hooks();
        if (retrying && hooks->RetryWait)
          hooks->RetryWait();
        else
          module_.WaitWake(kWriterCycle);
      }
      const bool stopping = terminated_;
      ReportDrops();
      retrying = false;
      if (!FConn) {
        const TOpenOutcome outcome = OpenWithRecovery();
        if (outcome == TOpenOutcome::Unavailable) {
          MarkUnavailable();
          return;
        }
        retrying = outcome == TOpenOutcome::Retry;
        if (outcome == TOpenOutcome::Opened && !opened) {
          opened = true;
          Prune();
          if (auto hooks = module_.Hooks(); hooks->AfterOpen)
            hooks->AfterOpen();
          // The events queued so far wait for the next cycle.
          if (!stopping)
            continue;
        }
      }
      if (FConn) {
        const TFlushOutcome outcome = Flush();
        if (outcome == TFlushOutcome::Unavailable) {
          MarkUnavailable();
          return;
        }
        retrying = outcome == TFlushOutcome::Kept;
        if (FConn && FLastCleanup.msecsTo(module_.Now()) > kPruneIntervalMs)
          Prune();
      }
      if (stopping)
        break;
    }
    DropUnwritten();
    Close();
  } catch (...) {
    // Nothing leaves the thread body.
    Close();
  }
}

void TEventWriterThread::Close() {
  FInsert.reset();
  FConn.reset();
}

bool TEventWriterThread::Open(TFailure& failure) {
  Close();
  try {
    FConn = std::make_unique<sqlitedb::Connection>(path_, module_.Hooks()->BusyWait);
    // The schema steps run as one transaction, so a failure part-way never
    // leaves a half-migrated file behind.
    sqlitedb::Transaction tx(*FConn);
    FConn->Exec(kCreateTable);
    const auto version = FConn->QueryInt("PRAGMA user_version");
    if (version == 1)
      FConn->Exec("ALTER TABLE events ADD COLUMN attachment TEXT");
    if (version == 1 || version == 2) {
      FConn->Exec("ALTER TABLE events ADD COLUMN device_model TEXT");
      FConn->Exec("ALTER TABLE events ADD COLUMN device_serial TEXT");
    }
    FConn->Exec(kCreateIndexTs);
    FConn->Exec(kCreateIndexLevelTs);
    FConn->Exec("PRAGMA user_version = " + std::to_string(kEventStoreSchemaVersion));
    tx.Commit();
    FInsert.emplace(*FConn, kInsert);
    return true;
  } catch (const std::exception& e) {
    Close();
    failure = FailureOf(e);
  }
  return false;
}

// Only a database SQLite calls corrupt or no database at all is set aside.
// Busy, locked or failing otherwise (a missing folder, a full disk), it
// stays where it is and the next cycle tries again.
TOpenOutcome TEventWriterThread::OpenWithRecovery() {
  TFailure failure;
  if (Open(failure))
    return TOpenOutcome::Opened;
  lastFailure_ = failure;
  const QString text = OpenFailureText(failure);
  if (!failure.corrupt) {
    NoteRetry(text);
    return TOpenOutcome::Retry;
  }
  LogDiagnostic(text);
  return SetAsideAndReopen();
}

// Moves the corrupt database and its companion files aside and opens a fresh
// one; once per run.
TOpenOutcome TEventWriterThread::SetAsideAndReopen() {
  Close();
  if (setAside_)
    return TOpenOutcome::Unavailable;
  setAside_ = true;
  const QDateTime now = module_.Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.date().year(),
                now.date().month(), now.date().day(), now.time().hour(), now.time().minute(),
                now.time().second());
  auto target = path_.parent_path() /
                (path_.stem().string() + "-stricat-" + stamp + path_.extension().string());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    auto from = path_;
    from += suffix;
    auto to = target;
    to += suffix;
    if (!PathExists(from))
      continue;
    QString error;
    if (!MoveNoReplace(from, to, error)) {
      LogDiagnostic(QStringLiteral("Nu se poate muta ") + PathText(path_) + QStringLiteral(": ") +
                    error);
      return TOpenOutcome::Unavailable;
    }
  }
  LogDiagnostic(QStringLiteral("Baza mutata in ") + PathText(target) +
                QStringLiteral(", se creeaza una noua."));
  // The fresh one corrupt as well: nothing more is set aside in this run.
  return OpenWithRecovery();
}

bool TEventWriterThread::WriteBatch(const std::vector<TPendingEvent>& batch, TFailure& failure) {
  try {
    sqlitedb::Transaction tx(*FConn);
    auto& insert = *FInsert;
    for (const auto& ev : batch) {
      insert.Reset();
      insert.Bind(":ts", FormatLogTimestamp(ev.Ts));
      insert.Bind(":level", ev.Level);
      insert.Bind(":source", ev.Source);
      insert.Bind(":subject", ev.Subject);
      insert.Bind(":message", ev.Msg);
      if (ev.Attachment.isEmpty())
        insert.BindNull(":attachment");
      else
        insert.Bind(":attachment", ev.Attachment);
      insert.Bind(":device_model", ev.DeviceModel);
      insert.Bind(":device_serial", ev.DeviceSerial);
      insert.Execute();
    }
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    failure = FailureOf(e);
    return false;
  }
}

// Writes what is queued. A batch that fails is rolled back and kept, in
// front of the queue: a busy database is tried again on the same
// connection, a corrupt one is set aside, any other failure reopens the
// database next cycle.
TFlushOutcome TEventWriterThread::Flush() {
  auto batch = module_.TakeQueue();
  if (batch.empty())
    return TFlushOutcome::Done;
  TFailure failure;
  if (WriteBatch(batch, failure)) {
    module_.BatchWritten();
    retryLogged_ = false;
    return TFlushOutcome::Done;
  }
  const std::size_t count = batch.size();
  module_.ReturnBatch(std::move(batch));
  lastFailure_ = failure;
  const QString text = QString::number(count) + QStringLiteral(" evenimente nescrise, se reincearca: ") +
                       FailureText(failure);
  if (failure.corrupt) {
    LogDiagnostic(text);
    return SetAsideAndReopen() == TOpenOutcome::Unavailable ? TFlushOutcome::Unavailable
                                                            : TFlushOutcome::Kept;
  }
  NoteRetry(text);
  if (!failure.busy)
    Close();
  return TFlushOutcome::Kept;
}

void TEventWriterThread::NoteRetry(const QString& text) {
  if (retryLogged_)
    return;
  retryLogged_ = true;
  LogDiagnostic(text);
}

void TEventWriterThread::ReportDrops() {
  if (module_.TakeDropReport())
    LogDiagnostic(QStringLiteral("Coada de evenimente a atins limita de ") +
                  QString::number(kEventQueueLimit) +
                  QStringLiteral("; evenimentele noi se pierd pana se scrie coada."));
}

// The store gives up for the rest of the run: what is queued is discarded.
void TEventWriterThread::MarkUnavailable() {
  Close();
  module_.unavailable = true;
  module_.DiscardQueue();
}

// At the stop, what the database would not take is lost.
void TEventWriterThread::DropUnwritten() {
  ReportDrops();
  const auto lost = module_.DiscardQueue();
  if (lost.empty())
    return;
  LogDiagnostic(QString::number(lost.size()) + QStringLiteral(" evenimente pierdute: ") +
                FailureText(lastFailure_));
}

void TEventWriterThread::Prune() {
  // Noted before deleting, so a failed deletion is next tried a day later.
  FLastCleanup = module_.Now();
  try {
    sqlitedb::Statement del(*FConn, kPrune);
    del.Bind(":ts", FormatLogTimestamp(FLastCleanup.addDays(-kKeepDays)));
    del.Execute();
  } catch (const std::exception& e) {
    LogDiagnostic(QStringLiteral("Stergere evenimente vechi: ") + QString::fromUtf8(e.what()));
  }
}

void Module::Shutdown() {
  std::unique_ptr<TEventWriterThread> stopping;
  {
    std::lock_guard guard(lock);
    closed = true;
    stopping = std::move(writer);
  }
  if (stopping) {
    stopping->Terminate();
    Signal();
    stopping->WaitFor();  // it writes the remaining queue as its last batch
  }
}

Module::~Module() {
  g_finalised = true;
  Shutdown();
}

}  // namespace

std::filesystem::path EventStorePath() { return platform::ProgramFolder() / "VornakLog.db"; }

void StoreEvent(const QString& level, const QString& source, const QString& subject,
                const QString& message, const QString& attachment) {
  if (g_finalised)
    return;
  try {
    Module& m = TheModule();
    if (m.unavailable)
      return;
    TPendingEvent ev{m.Now(), level, source, subject, message, attachment, {}, {}};
    std::lock_guard guard(m.lock);
    if (m.closed || m.unavailable)
      return;
    // The newest event is the one dropped; the writer logs it.
    if (m.queue.size() + m.inFlight >= kEventQueueLimit) {
      ++m.dropped;
      return;
    }
    ev.DeviceModel = m.deviceModel;
    ev.DeviceSerial = m.deviceSerial;
    if (!m.writer) {
      auto writer = std::make_unique<TEventWriterThread>(m);
      writer->Start();
      m.writer = std::move(writer);
    }
    // No wake-up: the event waits for the writer's next cycle.
    m.queue.push_back(std::move(ev));
  } catch (...) {
    // The event is lost.
  }
}

bool QueryEvents(const QStringList& levels, const QString& source, const QString& search,
                 const QDateTime& since, int limit, std::vector<TStoredEvent>& events,
                 QString& error) {
  events.clear();
  error.clear();
  try {
    const auto path = EventStorePath();
    if (!PathExists(path))
      return true;
    sqlitedb::Connection conn(path);

    std::string condition = "1 = 1";
    if (since.isValid())
      condition += " AND ts >= :since";
    if (!levels.isEmpty()) {
      condition += " AND level IN (";
      for (qsizetype i = 0; i < levels.size(); ++i) {
        if (i > 0)
          condition += ", ";
        condition += ":lv" + std::to_string(i);
      }
      condition += ")";
    }
    if (!source.isEmpty())
      condition += " AND source = :source";
    if (!search.isEmpty())
      condition +=
          " AND (subject LIKE :q OR message LIKE :q OR attachment LIKE :q OR device_serial LIKE "
          ":q)";
    const std::string sql =
        "SELECT id, ts, level, source, subject, message, attachment, device_model, device_serial "
        "FROM events WHERE " +
        condition + " ORDER BY id DESC LIMIT " + std::to_string(limit);

    sqlitedb::Statement query(conn, sql);
    if (since.isValid())
      query.Bind(":since", FormatLogTimestamp(since));
    for (qsizetype i = 0; i < levels.size(); ++i)
      query.Bind((":lv" + std::to_string(i)).c_str(), levels.at(i));
    if (!source.isEmpty())
      query.Bind(":source", source);
    if (!search.isEmpty())
      query.Bind(":q", QLatin1Char('%') + search + QLatin1Char('%'));

    std::vector<TStoredEvent> rows;
    while (query.Step()) {
      TStoredEvent ev;
      ev.Id = query.ColumnInt(0);
      ev.Ts = query.ColumnText(1);
      ev.Level = query.ColumnText(2);
      ev.Source = query.ColumnText(3);
      ev.Subject = query.ColumnText(4);
      ev.Msg = query.ColumnText(5);
      ev.Attachment = query.ColumnText(6);
      ev.DeviceModel = query.ColumnText(7);
      ev.DeviceSerial = query.ColumnText(8);
      rows.push_back(std::move(ev));
    }
    events = std::move(rows);
    return true;
  } catch (const std::exception& e) {
    events.clear();
    error = QString::fromUtf8(e.what());
    return false;
  }
}

void SetEventDeviceInfo(const QString& model, const QString& serial) {
  if (g_finalised)
    return;
  Module& m = TheModule();
  const QString trimmedModel = TrimLow(model);
  const QString trimmedSerial = TrimLow(serial);
  std::lock_guard guard(m.lock);
  m.deviceModel = trimmedModel;
  m.deviceSerial = trimmedSerial;
}

void ShutdownEventStore() {
  if (g_finalised)
    return;
  TheModule().Shutdown();
}

bool EventStoreUnavailable() { return !g_finalised && TheModule().unavailable; }

void SetEventStoreHooks(TEventStoreHooks hooks) {
  if (g_finalised)
    return;
  Module& m = TheModule();
  std::lock_guard guard(m.hooksLock);
  m.hooks = std::make_shared<const TEventStoreHooks>(std::move(hooks));
}

void StopEventWriterForTesting() {
  if (g_finalised)
    return;
  Module& m = TheModule();
  bool wasClosed = false;
  {
    std::lock_guard guard(m.lock);
    wasClosed = m.closed;
  }
  m.Shutdown();
  std::lock_guard guard(m.lock);
  m.closed = wasClosed;
}

void ResetEventStoreForTesting() {
  if (g_finalised)
    return;
  Module& m = TheModule();
  m.Shutdown();
  {
    std::lock_guard guard(m.lock);
    m.queue.clear();
    m.inFlight = 0;
    m.dropped = 0;
    m.dropReported = false;
    m.closed = false;
    m.unavailable = false;
    m.deviceModel.clear();
    m.deviceSerial.clear();
  }
  {
    std::lock_guard guard(m.wakeLock);
    m.wakeSignalled = false;
  }
  SetEventStoreHooks({});
}
