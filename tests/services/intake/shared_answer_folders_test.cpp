// The program under an ordinary account, the sales program under another:
// the folders the program makes in the scan folder and the "Raspuns" beside
// it take the scan folder's group, setgid and write bits whatever the
// program's umask (folders of an earlier run are widened once), so that the
// sales program deletes each answer it has read and reuses the name; where
// it still cannot, the history says so once. Another account's receipts are
// printed once, answered once and moved where a move can take them: in a
// root-owned 1777 folder, on a FUSE folder that can neither rename without
// replacing nor link, and on one without hard links (as exFAT). An earlier
// answer the program cannot delete keeps the receipt of its name from the
// register: the sales program would read it as the new one's.
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/other_account.h"
#include "tests/support/plain_rename_mount.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::kProgramAccount;
using testsupport::kProgramGroup;
using testsupport::kSalesAccount;
using testsupport::kSalesGroup;
using testsupport::kSharedGroup;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct stat StatOf(const fs::path& APath) {
  struct stat st {};
  EXPECT_EQ(::lstat(APath.c_str(), &st), 0) << APath;
  return st;
}

// Sets the process's umask for the life of the object.
class TUmask {
 public:
  explicit TUmask(mode_t AMask) : FSaved(::umask(AMask)) {}
  ~TUmask() { ::umask(FSaved); }

 private:
  mode_t FSaved;
};

// The world of a case: the program's folder (the program's account's), a
// shop folder (the program's too) that holds the scan folder, and the scan
// folder as the shop made it, on a local disk or on a FUSE mount.
class SharedAnswerFoldersTest : public testing::Test, protected intaketest::TScanWorld {
 protected:
  // ALinkError: 0 for a local disk, else the FUSE mount's link error.
  // Skips the case (with the reason) where no FUSE mount can be had.
  bool Lay(mode_t AScanMode, uid_t AScanOwner, gid_t AScanGroup, int ALinkError = 0) {
    fs::path base = root.path();
    if (ALinkError != 0) {
      mount = std::make_unique<testsupport::TPlainRenameMount>(ALinkError);
      if (!mount->Available()) {
        why = mount->Why();
        return false;
      }
      base = mount->Point();
    }
    ::chmod(root.path().c_str(), 0755);
    prog = progDir.path();
    shop = base / "shop";
    scan = shop / "Bonuri";
    fs::create_directories(scan);
    EXPECT_EQ(::chown(prog.c_str(), kProgramAccount, kProgramGroup), 0);
    EXPECT_EQ(::chown(shop.c_str(), kProgramAccount, kProgramGroup), 0);
    ::chmod(prog.c_str(), 0755);
    ::chmod(shop.c_str(), 0755);
    EXPECT_EQ(::chown(scan.c_str(), AScanOwner, AScanGroup), 0);
    EXPECT_EQ(::chmod(scan.c_str(), AScanMode), 0);
    device->Lock = &lock;
    device->JournalPath = testsupport::Q(prog / "bonuri_trimise.txt");
    return true;
  }
  ~SharedAnswerFoldersTest() override {
    thread.reset();
    post.reset();
  }

