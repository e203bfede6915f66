// The folders the program writes a receipt's files in are written by others
// too (the scan folder's "BonANSWER", "BonOK" and "BonERR" by the sales
// program, the "Raspuns" folders, the program's folder). Whatever is put
// under a temporary name the program writes through (a link to a file
// elsewhere, a hard link, a FIFO) is never written through nor waited
// for: the receipt prints once, its answers, journal, result file and
// Istoric copy end whole under their names, and the other file keeps its
// bytes.
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/fifo_watchdog.h"

#include "app/services/intake/receipt_answer_files.h"
#include "platform/fresh_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct TKilled {};

const char kAnswer[] =
    "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=1101\r\nnZrep=7\r\n"
    "nFNum=101\r\n\r\n";
const char kCompatible[] = "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7";
const char kVictim[] = "the sales program's own file";

enum class TPlant { Symlink, HardLink, Fifo };

// Every receipt move takes the way across file systems while it lives.
struct TCrossDeviceMoves {
  explicit TCrossDeviceMoves(bool AOn) { SetCrossDeviceMovesForTests(AOn); }
  ~TCrossDeviceMoves() { SetCrossDeviceMovesForTests(false); }
};

bool PlainFileOfOneLink(const fs::path& APath) {
  struct stat st {};
  return ::lstat(APath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

class PlantFixture : public intaketest::FakeDeviceScanFixture {
 protected:
  void Plant(TPlant AKind, const fs::path& APath) {
    fs::create_directories(APath.parent_path());
    switch (AKind) {
      case TPlant::Symlink:
        fs::create_symlink(victim, APath);
        break;
      case TPlant::HardLink:
        fs::create_hard_link(victim, APath);
        break;
      case TPlant::Fifo:
        testsupport::MakeFifo(APath);
        break;
    }
  }

  testsupport::TempDir elsewhere;
  fs::path victim = elsewhere / "victim.txt";
};

class PlantedTemporaryTest : public PlantFixture,
                             public ::testing::WithParamInterface<std::tuple<TPlant, bool, bool>> {};

TEST_P(PlantedTemporaryTest, NothingPlantedIsWrittenThroughAndEveryFileEndsWhole) {
  const auto [kind, acrossDevices, ok] = GetParam();
  WriteFileBytes(victim, kVictim);
  const fs::path result = scan / (ok ? "BonOK" : "BonERR");
  std::vector<fs::path> planted = {
      prog / "bonuri_trimise.txt.tmp",
      scan / "BonANSWER" / ".r.txt.vornak-raspuns.tmp",
      prog / "Raspuns" / ".r.txt.vornak-raspuns.tmp",
      shop / "Raspuns" / ".r.txt.vornak-raspuns.tmp",
      result / ".r.txt.vornak-partial.tmp",  // its "#" lines dropped
      prog / "Istoric" / "20260305_070809_012_r.txt.copy",
  };
  if (acrossDevices) {
    planted.push_back(result / "..r.txt.vornak-partial.tmp");  // into the result folder
    planted.push_back(result / ".r.txt.tmp");                   // onto its own name there
  }
  for (const fs::path& path : planted) Plant(kind, path);
  testsupport::TFifoWatchdog watchdog(planted, {prog, shop, elsewhere.path()});
  TCrossDeviceMoves moves(acrossDevices);

  WriteFileBytes(scan / "r.txt", "S^r\r\n#retrimis\r\n");
  const QString key = KeyOf(scan / "r.txt");
  if (!ok)
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      AInfo.ErrorMessage = QStringLiteral("Eroare X");
      AInfo.RefusedForContent = true;
      return TFiscalOperationResult::Ok("ProcessReceiptFile");
    });
  Start();
  Passes(3);

  EXPECT_FALSE(watchdog.Fired()) << "the program waited on a FIFO";
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(victim), kVictim);
  for (const fs::path& path : planted)
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;

  const fs::path answer = scan / "BonANSWER" / "r.txt";
  ASSERT_TRUE(PlainFileOfOneLink(answer));
  if (ok)
    EXPECT_EQ(ReadFileBytes(answer), kAnswer);
  else
    EXPECT_EQ(ReadFileBytes(answer).rfind(
                  "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\nErrorMessage=Eroare X\r\n", 0),
              0u)
        << ReadFileBytes(answer);
  for (const fs::path& folder : {prog / "Raspuns", shop / "Raspuns"}) {
    ASSERT_TRUE(PlainFileOfOneLink(folder / "r.txt")) << folder;
    EXPECT_EQ(ReadFileBytes(folder / "r.txt"), ok ? kCompatible : "BONOK=0\r\nERRCODE=\r\nERRINFO=Eroare X");
  }
  const std::string moved = ok ? "\xEF\xBB\xBFS^r\r\n" : "\xEF\xBB\xBFS^r\r\n\r\n#Eroare X";
  ASSERT_TRUE(PlainFileOfOneLink(result / "r.txt"));
  EXPECT_EQ(ReadFileBytes(result / "r.txt"), moved);
  ASSERT_TRUE(PlainFileOfOneLink(prog / "Istoric" / "20260305_070809_012_r.txt"));
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_r.txt"), moved);
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  ASSERT_TRUE(PlainFileOfOneLink(prog / "bonuri_trimise.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedTemporaryTest,
    ::testing::Combine(::testing::Values(TPlant::Symlink, TPlant::HardLink, TPlant::Fifo), ::testing::Bool(),
                       ::testing::Bool()),
    [](const auto& AInfo) {
      const TPlant kind = std::get<0>(AInfo.param);
      return std::string(kind == TPlant::Symlink ? "Symlink" : kind == TPlant::HardLink ? "HardLink" : "Fifo") +
             (std::get<1>(AInfo.param) ? "AcrossDevices" : "") + (std::get<2>(AInfo.param) ? "Printed" : "Failed");
    });

// The staged answer's name taken again each time it is cleared: the answer
// waits under a random hidden name, the history says so, the journal entry
// keeps the name, and a start after a stop right there puts that answer in
// place, never what lies under the usual name.
using RandomStagedNameTest = PlantFixture;

TEST_F(RandomStagedNameTest, AStartPutsTheAnswerKeptUnderARandomNameInPlace) {
  WriteFileBytes(victim, kVictim);
  const fs::path usual = scan / "BonANSWER" / ".r.txt.vornak-raspuns.tmp";
  platform::SetFreshFileHookForTests([&](const std::string& APath) {
    if (APath == usual.string()) fs::create_symlink(victim, usual);
  });
  struct TUnhook {
    ~TUnhook() { platform::SetFreshFileHookForTests(nullptr); }
  } unhook;
  WriteFileBytes(scan / "r.txt", "S^r\r\n");
  const QString key = KeyOf(scan / "r.txt");
  Start();
  post->SetStepHookForTests([](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == TReceiptPostProcessor::TPostStep::psJournalDone) throw TKilled{};
  });
  Passes(1);  // the stop, with the answers written and the mark saved
  platform::SetFreshFileHookForTests(nullptr);

  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(history->CountStartingWith(QString::fromStdString(usual.string()) +
                                       " a fost ocupat din nou de alt fisier; scris prin ."),
            1);
  TSentReceiptsJournal journal(intaketest::PathText(prog / "bonuri_trimise.txt"));
  journal.Load();
  TSentReceipt entry;
  ASSERT_TRUE(journal.TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsDoneOk);
  ASSERT_EQ(entry.Data.StagedAs.size(), 1);
  const fs::path random = scan / "BonANSWER" / entry.Data.StagedAs[0].toStdString();
  EXPECT_EQ(ReadFileBytes(random), kAnswer);
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));

  Start();
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "r.txt"), kAnswer);
  EXPECT_FALSE(fs::exists(random));
  for (const fs::path& folder : {prog / "Raspuns", shop / "Raspuns"})
    EXPECT_EQ(ReadFileBytes(folder / "r.txt"), kCompatible) << folder;
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "r.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(ReadFileBytes(victim), kVictim);
}

