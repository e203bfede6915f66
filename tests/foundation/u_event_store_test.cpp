#include "app/foundation/u_event_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/foundation/sqlite_db.h"
#include "app/foundation/u_app_logger.h"
#include "platform/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9, 42));

// A clock the test moves by hand.
class ManualClock {
 public:
  explicit ManualClock(QDateTime now) : now_(std::move(now)) {}
  QDateTime Now() {
    std::lock_guard guard(lock_);
    return now_;
  }
  void Set(QDateTime now) {
    std::lock_guard guard(lock_);
    now_ = std::move(now);
  }

 private:
  std::mutex lock_;
  QDateTime now_;
};

// Holds the writer after it has opened the database until released.
class WriterGate {
 public:
  void Wait() { released_.wait(); }
  void Release() {
    std::call_once(once_, [this] { promise_.set_value(); });
  }
  ~WriterGate() { Release(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> released_ = promise_.get_future().share();
  std::once_flag once_;
};

class EventStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEventStoreForTesting(); }
  void TearDown() override {
    gate_.Release();
    ResetEventStoreForTesting();
  }

  void UseClock(std::function<void()> afterOpen = {}) {
    TEventStoreHooks hooks;
    hooks.Clock = [this] { return clock_.Now(); };
    hooks.AfterOpen = std::move(afterOpen);
    SetEventStoreHooks(std::move(hooks));
  }
  void UseGate() {
    UseClock([this] { gate_.Wait(); });
  }
  // The manual clock, a busy database given up on at once instead of after
  // the busy time-out, and the hooks given.
  void UseRetryHooks(std::function<void()> afterOpen, std::function<void()> retryWait,
                     std::function<bool(int)> busyWait = [](int) { return false; }) {
    TEventStoreHooks hooks;
    hooks.Clock = [this] { return clock_.Now(); };
    hooks.AfterOpen = std::move(afterOpen);
    hooks.RetryWait = std::move(retryWait);
    hooks.BusyWait = std::move(busyWait);
    SetEventStoreHooks(std::move(hooks));
  }

  std::filesystem::path Db() const { return folder_.path() / "VornakLog.db"; }

  // Everything in the store after the writer has flushed, oldest first.
  std::vector<TStoredEvent> FlushAndReadAll() {
    ShutdownEventStore();
    std::vector<TStoredEvent> events;
    QString error;
    EXPECT_TRUE(QueryEvents({}, {}, {}, {}, 100000, events, error)) << error.toStdString();
    std::reverse(events.begin(), events.end());
    return events;
  }

  static std::vector<std::string> Messages(const std::vector<TStoredEvent>& events) {
    std::vector<std::string> out;
    for (const auto& ev : events)
      out.push_back(ev.Msg.toStdString());
    return out;
  }

