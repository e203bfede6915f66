// No file is taken whose answers cannot be written. The program runs under
// its own account (here: root's file access given up on the scan thread,
// as "nobody"), the sales program under another (root). While processing
// runs, the sales program's account takes the scan folder away from the
// program: it makes the folder anew as its own (0755), or re-points the
// shop's link to a folder of its own; then it drops a receipt. Nothing is
// printed while its answers could not be written; the history and a notice
// say so once, the main page (the intake state) says why; once the folder
// may be written again, the receipt is printed and answered there, by
// itself. And a scan thread made over a scan folder that is not there yet
// (a share mounted after the logon) makes neither the folder nor its
// parents, says it waits, and takes the files once it appears.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/own_process.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const QString kCannotWrite = QStringLiteral("Răspunsurile bonurilor nu pot fi scrise în folderul de scanat ");
const QString kCanWriteAgain = QStringLiteral("Răspunsurile bonurilor se pot scrie din nou în folderul de scanat ");

// What the main page is told of the intake, in order.
class TToldStates final : public IIntakeStateSink {
 public:
  void State(TIntakeState AState, const QString& AReason) override {
    const std::lock_guard guard(FLock);
    Told.emplace_back(AState, AReason);
  }
  std::pair<TIntakeState, QString> LastTold() {
    const std::lock_guard guard(FLock);
    return Told.empty() ? std::pair{TIntakeState::isTaking, QString()} : Told.back();
  }
  std::vector<std::pair<TIntakeState, QString>> Told;

 private:
  std::mutex FLock;
};

// The scan thread's file access as the program's account (another than
// the sales program's), or back to root's as the sales program.
void AsProgram() {
  ::setfsuid(65534);
  ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), 65534);
}
void AsSalesProgram() {
  ::setfsuid(0);
  ASSERT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
}

class ScanFolderWritableTest : public intaketest::FakeDeviceScanFixture {
 protected:
  // Runs passes until the device has printed ACount receipts (at most
  // 20 passes, each file's stand-still passed on the waits' clock).
  void PassesUntilPrinted(std::size_t ACount) {
    for (int i = 0; i < 20 && device->Prints.size() < ACount; ++i) thread->RunPass();
  }
  std::shared_ptr<TToldStates> states = std::make_shared<TToldStates>();

