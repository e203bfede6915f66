// The built program, running on a Datecs register (the emulator over
// loopback TCP) with its local API on, beside paths whose lookup never
// returns (a dead network share; here a FUSE mount that never answers):
// a link to one in the scan folder and one named like a job in "BonOK"
// stop nothing (the receipt behind the link prints, the API answers ten
// polls and more of the last receipt), and SIGTERM ends the program within
// ten seconds; and so it does when the scan folder's own path comes to
// lead there while the program runs (a share that went away), the scan
// thread then waiting in a call that never returns. Skipped, with the
// reason, where this machine cannot mount a FUSE file system.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "tests/support/datecs_emulator.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"
#include "tests/ui/ui_child.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kReceipt = "S^Apa^500^1000^buc^A^1\r\nP^1^500\r\n";

class UnansweringPathProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mount.Available()) GTEST_SKIP() << mount.Why();
    ::chmod(runtime.path().c_str(), 0700);
    fs::create_directories(real / "BonOK");
    // The shop's scan folder is a link to its folder (as on a share).
    fs::create_directory_symlink(real, scan);
    apiPort = testsupport::FreeLoopbackPort();
    WriteFileBytes(program.path() / "settings.ini",
                   "\xEF\xBB\xBF[General]\r\nCashRegisterType=Datecs\r\nConnectionType=tcp\r\nTCPIP=127.0.0.1\r\n"
                   "TCPPort=" + std::to_string(emulator.tcpPort()) + "\r\nScanFolder=" + scan.string() +
                   "\r\nScanFileExtensions=*.txt\r\nHttpApiEnabled=1\r\nHttpApiHost=127.0.0.1\r\nHttpApiPort=" +
                   std::to_string(apiPort) + "\r\n");
  }
  void TearDown() override {
    if (running && running->state() != QProcess::NotRunning) {
      running->kill();
      running->waitForFinished(30000);
    }
    mount.End();
  }

  // Whether the program catches SIGTERM by now ("SigCgt" of its status):
  // its window exists and the signal closes it.
  bool CatchesSigterm() const {
    const std::string status = ReadFileBytes("/proc/" + std::to_string(running->processId()) + "/status");
    const auto at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    return (std::stoull(status.substr(at + 7), nullptr, 16) >> (SIGTERM - 1)) & 1ULL;
  }
  // Starts the program with processing on; true once its API answers and
  // SIGTERM is its close command.
  bool Start() {
    running = StartProgram(program.path(), runtime.path(), {QStringLiteral("AUTO_START_REZIDENT")});
    return QTest::qWaitFor(
        [&] {
          return running->state() == QProcess::NotRunning ||
                 (CatchesSigterm() &&
                  testsupport::HttpExchange(apiPort, testsupport::HttpRequest("GET", "/api/v1/health"), 2000)
                          .Status == 200);
        },
        120000) &&
           running->state() == QProcess::Running;
  }
  // Ends it with SIGTERM; true when it ended within ten seconds, normally
  // (AWhy: how it ended otherwise, and what it wrote on stderr).
  bool EndsWithinTenSecondsOfSigterm(std::string& AWhy) {
    running->terminate();
    const bool ended = WaitForEnd(*running, 10000);
    AWhy = !ended ? "still running ten seconds after SIGTERM"
                  : "ended with status " + std::to_string(running->exitStatus()) + ", code " +
                        std::to_string(running->exitCode());
    AWhy += "; stderr: " + running->readAllStandardError().toStdString();
    return ended && running->exitStatus() == QProcess::NormalExit && running->exitCode() == 0;
  }

  // The shop's link re-pointed in one step, as a tool or a share would.
  void PointScanAt(const fs::path& ATarget) {
    const fs::path next = shop.path() / "Bonuri.nou";
    fs::remove(next);
    fs::create_directory_symlink(ATarget, next);
    fs::rename(next, scan);
  }
  // The history lines the program stored (its event store), oldest first.
  std::vector<std::string> HistoryLines() const {
    std::vector<std::string> lines;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((program.path() / "VornakLog.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT message FROM events WHERE source = 'istoric' ORDER BY id", -1, &query,
                             nullptr) == SQLITE_OK)
        while (sqlite3_step(query) == SQLITE_ROW)
          lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
      sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return lines;
  }
  int HistoryLinesStartingWith(const std::string& AText) const {
    int n = 0;
    for (const std::string& line : HistoryLines()) n += line.rfind(AText, 0) == 0 ? 1 : 0;
    return n;
  }
  // A job posted as a sales program does: sent again while the API says the
  // register is not ready yet (the connection under way).
  testsupport::THttpAnswer PostJob() {
    testsupport::THttpAnswer print;
    for (int attempt = 0; attempt < 600; ++attempt) {
      print = testsupport::HttpExchange(
          apiPort,
          testsupport::HttpRequest("POST", "/api/v1/print?wait=60", {},
                                   R"({"syntax":"fprint","commands":["S^Paine^250^1000^buc^B^1","P^1^250"]})"),
          90000);
      if (print.Status != 409) break;
      QTest::qWait(200);
    }
    return print;
  }
  // What the sales program sees while the share does not answer: health
  // within 2 s, a print job refused with the reason and nothing queued,
  // twelve polls of the last receipt and more answered.
  void ExpectAnswersWithoutTheShare() {
    const testsupport::THttpAnswer health =
        testsupport::HttpExchange(apiPort, testsupport::HttpRequest("GET", "/api/v1/health"), 2000);
    EXPECT_EQ(health.Status, 200) << health.Body;
    const testsupport::THttpAnswer print = PostJob();
    EXPECT_EQ(print.Status, 500) << print.Body;
    EXPECT_NE(print.Body.find(R"("code":"QUEUE_ERROR","message":"ScanFolder does not answer: )" + scan.string()),
              std::string::npos)
        << print.Body;
    for (int poll = 0; poll < 12; ++poll) {
      const testsupport::THttpAnswer last =
          testsupport::HttpExchange(apiPort, testsupport::HttpRequest("GET", "/api/v1/last-receipt"), 60000);
      ASSERT_TRUE(last.Received) << poll;
      EXPECT_NE(last.Body.find("ScanFolder does not answer"), std::string::npos) << last.Body;
    }
    EXPECT_EQ(testsupport::HttpExchange(apiPort, testsupport::HttpRequest("GET", "/api/v1/health"), 2000).Status,
              200);
  }
  // The history says once why nothing is taken (read as the program writes
  // it, a safety bound on the wait); SIGTERM ends the program within ten
  // seconds.
  void ExpectToldOnceWhyNothingIsTaken() {
    const std::string told = "Folderul de scanat " + scan.string() + " nu răspunde";
    EXPECT_TRUE(QTest::qWaitFor([&] { return HistoryLinesStartingWith(told) > 0; }, 60000));
    std::string why;
    EXPECT_TRUE(EndsWithinTenSecondsOfSigterm(why)) << why;
    EXPECT_EQ(HistoryLinesStartingWith(told), 1);
  }
  // Once the program has ended, a new start over the shop's folder prints:
  // the register's port, the listeners and the single-instance lock are
  // free.
  void ExpectANewStartPrints() {
    PointScanAt(real);
    WriteFileBytes(real / "c_bon.txt", kReceipt);
    ASSERT_TRUE(Start()) << running->readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(real / "BonOK" / "c_bon.txt"); }, 120000));
    std::string why;
    EXPECT_TRUE(EndsWithinTenSecondsOfSigterm(why)) << why;
  }

  testsupport::TUnansweringMount mount;
  testsupport::DatecsEmulator emulator;
  testsupport::TempDir program, runtime, shop;
  const fs::path real = shop.path() / "BonuriReal";
  const fs::path scan = shop.path() / "Bonuri";
  std::uint16_t apiPort = 0;
  std::unique_ptr<QProcess> running;
};