  // The program's account, in the shared group too.
  void AsProgram(const std::function<void()>& AWork) {
    ASSERT_TRUE(testsupport::RunAsAccount(kProgramAccount, kProgramGroup, {kProgramGroup, kSharedGroup}, AWork));
  }
  // The sales program's account, in the shared group too.
  void AsSales(const std::function<void()>& AWork) {
    ASSERT_TRUE(testsupport::RunAsAccount(kSalesAccount, kSalesGroup, {kSalesGroup, kSharedGroup}, AWork));
  }
  // A receipt of the sales program, readable as its own umask leaves it.
  void SalesDrops(const std::string& AName, const std::string& AText) {
    AsSales([&] {
      WriteFileBytes(scan / AName, AText);
      ::chmod((scan / AName).c_str(), 0644);
    });
  }
  // Whether the sales program could delete the file.
  bool SalesDeletes(const fs::path& AFile) {
    bool deleted = false;
    AsSales([&] { deleted = ::unlink(AFile.c_str()) == 0; });
    return deleted;
  }
  void StartAsProgram() {
    AsProgram([&] { StartScan(device); });
  }
  void PassesAsProgram(int ACount) {
    AsProgram([&] { Passes(ACount); });
  }
  // Passes until every name is printed (bounded).
  void PassesUntilPrinted(const std::vector<std::string>& ANames) {
    AsProgram([&] {
      for (int i = 0; i < 400 && !AllPrinted(ANames); ++i) thread->RunPass();
    });
  }
  bool AllPrinted(const std::vector<std::string>& ANames) const {
    for (const std::string& name : ANames)
      if (PrintsOf(name) == 0) return false;
    return true;
  }
  int PrintsOf(const std::string& AName) const {
    int n = 0;
    for (const auto& print : device->Prints) n += print.Name == QString::fromStdString(AName) ? 1 : 0;
    return n;
  }
  int HistoryLinesWith(const QString& AText) const {
    int n = 0;
    for (const auto& line : history->Lines) n += line.Text.contains(AText) ? 1 : 0;
    return n;
  }
  std::vector<fs::path> AnswerFolders() const {
    return {scan / "BonOK", scan / "BonERR", scan / "BonANSWER", shop / "Raspuns"};
  }

  testsupport::ScopedProgramFolder progDir;
  testsupport::TempDir root;
  std::unique_ptr<testsupport::TPlainRenameMount> mount;
  std::string why;
  std::shared_ptr<scantest::TFakeDevice> device = std::make_shared<scantest::TFakeDevice>();
};

struct TModeCase {
  const char* Name;
  mode_t ScanMode;
  uid_t ScanOwner;
  gid_t ScanGroup;
  mode_t Expected;        // of every folder the program makes
  gid_t ExpectedGroup;
  const char* CannotDelete;  // who the history says cannot delete, or ""
};
void PrintTo(const TModeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class FolderModesTest : public SharedAnswerFoldersTest, public testing::WithParamInterface<TModeCase> {};

// Made by the program under a umask that would keep everyone else out.
TEST_P(FolderModesTest, FoldersTakeTheScanFoldersGroupAndWriteBitsWhateverTheUmask) {
  const TModeCase& c = GetParam();
  ASSERT_TRUE(Lay(c.ScanMode, c.ScanOwner, c.ScanGroup));
  const TUmask umask(077);
  StartAsProgram();
  PassesAsProgram(2);
  // Made with the first receipt, not before.
  for (const fs::path& folder : AnswerFolders()) EXPECT_FALSE(fs::exists(folder)) << folder;
  AsProgram([&] { WriteFileBytes(scan / "primul.txt", "S^p\r\n"); });
  PassesUntilPrinted({"primul.txt"});
  for (const fs::path& folder : AnswerFolders()) {
    const struct stat st = StatOf(folder);
    EXPECT_EQ(st.st_mode & 07777, c.Expected) << folder << " is " << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_gid, c.ExpectedGroup) << folder;
    EXPECT_EQ(st.st_uid, kProgramAccount) << folder;
  }
  const QString refusal = QStringLiteral("nu pot fi sterse de ") + QString::fromLatin1(c.CannotDelete);
  if (*c.CannotDelete == 0) {
    EXPECT_EQ(HistoryLinesWith(QStringLiteral("nu pot fi sterse de")), 0);
  } else {
    // Once per folder, however many passes and receipts.
    SalesDrops("a.txt", "S^a\r\n");
    PassesUntilPrinted({"a.txt"});
    PassesAsProgram(3);
    for (const fs::path& folder : AnswerFolders())
      EXPECT_EQ(HistoryLinesWith(testsupport::Q(folder) + QStringLiteral(" nu pot fi sterse de ")), 1) << folder;
    EXPECT_EQ(HistoryLinesWith(refusal), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScanFolders, FolderModesTest,
    testing::Values(
        // The program's own scan folder: as before.
        TModeCase{"OwnFolder", 0755, kProgramAccount, kProgramGroup, 0755, kProgramGroup, ""},
        // A group shared by the two accounts, with its setgid bit.
        TModeCase{"SharedGroupSetgid", 02775, 0, kSharedGroup, 02775, kSharedGroup, ""},
        TModeCase{"SharedGroup", 0770, 0, kSharedGroup, 0770, kSharedGroup, ""},
        // Everyone writes receipts: everyone may delete answers.
        TModeCase{"OpenToAll", 0777, 0, 0, 0777, kProgramGroup, ""},
        // A root-owned 1777 folder: never the sticky bit, nor others' write;
        // root's group the program's account is not in.
        TModeCase{"StickyForAll", 01777, 0, 0, 0775, kProgramGroup, "ceilalti utilizatori, grupul root"}),
    [](const testing::TestParamInfo<TModeCase>& AInfo) { return std::string(AInfo.param.Name); });

// Folders an earlier run made 0755 are widened at the first need, once;
// a restart finds nothing more to widen.
TEST_F(SharedAnswerFoldersTest, FoldersOfAnEarlierRunAreWidenedOnce) {
  ASSERT_TRUE(Lay(02775, 0, kSharedGroup));
  AsProgram([&] {
    for (const fs::path& folder : AnswerFolders()) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), kProgramGroup), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
  });
  StartAsProgram();
  SalesDrops("a.txt", "S^a\r\n");
  PassesUntilPrinted({"a.txt"});
  PassesAsProgram(2);
  for (const fs::path& folder : AnswerFolders()) {
    const struct stat st = StatOf(folder);
    EXPECT_EQ(st.st_mode & 07777, 02775u) << folder;
    EXPECT_EQ(st.st_gid, kSharedGroup) << folder;
    EXPECT_EQ(HistoryLinesWith(QStringLiteral("Folderul ") + testsupport::Q(folder) +
                               QStringLiteral(" a fost deschis celor care scriu bonuri")),
              1)
        << folder;
  }
  EXPECT_TRUE(SalesDeletes(scan / "BonANSWER" / "a.txt"));
  StartAsProgram();
  PassesAsProgram(2);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("a fost deschis celor care scriu bonuri")), 0);
}

