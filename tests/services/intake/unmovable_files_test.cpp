// A receipt file that no move can take away: the sales program's account
// owns it, in a scan folder of root's with the sticky bit (1777), and the
// program runs under an ordinary account (nobody), which may neither rename
// nor delete it there. It is printed once and answered once; one history
// line says it cannot be moved, why and what the shop can do; the main page
// is told the folder cannot be emptied. From then on it costs nothing: a
// later pass and a later start pass it by without reading it, waiting on it
// or logging it, also once the journal of sent receipts has forgotten it.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_file_taking.h"
#include "app/services/intake/unmovable_files.h"

#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;

constexpr uid_t kProgramAccount = 65534;  // nobody
constexpr int kStuck = 100;

std::string StuckName(int AIndex) {
  char name[16];
  std::snprintf(name, sizeof name, "s%03d.txt", AIndex);
  return name;
}

std::string ReceiptOf(int AIndex) { return "S^Articol " + std::to_string(AIndex) + "^100^1000^buc^1^1\r\n"; }

// What the main page is told.
class TRecordingIntakeState final : public IIntakeStateSink {
 public:
  void State(TIntakeState AState, const QString& AReason) override {
    Last = AState;
    Reason = AReason;
  }
  void Report(const TIntakeReport& AReport) override {
    ToDo = AReport.ToDo;
    IIntakeStateSink::Report(AReport);
  }
  TIntakeState Last = TIntakeState::isTaking;
  QString Reason;
  QString ToDo;
};

class UnmovableFilesTest : public intaketest::FakeDeviceScanFixture {
 protected:
  // Root's folders as a shop sets them up: the scan folder 1777, the
  // program's folder its account's to write.
  void SetUpFolders() {
    for (const fs::path& folder : {root.path(), shop, prog})
      fs::permissions(folder, fs::perms::all);
    fs::permissions(scan, fs::perms::all | fs::perms::sticky_bit);
  }
  // A receipt of the sales program's account (root here).
  void DropStuck(int AIndex) { testsupport::WriteFileBytes(scan / StuckName(AIndex), ReceiptOf(AIndex)); }
  // A receipt the program's account may move (its own), written by root.
  void DropOwn(const std::string& AName, int AIndex) {
    AsRoot([&] {
      testsupport::WriteFileBytes(scan / AName, ReceiptOf(AIndex));
      ASSERT_EQ(::chown((scan / AName).c_str(), kProgramAccount, kProgramAccount), 0);
    });
  }
  // AWork with root's file rights (this thread's file calls run under the
  // program's account otherwise).
  static void AsRoot(const std::function<void()>& AWork) {
    ::setfsuid(0);
    AWork();
    ::setfsuid(kProgramAccount);
  }
  void StartAsProgram() {
    Start();
    intake = std::make_shared<TRecordingIntakeState>();
    thread->SetIntakeStateSink(intake);
  }
  int Hashed() const { return hashed; }
  int hashed = 0;
  std::shared_ptr<TRecordingIntakeState> intake;
};

// Lines of the journal of sent receipts on the disk, and how many of them
// name one of the staying files ("s000.txt" ...).
std::pair<int, int> JournalLines(const fs::path& AProgram) {
  const std::string text = testsupport::ReadFileBytes(AProgram / "bonuri_trimise.txt");
  int lines = 0, staying = 0;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    ++lines;
    staying += text.substr(from, end - from).find("\ts") != std::string::npos ? 1 : 0;
  }
  return {lines, staying};
}

