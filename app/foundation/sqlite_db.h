#pragma once
// A small RAII layer over the sqlite3 C API: a connection set up the way the
// program's databases need it (write-ahead journal, busy time-out), prepared
// statements with named parameters, and explicit transactions.
//
// Every failure throws sqlitedb::Error, which carries the SQLite result code,
// its symbolic name ("SQLITE_NOTADB") and the library's message.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlitedb {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message);
  int code() const { return code_; }
  // Symbolic name of the primary result code, e.g. "SQLITE_BUSY".
  const char* kind() const;
  // The file is damaged or is no database at all (SQLITE_CORRUPT,
  // SQLITE_NOTADB).
  bool IsCorruption() const;
  // Another connection holds a lock the statement needs (SQLITE_BUSY,
  // SQLITE_LOCKED).
  bool IsBusy() const;

 private:
  int code_;
};

// Symbolic name of an SQLite result code (primary part only).
const char* ResultCodeName(int code);

class Statement;

inline constexpr int kBusyTimeoutMs = 5000;

class Connection {
 public:
  // Asked each time SQLite finds the database locked, with the number of
  // times it asked before for the same lock: true waits and tries again,
  // false gives up with SQLITE_BUSY.
  using BusyHandler = std::function<bool(int)>;

  // Opens (creating when missing) the database file and sets it up:
  // journal mode WAL, synchronous NORMAL, normal locking mode, busy
  // time-out kBusyTimeoutMs (or, when given, the busy handler in its place).
  // Throws Error when any of it fails.
  explicit Connection(const std::filesystem::path& file, BusyHandler busyHandler = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements without parameters or results.
  void Exec(const std::string& sql);
  // Runs a statement and returns the integer in the first column of its
  // first row (0 when there is no row).
  std::int64_t QueryInt(const std::string& sql);
  Statement Prepare(const std::string& sql);

  sqlite3* handle() const { return db_; }

 private:
  [[noreturn]] void Fail(int code) const;
  static int OnBusy(void* self, int count);
  sqlite3* db_ = nullptr;
  BusyHandler busyHandler_;
};

class Statement {
 public:
  Statement(Connection& conn, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by parameter name, colon included (":ts"). An unknown name throws.
  void Bind(const char* name, const QString& text);
  void Bind(const char* name, std::int64_t value);
  void BindNull(const char* name);

  // Steps once: true when a row is ready, false when the statement is done.
  bool Step();
  // Runs a statement that returns no rows.
  void Execute();
  // Makes the statement ready to run again; bindings are cleared.
  void Reset();

  int ColumnCount() const;
  bool IsNull(int column) const;
  std::int64_t ColumnInt(int column) const;
  // Text of a column; NULL reads as empty text.
  QString ColumnText(int column) const;

 private:
  int Index(const char* name) const;
  void Check(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN on construction; ROLLBACK on destruction unless Commit ran.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();
  void Rollback();

 private:
  Connection& conn_;
  bool open_ = true;
};

}  // namespace sqlitedb