TEST_F(UnansweringPathProgramTest, LinksThatNeverAnswerStopNothingAndSigtermEndsTheProgram) {
  const std::string job = "http_20260101_000000_000_00001";
  fs::create_symlink(mount.Unanswering(), real / "a_legatura.txt");
  fs::create_symlink(mount.Unanswering(), real / "BonOK" / (job + ".txt"));
  WriteFileBytes(real / "b_bon.txt", kReceipt);
  ASSERT_TRUE(Start()) << running->readAllStandardError().toStdString();

  // The receipt behind the link printed and answered.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(real / "BonOK" / "b_bon.txt"); }, 120000));
  EXPECT_TRUE(fs::is_symlink(real / "BonERR" / "a_legatura.txt"));
  EXPECT_NE(ReadFileBytes(real / "BonANSWER" / "b_bon.txt").find("ErrorCode=0"), std::string::npos);
  // The last receipt polled as a sales program does (a safety bound on each).
  for (int poll = 0; poll < 12; ++poll) {
    const testsupport::THttpAnswer last =
        testsupport::HttpExchange(apiPort, testsupport::HttpRequest("GET", "/api/v1/last-receipt"), 60000);
    ASSERT_TRUE(last.Received) << poll;
    EXPECT_NE(last.Body.find(job), std::string::npos) << last.Body;
  }
  // A new job is still taken and printed (sent again, as a sales program
  // does, while the API says the register is not ready yet).
  testsupport::THttpAnswer print;
  for (int attempt = 0; attempt < 600; ++attempt) {
    print = testsupport::HttpExchange(
        apiPort,
        testsupport::HttpRequest("POST", "/api/v1/print?wait=60", {},
                                 R"({"syntax":"fprint","commands":["S^Paine^250^1000^buc^B^1","P^1^250"]})"),
        90000);
    if (print.Status != 409) break;
    QTest::qWait(200);
  }
  EXPECT_EQ(print.Status, 200) << print.Body;
  EXPECT_NE(print.Body.find(R"("status":"printed")"), std::string::npos) << print.Body;

  std::string why;
  EXPECT_TRUE(EndsWithinTenSecondsOfSigterm(why)) << why;
}