TEST_F(UnmovableFilesTest, AnsweredOnceThenPassedByAtEveryPassAndAfterARestart) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    SetUpFolders();
    for (int i = 0; i < kStuck; ++i) DropStuck(i);
    // The program's file calls from now on run under its own account.
    ::setfsuid(kProgramAccount);
    ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), kProgramAccount);
    ASSERT_FALSE(UnmovableReason(Q(scan), Q(scan / StuckName(0))).isEmpty());
    StartAsProgram();
    for (int pass = 0; pass < 4 * kStuck && device->Prints.size() < static_cast<std::size_t>(kStuck); ++pass)
      thread->RunPass();
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kStuck));
    for (int i = 0; i < kStuck; ++i) {
      EXPECT_EQ(device->Prints[i].Name, QString::fromStdString(StuckName(i)));
      // Answered, and still where the sales program put it.
      EXPECT_TRUE(fs::exists(scan / "BonANSWER" / StuckName(i))) << StuckName(i);
      EXPECT_TRUE(fs::exists(scan / StuckName(i)));
    }
    // One line each says it cannot be moved and why.
    int said = 0;
    for (const auto& line : history->Lines)
      said += line.Text.contains("dar nu poate fi mutat din folder: folderul " + Q(scan) + " are bitul sticky") ? 1 : 0;
    EXPECT_EQ(said, kStuck);
    // What the shop can do is said once, not with each of them.
    int advised = 0;
    for (const auto& line : history->Lines)
      advised += line.Text.contains("sa poata fi scris de un grup comun contului programului") ? 1 : 0;
    EXPECT_EQ(advised, 1);
    // That line is all the history says of each: nothing more of its move.
    for (int i = 0; i < kStuck; ++i) {
      int lines = 0;
      for (const auto& line : history->Lines) lines += line.Text.contains(Q(StuckName(i))) ? 1 : 0;
      EXPECT_EQ(lines, 1) << StuckName(i);
    }
    EXPECT_EQ(intake->Last, TIntakeState::isTaking);
    EXPECT_TRUE(intake->Reason.contains(QStringLiteral("nu poate fi golit: 100 de fișiere")));
    EXPECT_TRUE(intake->ToDo.contains(QStringLiteral("grup comun")));

    SetFileHashedHookForTests([&](const QString&) { ++hashed; });
    const auto linesBefore = history->Lines.size();
    // Passes with nothing new: none of them is read, waited on or logged.
    for (int pass = 0; pass < 10; ++pass) thread->RunPass();
    EXPECT_EQ(Hashed(), 0);
    EXPECT_EQ(history->Lines.size(), linesBefore);
    // The next receipt costs what it costs alone: its own read, one line.
    DropOwn("nou.txt", 1000);
    for (int pass = 0; pass < 10 && device->Prints.size() == kStuck; ++pass) thread->RunPass();
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kStuck + 1));
    EXPECT_EQ(Hashed(), 1);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "nou.txt"));
    EXPECT_EQ(history->Lines.size(), linesBefore + 1);
    // Their entries are kept with the record: the journal keeps its latest
    // entries only, however many files stay.
    EXPECT_LE(JournalLines(prog).first, TSentReceiptsJournal::kKeptEntries);

    // A restart: the journal keeps only the latest receipts, the record
    // keeps them all. Nothing is printed, read or logged again.
    hashed = 0;
    StartAsProgram();
    const auto linesAtStart = history->Lines.size();
    for (int pass = 0; pass < 10; ++pass) thread->RunPass();
    EXPECT_EQ(device->Prints.size(), static_cast<std::size_t>(kStuck + 1));
    EXPECT_EQ(Hashed(), 0);
    EXPECT_EQ(history->Lines.size(), linesAtStart);
    EXPECT_TRUE(intake->Reason.contains(QStringLiteral("nu poate fi golit: 100 de fișiere")));
    DropOwn("dupa.txt", 1001);
    for (int pass = 0; pass < 10 && device->Prints.size() == kStuck + 1; ++pass) thread->RunPass();
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kStuck + 2));
    EXPECT_EQ(device->Prints.back().Name, QStringLiteral("dupa.txt"));
    EXPECT_EQ(Hashed(), 1);
    // Past what is said of the answer folders once a run (with its first
    // file taken), one line: the new receipt's.
    int told = 0;
    for (auto i = linesAtStart; i < history->Lines.size(); ++i)
      told += history->Lines[i].Text.contains(QStringLiteral(" nu pot fi sterse de ")) ? 0 : 1;
    EXPECT_EQ(told, 1);

    // Their owner changes the mode of some: their change time moves, not
    // their key; the same receipts, never printed again, after a restart
    // too, and the journal stays short.
    AsRoot([&] {
      for (const int i : {0, 50, kStuck - 1})
        fs::permissions(scan / StuckName(i), fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
    });
    for (int pass = 0; pass < 10; ++pass) thread->RunPass();
    StartAsProgram();
    for (int pass = 0; pass < 10; ++pass) thread->RunPass();
    EXPECT_EQ(device->Prints.size(), static_cast<std::size_t>(kStuck + 2));
    EXPECT_LE(JournalLines(prog).first, TSentReceiptsJournal::kKeptEntries);

    // One of them changed by its owner is a new receipt: printed once.
    AsRoot([&] { testsupport::WriteFileBytes(scan / StuckName(7), ReceiptOf(7) + ReceiptOf(8)); });
    for (int pass = 0; pass < 20 && device->Prints.size() == kStuck + 2; ++pass) thread->RunPass();
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kStuck + 3));
    EXPECT_EQ(device->Prints.back().Name, QString::fromStdString(StuckName(7)));
    SetFileHashedHookForTests({});
  }));
}