// Folders of an earlier run that the shop made wider than the program
// wants keep what the shop gave: bits are added, never taken away.
TEST_F(SharedAnswerFoldersTest, AWiderModeTheShopGaveAnEarlierRunsFolderIsKept) {
  ASSERT_TRUE(Lay(02775, 0, kSharedGroup));
  AsProgram([&] {
    for (const fs::path& folder : AnswerFolders()) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), kSharedGroup), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
  });
  StartAsProgram();
  SalesDrops("a.txt", "S^a\r\n");
  PassesUntilPrinted({"a.txt"});
  PassesAsProgram(2);
  for (const fs::path& folder : AnswerFolders()) {
    const struct stat st = StatOf(folder);
    EXPECT_EQ(st.st_mode & 07777, 02777u) << folder << " is " << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_gid, kSharedGroup) << folder;
  }
}

// The sales program reads each answer, deletes it and sends the next
// receipt under the same name; the register refuses that one. Its poll never
// finds the first customer's answer, only the refusal once it is there.
TEST_F(SharedAnswerFoldersTest, ASalesProgramUnderAnotherAccountDeletesEachAnswerAndReusesTheName) {
  ASSERT_TRUE(Lay(02775, 0, kSharedGroup));
  // Whatever the program's umask, its answers are the sales program's to read.
  const TUmask umask(077);
  StartAsProgram();
  SalesDrops("vanzare.txt", "S^Paine^100^1\r\n");
  PassesUntilPrinted({"vanzare.txt"});
  PassesAsProgram(2);
  AsSales([&] {
    for (const fs::path& file : {scan / "BonANSWER" / "vanzare.txt", shop / "Raspuns" / "vanzare.txt"}) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0) << file << ": " << std::strerror(errno);
      if (fd >= 0) ::close(fd);
    }
  });
  ASSERT_NE(ReadFileBytes(scan / "BonANSWER" / "vanzare.txt").find("ErrorCode=0"), std::string::npos);
  ASSERT_EQ(ReadFileBytes(shop / "Raspuns" / "vanzare.txt").rfind("BONOK=1", 0), 0u);
  // The answers and the result are the sales program's to clear.
  for (const fs::path& file : {scan / "BonANSWER" / "vanzare.txt", shop / "Raspuns" / "vanzare.txt",
                               scan / "BonOK" / "vanzare.txt"})
    EXPECT_TRUE(SalesDeletes(file)) << file;

  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QStringLiteral("Cota TVA inexistenta");
    AInfo.RefusedForContent = true;
    return TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
  });
  SalesDrops("vanzare.txt", "S^Lapte^100^9\r\n");
  // Its poll, before and after the program has taken it.
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "vanzare.txt"));
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "vanzare.txt"));
  AsProgram([&] {
    for (int i = 0; i < 400 && PrintsOf("vanzare.txt") < 2; ++i) thread->RunPass();
  });
  PassesAsProgram(2);
  EXPECT_EQ(PrintsOf("vanzare.txt"), 2);
  const std::string answer = ReadFileBytes(scan / "BonANSWER" / "vanzare.txt");
  EXPECT_NE(answer.find("ErrorCode=1"), std::string::npos) << answer;
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "vanzare.txt").rfind("BONOK=0", 0), 0u);
  EXPECT_TRUE(SalesDeletes(scan / "BonANSWER" / "vanzare.txt"));
  EXPECT_TRUE(SalesDeletes(scan / "BonERR" / "vanzare.txt"));
}