  std::string GeneralLog() const {
    auto file = folder_.path() / "GeneralLog.txt";
    return std::filesystem::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
  }

  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }

  // The files of the folder whose name marks a set-aside database.
  std::vector<std::string> SetAsideFiles(std::filesystem::path folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? folder_.path() : folder))
      if (entry.path().filename().string().find("-stricat-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }

  static void CreateFullSchema(sqlitedb::Connection& conn) {
    conn.Exec(
        "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, level TEXT "
        "NOT NULL, source TEXT NOT NULL, subject TEXT NOT NULL, message TEXT NOT NULL, sent_at "
        "TEXT, attachment TEXT, device_model TEXT, device_serial TEXT)");
    conn.Exec("CREATE INDEX ix_events_ts ON events (ts)");
    conn.Exec("CREATE INDEX ix_events_level_ts ON events (level, ts)");
  }

  static std::vector<std::string> Columns(sqlitedb::Connection& conn) {
    std::vector<std::string> names;
    sqlitedb::Statement info(conn, "PRAGMA table_info(events)");
    while (info.Step())
      names.push_back(info.ColumnText(1).toStdString());
    return names;
  }

  // type, name and SQL of every schema object, in a stable order.
  static std::vector<std::string> SchemaObjects(sqlitedb::Connection& conn) {
    std::vector<std::string> objects;
    sqlitedb::Statement st(conn, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    while (st.Step())
      objects.push_back((st.ColumnText(0) + "|" + st.ColumnText(1) + "|" + st.ColumnText(2))
                            .toStdString());
    return objects;
  }

  testsupport::ScopedProgramFolder folder_;
  ManualClock clock_{kNow};
  WriterGate gate_;
};

const std::vector<std::string> kAllColumns = {
    "id",      "ts",      "level",      "source",       "subject",
    "message", "sent_at", "attachment", "device_model", "device_serial"};

TEST_F(EventStoreTest, NewDatabaseHasEveryColumnIndexAndVersion3) {
  UseClock();
  StoreEvent("warning", "general", "Subiect", "Mesaj", "");
  StoreEvent("info", "istoric", "", "Bon tiparit", "S,1,______,_,__;Paine;1.00;1;1;1;1;0");
  auto events = FlushAndReadAll();

  sqlitedb::Connection conn(Db());
  EXPECT_EQ(Columns(conn), kAllColumns);
  EXPECT_EQ(conn.QueryInt("PRAGMA user_version"), 3);
  EXPECT_THAT(SchemaObjects(conn),
              ::testing::IsSupersetOf(
                  {std::string("index|ix_events_level_ts|CREATE INDEX ix_events_level_ts ON "
                               "events (level, ts)"),
                   std::string("index|ix_events_ts|CREATE INDEX ix_events_ts ON events (ts)")}));
  sqlitedb::Statement mode(conn, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  EXPECT_EQ(mode.ColumnText(0), "wal");

  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Ts, "2024-03-05 14:07:09.042");
  EXPECT_EQ(events[0].Level, "warning");
  EXPECT_EQ(events[0].Source, "general");
  EXPECT_EQ(events[0].Subject, "Subiect");
  EXPECT_EQ(events[0].Msg, "Mesaj");
  EXPECT_EQ(events[0].Attachment, "");
  EXPECT_EQ(events[1].Subject, "");
  EXPECT_EQ(events[1].Attachment, "S,1,______,_,__;Paine;1.00;1;1;1;1;0");
  EXPECT_LT(events[0].Id, events[1].Id);
  // An empty attachment is stored as NULL; sent_at is never written.
  EXPECT_EQ(conn.QueryInt("SELECT count(*) FROM events WHERE attachment IS NULL"), 1);
  EXPECT_EQ(conn.QueryInt("SELECT count(*) FROM events WHERE sent_at IS NULL"), 2);
  EXPECT_EQ(conn.QueryInt("SELECT count(*) FROM events WHERE device_model = '' AND "
                          "device_serial = ''"),
            2);
}

TEST_F(EventStoreTest, WriterThreadIsNamedWithinFifteenCharacters) {
  std::string name;
  TEventStoreHooks hooks;
  hooks.AfterOpen = [&name] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  };
  SetEventStoreHooks(std::move(hooks));
  StoreEvent("info", "general", "a", "b", "");
  ShutdownEventStore();
  EXPECT_EQ(name, "EventStoreWrite");
}

struct MigrationCase {
  int version;
  const char* createTable;
  const char* insertOld;
};

void PrintTo(const MigrationCase& c, std::ostream* os) { *os << "version " << c.version; }

class EventStoreMigrationTest : public EventStoreTest,
                                public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(EventStoreMigrationTest, OldVersionGainsMissingColumnsAndKeepsRows) {
  const auto& param = GetParam();
  {
    sqlitedb::Connection conn(Db());
    conn.Exec(param.createTable);
    conn.Exec(param.insertOld);
    conn.Exec("PRAGMA user_version = " + std::to_string(param.version));
  }
  UseClock();
  StoreEvent("info", "general", "nou", "dupa migrare", "atasament");
  auto events = FlushAndReadAll();

  sqlitedb::Connection conn(Db());
  EXPECT_EQ(Columns(conn), kAllColumns);
  EXPECT_EQ(conn.QueryInt("PRAGMA user_version"), 3);
  EXPECT_EQ(conn.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                          "('ix_events_ts', 'ix_events_level_ts')"),
            2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Msg, "vechi");
  EXPECT_EQ(events[0].Ts, "2024-03-01 10:00:00.000");
  EXPECT_EQ(events[0].DeviceSerial, "");
  EXPECT_EQ(events[1].Msg, "dupa migrare");
  EXPECT_EQ(events[1].Attachment, "atasament");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, EventStoreMigrationTest,
    ::testing::Values(
        MigrationCase{1,
                      "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, "
                      "level TEXT NOT NULL, source TEXT NOT NULL, subject TEXT NOT NULL, message "
                      "TEXT NOT NULL, sent_at TEXT)",
                      "INSERT INTO events (ts, level, source, subject, message) VALUES "
                      "('2024-03-01 10:00:00.000', 'info', 'general', 's', 'vechi')"},
        MigrationCase{2,
                      "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, "
                      "level TEXT NOT NULL, source TEXT NOT NULL, subject TEXT NOT NULL, message "
                      "TEXT NOT NULL, sent_at TEXT, attachment TEXT)",
                      "INSERT INTO events (ts, level, source, subject, message, attachment) VALUES "
                      "('2024-03-01 10:00:00.000', 'info', 'general', 's', 'vechi', NULL)"}),
    [](const auto& info) { return "Version" + std::to_string(info.param.version); });