// "BonANSWER", "BonOK" or "BonERR" itself replaced by another user's link
// to a folder elsewhere (which holds a file of the receipt's name): nothing
// is deleted, written, moved or replaced there. The link gives way to a
// folder of the scan folder, where the receipt's files end, and the history
// says so. (A link of the program's own user, "BonERR" on another disk, is
// followed: ScanFolderEntriesTest.)
TEST_F(PlantFixture, AFolderOfTheScanFolderReplacedByAnotherUsersLinkIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  for (const bool ok : {true, false}) {
    for (const char* linked : {"BonANSWER", "BonOK", "BonERR"}) {
      SCOPED_TRACE(std::string(linked) + (ok ? ", printed" : ", failed"));
      const fs::path target = elsewhere / linked;
      fs::create_directories(target);
      WriteFileBytes(target / "r.txt", kVictim);
      Start();
      fs::remove_all(scan / linked);
      fs::create_directory_symlink(target, scan / linked);
      ASSERT_EQ(::lchown((scan / linked).c_str(), 65534, 65534), 0);
      WriteFileBytes(scan / "r.txt", std::string("S^") + linked + (ok ? "ok" : "err") + "\r\n");
      if (!ok)
        device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
          AInfo.ErrorMessage = QStringLiteral("Eroare X");
          AInfo.RefusedForContent = true;
          return TFiscalOperationResult::Ok("ProcessReceiptFile");
        });
      Passes(2);

      EXPECT_EQ(ReadFileBytes(target / "r.txt"), kVictim);
      EXPECT_EQ(Listing(target), std::vector<std::string>{"r.txt"});
      EXPECT_FALSE(fs::is_symlink(scan / linked));
      EXPECT_TRUE(fs::is_directory(scan / linked));
      EXPECT_TRUE(PlainFileOfOneLink(scan / "BonANSWER" / "r.txt"));
      EXPECT_TRUE(PlainFileOfOneLink(scan / (ok ? "BonOK" : "BonERR") / "r.txt"));
      EXPECT_FALSE(fs::exists(scan / "r.txt"));
      const QString told = QStringLiteral("Folderul ") + intaketest::PathText(scan / linked) +
                           QStringLiteral(" era o legatura simbolica a altui utilizator; a fost inlocuit cu un folder, "
                                          "iar raspunsurile si bonurile nu se scriu niciodata prin legaturile altora.");
      EXPECT_EQ(history->Count(told), 1);
      fs::remove(scan / "BonANSWER" / "r.txt");
      fs::remove(scan / (ok ? "BonOK" : "BonERR") / "r.txt");
    }
  }
}