// An earlier answer the program may not delete (the shop made "Raspuns"
// sticky, and the answer there is the sales program's): the receipt of
// that name is not sent, the history says why once, and it goes as soon as
// the answer is gone.
TEST_F(SharedAnswerFoldersTest, AnEarlierAnswerThatCannotBeDeletedHoldsTheReceiptOfItsName) {
  ASSERT_TRUE(Lay(0777, 0, 0));
  ASSERT_EQ(::mkdir((shop / "Raspuns").c_str(), 01777), 0);
  ::chmod((shop / "Raspuns").c_str(), 01777);
  AsSales([&] { WriteFileBytes(shop / "Raspuns" / "bon.txt", "BONOK=1\r\nNRBON=41\r\nNRDOC=1041\r\nNRZ=6"); });
  StartAsProgram();
  SalesDrops("bon.txt", "S^Apa^100^1\r\n");
  SalesDrops("alt.txt", "S^Sare^100^1\r\n");
  PassesAsProgram(6);
  EXPECT_EQ(PrintsOf("bon.txt"), 0);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=41\r\nNRDOC=1041\r\nNRZ=6");
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "bon.txt"));
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Nu pot sterge ") + testsupport::Q(shop / "Raspuns" / "bon.txt")), 1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("bon.txt nu se trimite la casa de marcat")), 1);

  ASSERT_TRUE(SalesDeletes(shop / "Raspuns" / "bon.txt"));
  PassesUntilPrinted({"bon.txt", "alt.txt"});
  PassesAsProgram(2);
  EXPECT_EQ(PrintsOf("bon.txt"), 1);
  EXPECT_EQ(PrintsOf("alt.txt"), 1);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt").rfind("BONOK=1\r\nNRBON=", 0), 0u);
}