// The sales program deletes a receipt that stayed and puts a new one under
// its name, long after the first (while the same run goes on, or after a
// restart): the new file is not said to be still written because its name
// was seen long ago, nor when it was only renamed in, closed.
TEST_F(UnmovableFilesTest, ANewFileUnderAStayingNameIsNotSaidStillWrittenFromTheOldOne) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    SetUpFolders();
    ::setfsuid(kProgramAccount);
    ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), kProgramAccount);
    // No lease on another account's file tells of its writers (the
    // program's account has no right to one): it is taken once it stood
    // still.
    const auto start = [&] {
      StartAsProgram();
      thread->SetUnseenWritersForTests(true);
    };
    start();
    std::size_t printed = 0;
    for (const int index : {1, 2}) {
      const bool restart = index == 2;
      SCOPED_TRACE(restart ? "after a restart" : "the same run");
      AsRoot([&] { DropStuck(index); });
      for (int pass = 0; pass < 20 && device->Prints.size() == printed; ++pass) thread->RunPass();
      ASSERT_EQ(device->Prints.size(), ++printed);
      ASSERT_TRUE(fs::exists(scan / StuckName(index)));
      if (restart) start();
      for (int pass = 0; pass < 10; ++pass) thread->RunPass();
      waits->ClockMs += 16000;
      // Deleted and written again, then a copy renamed in over it, closed.
      AsRoot([&] {
        fs::remove(scan / StuckName(index));
        DropStuck(index);
      });
      thread->RunPass();
      AsRoot([&] {
        testsupport::WriteFileBytes(scan / ".t", ReceiptOf(index));
        fs::rename(scan / ".t", scan / StuckName(index));
      });
      for (int pass = 0; pass < 20 && device->Prints.size() == printed; ++pass) thread->RunPass();
      ASSERT_EQ(device->Prints.size(), ++printed);
      for (const auto& line : history->Lines)
        EXPECT_FALSE(line.Text.contains(QStringLiteral("este inca scris"))) << line.Text.toStdString();
    }
  }));
}

// The sales program puts its next receipt under the same name the moment
// the answer of the one before appears, before the program finds it cannot
// move the first one away: what is recorded as staying is the file taken,
// never the one under its name by then. The next receipt is printed once
// and answered, in the same run or after a restart.
TEST_F(UnmovableFilesTest, ANextReceiptUnderTheNameTheMomentTheAnswerAppearsIsPrintedOnce) {
  struct TCase {
    const char* Way;
    bool Restart;
  };
  int index = 0;
  for (const TCase& c : {TCase{"deleted and written again", false}, TCase{"renamed over", false},
                         TCase{"written again in place", false}, TCase{"deleted and written again", true},
                         TCase{"renamed over", true}}) {
    // A name of its own for each case: the folders stay.
    const std::string name = "bon" + std::to_string(++index) + ".txt";
    SCOPED_TRACE(std::string(c.Way) + (c.Restart ? ", then a restart" : ""));
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      SetUpFolders();
      ::setfsuid(kProgramAccount);
      ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), kProgramAccount);
      const std::string first = ReceiptOf(1);
      const std::string next = ReceiptOf(2) + ReceiptOf(3);
      AsRoot([&] { testsupport::WriteFileBytes(scan / name, first); });
      // The answer is written before the move is tried: the next receipt
      // goes under the name right then.
      bool replaced = false;
      SetMoveHookForTests([&](TMoveStep AStep, const QString& APath) {
        if (replaced || AStep != TMoveStep::msBeforePark || APath != Q(scan / name)) return;
        ASSERT_TRUE(fs::exists(scan / "BonANSWER" / name));
        replaced = true;
        AsRoot([&] {
          const std::string way = c.Way;
          if (way == "deleted and written again") {
            fs::remove(scan / name);
            testsupport::WriteFileBytes(scan / name, next);
          } else if (way == "renamed over") {
            testsupport::WriteFileBytes(scan / ".bon.tmp", next);
            fs::rename(scan / ".bon.tmp", scan / name);
          } else {
            QFile file(Q(scan / name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(next));
          }
        });
      });
      StartAsProgram();
      for (int pass = 0; pass < 20 && !replaced; ++pass) thread->RunPass();
      SetMoveHookForTests({});
      ASSERT_TRUE(replaced);
      ASSERT_EQ(device->Prints.size(), 1u);
      if (c.Restart) StartAsProgram();
      for (int pass = 0; pass < 20 && device->Prints.size() < 2; ++pass) thread->RunPass();
      ASSERT_EQ(device->Prints.size(), 2u);
      EXPECT_EQ(device->Prints[1].Name, Q(name));
      EXPECT_EQ(device->Prints[1].Content, QByteArray::fromStdString(next));
      // Its own answer, which the sales program reads.
      const std::string answer = testsupport::ReadFileBytes(scan / "BonANSWER" / name);
      EXPECT_NE(answer.find("nFNum=" + std::to_string(device->NextBill)), std::string::npos) << answer;
      // Then it stays too, and is printed no more, after a restart too.
      for (int pass = 0; pass < 10; ++pass) thread->RunPass();
      StartAsProgram();
      for (int pass = 0; pass < 10; ++pass) thread->RunPass();
      EXPECT_EQ(device->Prints.size(), 2u);
      EXPECT_TRUE(fs::exists(scan / name));
    }));
  }
}