class EventStoreCurrentSchemaTest : public EventStoreTest,
                                    public ::testing::WithParamInterface<int> {};

TEST_P(EventStoreCurrentSchemaTest, VersionBecomes3AndNothingElseChanges) {
  std::vector<std::string> schemaBefore;
  {
    sqlitedb::Connection conn(Db());
    CreateFullSchema(conn);
    conn.Exec("CREATE TABLE extra (x INTEGER)");
    conn.Exec("INSERT INTO events (ts, level, source, subject, message, device_model) VALUES "
              "('2024-03-01 10:00:00.000', 'error', 'online', 's', 'vechi', 'M')");
    conn.Exec("PRAGMA user_version = " + std::to_string(GetParam()));
    schemaBefore = SchemaObjects(conn);
  }
  UseClock();
  StoreEvent("info", "general", "nou", "nou", "");
  auto events = FlushAndReadAll();

  sqlitedb::Connection conn(Db());
  EXPECT_EQ(conn.QueryInt("PRAGMA user_version"), 3);
  EXPECT_EQ(SchemaObjects(conn), schemaBefore);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Msg, "vechi");
  EXPECT_EQ(events[0].Level, "error");
  EXPECT_EQ(events[0].DeviceModel, "M");
  EXPECT_EQ(events[1].Msg, "nou");
}

INSTANTIATE_TEST_SUITE_P(Versions, EventStoreCurrentSchemaTest, ::testing::Values(3, 4));

TEST_F(EventStoreTest, GarbageDatabaseIsSetAsideAndAFreshOneCreated) {
  const std::string garbage(4096, 'x');
  testsupport::WriteFileBytes(Db(), garbage);
  std::promise<void> opened;
  UseClock([&opened] { opened.set_value(); });
  StoreEvent("info", "general", "primul", "dupa recuperare", "");
  // The diagnostics are queued by the writer while it opens; stopping the
  // store before that would drop them.
  opened.get_future().wait();
  auto events = FlushAndReadAll();

  const auto aside = folder_.path() / "VornakLog-stricat-20240305-140709.db";
  ASSERT_TRUE(std::filesystem::exists(aside));
  EXPECT_EQ(testsupport::ReadFileBytes(aside), garbage);

  const std::string moved = "Baza mutata in " + aside.string() + ", se creeaza una noua.";
  const std::string failed = "Deschidere " + Db().string() + ": SQLITE_NOTADB: ";
  const std::string log = GeneralLog();
  EXPECT_THAT(log, HasSubstr(" - Jurnal SQLite\r\n" + moved + "\r\n"));
  EXPECT_THAT(log, HasSubstr(" - Jurnal SQLite\r\n" + failed));

  // The fresh database holds the event and the diagnostics about the move.
  EXPECT_THAT(Messages(events), ::testing::IsSupersetOf({std::string("dupa recuperare"), moved}));
  EXPECT_THAT(Messages(events), ::testing::Contains(HasSubstr(failed)));
  for (const auto& ev : events) {
    if (ev.Msg.toStdString() == moved) {
      EXPECT_EQ(ev.Subject, "Jurnal SQLite");
      EXPECT_EQ(ev.Level, "info");
      EXPECT_EQ(ev.Source, "general");
    }
  }
  sqlitedb::Connection conn(Db());
  EXPECT_EQ(conn.QueryInt("PRAGMA user_version"), 3);
  EXPECT_FALSE(EventStoreUnavailable());
}