// The move out of the scan folder tells why it failed: the sticky bit over
// another account's file (nothing will move it), or the system's own
// reason for anything else.
TEST(TakenMoveRefusal, TheStickyBitIsToldApartFromAnyOtherFailure) {
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    bool Sticky;
  };
  for (const TCase& c : {TCase{"sticky folder", 01777, true}, TCase{"folder the program may not write", 0755, false}}) {
    SCOPED_TRACE(c.Name);
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path scan = dir.path() / "Bonuri";
    fs::create_directories(scan / "BonOK");
    ::chmod((scan / "BonOK").c_str(), 0777);
    QString error;
    ASSERT_TRUE(PrepareCopyFolder(testsupport::Q(dir.path() / "copii"), error));
    TTakenFile taken(testsupport::Q(dir.path() / "copii"));
    WriteFileBytes(scan / "bon.txt", "S^a\r\n");
    const QString path = testsupport::Q(scan / "bon.txt");
    QString key, reason;
    ASSERT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason, &taken), TFileKeyStatus::fksOk);
    taken.SetMasks({"*.txt"});
    taken.ReleaseFile();
    ASSERT_EQ(::chown((scan / "bon.txt").c_str(), kSalesAccount, kSalesGroup), 0);
    ::chmod(scan.c_str(), c.FolderMode);
    TTakenMoveResult moved;
    ASSERT_TRUE(testsupport::RunAsAccount(kProgramAccount, kProgramGroup, {kProgramGroup}, [&] {
      moved = MoveTakenFile(taken.Ref(), testsupport::Q(scan / "BonOK" / "bon.txt"));
    }));
    EXPECT_EQ(moved.Outcome, TTakenMoveOutcome::tmoFailed);
    EXPECT_EQ(moved.StickyRefused, c.Sticky);
    if (c.Sticky) {
      EXPECT_TRUE(moved.Error.contains(QStringLiteral("bitul sticky"))) << moved.Error.toStdString();
      EXPECT_TRUE(moved.Error.contains(QStringLiteral("nobody"))) << moved.Error.toStdString();
    } else {
      EXPECT_EQ(moved.Error, QStringLiteral("Permission denied"));
    }
    EXPECT_TRUE(fs::exists(scan / "bon.txt"));
    ::chmod(scan.c_str(), 0755);
  }
}

// Whether the move can be done is learnt by doing it: in a sticky scan
// folder of the sales program's account that the program's account may not
// write (1775), the program cannot make (nor rename) a file of its own, so
// no receipt is taken there: nothing is printed whose file could not leave
// the folder. The history says so once, naming the folder and the act; once
// the shop lets the two accounts share the folder through a group (no
// sticky bit), the receipt is printed once and moved, by itself.
TEST_F(SharedAnswerFoldersTest, AScanFolderTheProgramMayNotWriteTakesNoFileUntilItMay) {
  ASSERT_TRUE(Lay(01775, kSalesAccount, kSalesGroup));
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) {
    fs::create_directories(scan / sub);
    ASSERT_EQ(::chown((scan / sub).c_str(), kProgramAccount, kProgramGroup), 0);
    ::chmod((scan / sub).c_str(), 0777);
  }
  StartAsProgram();
  SalesDrops("bon.txt", "S^Apa^100^1\r\n");
  PassesAsProgram(6);
  EXPECT_EQ(PrintsOf("bon.txt"), 0);
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "bon.txt"));
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("folderul ") + testsupport::Q(scan) +
                             QStringLiteral(" nu permite programului crearea unui fișier")),
            1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Permission denied")), 1);

  ASSERT_EQ(::chown(scan.c_str(), kSalesAccount, kSharedGroup), 0);
  ASSERT_EQ(::chmod(scan.c_str(), 02775), 0);
  PassesUntilPrinted({"bon.txt"});
  PassesAsProgram(3);
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("ErrorCode=0"), std::string::npos);
  EXPECT_EQ(PrintsOf("bon.txt"), 1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Răspunsurile bonurilor se pot scrie din nou")), 1);
}

// What the main page is told of the intake, last.
class TLastIntakeReport final : public IIntakeStateSink {
 public:
  void State(TIntakeState, const QString&) override {}
  void Report(const TIntakeReport& AReport) override { Last = AReport; }
  TIntakeReport Last;
};

// The program's own probe files left in AFolder.
int ProbeFilesIn(const fs::path& AFolder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(AFolder))
    n += entry.path().filename().string().rfind(".vornak-proba", 0) == 0 ? 1 : 0;
  return n;
}