  // The scan thread made as the program makes it: with a look at AFolder,
  // which may not be there yet; the look has looked once it returns.
  std::shared_ptr<TScanFolderLook> StartWithLook(const fs::path& AFolder) {
    TScanFolderLook::TOptions options;
    options.FolderSetting = [AFolder] { return Q(AFolder); };
    options.IntervalMs = 20;
    auto look = std::make_shared<TScanFolderLook>(options);
    for (int i = 0; i < 3000 && look->Last().Condition == TScanFolderCondition::sfcNotLooked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    history = std::make_shared<intaketest::THookedHistory>();
    toasts = std::make_shared<scantest::TRecordingToasts>();
    waits = std::make_shared<scantest::TRecordingWaits>();
    post = std::make_shared<TReceiptPostProcessor>(Q(AFolder), Q(prog), device, history, toasts);
    post->SetFiscalNetFolderSource([] { return QString(); });
    TFolderScanServices services{post, toasts, nullptr, waits};
    services.Look = look;
    services.IntakeState = states;
    thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(AFolder), history, services);
    thread->Initialize();
    return look;
  }
  // Every entry of AFolder, by name, sorted.
  static std::vector<std::string> Entries(const fs::path& AFolder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(AFolder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ScanFolderWritableTest, AFolderTheProgramCannotWriteItsAnswersInTakesNoFileUntilItCan) {
  enum class TWay { twRemade, twRepointed };
  for (const TWay way : {TWay::twRemade, TWay::twRepointed}) {
    SCOPED_TRACE(way == TWay::twRemade ? "made anew by another account" : "its link re-pointed");
    FreshCase();
    fs::remove_all(shop);
    fs::create_directories(shop);
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      // The shop's folders open to both accounts, the scan folder the
      // shop's link to a folder of its own (or the folder itself).
      for (const fs::path& folder : {root.path(), prog, shop}) fs::permissions(folder, fs::perms::all);
      const fs::path target = way == TWay::twRemade ? scan : shop / "Casa";
      fs::create_directories(target);
      fs::permissions(target, fs::perms::all);
      if (way == TWay::twRepointed) fs::create_directory_symlink(target, scan);
      WriteFileBytes(scan / "r1.txt", "S^Paine^100^1\r\n");

      AsProgram();
      StartScan(device);
      thread->SetIntakeStateSink(states);
      PassesUntilPrinted(1);
      ASSERT_EQ(device->Prints.size(), 1u);
      ASSERT_TRUE(fs::exists(scan / "BonANSWER" / "r1.txt"));

      // The sales program's account takes the folder as its own.
      AsSalesProgram();
      fs::path taken;
      if (way == TWay::twRemade) {
        fs::rename(scan, shop / "Bonuri.vechi");
        taken = scan;
      } else {
        taken = shop / "Casa2";
        fs::create_directory_symlink(taken, shop / "next");
        fs::rename(shop / "next", scan);
      }
      ASSERT_EQ(::mkdir(taken.c_str(), 0755), 0);
      WriteFileBytes(scan / "r2.txt", "S^Apa^500^1\r\n");

      AsProgram();
      for (int i = 0; i < 5; ++i) thread->RunPass();
      // Not printed: its answers could not have been written.
      EXPECT_EQ(device->Prints.size(), 1u);
      EXPECT_TRUE(fs::exists(scan / "r2.txt"));
      EXPECT_EQ(history->CountStartingWith(kCannotWrite + Q(scan)), 1);
      const auto [state, reason] = states->LastTold();
      EXPECT_EQ(state, TIntakeState::isNotTaking);
      EXPECT_TRUE(reason.startsWith(kCannotWrite + Q(scan))) << reason.toStdString();
      EXPECT_TRUE(reason.contains(Q(taken)) || reason.contains(Q(scan))) << reason.toStdString();
      ASSERT_FALSE(toasts->Toasts.empty());
      EXPECT_EQ(toasts->Toasts.back().Title, QStringLiteral("Bonurile nu se preiau"));

      // The shop lets the program write there: the receipt goes, answered.
      AsSalesProgram();
      fs::permissions(taken, fs::perms::all);
      AsProgram();
      PassesUntilPrinted(2);
      ASSERT_EQ(device->Prints.size(), 2u);
      EXPECT_EQ(device->Prints[1].Name, "r2.txt");
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "r2.txt").find("ErrorCode=0"), std::string::npos);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "r2.txt"));
      EXPECT_EQ(history->CountStartingWith(kCanWriteAgain + Q(scan)), 1);
      EXPECT_EQ(states->LastTold().first, TIntakeState::isTaking);
      AsSalesProgram();
    }));
  }
}