TEST_F(UnansweringPathProgramTest, SigtermEndsTheProgramWhileTheScanFolderNeverAnswers) {
  WriteFileBytes(real / "b_bon.txt", kReceipt);
  ASSERT_TRUE(Start()) << running->readAllStandardError().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(real / "BonOK" / "b_bon.txt"); }, 120000));
  // The share goes away: the scan folder's path now leads where nothing
  // answers, and the scan thread waits there, in no receipt.
  const fs::path turned = shop.path() / "Bonuri.nou";
  fs::create_directory_symlink(mount.Unanswering(), turned);
  fs::rename(turned, scan);
  const qint64 pid = running->processId();
  EXPECT_TRUE(QTest::qWaitFor([&] { return testsupport::TUnansweringMount::WaitingThreads(static_cast<int>(pid)) > 0; },
                              60000));
  std::string why;
  EXPECT_TRUE(EndsWithinTenSecondsOfSigterm(why)) << why;
}

// The shop's share stopped answering before the program starts at logon:
// the window comes and SIGTERM is its close command, the API answers, a
// print job is refused with the reason, the history says why nothing is
// taken; SIGTERM ends it within ten seconds, and a new start prints.
TEST_F(UnansweringPathProgramTest, AStartOverAShareThatNeverAnswersOpensAnswersAndEnds) {
  PointScanAt(mount.Unanswering());
  ASSERT_TRUE(Start()) << running->readAllStandardError().toStdString();
  ExpectAnswersWithoutTheShare();
  ExpectToldOnceWhyNothingIsTaken();
  ExpectANewStartPrints();
}

// The same when the share stops answering while the program runs: a
// receipt printed before, then the link leads into the share.
TEST_F(UnansweringPathProgramTest, AShareThatStopsAnsweringWhileRunningHoldsNeitherTheApiNorTheEnd) {
  WriteFileBytes(real / "b_bon.txt", kReceipt);
  ASSERT_TRUE(Start()) << running->readAllStandardError().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(real / "BonOK" / "b_bon.txt"); }, 120000));
  PointScanAt(mount.Unanswering());
  // Once the program has seen it (a safety bound).
  const qint64 pid = running->processId();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return testsupport::TUnansweringMount::WaitingThreads(static_cast<int>(pid)) > 0; }, 60000));
  ExpectAnswersWithoutTheShare();
  ExpectToldOnceWhyNothingIsTaken();
  ExpectANewStartPrints();
}

// The share stops answering right after the receipt's sale went out: the
// receipt prints once, the scan thread then waits on the share while its
// answers are written. SIGTERM ends the program within ten seconds all the
// same; a new start prints the next receipt and answers the first from
// what the program kept, never printing it again.
TEST_F(UnansweringPathProgramTest, AShareThatHangsWhileAReceiptIsAnsweredHoldsNeitherTheEndNorTheNextStart) {
  std::atomic<bool> turned{false};
  emulator.withDevice([&](testsupport::DatecsDevice& ADevice) {
    ADevice.setOnReceived([&](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice&) {
      if (AFrame.cmd == 49 && !turned.exchange(true)) PointScanAt(mount.Unanswering());
    });
  });
  WriteFileBytes(real / "b_bon.txt", kReceipt);
  ASSERT_TRUE(Start()) << running->readAllStandardError().toStdString();
  const qint64 pid = running->processId();
  // Printed, and the program waits on the share (a safety bound).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return emulator.executions(56) == 1 &&
               testsupport::TUnansweringMount::WaitingThreads(static_cast<int>(pid)) > 0;
      },
      120000));
  std::string why;
  EXPECT_TRUE(EndsWithinTenSecondsOfSigterm(why)) << why;

  ExpectANewStartPrints();
  // The first receipt answered printed by the new start, once printed.
  EXPECT_TRUE(fs::exists(real / "BonOK" / "b_bon.txt"));
  EXPECT_NE(ReadFileBytes(real / "BonANSWER" / "b_bon.txt").find("ErrorCode=0"), std::string::npos);
  EXPECT_EQ(emulator.executions(56), 2);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