TEST_F(EventStoreTest, CompanionFilesFollowTheSetAsideDatabase) {
  // A database whose schema no longer parses, kept open by another
  // connection so that its "-wal" and "-shm" files stay beside it.
  sqlitedb::Connection other(Db());
  CreateFullSchema(other);
  other.Exec("PRAGMA user_version = 3");
  other.Exec("PRAGMA writable_schema = ON");
  other.Exec("UPDATE sqlite_master SET sql = 'CREATE TABLE events (' WHERE name = 'events'");
  other.Exec("BEGIN");
  EXPECT_EQ(other.QueryInt("SELECT count(*) FROM sqlite_master"), 4);
  const std::string main = testsupport::ReadFileBytes(Db());
  const std::string wal = testsupport::ReadFileBytes(Db().string() + "-wal");
  ASSERT_FALSE(wal.empty());
  ASSERT_TRUE(std::filesystem::exists(Db().string() + "-shm"));
  std::promise<void> opened;
  UseClock([&opened] { opened.set_value(); });
  StoreEvent("info", "general", "", "dupa recuperare", "");
  opened.get_future().wait();
  auto events = FlushAndReadAll();

  const auto aside = folder_.path() / "VornakLog-stricat-20240305-140709.db";
  EXPECT_EQ(testsupport::ReadFileBytes(aside), main);
  EXPECT_EQ(testsupport::ReadFileBytes(aside.string() + "-wal"), wal);
  EXPECT_TRUE(std::filesystem::is_regular_file(aside.string() + "-shm"));
  EXPECT_THAT(GeneralLog(), HasSubstr("Deschidere " + Db().string() + ": SQLITE_CORRUPT: "));
  EXPECT_THAT(Messages(events), ::testing::Contains("dupa recuperare"));
  other.Exec("COMMIT");
}

// A database another connection holds is healthy: it stays where it is, the
// events wait and are written once the lock goes.
struct HeldDatabaseCase {
  const char* name;
  const char* journalMode;  // of the holder's database
};

void PrintTo(const HeldDatabaseCase& c, std::ostream* os) { *os << c.name; }

// Another connection, of the raw library, holding the database in an
// exclusive transaction.
class DatabaseHolder {
 public:
  DatabaseHolder(const std::filesystem::path& file, const char* journalMode) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    Exec(std::string("PRAGMA journal_mode = ") + journalMode);
    Exec("CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT "
         "NULL, level TEXT NOT NULL, source TEXT NOT NULL, subject TEXT NOT NULL, message TEXT NOT "
         "NULL, sent_at TEXT, attachment TEXT, device_model TEXT, device_serial TEXT)");
    Exec("INSERT INTO events (ts, level, source, subject, message) VALUES "
         "('2024-03-01 10:00:00.000', 'info', 'general', '', 'istoria magazinului')");
    Exec("PRAGMA user_version = 3");
    Exec("BEGIN EXCLUSIVE");
    // Held from here on: a write inside the transaction.
    Exec("INSERT INTO events (ts, level, source, subject, message) VALUES "
         "('2024-03-01 10:00:01.000', 'info', 'general', '', 'in lucru')");
  }
  ~DatabaseHolder() { Release(); }
  void Release() {
    if (!db_)
      return;
    Exec("COMMIT");
    sqlite3_close(db_);
    db_ = nullptr;
  }
  std::int64_t Count(const char* where) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM events WHERE ") + where;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    const auto count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return count;
  }

 private:
  void Exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }
  sqlite3* db_ = nullptr;
};

