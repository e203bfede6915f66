#include "app/foundation/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace sqlitedb {

const char* ResultCodeName(int code) {
  switch (code & 0xff) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_NOTADB: return "SQLITE_NOTADB";
    case SQLITE_NOTICE: return "SQLITE_NOTICE";
    case SQLITE_WARNING: return "SQLITE_WARNING";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    default: return "SQLITE_UNKNOWN";
  }
}

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

const char* Error::kind() const { return ResultCodeName(code_); }

bool Error::IsCorruption() const {
  const int primary = code_ & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool Error::IsBusy() const {
  const int primary = code_ & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// --- Connection -------------------------------------------------------------

Connection::Connection(const std::filesystem::path& file, BusyHandler busyHandler)
    : busyHandler_(std::move(busyHandler)) {
  const std::string name = file.string();
  int rc = sqlite3_open_v2(name.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Error(rc, message);
  }
  sqlite3_extended_result_codes(db_, 1);
  try {
    rc = busyHandler_ ? sqlite3_busy_handler(db_, &Connection::OnBusy, this)
                      : sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (rc != SQLITE_OK)
      Fail(rc);
    Exec("PRAGMA locking_mode = NORMAL");
    // journal_mode answers with the mode in force; anything but "wal"
    // means the file could not be switched.
    Statement mode(*this, "PRAGMA journal_mode = WAL");
    if (!mode.Step() || mode.ColumnText(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
      throw Error(SQLITE_ERROR, "cannot switch the journal mode to WAL");
    mode = Statement(*this, "PRAGMA synchronous = NORMAL");
    mode.Execute();
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  if (db_)
    sqlite3_close_v2(db_);
}

int Connection::OnBusy(void* self, int count) {
  try {
    return static_cast<Connection*>(self)->busyHandler_(count) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void Connection::Fail(int code) const { throw Error(code, sqlite3_errmsg(db_)); }

void Connection::Exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(rc, text);
  }
}

std::int64_t Connection::QueryInt(const std::string& sql) {
  Statement st(*this, sql);
  return st.Step() ? st.ColumnInt(0) : 0;
}

Statement Connection::Prepare(const std::string& sql) { return Statement(*this, sql); }

// --- Statement --------------------------------------------------------------

Statement::Statement(Connection& conn, const std::string& sql) : db_(conn.handle()) {
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw Error(rc, sqlite3_errmsg(db_));
  }
  if (!stmt_)
    throw Error(SQLITE_MISUSE, "empty statement");
}

Statement::~Statement() {
  if (stmt_)
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_)
      sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void Statement::Check(int rc) const {
  if (rc != SQLITE_OK)
    throw Error(rc, sqlite3_errmsg(db_));
}

int Statement::Index(const char* name) const {
  int index = sqlite3_bind_parameter_index(stmt_, name);
  if (index == 0)
    throw Error(SQLITE_RANGE, std::string("no parameter named ") + name);
  return index;
}

void Statement::Bind(const char* name, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  Check(sqlite3_bind_text64(stmt_, Index(name), utf8.constData(),
                            static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8));
}

void Statement::Bind(const char* name, std::int64_t value) {
  Check(sqlite3_bind_int64(stmt_, Index(name), value));
}

void Statement::BindNull(const char* name) { Check(sqlite3_bind_null(stmt_, Index(name))); }

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  // The error stays on the statement until reset; take the message first.
  Error error(rc, sqlite3_errmsg(db_));
  sqlite3_reset(stmt_);
  throw error;
}

void Statement::Execute() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

QString Statement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text)
    return QString();
  return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

// --- Transaction ------------------------------------------------------------

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.Exec("BEGIN"); }

Transaction::~Transaction() {
  if (open_) {
    try {
      Rollback();
    } catch (...) {
    }
  }
}

void Transaction::Commit() {
  conn_.Exec("COMMIT");
  open_ = false;
}

void Transaction::Rollback() {
  open_ = false;
  // After some errors SQLite has already rolled back; that is not a failure.
  if (!sqlite3_get_autocommit(conn_.handle()))
    conn_.Exec("ROLLBACK");
}

}  // namespace sqlitedb