// The record tells a staying file by all four of its device, inode, size
// and change time, and by its key: a record that differs from the file in
// any one of them does not pass the file by. Record lines as the program
// keeps them ("device|inode|size|change ns|key|name").
TEST(UnmovableFilesRecordTest, AFileIsKnownOnlyWhenDeviceInodeSizeChangeTimeAndKeyAllAgree) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "bon.txt";
  testsupport::WriteFileBytes(file, ReceiptOf(1));
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  const std::int64_t ctime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  const QString key = QStringLiteral("75|133000000000000000|133000000000000000|abcdef");
  struct TCase {
    const char* Changed;
    std::uint64_t Device;
    std::uint64_t Inode;
    std::int64_t Size;
    std::int64_t CTimeNs;
    bool Known;
  };
  const std::uint64_t dev = st.st_dev, ino = st.st_ino;
  const std::int64_t size = st.st_size;
  for (const TCase& c : {TCase{"nothing", dev, ino, size, ctime, true}, TCase{"device", dev + 1, ino, size, ctime, false},
                         TCase{"inode", dev, ino + 1, size, ctime, false},
                         TCase{"size", dev, ino, size + 1, ctime, false},
                         TCase{"change time", dev, ino, size, ctime + 1, false}}) {
    SCOPED_TRACE(c.Changed);
    const fs::path recordPath = dir.path() / "bonuri_nemutate.txt";
    // Written afresh for each look: one that fails lets the name go.
    const auto fresh = [&] {
      testsupport::WriteFileBytes(recordPath, QStringLiteral("%1|%2|%3|%4|%5|bon.txt\n")
                                                  .arg(c.Device)
                                                  .arg(c.Inode)
                                                  .arg(c.Size)
                                                  .arg(c.CTimeNs)
                                                  .arg(key)
                                                  .toStdString());
      auto record = std::make_unique<TUnmovableFiles>(Q(recordPath));
      record->Load();
      EXPECT_EQ(record->Count(), 1u);
      return record;
    };
    // Its key: another key under the same name is not it.
    EXPECT_FALSE(fresh()->KnownAs(QStringLiteral("bon.txt"), Q(file), key + QStringLiteral("0")));
    EXPECT_EQ(fresh()->KnownAs(QStringLiteral("bon.txt"), Q(file), key), c.Known);
    EXPECT_EQ(fresh()->Known(QStringLiteral("bon.txt"), Q(file)), c.Known);
    // Another name is not it either.
    EXPECT_FALSE(fresh()->Known(QStringLiteral("alt.txt"), Q(file)));
  }
}


// Where the record of staying files cannot be saved, the journal keeps
// their entries, however many: none is printed again, after a restart too.
TEST_F(UnmovableFilesTest, WhereTheRecordCannotBeSavedTheJournalKeepsEveryStayingFile) {
  constexpr int kMany = TSentReceiptsJournal::kKeptEntries + 2;
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    SetUpFolders();
    for (int i = 0; i < kMany; ++i) DropStuck(i);
    // A folder in the record's place: nothing can be written there.
    fs::create_directory(prog / "bonuri_nemutate.txt");
    ::setfsuid(kProgramAccount);
    ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), kProgramAccount);
    StartAsProgram();
    for (int pass = 0; pass < 4 * kMany && device->Prints.size() < static_cast<std::size_t>(kMany); ++pass)
      thread->RunPass();
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kMany));
    DropOwn("nou.txt", 1000);
    for (int pass = 0; pass < 10 && device->Prints.size() == kMany; ++pass) thread->RunPass();
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kMany + 1));
    EXPECT_EQ(JournalLines(prog).second, kMany);
    StartAsProgram();
    for (int pass = 0; pass < 10; ++pass) thread->RunPass();
    EXPECT_EQ(device->Prints.size(), static_cast<std::size_t>(kMany + 1));
  }));
}