// Counts the writer's retries; from the given one on, tells the test and
// holds the writer until released.
class RetryGate {
 public:
  explicit RetryGate(int holdFrom) : holdFrom_(holdFrom) {}
  std::function<void()> Hook() {
    return [this] {
      if (++retries_ < holdFrom_)
        return;
      Tell();
      gate_.Wait();
    };
  }
  // Lets the test go on without a hold: the writer went past the point
  // where it should have retried.
  std::function<void()> Passed() {
    return [this] { Tell(); };
  }
  // Waits for the hold. A writer that never gets there fails the test
  // instead of hanging it.
  void WaitUntilHeld() {
    ASSERT_EQ(waiting_.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the writer never retried";
  }
  void Release() { gate_.Release(); }
  int Retries() const { return retries_; }

 private:
  void Tell() {
    std::call_once(reached_, [this] { waiting_.set_value(); });
  }

  int holdFrom_;
  std::atomic<int> retries_{0};
  std::once_flag reached_;
  std::promise<void> waiting_;
  WriterGate gate_;
};

class EventStoreHeldDatabaseTest : public EventStoreTest,
                                   public ::testing::WithParamInterface<HeldDatabaseCase> {};

TEST_P(EventStoreHeldDatabaseTest, HeldDatabaseAtStartIsKeptAndWrittenOnceFree) {
  DatabaseHolder holder(Db(), GetParam().journalMode);
  RetryGate retries(3);
  UseRetryHooks(retries.Passed(), retries.Hook());
  StoreEvent("info", "general", "", "primul", "");
  retries.WaitUntilHeld();
  StoreEvent("info", "general", "", "al doilea", "");

  // Three attempts met the lock; nothing was moved or lost.
  EXPECT_TRUE(SetAsideFiles().empty());
  EXPECT_FALSE(EventStoreUnavailable());
  EXPECT_EQ(holder.Count("message = 'istoria magazinului'"), 1);
  holder.Release();
  retries.Release();
  auto events = FlushAndReadAll();

  EXPECT_TRUE(SetAsideFiles().empty());
  const auto messages = Messages(events);
  EXPECT_THAT(messages, ::testing::IsSupersetOf({"istoria magazinului", "in lucru", "primul",
                                                 "al doilea"}));
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "primul"), 1);
  // The failure is logged once however often it is tried again.
  const std::string failed = "Deschidere " + Db().string() + ": SQLITE_BUSY: ";
  EXPECT_EQ(Occurrences(GeneralLog(), failed), 1u) << GeneralLog();
  EXPECT_THAT(messages, ::testing::Contains(HasSubstr(failed)));
  EXPECT_THAT(GeneralLog(), ::testing::Not(HasSubstr("Baza mutata")));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EventStoreHeldDatabaseTest,
    ::testing::Values(HeldDatabaseCase{"WriteAheadLog", "WAL"},
                      HeldDatabaseCase{"RollbackJournal", "DELETE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventStoreTest, BatchMeetingABusyDatabaseIsKeptAndWrittenLater) {
  std::promise<void> opened;
  RetryGate retries(1);
  UseRetryHooks(
      [&] {
        opened.set_value();
        gate_.Wait();
      },
      retries.Hook());
  StoreEvent("info", "general", "", "unu", "");
  opened.get_future().wait();
  DatabaseHolder holder(Db(), "WAL");
  StoreEvent("info", "general", "", "doi", "");
  gate_.Release();
  retries.WaitUntilHeld();

  EXPECT_EQ(holder.Count("message IN ('unu', 'doi')"), 0);
  holder.Release();
  retries.Release();
  auto events = FlushAndReadAll();

  EXPECT_THAT(Messages(events), ElementsAre("istoria magazinului", "in lucru", "unu", "doi",
                                            "2 evenimente nescrise, se reincearca: SQLITE_BUSY: "
                                            "database is locked"));
  EXPECT_EQ(retries.Retries(), 1);
  EXPECT_THAT(GeneralLog(), ::testing::Not(HasSubstr("pierdute")));
}

// A batch that fails for another reason is kept too; the database is opened
// again, which makes its schema whole, and the batch is written.
TEST_F(EventStoreTest, BatchFailingOtherwiseIsKeptAndWrittenAfterReopening) {
  std::promise<void> retrying;
  std::once_flag once;
  UseRetryHooks(
      [this] {
        sqlitedb::Connection conn(Db());
        conn.Exec("DROP TABLE events");
        gate_.Wait();
      },
      [&] { std::call_once(once, [&] { retrying.set_value(); }); });
  StoreEvent("info", "general", "", "unu", "");
  StoreEvent("info", "general", "", "doi", "");
  gate_.Release();
  ASSERT_EQ(retrying.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
      << "the writer never retried";
  auto events = FlushAndReadAll();

  EXPECT_THAT(Messages(events),
              ElementsAre("unu", "doi",
                          "2 evenimente nescrise, se reincearca: SQLITE_ERROR: no such table: events"));
  EXPECT_THAT(GeneralLog(), ::testing::Not(HasSubstr("pierdute")));
  EXPECT_TRUE(SetAsideFiles().empty());
}

// Neither busy nor corrupt: the database is not set aside and the events
// are not dropped; the writer tries again until it can open.
struct OpenFailureCase {
  const char* name;
  const char* programFolder;  // inside the test's folder
  std::function<void(const std::filesystem::path& programFolder)> breakIt;
  std::function<void(const std::filesystem::path& programFolder)> mendIt;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class EventStoreOpenFailureTest : public EventStoreTest,
                                  public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(EventStoreOpenFailureTest, EventsWaitUntilTheDatabaseOpens) {
  const auto& param = GetParam();
  const auto programFolder = folder_.path() / param.programFolder;
  const auto db = programFolder / "VornakLog.db";
  platform::SetProgramFolder(programFolder);
  param.breakIt(programFolder);
  RetryGate retries(3);
  UseRetryHooks(retries.Passed(), retries.Hook());
  StoreEvent("info", "general", "", "primul", "");
  retries.WaitUntilHeld();
  StoreEvent("info", "general", "", "al doilea", "");
  EXPECT_FALSE(EventStoreUnavailable());
  param.mendIt(programFolder);
  retries.Release();
  auto events = FlushAndReadAll();
  platform::SetProgramFolder(folder_.path());

  EXPECT_TRUE(SetAsideFiles(programFolder).empty());
  const auto messages = Messages(events);
  EXPECT_THAT(messages, ::testing::IsSupersetOf({"primul", "al doilea"}));
  // Logged once, and the diagnostic waited with the events.
  const std::string failed = "Deschidere " + db.string() + ": SQLITE_CANTOPEN: ";
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [&](const std::string& m) { return m.rfind(failed, 0) == 0; }),
            1);
  EXPECT_THAT(messages, ::testing::Not(::testing::Contains(HasSubstr("Baza mutata"))));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, EventStoreOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"MissingFolder", "later", [](const std::filesystem::path&) {},
                        [](const std::filesystem::path& programFolder) {
                          std::filesystem::create_directory(programFolder);
                        }},
        OpenFailureCase{"FolderInItsPlace", ".",
                        [](const std::filesystem::path& programFolder) {
                          std::filesystem::create_directory(programFolder / "VornakLog.db");
                        },
                        [](const std::filesystem::path& programFolder) {
                          std::filesystem::remove(programFolder / "VornakLog.db");
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventStoreTest, SetAsideNeverReplacesAnEarlierBrokenDatabase) {
  testsupport::WriteFileBytes(Db(), std::string(4096, 'x'));
  const auto aside = folder_.path() / "VornakLog-stricat-20240305-140709.db";
  testsupport::WriteFileBytes(aside, "set aside earlier in the same second");
  UseClock();
  StoreEvent("info", "general", "s", "pierdut", "");
  ShutdownEventStore();

  EXPECT_TRUE(EventStoreUnavailable());
  EXPECT_EQ(testsupport::ReadFileBytes(aside), "set aside earlier in the same second");
  EXPECT_EQ(testsupport::ReadFileBytes(Db()), std::string(4096, 'x'));
  EXPECT_THAT(GeneralLog(),
              HasSubstr(" - Jurnal SQLite\r\nNu se poate muta " + Db().string() + ": File exists\r\n"));
  EXPECT_THAT(GeneralLog(), ::testing::Not(HasSubstr("Baza mutata")));
}

TEST_F(EventStoreTest, UnavailableStoreDropsQueueAndIgnoresLaterEvents) {
  // A corrupt database that cannot be set aside (its new name is taken)
  // makes the store unavailable.
  testsupport::WriteFileBytes(Db(), std::string(4096, 'x'));
  testsupport::WriteFileBytes(folder_.path() / "VornakLog-stricat-20240305-140709.db", "taken");
  UseClock();
  StoreEvent("info", "general", "s", "primul", "");
  for (int i = 0; i < 2000 && !EventStoreUnavailable(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(EventStoreUnavailable());

  std::filesystem::remove(Db());
  StoreEvent("info", "general", "s", "al doilea", "");
  ShutdownEventStore();
  EXPECT_FALSE(std::filesystem::exists(Db()));
}

const std::string kQueueFull =
    "Coada de evenimente a atins limita de 10000; evenimentele noi se pierd pana se scrie coada.";

TEST_F(EventStoreTest, QueueHoldsAtMostTenThousandEvents) {
  UseGate();
  for (int i = 0; i < 10005; ++i)
    StoreEvent("info", "general", "", QString::number(i), "");
  gate_.Release();
  auto events = FlushAndReadAll();
  // The newest are dropped, and that is logged once.
  ASSERT_EQ(events.size(), 10000u);
  EXPECT_EQ(events.front().Msg, "0");
  EXPECT_EQ(events.back().Msg, "9999");
  EXPECT_EQ(Occurrences(GeneralLog(), " - Jurnal SQLite\r\n" + kQueueFull + "\r\n"), 1u);
}

// The events the writer holds while it tries to write, and those it keeps
// for a retry, count towards the limit.
TEST_F(EventStoreTest, QueueLimitCountsTheEventsTheWriterHolds) {
  std::promise<void> opened;
  RetryGate retries(1);
  std::once_flag once;
  UseRetryHooks(
      [&] {
        opened.set_value();
        gate_.Wait();
      },
      retries.Hook(),
      [&](int) {
        // In the middle of writing the first 6000.
        std::call_once(once, [] {
          for (int i = 6000; i < 12000; ++i)
            StoreEvent("info", "general", "", QString::number(i), "");
        });
        return false;
      });
  StoreEvent("info", "general", "", "0", "");
  opened.get_future().wait();
  DatabaseHolder holder(Db(), "WAL");
  for (int i = 1; i < 6000; ++i)
    StoreEvent("info", "general", "", QString::number(i), "");
  gate_.Release();
  retries.WaitUntilHeld();
  holder.Release();
  retries.Release();
  auto events = FlushAndReadAll();

  std::vector<std::string> expected = {"istoria magazinului", "in lucru"};
  for (int i = 0; i < 10000; ++i)
    expected.push_back(std::to_string(i));
  EXPECT_EQ(Messages(events), expected);
  EXPECT_EQ(Occurrences(GeneralLog(), kQueueFull), 1u);
}

TEST_F(EventStoreTest, EventsQueuedJustBeforeShutdownAreWrittenInOrder) {
  for (int i = 0; i < 50; ++i)
    StoreEvent("info", "general", "", QString::number(i), "");
  auto events = FlushAndReadAll();
  ASSERT_EQ(events.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(events[i].Msg, QString::number(i));
    if (i > 0) {
      EXPECT_GT(events[i].Id, events[i - 1].Id);
    }
  }
  // Closed: later events are ignored.
  StoreEvent("info", "general", "", "dupa inchidere", "");
  EXPECT_EQ(FlushAndReadAll().size(), 50u);
}

TEST_F(EventStoreTest, ShutdownWithoutEventsCreatesNothing) {
  ShutdownEventStore();
  EXPECT_FALSE(std::filesystem::exists(Db()));
}

TEST_F(EventStoreTest, EventsOlderThanNinetyDaysArePrunedWhenTheWriterStarts) {
  {
    sqlitedb::Connection conn(Db());
    CreateFullSchema(conn);
    conn.Exec("PRAGMA user_version = 3");
    sqlitedb::Statement insert(conn,
                               "INSERT INTO events (ts, level, source, subject, message) VALUES "
                               "(:ts, 'info', 'general', '', :m)");
    for (int days : {91, 89}) {
      insert.Reset();
      insert.Bind(":ts", FormatLogTimestamp(kNow.addDays(-days)));
      insert.Bind(":m", QString::number(days));
      insert.Execute();
    }
  }
  UseClock();
  StoreEvent("info", "general", "", "azi", "");
  EXPECT_THAT(Messages(FlushAndReadAll()), ElementsAre("89", "azi")) << GeneralLog();
}

TEST_F(EventStoreTest, PruningRunsAgainOnceADayHasPassed) {
  // Right after the first pruning, an old event appears and the clock moves
  // on by a day and an hour; the next cycle prunes again.
  const QDateTime later = kNow.addSecs(25 * 3600);
  UseClock([this, later] {
    sqlitedb::Connection conn(Db());
    sqlitedb::Statement insert(conn,
                               "INSERT INTO events (ts, level, source, subject, message) VALUES "
                               "(:ts, 'info', 'general', '', :m)");
    for (int days : {91, 89}) {
      insert.Reset();
      insert.Bind(":ts", FormatLogTimestamp(later.addDays(-days)));
      insert.Bind(":m", QString::number(days));
      insert.Execute();
    }
    clock_.Set(later);
  });
  StoreEvent("info", "general", "", "azi", "");
  EXPECT_THAT(Messages(FlushAndReadAll()), UnorderedElementsAre("89", "azi"));
}

TEST_F(EventStoreTest, DeviceInfoReachesOnlyEventsQueuedAfterIt) {
  UseGate();
  StoreEvent("info", "general", "", "inainte", "");
  SetEventDeviceInfo(QStringLiteral(" \tFP-700 MX\r\n"), QStringLiteral("\x01" "DT123456  "));
  clock_.Set(kNow.addMSecs(1500));
  StoreEvent("info", "general", "", "dupa", "");
  gate_.Release();
  auto events = FlushAndReadAll();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].DeviceModel, "");
  EXPECT_EQ(events[0].DeviceSerial, "");
  EXPECT_EQ(events[0].Ts, "2024-03-05 14:07:09.042");
  EXPECT_EQ(events[1].DeviceModel, "FP-700 MX");
  EXPECT_EQ(events[1].DeviceSerial, "DT123456");
  EXPECT_EQ(events[1].Ts, "2024-03-05 14:07:10.542");
}

TEST_F(EventStoreTest, FailedBatchIsLoggedWithItsSize) {
  UseClock([this] {
    sqlitedb::Connection conn(Db());
    conn.Exec("DROP TABLE events");
    gate_.Wait();
  });
  StoreEvent("info", "general", "", "unu", "");
  StoreEvent("info", "general", "", "doi", "");
  gate_.Release();
  ShutdownEventStore();
  EXPECT_THAT(GeneralLog(),
              HasSubstr(" - Jurnal SQLite\r\n2 evenimente pierdute: SQLITE_ERROR: no such table"));
}

TEST_F(EventStoreTest, QueryBeforeTheDatabaseExistsFindsNothing) {
  std::vector<TStoredEvent> events(1);
  QString error = "old";
  EXPECT_TRUE(QueryEvents({"error"}, "general", "x", kNow, 1000, events, error));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(error.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(Db()));
}

TEST_F(EventStoreTest, QueryFailureReturnsTheErrorText) {
  std::filesystem::create_directory(Db());
  std::vector<TStoredEvent> events(1);
  QString error;
  EXPECT_FALSE(QueryEvents({}, {}, {}, {}, 1000, events, error));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(error.isEmpty());
}

struct QueryCase {
  const char* name;
  QStringList levels;
  QString source;
  QString search;
  int sinceMinutes;  // minutes after kNow; -1: no limit
  int limit;
  std::vector<std::string> expected;  // messages, newest first
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class EventStoreQueryTest : public EventStoreTest,
                            public ::testing::WithParamInterface<QueryCase> {};

TEST_P(EventStoreQueryTest, Filters) {
  UseGate();
  struct Row {
    int minutes;
    const char* level;
    const char* source;
    const char* subject;
    const char* message;
    const char* attachment;
    const char* model;
    const char* serial;
  };
  const Row rows[] = {
      {0, "info", "general", "Update", "m1 pornit", "", "", ""},
      {1, "warning", "email", "SendMailFolder", "m2 ABC", "", "", ""},
      {2, "error", "online", "Sync", "m3", "atasament abc", "", ""},
      {3, "error", "bankpos", "POS", "m4", "", "ModelXyz", "SER9"},
      {4, "info", "istoric", "", "m5 100%", "", "", "XYZ777"},
      {5, "warning", "general", "Jurnal_SQLite", "m6", "", "", ""},
  };
  for (const auto& row : rows) {
    clock_.Set(kNow.addSecs(row.minutes * 60));
    SetEventDeviceInfo(row.model, row.serial);
    StoreEvent(row.level, row.source, row.subject, row.message, row.attachment);
  }
  gate_.Release();
  ShutdownEventStore();

  const auto& param = GetParam();
  std::vector<TStoredEvent> events;
  QString error;
  QDateTime since = param.sinceMinutes < 0 ? QDateTime() : kNow.addSecs(param.sinceMinutes * 60);
  ASSERT_TRUE(QueryEvents(param.levels, param.source, param.search, since, param.limit, events,
                          error))
      << error.toStdString();
  EXPECT_EQ(Messages(events), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventStoreQueryTest,
    ::testing::Values(
        QueryCase{"NoFilter", {}, "", "", -1, 1000, {"m6", "m5 100%", "m4", "m3", "m2 ABC", "m1 pornit"}},
        QueryCase{"Limit", {}, "", "", -1, 2, {"m6", "m5 100%"}},
        QueryCase{"OneLevel", {"error"}, "", "", -1, 1000, {"m4", "m3"}},
        QueryCase{"TwoLevels", {"warning", "error"}, "", "", -1, 1000, {"m6", "m4", "m3", "m2 ABC"}},
        QueryCase{"ThreeLevels", {"info", "warning", "error"}, "", "", -1, 1000,
                  {"m6", "m5 100%", "m4", "m3", "m2 ABC", "m1 pornit"}},
        QueryCase{"Source", {}, "general", "", -1, 1000, {"m6", "m1 pornit"}},
        QueryCase{"LevelAndSource", {"warning"}, "email", "", -1, 1000, {"m2 ABC"}},
        // Text search: subject, message, attachment and serial, ASCII case
        // ignored; the model is not searched.
        QueryCase{"TextInMessageAndAttachment", {}, "", "abc", -1, 1000, {"m3", "m2 ABC"}},
        QueryCase{"TextInSubject", {}, "", "mailfold", -1, 1000, {"m2 ABC"}},
        QueryCase{"TextInSerialNotModel", {}, "", "xyz", -1, 1000, {"m5 100%"}},
        QueryCase{"PercentIsWildcard", {}, "", "m%0", -1, 1000, {"m5 100%"}},
        QueryCase{"UnderscoreIsWildcard", {}, "", "m_ abc", -1, 1000, {"m2 ABC"}},
        QueryCase{"Since", {}, "", "", 4, 1000, {"m6", "m5 100%"}},
        QueryCase{"AllFilters", {"error", "info"}, "bankpos", "ser", 2, 1000, {"m4"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace VORNAK_UNITY_ID
}  // namespace