// Something else than a folder where an answer folder should be (a file
// the sales program's account wrote under its name, or the shop's link to
// a file): nothing is taken until it is gone.
TEST_F(ScanFolderWritableTest, AFileInPlaceOfAnAnswerFolderTakesNoFileUntilItIsGone) {
  struct TCase {
    const char* Name;
    bool Link;
  };
  for (const TCase& one : {TCase{"BonANSWER", false}, TCase{"BonOK", false}, TCase{"BonERR", false},
                           TCase{"BonOK", true}}) {
    SCOPED_TRACE(std::string(one.Name) + (one.Link ? " a link to a file" : " a file"));
    FreshCase();
    states = std::make_shared<TToldStates>();
    fs::remove_all(shop);
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      for (const fs::path& folder : {root.path(), prog, shop, scan}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
      }
      WriteFileBytes(scan / "r1.txt", "S^Paine^100^1\r\n");
      AsProgram();
      StartScan(device);
      thread->SetIntakeStateSink(states);
      PassesUntilPrinted(1);
      ASSERT_EQ(device->Prints.size(), 1u);

      // The sales program's account puts a file where the folder was.
      AsSalesProgram();
      const fs::path entry = scan / one.Name;
      if (fs::exists(entry)) fs::rename(entry, shop / "kept");
      if (one.Link) {
        WriteFileBytes(shop / "x", "x\n");
        fs::create_symlink(shop / "x", entry);
      } else {
        WriteFileBytes(entry, "x\n");
      }
      WriteFileBytes(scan / "r2.txt", "S^Apa^500^1\r\n");

      AsProgram();
      for (int i = 0; i < 5; ++i) thread->RunPass();
      EXPECT_EQ(device->Prints.size(), 1u);
      EXPECT_TRUE(fs::exists(scan / "r2.txt"));
      EXPECT_EQ(history->CountStartingWith(kCannotWrite + Q(scan)), 1);
      EXPECT_EQ(history->CountStartingWith(QStringLiteral("Eroare")), 0);
      const auto [state, reason] = states->LastTold();
      EXPECT_EQ(state, TIntakeState::isNotTaking);
      EXPECT_TRUE(reason.startsWith(kCannotWrite + Q(scan))) << reason.toStdString();
      EXPECT_TRUE(reason.contains(Q(entry))) << reason.toStdString();
      ASSERT_FALSE(toasts->Toasts.empty());
      EXPECT_EQ(toasts->Toasts.back().Title, QStringLiteral("Bonurile nu se preiau"));

      // The file taken away: the receipt goes, answered, by itself.
      AsSalesProgram();
      fs::remove(entry);
      AsProgram();
      PassesUntilPrinted(2);
      ASSERT_EQ(device->Prints.size(), 2u);
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "r2.txt").find("ErrorCode=0"), std::string::npos);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "r2.txt"));
      EXPECT_EQ(history->CountStartingWith(kCanWriteAgain + Q(scan)), 1);
      EXPECT_EQ(states->LastTold().first, TIntakeState::isTaking);
      AsSalesProgram();
    }));
  }
}

// A receipt of the sales program's account, refused by the register, goes
// to "BonERR" with its reason after its text, though the program may not
// write into the file itself: the program's own file takes its place.
TEST_F(ScanFolderWritableTest, AnotherAccountsRefusedReceiptKeepsItsReasonInBonErr) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    for (const fs::path& folder : {root.path(), prog, shop, scan}) fs::permissions(folder, fs::perms::all);
    const std::string text = "S^Apa^1,50^1000^buc^A^1\r\nP^1^150\r\n";
    WriteFileBytes(scan / "x.txt", text);
    fs::permissions(scan / "x.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      AInfo.ErrorMessage = QStringLiteral("Pret invalid");
      AInfo.RefusedForContent = true;
      return TFiscalOperationResult::Ok("ProcessReceiptFile");
    });
    AsProgram();
    StartScan(device);
    PassesUntilPrinted(1);
    ASSERT_EQ(device->Prints.size(), 1u);
    EXPECT_FALSE(fs::exists(scan / "x.txt"));
    EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "x.txt"), text + "\r\n#Pret invalid");
    struct stat st {};
    ASSERT_EQ(::stat((scan / "BonERR" / "x.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    for (const auto& line : history->Lines)
      EXPECT_FALSE(line.Text.startsWith(QStringLiteral("Append error info failed"))) << line.Text.toStdString();
    AsSalesProgram();
  }));
}

