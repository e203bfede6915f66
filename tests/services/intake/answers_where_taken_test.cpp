// A receipt is answered in the folder it was taken from. The scan folder's
// path (a link here, as a shop's sync tool or an administrator sets it up)
// re-pointed while the receipt prints, to "Istoric" or to another folder of
// receipts: nothing of the receipt is written or moved there, nor copied
// twice; once the path leads back, its answers and its move are made there
// from the outcome the device gave, and it is never printed again.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class AnswersWhereTakenTest : public intaketest::FakeDeviceScanFixture,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  AnswersWhereTakenTest() {
    fs::remove_all(scan);
    fs::create_directories(real);
    fs::create_directory_symlink(real, scan);
  }
  // The link replaced in one step, as "ln -sfn" does.
  void Repoint(const fs::path& ATarget) {
    const fs::path next = shop / "Bonuri.link";
    fs::create_directory_symlink(ATarget, next);
    fs::rename(next, scan);
  }
  // Every entry under AFolder (folders too), relative to it.
  static std::vector<std::string> Everything(const fs::path& AFolder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(AFolder))
      names.push_back(fs::relative(entry.path(), AFolder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path real = shop / "BonuriReal";
};

TEST_P(AnswersWhereTakenTest, AReceiptIsAnsweredInTheFolderItWasTakenFrom) {
  const fs::path elsewhere = std::string(GetParam()) == "Istoric" ? prog / "Istoric" : shop / "Alt";
  fs::create_directories(elsewhere);
  WriteFileBytes(real / "r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  Start();
  bool repointed = false;
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep != TFolderScanThread::TScanStep::ssDeviceAnswered || repointed) return;
    repointed = true;
    Repoint(elsewhere);
  });
  Passes(1);
  ASSERT_TRUE(repointed);
  ASSERT_EQ(device->Prints.size(), 1u);
  Passes(3);

  // Nothing of it where the path leads now; it waits where it was taken.
  EXPECT_EQ(Everything(elsewhere), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(real / "r.txt"));
  EXPECT_FALSE(fs::exists(real / "BonANSWER" / "r.txt"));
  EXPECT_EQ(StateOnDisk(KeyOf(real / "r.txt")), "OK");
  // The history says why, once.
  const QString waiting = QStringLiteral("r.txt: folderul de scanat ") + intaketest::PathText(scan) +
                          QStringLiteral(" nu mai duce la folderul din care a fost preluat bonul; raspunsurile se "
                                         "scriu acolo cand duce din nou la el. Bonul NU se retrimite.");
  int said = 0;
  for (const auto& line : history->Lines) said += line.Text.endsWith(waiting) ? 1 : 0;
  EXPECT_EQ(said, 1);

  Repoint(real);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(Everything(elsewhere).size(), std::string(GetParam()) == "Istoric" ? 1u : 0u);
  EXPECT_FALSE(fs::exists(real / "r.txt"));
  EXPECT_EQ(ReadFileBytes(real / "BonANSWER" / "r.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=1101\r\nnZrep=7\r\n"
            "nFNum=101\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_EQ(ReadFileBytes(real / "BonOK" / "r.txt"), "S^Paine^100^1000^buc^1^1\r\n");
  EXPECT_EQ(Listing(prog / "Istoric"), std::vector<std::string>{"20260305_070809_012_r.txt"});
  EXPECT_EQ(history->Count(QStringLiteral("r.txt")), 1);
  const std::string log = fs::exists(prog / "GeneralLog.txt") ? ReadFileBytes(prog / "GeneralLog.txt") : "";
  EXPECT_EQ(log.find("fisier inlocuit dupa tiparire"), std::string::npos);
}

// A receipt held back (paper out) while the path leads to another folder of
// receipts: it is neither answered there nor judged gone from its own
// folder, where its file still lies; once the path leads back it prints
// once, from that folder, and is answered there.
TEST_P(AnswersWhereTakenTest, AHeldBackReceiptWaitsForThePathToLeadBackToItsFolder) {
  const fs::path elsewhere = std::string(GetParam()) == "Istoric" ? prog / "Istoric" : shop / "Alt";
  fs::create_directories(elsewhere);
  WriteFileBytes(real / "r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QStringLiteral("Lipsa hartie");
    AInfo.NotIssued = true;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
  });
  Start();
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  ASSERT_EQ(thread->PendingFile(), intaketest::PathText(scan / "r.txt"));

  Repoint(elsewhere);
  Passes(3);
  EXPECT_EQ(Everything(elsewhere), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(real / "r.txt"));
  EXPECT_FALSE(fs::exists(real / "BonANSWER" / "r.txt"));
  EXPECT_FALSE(fs::exists(real / "BonERR" / "r.txt"));
  EXPECT_EQ(device->Prints.size(), 1u);
  if (std::string(GetParam()) != "Istoric") {
    // Nothing goes before it: a receipt where the path leads now waits.
    WriteFileBytes(elsewhere / "s.txt", "S^Apa^100^1000^buc^1^1\r\n");
    Passes(2);
    EXPECT_EQ(device->Prints.size(), 1u);
    const QString waiting = QStringLiteral("r.txt asteapta: folderul de scanat ") + intaketest::PathText(scan) +
                            QStringLiteral(" nu mai duce la folderul din care a fost preluat bonul retinut; bonul se "
                                           "reia acolo cand duce din nou la el, iar pana atunci nu se preia alt bon.");
    EXPECT_EQ(history->Count(waiting), 1);
    fs::remove(elsewhere / "s.txt");
  }

  Repoint(real);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 2u);
  // "Istoric" holds the copy of the printed receipt, and nothing else.
  EXPECT_EQ(Everything(elsewhere).size(), std::string(GetParam()) == "Istoric" ? 1u : 0u);
  EXPECT_FALSE(fs::exists(real / "r.txt"));
  EXPECT_EQ(ReadFileBytes(real / "BonOK" / "r.txt"), "S^Paine^100^1000^buc^1^1\r\n");
  EXPECT_EQ(ReadFileBytes(real / "BonANSWER" / "r.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=1101\r\nnZrep=7\r\n"
            "nFNum=101\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_EQ(history->Count(QStringLiteral("r.txt")), 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, AnswersWhereTakenTest, ::testing::Values("Istoric", "AnotherFolder"),
                         [](const ::testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

}  // namespace VORNAK_UNITY_ID
}  // namespace
