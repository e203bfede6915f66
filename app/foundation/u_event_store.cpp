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
  std::mutex lock;  // the queue lock: queue, writer, closed flag, device info
  std::vector<TPendingEvent> queue;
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
    return taken;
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
  bool Open();
  bool OpenWithRecovery();
  void Close();
  void WriteBatch(const std::vector<TPendingEvent>& batch);
  void Prune();

  Module& module_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::filesystem::path path_;

  std::unique_ptr<sqlitedb::Connection> FConn;
  std::optional<sqlitedb::Statement> FInsert;
  QDateTime FLastCleanup;
};

void TEventWriterThread::Execute() {
  try {
    pthread_setname_np(pthread_self(), "EventStoreWrite");
    path_ = EventStorePath();
    if (!OpenWithRecovery()) {
      std::lock_guard guard(module_.lock);
      module_.unavailable = true;
      module_.queue.clear();
      return;
    }
    Prune();
    if (auto hooks = module_.Hooks(); hooks->AfterOpen)
      hooks->AfterOpen();
    // Every wake-up, the one that asks the thread to stop included, runs
    // a whole cycle.
    do {
      module_.WaitWake(kWriterCycle);
      auto batch = module_.TakeQueue();
      if (!batch.empty())
        WriteBatch(batch);
      if (FLastCleanup.msecsTo(module_.Now()) > kPruneIntervalMs)
        Prune();
    } while (!terminated_);
    auto last = module_.TakeQueue();
    if (!last.empty())
      WriteBatch(last);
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

bool TEventWriterThread::Open() {
  Close();
  try {
    FConn = std::make_unique<sqlitedb::Connection>(path_);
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
  } catch (const sqlitedb::Error& e) {
    Close();
    LogDiagnostic(QStringLiteral("Deschidere ") + PathText(path_) + QStringLiteral(": ") +
                  QString::fromLatin1(e.kind()) + QStringLiteral(": ") +
                  QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    Close();
    LogDiagnostic(QStringLiteral("Deschidere ") + PathText(path_) +
                  QStringLiteral(": std::exception: ") + QString::fromUtf8(e.what()));
  }
  return false;
}

bool TEventWriterThread::OpenWithRecovery() {
  if (Open())
    return true;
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
      return false;
    }
  }
  LogDiagnostic(QStringLiteral("Baza mutata in ") + PathText(target) +
                QStringLiteral(", se creeaza una noua."));
  return Open();
}

void TEventWriterThread::WriteBatch(const std::vector<TPendingEvent>& batch) {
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
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const sqlitedb::Error*>(&e);
    char head[32];
    std::snprintf(head, sizeof head, "%zu", batch.size());
    LogDiagnostic(QString::fromLatin1(head) + QStringLiteral(" evenimente pierdute: ") +
                  QString::fromLatin1(error ? error->kind() : "std::exception") +
                  QStringLiteral(": ") + QString::fromUtf8(e.what()));
  }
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
    if (m.closed || m.unavailable || m.queue.size() >= kEventQueueLimit)
      return;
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

void ResetEventStoreForTesting() {
  if (g_finalised)
    return;
  Module& m = TheModule();
  m.Shutdown();
  {
    std::lock_guard guard(m.lock);
    m.queue.clear();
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