// The folder above the scan folder is not the program's to write: the
// "Raspuns" beside the scan folder cannot be made. That is said with the
// first receipt only, not with every one; once it can be made, answers are
// written there.
TEST_F(ScanFolderWritableTest, ARaspunsFolderThatCannotBeMadeIsSaidOnce) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    for (const fs::path& folder : {root.path(), prog, scan}) fs::permissions(folder, fs::perms::all);
    fs::permissions(shop, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    AsProgram();
    StartScan(device);
    const auto saidOfIt = [&] {
      int said = 0;
      for (const auto& line : history->Lines) said += line.Text.contains(Q(shop / "Raspuns")) ? 1 : 0;
      return said;
    };
    int saidAtFirst = 0;
    for (int i = 1; i <= 3; ++i) {
      AsSalesProgram();
      WriteFileBytes(scan / ("r" + std::to_string(i) + ".txt"), "S^Paine^100^1\r\n");
      AsProgram();
      PassesUntilPrinted(static_cast<std::size_t>(i));
      ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(i));
      EXPECT_TRUE(fs::exists(scan / "BonANSWER" / ("r" + std::to_string(i) + ".txt")));
      if (i == 1) saidAtFirst = saidOfIt();
    }
    EXPECT_FALSE(fs::exists(shop / "Raspuns"));
    EXPECT_GE(saidAtFirst, 1);
    EXPECT_EQ(saidOfIt(), saidAtFirst);
    EXPECT_EQ(history->CountStartingWith(QStringLiteral("Folderul de raspunsuri ") + Q(shop / "Raspuns") +
                                         QStringLiteral(" nu poate fi creat")),
              1);

    AsSalesProgram();
    fs::permissions(shop, fs::perms::all);
    WriteFileBytes(scan / "r4.txt", "S^Paine^100^1\r\n");
    AsProgram();
    PassesUntilPrinted(4);
    ASSERT_EQ(device->Prints.size(), 4u);
    EXPECT_NE(ReadFileBytes(shop / "Raspuns" / "r4.txt").find("BONOK=1"), std::string::npos);
    AsSalesProgram();
  }));
}

TEST_F(ScanFolderWritableTest, AScanFolderThatIsNotThereYetIsWaitedForNeverMade) {
  const fs::path share = root.path() / "share";
  const fs::path later = share / "casa" / "Bonuri";
  TScanFolderLook::TOptions options;
  options.FolderSetting = [later] { return Q(later); };
  options.IntervalMs = 20;
  auto look = std::make_shared<TScanFolderLook>(options);
  const auto looked = [&](TScanFolderCondition ACondition) {
    look->LookNow();
    for (int i = 0; i < 3000 && look->Last().Condition != ACondition; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return look->Last().Condition == ACondition;
  };
  ASSERT_TRUE(looked(TScanFolderCondition::sfcMissing));
  history = std::make_shared<intaketest::THookedHistory>();
  toasts = std::make_shared<scantest::TRecordingToasts>();
  waits = std::make_shared<scantest::TRecordingWaits>();
  post = std::make_shared<TReceiptPostProcessor>(Q(later), Q(prog), device, history, toasts);
  post->SetFiscalNetFolderSource([] { return QString(); });
  TFolderScanServices services{post, toasts, nullptr, waits};
  services.Look = look;
  services.IntakeState = states;
  thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(later), history, services);
  thread->Initialize();
  for (int i = 0; i < 3; ++i) thread->RunPass();
  // Neither the folder nor its parents made; said once, the page told.
  EXPECT_FALSE(fs::exists(share));
  const QString waiting = QStringLiteral("Folderul de scanat ") + Q(later) + QStringLiteral(" nu există");
  EXPECT_EQ(history->CountStartingWith(waiting), 1);
  EXPECT_EQ(states->LastTold().first, TIntakeState::isNotTaking);
  EXPECT_TRUE(states->LastTold().second.startsWith(waiting));

  // The share is mounted, a receipt in it: taken.
  fs::create_directories(later);
  WriteFileBytes(later / "r.txt", "S^Paine^100^1\r\n");
  ASSERT_TRUE(looked(TScanFolderCondition::sfcReady));
  PassesUntilPrinted(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(later / "BonOK" / "r.txt"));
  EXPECT_EQ(states->LastTold().first, TIntakeState::isTaking);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("Folderul de scanat ") + Q(later) + QStringLiteral(" există acum")),
            1);
}

