#include "app/foundation/sqlite_db.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using sqlitedb::Connection;
using sqlitedb::Error;
using sqlitedb::Statement;
using sqlitedb::Transaction;

class SqliteDbTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  std::filesystem::path file_ = dir_ / "test.db";
};

TEST_F(SqliteDbTest, NewConnectionUsesWriteAheadJournal) {
  Connection conn(file_);
  Statement mode(conn, "PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  EXPECT_EQ(mode.ColumnText(0), "wal");
  EXPECT_EQ(conn.QueryInt("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(SqliteDbTest, NamedParametersRoundTripTextIntegerAndNull) {
  Connection conn(file_);
  conn.Exec("CREATE TABLE t (a TEXT, b INTEGER, c TEXT)");
  Statement insert(conn, "INSERT INTO t (a, b, c) VALUES (:a, :b, :c)");
  insert.Bind(":a", QStringLiteral("ăîșțâ \u20ac"));
  insert.Bind(":b", std::int64_t{1} << 40);
  insert.BindNull(":c");
  insert.Execute();
  insert.Reset();
  insert.Bind(":a", QString());  // a null QString is stored as empty text, not NULL
  insert.Bind(":b", std::int64_t{-7});
  insert.Bind(":c", QStringLiteral("x"));
  insert.Execute();

  Statement read(conn, "SELECT a, b, c, a IS NULL FROM t ORDER BY rowid");
  ASSERT_TRUE(read.Step());
  EXPECT_EQ(read.ColumnText(0), QStringLiteral("ăîșțâ \u20ac"));
  EXPECT_EQ(read.ColumnInt(1), std::int64_t{1} << 40);
  EXPECT_TRUE(read.IsNull(2));
  EXPECT_EQ(read.ColumnText(2), QString());
  ASSERT_TRUE(read.Step());
  EXPECT_EQ(read.ColumnText(0), QString());
  EXPECT_EQ(read.ColumnInt(3), 0);
  EXPECT_EQ(read.ColumnInt(1), -7);
  EXPECT_EQ(read.ColumnText(2), "x");
  EXPECT_FALSE(read.Step());
}

TEST_F(SqliteDbTest, UnknownParameterNameThrows) {
  Connection conn(file_);
  conn.Exec("CREATE TABLE t (a TEXT)");
  Statement insert(conn, "INSERT INTO t (a) VALUES (:a)");
  try {
    insert.Bind(":b", QStringLiteral("x"));
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "SQLITE_RANGE");
  }
}

TEST_F(SqliteDbTest, BadStatementAndConstraintFailuresThrowWithKind) {
  Connection conn(file_);
  EXPECT_THROW(conn.Exec("SELEC 1"), Error);
  conn.Exec("CREATE TABLE t (a TEXT NOT NULL)");
  Statement insert(conn, "INSERT INTO t (a) VALUES (:a)");
  insert.BindNull(":a");
  try {
    insert.Execute();
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "SQLITE_CONSTRAINT");
    EXPECT_NE(std::string(e.what()).find("NOT NULL"), std::string::npos) << e.what();
  }
}

TEST_F(SqliteDbTest, TransactionRollsBackUnlessCommitted) {
  Connection conn(file_);
  conn.Exec("CREATE TABLE t (a INTEGER)");
  {
    Transaction tx(conn);
    conn.Exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(conn.QueryInt("SELECT count(*) FROM t"), 0);
  {
    Transaction tx(conn);
    conn.Exec("INSERT INTO t VALUES (2)");
    tx.Commit();
  }
  EXPECT_EQ(conn.QueryInt("SELECT sum(a) FROM t"), 2);
}

TEST_F(SqliteDbTest, GarbageFileIsNotADatabase) {
  testsupport::WriteFileBytes(file_, std::string(4096, 'g'));
  try {
    Connection conn(file_);
    FAIL() << "opened a garbage file";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "SQLITE_NOTADB");
  }
  EXPECT_EQ(testsupport::ReadFileBytes(file_), std::string(4096, 'g'));
}

TEST_F(SqliteDbTest, MissingFolderCannotOpen) {
  try {
    Connection conn(dir_ / "missing" / "x.db");
    FAIL() << "opened a file in a missing folder";
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "SQLITE_CANTOPEN");
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