// A share that takes new files but refuses renames (a Windows share with
// "Write" but not "Modify", bindfs with renames denied): no receipt is
// taken, since neither its answers nor its move could be put in place; the
// history says so once and the main page says which folder refuses what.
// Once renames work again, the receipt is printed once, answered and moved,
// by itself, and the program's probe leaves nothing behind.
TEST_F(SharedAnswerFoldersTest, AShareThatRefusesRenamesTakesNothingUntilItAllowsThem) {
  if (!Lay(0777, kProgramAccount, kProgramGroup, EPERM)) GTEST_SKIP() << why;
  mount->RefuseRenames(EPERM);
  auto report = std::make_shared<TLastIntakeReport>();
  StartAsProgram();
  thread->SetIntakeStateSink(report);
  SalesDrops("bon.txt", "S^Apa^100^1\r\n");
  PassesAsProgram(6);
  EXPECT_EQ(PrintsOf("bon.txt"), 0);
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  const QString refused = QStringLiteral(" nu permite programului redenumirea unui fișier");
  EXPECT_EQ(HistoryLinesWith(refused), 1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Eroare la procesarea bonurilor")), 0);
  EXPECT_EQ(report->Last.State, TIntakeState::isNotTaking);
  EXPECT_TRUE(report->Last.Reason.contains(refused)) << report->Last.Reason.toStdString();
  EXPECT_TRUE(report->Last.Reason.contains(testsupport::Q(shop))) << report->Last.Reason.toStdString();
  EXPECT_FALSE(report->Last.ToDo.isEmpty());

  mount->RefuseRenames(0);
  PassesUntilPrinted({"bon.txt"});
  PassesAsProgram(2);
  EXPECT_EQ(PrintsOf("bon.txt"), 1);
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("ErrorCode=0"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt").rfind("BONOK=1\r\n", 0), 0u);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Răspunsurile bonurilor se pot scrie din nou")), 1);
  EXPECT_EQ(report->Last.State, TIntakeState::isTaking);
  for (const fs::path& folder : {scan, scan / "BonOK", scan / "BonERR", scan / "BonANSWER", shop / "Raspuns"})
    EXPECT_EQ(ProbeFilesIn(folder), 0) << folder;
}

// Renames refused once the receipt is taken (the share's rights changed
// while it printed): its answers cannot be put in place. That is said once,
// in the shop's words, and on the main page, never as an English error at
// every pass; once renames work, it is answered by itself, printed once.
TEST_F(SharedAnswerFoldersTest, AnAnswerThatCannotBePlacedAfterThePrintIsSaidOnce) {
  if (!Lay(0777, kProgramAccount, kProgramGroup, EPERM)) GTEST_SKIP() << why;
  auto report = std::make_shared<TLastIntakeReport>();
  StartAsProgram();
  thread->SetIntakeStateSink(report);
  SalesDrops("a.txt", "S^Apa^100^1\r\n");
  PassesUntilPrinted({"a.txt"});
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered) mount->RefuseRenames(EPERM);
  });
  SalesDrops("b.txt", "S^Paine^200^1\r\n");
  PassesUntilPrinted({"b.txt"});
  PassesAsProgram(6);
  EXPECT_EQ(PrintsOf("b.txt"), 1);
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "b.txt"));
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("b.txt a fost procesat, dar răspunsurile lui nu pot fi scrise")), 1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Eroare la procesarea bonurilor")), 0);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral(" nu permite programului redenumirea unui fișier")), 1);
  EXPECT_EQ(report->Last.State, TIntakeState::isNotTaking);
  EXPECT_TRUE(report->Last.Reason.contains(QStringLiteral("redenumirea unui fișier"))) << report->Last.Reason.toStdString();

  thread->SetStepHookForTests({});
  mount->RefuseRenames(0);
  PassesAsProgram(6);
  EXPECT_EQ(PrintsOf("b.txt"), 1);
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "b.txt").find("ErrorCode=0"), std::string::npos);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "b.txt"));
  EXPECT_EQ(report->Last.State, TIntakeState::isTaking);
}