// A scan folder missing under a parent that is there (a share's folder not
// made yet): neither it nor anything beside it is made while the passes
// wait for it.
TEST_F(ScanFolderWritableTest, AMissingScanFolderIsNotMadeWhereItsParentIsThere) {
  const fs::path share = root.path() / "share";
  fs::create_directories(share);
  const fs::path later = share / "Bonuri";
  StartWithLook(later);
  for (int i = 0; i < 3; ++i) thread->RunPass();
  EXPECT_EQ(Entries(share), std::vector<std::string>{});
  EXPECT_EQ(states->LastTold().first, TIntakeState::isNotTaking);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("Folderul de scanat ") + Q(later) + QStringLiteral(" nu există")),
            1);
}

// A logon start over an empty mount point, the share mounted there later by
// a logon script: nothing is made in the mount point nor beside it before a
// receipt needs it (a FUSE 2 share refuses a mount point that is not empty),
// nothing is said missing, and the answer folders appear with the first
// file taken.
TEST_F(ScanFolderWritableTest, AStartOverAnEmptyScanFolderMakesNothingThereUntilTheFirstFile) {
  const fs::path mnt = root.path() / "mnt";
  const fs::path point = mnt / "casa";
  fs::create_directories(point);
  auto look = StartWithLook(point);
  for (int i = 0; i < 4; ++i) thread->RunPass();
  EXPECT_EQ(Entries(point), std::vector<std::string>{});
  EXPECT_EQ(Entries(mnt), std::vector<std::string>{"casa"});
  EXPECT_EQ(states->LastTold().first, TIntakeState::isTaking);
  EXPECT_EQ(states->LastTold().second, QString());
  for (const auto& line : history->Lines) EXPECT_NE(line.Level, TLogLevel::llError) << line.Text.toStdString();

  // The share's first receipt: taken, its answer folders made with it.
  WriteFileBytes(point / "r.txt", "S^Paine^100^1\r\n");
  PassesUntilPrinted(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  for (const char* folder : {"BonOK", "BonERR", "BonANSWER"}) EXPECT_TRUE(fs::is_directory(point / folder)) << folder;
  EXPECT_TRUE(fs::exists(point / "BonOK" / "r.txt"));
  EXPECT_NE(ReadFileBytes(point / "BonANSWER" / "r.txt").find("ErrorCode=0"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(mnt / "Raspuns" / "r.txt").rfind("BONOK=1\r\n", 0), 0u);
}

// The scan folder's link re-pointed at a folder the scan refuses for a
// while, then put back: a file that is written as it comes back is said to
// be still written only once it has been so for the whole wait, counted
// from its return, not from when it was first seen before.
TEST_F(ScanFolderWritableTest, AFileWrittenAsTheFolderComesBackIsNotSaidStillWrittenFromBefore) {
  const fs::path casa = shop / "Casa";
  fs::remove_all(scan);
  fs::create_directories(casa);
  fs::create_directory_symlink(casa, scan);
  fs::create_directories(prog / "Raspuns");
  const auto pointAt = [&](const fs::path& ATarget) {
    fs::create_directory_symlink(ATarget, shop / "next");
    fs::rename(shop / "next", scan);
  };
  StartScan(device);
  thread->SetUnseenWritersForTests(true);
  WriteFileBytes(casa / "a.txt", "S^Paine^100^1\r\n");
  // Its writer adds a line while the pass looks at it.
  int writes = 1;
  waits->OnSleep = [&](std::uint32_t) {
    if (writes == 0) return;
    --writes;
    WriteFileBytes(casa / "a.txt", ReadFileBytes(casa / "a.txt") + "P^1^100\r\n");
  };
  thread->RunPass();
  ASSERT_TRUE(device->Prints.empty());
  // Away for six seconds, then back, written once more as it comes back.
  pointAt(prog / "Raspuns");
  for (int i = 0; i < 12; ++i) thread->RunPass();
  pointAt(casa);
  WriteFileBytes(casa / "a.txt", ReadFileBytes(casa / "a.txt") + "P^1^100\r\n");
  writes = 1;
  thread->RunPass();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("a.txt este inca scris")), 0);
  PassesUntilPrinted(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("a.txt este inca scris")), 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