// The record is appended to, each file's lines flushed, and written whole
// again only once it has grown to twice what it keeps: a file recorded
// many times over stays short. A line cut short at its end (a stop in an
// append) loses nothing that follows it.
TEST(UnmovableFilesRecordTest, TheRecordGrowsByAppendingAndStaysBounded) {
  testsupport::TempDir dir;
  const QString path = Q(dir.path() / "bonuri_nemutate.txt");
  const auto entryOf = [](int AIndex) {
    TSentReceipt entry;
    entry.Key = QStringLiteral("10|%1|%1|d%1").arg(AIndex);
    entry.State = AIndex % 2 ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError;
    entry.Stamp = QStringLiteral("2026-01-01 10:00:00");
    entry.FileName = QStringLiteral("b%1.txt").arg(AIndex);
    entry.Data.Version = kSentReceiptsJournalVersion;
    entry.Data.Answered = entry.Data.Placed = true;
    return entry;
  };
  const auto identityOf = [](int AIndex, int ATime) {
    return TStayingFileIdentity{true, 1, static_cast<std::uint64_t>(1000 + AIndex), 10, ATime};
  };
  constexpr int kFiles = 40;
  {
    TUnmovableFiles record(path);
    record.Load();
    // Each recorded eight times over (its change time moved each time).
    for (int round = 1; round <= 8; ++round)
      for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(record.Record(entryOf(i).FileName, identityOf(i, round), entryOf(i).Key, entryOf(i)));
    EXPECT_LE(record.LinesOnDisk(), 4u * kFiles + TUnmovableFiles::kSlackLines + 2);
    EXPECT_EQ(record.Count(), static_cast<std::size_t>(kFiles));
  }
  const auto lines = [&] {
    const std::string text = testsupport::ReadFileBytes(dir.path() / "bonuri_nemutate.txt");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  EXPECT_LE(lines(), 4u * kFiles + TUnmovableFiles::kSlackLines + 2);
  // A stop cut the last line short (an entry without the line of its file
  // after it: it counts for nothing); the next file is recorded after it.
  {
    std::FILE* f = std::fopen((dir.path() / "bonuri_nemutate.txt").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("OK\t10|9|9|d9\t2026-01-01 10:00:00\tb9.txt\tJV=2;AN", f);
    std::fclose(f);
    TUnmovableFiles record(path);
    record.Load();
    ASSERT_TRUE(record.Record(entryOf(kFiles).FileName, identityOf(kFiles, 1), entryOf(kFiles).Key, entryOf(kFiles)));
  }
  TUnmovableFiles record(path);
  record.Load();
  EXPECT_EQ(record.Count(), static_cast<std::size_t>(kFiles + 1));
  for (int i = 0; i <= kFiles; ++i) {
    const std::optional<TSentReceipt> kept = record.EntryOf(entryOf(i).Key);
    ASSERT_TRUE(kept.has_value()) << i;
    EXPECT_EQ(kept->State, entryOf(i).State);
    EXPECT_EQ(kept->FileName, entryOf(i).FileName);
    EXPECT_TRUE(record.Keeps(entryOf(i))) << i;
  }
  // An entry in another state than the one kept is not kept.
  TSentReceipt moved = entryOf(3);
  moved.State = TSentReceiptState::srsMoved;
  EXPECT_FALSE(record.Keeps(moved));
  // Files no longer listed are let go, those listed kept; their entries
  // stay known by their keys.
  std::vector<QString> listed{QStringLiteral("a.txt"), entryOf(12).FileName, entryOf(3).FileName,
                              QStringLiteral("c.txt"), entryOf(7).FileName};
  std::sort(listed.begin(), listed.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  record.KeepOnlyListed(listed);
  EXPECT_EQ(record.Count(), 3u);
  EXPECT_TRUE(record.Keeps(entryOf(3)));
  EXPECT_TRUE(record.Keeps(entryOf(7)));
  EXPECT_TRUE(record.Keeps(entryOf(12)));
  EXPECT_FALSE(record.Keeps(entryOf(4)));
  EXPECT_TRUE(record.EntryOf(entryOf(4).Key).has_value());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