// The "Raspuns" beside the scan folder replaced by another user's link (the
// sales account may write the folder that holds it) to a folder of the
// program's account that holds a file of the receipt's name (its journal,
// say): nothing there is deleted, replaced or written, no mark either. The
// receipt prints once and is answered in the scan folder's own answer
// folders; the link stays as it is, and the history says why, once.
TEST_F(PlantFixture, TheRaspunsBesideTheScanFolderReplacedByAnotherUsersLinkIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const fs::path target = elsewhere / "program";
  fs::create_directories(target);
  WriteFileBytes(target / "r.txt", kVictim);
  fs::remove_all(shop / "Raspuns");
  fs::create_directory_symlink(target, shop / "Raspuns");
  ASSERT_EQ(::lchown((shop / "Raspuns").c_str(), 65534, 65534), 0);
  Start();
  for (const char* receipt : {"S^Unu\r\n", "S^Doi\r\n"}) {
    SCOPED_TRACE(receipt);
    WriteFileBytes(scan / "r.txt", receipt);
    Passes(2);
    EXPECT_EQ(ReadFileBytes(target / "r.txt"), kVictim);
    EXPECT_EQ(Listing(target), std::vector<std::string>{"r.txt"});
    EXPECT_TRUE(fs::is_symlink(shop / "Raspuns"));
    EXPECT_TRUE(PlainFileOfOneLink(scan / "BonANSWER" / "r.txt"));
    EXPECT_TRUE(PlainFileOfOneLink(scan / "BonOK" / "r.txt"));
    EXPECT_FALSE(fs::exists(scan / "r.txt"));
    fs::remove(scan / "BonOK" / "r.txt");
  }
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("Folderul de raspunsuri ") + intaketest::PathText(shop / "Raspuns") +
                                       QStringLiteral(" este o legatura simbolica a altui utilizator")),
            1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