// A share that allows renames but denies deletes: receipts are taken,
// printed once, answered and moved as before; the program says once per
// folder that it cannot delete there, and leaves at most one probe file in
// each, however often it looks.
TEST_F(SharedAnswerFoldersTest, AShareThatRefusesOnlyDeletesIsSaidOnceAndTakesReceipts) {
  if (!Lay(0777, kProgramAccount, kProgramGroup, EPERM)) GTEST_SKIP() << why;
  mount->RefuseDeletes(EPERM);
  StartAsProgram();
  for (const char* name : {"a.txt", "b.txt"}) {
    SalesDrops(name, "S^Apa^100^1\r\n");
    PassesUntilPrinted({name});
  }
  PassesAsProgram(3);
  // A folder changed (made anew) is tried again, said no more.
  AsProgram([&] { fs::rename(scan / "BonERR", scan / "BonERR.vechi"); });
  SalesDrops("c.txt", "S^Apa^100^1\r\n");
  PassesUntilPrinted({"c.txt"});
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(PrintsOf(name), 1) << name;
    EXPECT_TRUE(fs::exists(scan / "BonOK" / name)) << name;
    EXPECT_FALSE(fs::exists(scan / name)) << name;
  }
  for (const fs::path& folder : {scan, scan / "BonOK", scan / "BonERR", scan / "BonANSWER", shop / "Raspuns"}) {
    EXPECT_EQ(HistoryLinesWith(QStringLiteral("În folderul ") + testsupport::Q(folder) +
                               QStringLiteral(" programul poate crea și redenumi fișiere, dar nu le poate șterge")),
              1)
        << folder;
    EXPECT_LE(ProbeFilesIn(folder), 1) << folder;
  }
}

// A scan folder the program may write in but not list (0333, a drop box):
// said once in Romanian under "Stare driver", never the listing's own error
// at every pass; once it can be listed, its receipt is printed.
TEST_F(SharedAnswerFoldersTest, AScanFolderThatCannotBeListedIsSaidOnceInTheShopsWords) {
  ASSERT_TRUE(Lay(0333, kProgramAccount, kProgramGroup));
  auto report = std::make_shared<TLastIntakeReport>();
  StartAsProgram();
  thread->SetIntakeStateSink(report);
  WriteFileBytes(scan / "bon.txt", "S^Apa^100^1\r\n");
  ::chmod((scan / "bon.txt").c_str(), 0644);
  PassesAsProgram(6);
  EXPECT_EQ(PrintsOf("bon.txt"), 0);
  const QString said = QStringLiteral("Folderul de scanat ") + testsupport::Q(scan) +
                       QStringLiteral(" nu poate fi citit de program");
  EXPECT_EQ(HistoryLinesWith(said), 1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("cannot list")), 0);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("Eroare la procesarea bonurilor")), 0);
  EXPECT_EQ(report->Last.State, TIntakeState::isNotTaking);
  EXPECT_EQ(report->Last.Cause, TIntakeCause::icFolderNotListable);
  EXPECT_TRUE(report->Last.Reason.startsWith(said)) << report->Last.Reason.toStdString();
  EXPECT_FALSE(report->Last.ToDo.isEmpty());

  ::chmod(scan.c_str(), 0777);
  PassesUntilPrinted({"bon.txt"});
  EXPECT_EQ(PrintsOf("bon.txt"), 1);
  EXPECT_EQ(report->Last.State, TIntakeState::isTaking);
}

// Who may list a scan folder the program may write in but not list: the
// way out gives the read right of the class the program's account falls
// in (owner, the folder's group, or neither).
struct TListRightCase {
  const char* Name;
  uid_t Owner;
  gid_t Group;
  mode_t Mode;
  const char* WayOut;    // in the box's way out
  const char* NotWayOut;  // never there
};

void PrintTo(const TListRightCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class UnlistableFolderWayOutTest : public SharedAnswerFoldersTest,
                                    public testing::WithParamInterface<TListRightCase> {};

TEST_P(UnlistableFolderWayOutTest, FitsWhoOwnsTheFolder) {
  const TListRightCase& c = GetParam();
  ASSERT_TRUE(Lay(c.Mode, c.Owner, c.Group));
  auto report = std::make_shared<TLastIntakeReport>();
  StartAsProgram();
  thread->SetIntakeStateSink(report);
  PassesAsProgram(2);
  ASSERT_EQ(report->Last.Cause, TIntakeCause::icFolderNotListable) << report->Last.Reason.toStdString();
  const QString scanText = testsupport::Q(scan);
  EXPECT_TRUE(report->Last.ToDo.contains(QString::fromUtf8(c.WayOut) + QLatin1Char(' ') + scanText))
      << report->Last.ToDo.toStdString();
  EXPECT_FALSE(report->Last.ToDo.contains(QString::fromUtf8(c.NotWayOut))) << report->Last.ToDo.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, UnlistableFolderWayOutTest,
    testing::Values(TListRightCase{"the program's own folder", kProgramAccount, kProgramGroup, 0333, "chmod u+r",
                                   "g+r"},
                    TListRightCase{"a folder of a group the program is in", kSalesAccount, kSharedGroup, 0330,
                                   "chmod g+r", "u+r"},
                    TListRightCase{"a folder of neither", kSalesAccount, kSalesGroup, 0303, "chmod o+r", "u+r"}),
    [](const testing::TestParamInfo<TListRightCase>& AInfo) {
      std::string name;
      for (const char* c = AInfo.param.Name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

struct TRouteCase {
  const char* Name;
  int LinkError;     // 0: a local disk
  mode_t ScanMode;
  gid_t ScanGroup;
  bool Movable;      // whether a move can take another account's file
};
void PrintTo(const TRouteCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OtherAccountsReceiptsTest : public SharedAnswerFoldersTest, public testing::WithParamInterface<TRouteCase> {};

TEST_P(OtherAccountsReceiptsTest, ArePrintedOnceAnsweredOnceAndMovedWhereTheyCanBe) {
  const TRouteCase& c = GetParam();
  if (!Lay(c.ScanMode, 0, c.ScanGroup, c.LinkError)) GTEST_SKIP() << why;
  StartAsProgram();
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  for (const std::string& name : names) SalesDrops(name, "S^" + name + "^100^1\r\n");
  PassesUntilPrinted(names);
  PassesAsProgram(6);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PrintsOf(name), 1);
    EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / name).find("ErrorCode=0"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name).rfind("BONOK=1\r\n", 0), 0u);
    EXPECT_EQ(fs::exists(scan / "BonOK" / name), c.Movable);
    EXPECT_EQ(fs::exists(scan / name), !c.Movable);
    if (c.Movable) {
      EXPECT_EQ(history->Count(QString::fromStdString(name)), 1);
    } else {
      // Why it stays is said in words: the sticky bit, not a bare
      // "Operation not permitted".
      int told = 0;
      for (const auto& line : history->Lines)
        told += line.Text.contains(testsupport::Q(scan / name)) && line.Text.contains(QStringLiteral("bitul sticky"));
      EXPECT_GE(told, 1);
      EXPECT_EQ(HistoryLinesWith(QStringLiteral("Operation not permitted")), 0);
      // In one line, once.
      int lines = 0;
      for (const auto& line : history->Lines) lines += line.Text.contains(QString::fromStdString(name));
      EXPECT_EQ(lines, 1);
    }
  }
  // Nothing of the moves is left behind: no parked file, no claim.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scan))
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, c.Movable ? std::vector<std::string>{} : names);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OtherAccountsReceiptsTest,
    testing::Values(TRouteCase{"RootsStickyFolder", 0, 01777, 0, false},
                    TRouteCase{"FuseStickyFolder", EPERM, 01777, 0, false},
                    TRouteCase{"FuseSharedGroup", EPERM, 02775, kSharedGroup, true},
                    TRouteCase{"FuseWithoutHardLinks", ENOSYS, 0777, 0, true}),
    [](const testing::TestParamInfo<TRouteCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace VORNAK_UNITY_ID
}  // namespace
