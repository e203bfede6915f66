// A receipt is answered in the folder it was taken from. The scan folder's
// path (a link here, as a shop's sync tool or an administrator sets it up)
// re-pointed while the receipt prints, to "Istoric" or to another folder of
// receipts: nothing of the receipt is written or moved there, nor copied
// twice; once the path leads back, its answers and its move are made there
// from the outcome the device gave, and it is never printed again.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"

#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using intaketest::FilesNamed;
using intaketest::kNotIssuedAway;
using intaketest::kOwnRaspunsTitle;
using scantest::TFakeDevice;

class LinkedScanFolderTest : public intaketest::FakeDeviceScanFixture {
 protected:
  LinkedScanFolderTest() {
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

class AnswersWhereTakenTest : public LinkedScanFolderTest, public ::testing::WithParamInterface<const char*> {};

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
  const QString waiting =
      QStringLiteral("r.txt asteapta: folderul de scanat %1 nu mai duce la folderul din care a fost preluat bonul "
                     "(%2), ci la %3. Raspunsurile lui se scriu acolo cand duce din nou la el; dupa 60 de secunde, "
                     "in %4. Pana atunci nu se preia alt bon. Bonul NU se retrimite.")
          .arg(intaketest::PathText(scan), intaketest::PathText(real), intaketest::PathText(elsewhere),
               intaketest::PathText(prog / "Raspuns"));
  EXPECT_EQ(history->Count(waiting), 1);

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
    const QString waiting =
        QStringLiteral("r.txt asteapta: folderul de scanat %1 nu mai duce la folderul din care a fost preluat bonul "
                       "retinut (%2), ci la %3. Bonul se reia acolo cand duce din nou la el; dupa 60 de secunde "
                       "raspunsul lui se scrie in %4. Pana atunci nu se preia alt bon.")
            .arg(intaketest::PathText(scan), intaketest::PathText(real), intaketest::PathText(elsewhere),
                 intaketest::PathText(prog / "Raspuns"));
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

const char* const kR = "S^Paine^100^1000^buc^1^1\r\n";
const char* const kS = "S^Apa^100^1000^buc^1^1\r\n";
const std::string kRPrinted = "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7";
// Paper out: the register refused the receipt before anything of it was
// printed.
TFakeDevice::TScript PaperOut() {
  return [](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QStringLiteral("Lipsa hartie");
    AInfo.NotIssued = true;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
  };
}

// The plain files under AFolder (at any depth), relative to it.
std::vector<std::string> FilesUnder(const fs::path& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(AFolder))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), AFolder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the main page is told of the intake, in order.
class TRecordedIntakeStates final : public IIntakeStateSink {
 public:
  struct TState {
    TIntakeState State;
    QString Reason;
    bool operator==(const TState&) const = default;
    friend void PrintTo(const TState& AState, std::ostream* AOut) {
      *AOut << static_cast<int>(AState.State) << ": " << AState.Reason.toStdString();
    }
  };
  void State(TIntakeState AState, const QString& AReason) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FTold.push_back(TState{AState, AReason});
  }
  std::vector<TState> Told() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTold;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<TState> FTold;
};

// The scan folder "Bonuri" is a folder of its own, renamed away and made
// again under the same path (a sync tool, a clean-up script).
class RemadeScanFolderTest : public intaketest::FakeDeviceScanFixture {
 protected:
  void Remake() { intaketest::RemakeFolder(scan, old); }
  // "r.txt" held back (paper out), then its folder made again.
  void HoldThenRemake() {
    WriteFileBytes(scan / "r.txt", kR);
    device->Scripts.push_back(PaperOut());
    Start();
    Passes(1);
    ASSERT_EQ(device->Prints.size(), 1u);
    ASSERT_FALSE(thread->PendingFile().isEmpty());
    Remake();
  }
  // The notice (history and toast) of a receipt answered in the program's
  // own "Raspuns": the receipt, its number when printed, both folders.
  void ExpectOwnRaspunsNotice(const QString& AWhat) {
    const scantest::TToast* toast = toasts->WithTitle(kOwnRaspunsTitle);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->FileName, QStringLiteral("r.txt"));
    for (const QString& part : {AWhat, intaketest::PathText(scan), intaketest::PathText(old),
                                intaketest::PathText(prog / "Raspuns")})
      EXPECT_TRUE(toast->Text.contains(part)) << toast->Text.toStdString() << "\n  lacks " << part.toStdString();
    EXPECT_EQ(history->Count(toast->Text), 1);
  }
  fs::path old = shop / "Bonuri.vechi";
};

// Renamed away and made again while a receipt prints: the receipt printed
// once waits for its folder, and nothing goes before it (a receipt in the
// new folder waits, the main page says why); after 60 s by the program's
// clock it is answered in the program's own "Raspuns", the shop told with
// its number and both folders, nothing of it in the new folder; then the
// queue goes on. Never printed again: not at a restart, not when its old
// folder comes back, where it is only moved.
TEST_F(RemadeScanFolderTest, AReceiptWhoseFolderIsMadeAgainDuringItsPrintIsAnsweredInTheProgramsRaspuns) {
  WriteFileBytes(scan / "r.txt", kR);
  Start();
  auto states = std::make_shared<TRecordedIntakeStates>();
  thread->SetIntakeStateSink(states);
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered && !fs::exists(old)) Remake();
  });
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  WriteFileBytes(scan / "s.txt", kS);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(scan / "s.txt"));
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  const QString waitText =
      QStringLiteral("Bonul r.txt așteaptă folderul din care a fost preluat (%1, acum %2), iar folderul de "
                     "scanat duce acum la %1. Se reia când folderul de scanat duce din nou la el; după 60 de "
                     "secunde răspunsul lui se scrie în folderul Raspuns al programului și bonurile se preiau "
                     "din nou.")
          .arg(intaketest::PathText(scan), intaketest::PathText(old));
  EXPECT_EQ(thread->FolderWaitText(), waitText);
  // The main page is told once that the queue holds, and why.
  using S = TRecordedIntakeStates::TState;
  EXPECT_EQ(states->Told(), (std::vector<S>{{TIntakeState::isHeld, waitText}}));

  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kRPrinted);
  ExpectOwnRaspunsNotice(QStringLiteral("nr. 101"));
  EXPECT_TRUE(thread->FolderWaitText().isEmpty());
  EXPECT_EQ(states->Told(), (std::vector<S>{{TIntakeState::isHeld, waitText}, {TIntakeState::isTaking, QString()}}));
  // Nothing of it where the path leads, nor beside it; its copy in
  // "Istoric"; the queue went on.
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "r.txt"));
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_r.txt"), kR);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "s.txt"), kS);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "s.txt"), "BONOK=1\r\nNRBON=102\r\nNRDOC=1102\r\nNRZ=7");

  // The sales program takes the answer; a restart writes nothing again.
  fs::remove(prog / "Raspuns" / "r.txt");
  Start();
  Passes(2);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  // Its old folder back under the path: the file is only moved.
  fs::rename(scan, shop / "Bonuri.nou");
  fs::rename(old, scan);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), kR);
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
}

// The same with a restart of the program before the 60 s: the receipt
// printed and never answered waits again from the start, and is answered
// in the program's own "Raspuns" 60 s later; nothing of it where the path
// leads, and never printed again.
TEST_F(RemadeScanFolderTest, APrintedReceiptWhoseFolderWasMadeAgainIsAnsweredInTheProgramsRaspunsAfterARestart) {
  WriteFileBytes(scan / "r.txt", kR);
  Start();
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered && !fs::exists(old)) Remake();
  });
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  WriteFileBytes(scan / "s.txt", kS);
  Start();
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  EXPECT_FALSE(thread->FolderWaitText().isEmpty());
  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kRPrinted);
  const scantest::TToast* toast = toasts->WithTitle(kOwnRaspunsTitle);
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->Text.contains(QStringLiteral("nr. 101"))) << toast->Text.toStdString();
  EXPECT_TRUE(toast->Text.contains(intaketest::PathText(scan))) << toast->Text.toStdString();
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
}

// Made again with the receipt's file in it (a sync tool copies the folder
// back): the folder the path leads to now holds its name and content, so it
// is the receipt's; the printed receipt is answered there at once and never
// printed again.
TEST_F(RemadeScanFolderTest, APrintedReceiptIsAnsweredWhereThePathLeadsWhenItsFileIsThere) {
  WriteFileBytes(scan / "r.txt", kR);
  Start();
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep != TFolderScanThread::TScanStep::ssDeviceAnswered || fs::exists(old)) return;
    Remake();
    WriteFileBytes(scan / "r.txt", kR);
    WriteFileBytes(scan / "s.txt", kS);
  });
  Passes(3);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[0].Name, "r.txt");
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), kR);
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "r.txt").find("ErrorCode=0\r\nSlipNumber=1101\r\nnZrep=7\r\nnFNum=101\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kRPrinted);
  EXPECT_EQ(toasts->WithTitle(kOwnRaspunsTitle), nullptr);
  // Its old folder keeps its file, untouched.
  EXPECT_EQ(ReadFileBytes(old / "r.txt"), kR);
  EXPECT_FALSE(fs::exists(old / "BonANSWER" / "r.txt"));
}

// A receipt held back (paper out) while its folder is made again: it waits
// for its folder, nothing goes before it, and the history says so once;
// after 60 s it is answered "not issued" in the program's own "Raspuns"
// (it never printed), the shop told, nothing in the new folder, and the
// queue goes on.
TEST_F(RemadeScanFolderTest, AHeldReceiptWhoseFolderIsMadeAgainIsAnsweredNotIssuedAfter60s) {
  HoldThenRemake();
  WriteFileBytes(scan / "s.txt", kS);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(scan / "s.txt"));
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt asteapta: folderul de scanat ")), 1);
  EXPECT_TRUE(thread->FolderWaitText().contains(QStringLiteral("Bonul r.txt așteaptă")));

  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kNotIssuedAway);
  ExpectOwnRaspunsNotice(QStringLiteral("nu a fost tiparit"));
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "r.txt"));
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "s.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_TRUE(thread->PendingFile().isEmpty());
  EXPECT_TRUE(thread->FolderWaitText().isEmpty());
  // Its old folder back: the file is moved to "BonERR", never sent again.
  fs::rename(scan, shop / "Bonuri.nou");
  fs::rename(old, scan);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "r.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
}

// Held back, known not issued, its folder renamed away with its file in it
// (not deleted) and made again, the register silent: after 60 s it is
// answered "not issued" in the program's own "Raspuns" without asking the
// register, and nothing is sent.
TEST_F(RemadeScanFolderTest, AHeldReceiptKnownNotIssuedIsAnsweredAfter60sWithoutTheRegister) {
  HoldThenRemake();
  ASSERT_TRUE(fs::exists(old / "r.txt"));
  device->StatusReadable = false;
  Passes(2);
  const int statusCalls = device->StatusCalls;
  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kNotIssuedAway);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->StatusCalls, statusCalls);
  EXPECT_TRUE(thread->PendingFile().isEmpty());
  EXPECT_TRUE(fs::exists(old / "r.txt"));
}

// A device whose counters move with each receipt it issues and which tells
// what the first receipt closed after a send holds: the file's bytes, or
// not.
class TTellingDevice final : public TFakeDevice, public IFiscalReceiptWitness {
 public:
  std::map<int, QByteArray> Issued;  // receipt number -> content
  TFiscalOperationResult CheckLastReceipt(const QString& AFilePath, const TFiscalLastReceiptInfo& ABefore, int,
                                          TLastReceiptFacts& AFacts) override {
    AFacts = {};
    AFacts.Now = TFiscalLastReceiptInfo{NextBill, NextBill + 1000, LastZ};
    QFile file(AFilePath);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const int first = ABefore.LastReceiptNumber + 1;
    if (Issued.count(first)) {
      AFacts.First = Issued[first] == content ? TFirstReceiptMatch::frmWholeFile : TFirstReceiptMatch::frmAnother;
      AFacts.FirstNumbers = TFiscalLastReceiptInfo{first, first + 1000, LastZ};
    }
    return TFiscalOperationResult::Ok("CheckLastReceipt");
  }
  TFiscalOperationResult CancelOpenReceipt() override { return TFiscalOperationResult::Ok("CancelOpenReceipt"); }
};

// A receipt whose close the register carried out but whose answer was lost
// (it may be printed: it is held, never sent again unseen), its folder made
// again meanwhile: after 60 s it is asked of the register from its kept
// bytes, and answered printed with its number in the program's own
// "Raspuns"; it never goes to the register again.
TEST_F(RemadeScanFolderTest, AHeldReceiptThatMayHavePrintedIsAskedOfTheRegisterThenAnsweredInTheProgramsRaspuns) {
  auto telling = std::make_shared<TTellingDevice>();
  telling->Lock = &lock;
  telling->JournalPath = device->JournalPath;
  telling->CountersOffered = true;
  device = telling;
  TTellingDevice* d = telling.get();
  device->Scripts.push_back([d](const QString& APath, TFiscalReceiptProcessInfo& AInfo) {
    QFile file(APath);
    file.open(QIODevice::ReadOnly);
    d->Issued[++d->NextBill] = file.readAll();
    AInfo.ErrorMessage = QStringLiteral("Eroare: Read Timeout!");
    AInfo.OutcomeUnknown = true;
    AInfo.Stage = TReceiptAttemptStage::rasCloseSent;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Eroare: Read Timeout!");
  });
  WriteFileBytes(scan / "r.txt", kR);
  Start();
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered && !fs::exists(old)) Remake();
  });
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  ASSERT_FALSE(thread->PendingFile().isEmpty());
  WriteFileBytes(scan / "s.txt", kS);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kRPrinted);
  ExpectOwnRaspunsNotice(QStringLiteral("nr. 101"));
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
  EXPECT_EQ(device->Prints[0].Name, "r.txt");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "s.txt"), "BONOK=1\r\nNRBON=102\r\nNRDOC=1102\r\nNRZ=7");
}

// The same, its file copied into the folder made again: that folder is the
// receipt's; it is taken up there, printed once the paper is back, and
// answered there.
TEST_F(RemadeScanFolderTest, AHeldReceiptIsTakenUpWhereThePathLeadsWhenItsFileIsThere) {
  HoldThenRemake();
  WriteFileBytes(scan / "r.txt", kR);
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, kR);
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), kR);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_EQ(ReadFileBytes(old / "r.txt"), kR);
  EXPECT_EQ(toasts->WithTitle(kOwnRaspunsTitle), nullptr);
}

// A receipt held back (paper out), the scan folder's path re-pointed to
// another folder of receipts and the program restarted before it leads
// back: the receipt waits for its folder (nothing of it, nor any of its
// lines, goes to the other folder, and nothing is taken from there), and
// after 60 s is answered "not issued" in the program's own "Raspuns"; the
// queue goes on. Led back within the 60 s, it is taken up in its own folder.
class HeldAcrossRestartTest : public LinkedScanFolderTest {
 protected:
  // "r.txt" held back (paper out), then the path re-pointed to the other
  // folder, where AFile is put (with "r.txt"'s content).
  void HoldThenRepoint(const std::string& AFile) {
    fs::create_directories(elsewhere);
    WriteFileBytes(real / "r.txt", kR);
    device->Scripts.push_back(PaperOut());
    Start();
    Passes(1);
    ASSERT_EQ(device->Prints.size(), 1u);
    Repoint(elsewhere);
    WriteFileBytes(elsewhere / AFile, AFile == "r.txt" ? kR : kS);
  }
  void HoldThenRestartElsewhere() {
    HoldThenRepoint("s.txt");
    Start();
    Passes(3);
    EXPECT_EQ(device->Prints.size(), 1u);
    EXPECT_EQ(FilesUnder(elsewhere), std::vector<std::string>{"s.txt"});
    EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt asteapta: folderul de scanat ")), 1);
    EXPECT_FALSE(thread->FolderWaitText().isEmpty());
  }
  fs::path elsewhere = shop / "Alt";
};

TEST_F(HeldAcrossRestartTest, IsAnsweredNotIssuedInTheProgramsRaspunsAfter60sAndTheQueueGoesOn) {
  HoldThenRestartElsewhere();
  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kNotIssuedAway);
  ASSERT_NE(toasts->WithTitle(kOwnRaspunsTitle), nullptr);
  const QString notice = toasts->WithTitle(kOwnRaspunsTitle)->Text;
  EXPECT_TRUE(notice.contains(intaketest::PathText(real))) << notice.toStdString();
  EXPECT_TRUE(notice.contains(intaketest::PathText(elsewhere))) << notice.toStdString();
  EXPECT_TRUE(fs::exists(real / "r.txt"));
  EXPECT_FALSE(fs::exists(real / "BonANSWER" / "r.txt"));
  EXPECT_EQ(FilesNamed(elsewhere, "r.txt"), 0);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
  EXPECT_TRUE(fs::exists(elsewhere / "BonOK" / "s.txt"));
  EXPECT_TRUE(thread->FolderWaitText().isEmpty());
}

// The 60 s count across a start: the path led elsewhere for a while (some
// 30 s by the program's clock) while the program ran, then it was
// restarted; 30 s later the receipt is answered in the program's own
// "Raspuns" and the queue goes on (counted from the restart alone, it
// would wait on).
TEST_F(HeldAcrossRestartTest, TheWaitBeforeARestartCounts) {
  HoldThenRepoint("s.txt");
  Passes(1);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt asteapta: folderul de scanat ")), 1);
  waits->ClockMs += 20000;
  Passes(1);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  const std::int64_t wall = waits->WallMs();
  Start();
  waits->WallBaseMs = wall;  // the wall clock goes on across the restart
  Passes(1);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  EXPECT_EQ(device->Prints.size(), 1u);
  waits->ClockMs += 30000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kNotIssuedAway);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "s.txt");
  EXPECT_EQ(FilesNamed(elsewhere, "r.txt"), 0);
}

// Led back before a restart, then away again after it (a minute later by
// the wall clock): the wait counts afresh from then, not from the first.
TEST_F(HeldAcrossRestartTest, AWaitThatEndedCountsNothingLater) {
  HoldThenRepoint("s.txt");
  Passes(1);
  waits->ClockMs += 20000;
  Passes(1);
  // Back, with the paper still out: it is tried again and stays held.
  device->Scripts.push_back(PaperOut());
  Repoint(real);
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  const std::int64_t wall = waits->WallMs();
  Start();
  waits->WallBaseMs = wall + 60000;
  Repoint(elsewhere);
  Passes(3);
  waits->ClockMs += 30000;
  Passes(1);
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_FALSE(thread->FolderWaitText().isEmpty());
}

// Away, back, away again, with the register silent so that nothing of the
// held receipt changes while its folder is back: the time it was kept
// away is forgotten when its folder comes back, and each new wait is the
// whole 60 s, while the program runs and across a start.
TEST_F(HeldAcrossRestartTest, EachWaitAfterItsFolderCameBackIsTheWhole60s) {
  HoldThenRepoint("s.txt");
  device->StatusReadable = false;
  const auto awayFor40s = [&] {
    Passes(1);
    waits->ClockMs += 40000;
    Passes(1);
    EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt")) << "answered after 40 s of this wait";
    EXPECT_EQ(device->Prints.size(), 1u);
  };
  const auto back = [&] {
    Repoint(real);
    Passes(2);
    ASSERT_EQ(device->Prints.size(), 1u);
    ASSERT_FALSE(thread->PendingFile().isEmpty());
    EXPECT_TRUE(thread->FolderWaitText().isEmpty());
  };
  awayFor40s();
  back();
  Repoint(elsewhere);
  awayFor40s();
  back();
  const std::int64_t wall = waits->WallMs();
  Start();
  waits->WallBaseMs = wall;  // the wall clock goes on across the restart
  device->StatusReadable = false;
  Repoint(elsewhere);
  awayFor40s();
  waits->ClockMs += 20000;
  Passes(3);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kNotIssuedAway);
  EXPECT_EQ(device->Prints.size(), 2u);
}

TEST_F(HeldAcrossRestartTest, IsTakenUpInItsOwnFolderWhenThePathLeadsBack) {
  HoldThenRestartElsewhere();
  Repoint(real);
  Passes(3);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, kR);
  EXPECT_EQ(ReadFileBytes(real / "BonOK" / "r.txt"), kR);
  EXPECT_NE(ReadFileBytes(real / "BonANSWER" / "r.txt").find("ErrorCode=0\r\n"), std::string::npos);
  EXPECT_EQ(FilesUnder(elsewhere), std::vector<std::string>{"s.txt"});
  EXPECT_EQ(toasts->WithTitle(kOwnRaspunsTitle), nullptr);
  // The receipt where the path leads now goes once the path leads there.
  Repoint(elsewhere);
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 3u);
  EXPECT_EQ(device->Prints[2].Name, "s.txt");
}

// Restarted with the path at another folder that holds the receipt's name
// and content (a sync tool's copy): that folder is the receipt's; it is
// taken up there at the start, printed once the paper is back and answered
// there, and its old folder is left as it is.
TEST_F(HeldAcrossRestartTest, IsTakenUpWhereThePathLeadsWhenItsFileIsThereAtTheStart) {
  HoldThenRepoint("r.txt");
  Start();
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, kR);
  EXPECT_EQ(ReadFileBytes(elsewhere / "BonOK" / "r.txt"), kR);
  EXPECT_NE(ReadFileBytes(elsewhere / "BonANSWER" / "r.txt").find("ErrorCode=0\r\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(real / "r.txt"), kR);
  EXPECT_FALSE(fs::exists(real / "BonANSWER" / "r.txt"));
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt asteapta: ")), 0);
  EXPECT_TRUE(thread->FolderWaitText().isEmpty());
}

// The other folder holds a file of the held receipt's name and content that
// is another receipt: the same sale printed from there earlier, answered,
// and left there (a folder in the way of its move). That file is its own
// receipt's, so the folder does not become the held receipt's, neither
// while the program runs nor at a start: the held receipt waits for its
// folder, nothing of it is sent from there, and the file printed already is
// never printed again. Led back, the held receipt goes in its own folder.
TEST_F(HeldAcrossRestartTest, AFileOfItsNameAndContentThatIsAnotherReceiptMakesNoFolderItsOwn) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "at a start" : "while running");
    FreshCase();
    fs::remove_all(shop);
    fs::create_directories(real);
    fs::create_directories(elsewhere / "BonOK" / "r.txt");
    fs::create_directory_symlink(elsewhere, scan);
    WriteFileBytes(elsewhere / "r.txt", kR);
    Start();
    Passes(2);
    ASSERT_EQ(device->Prints.size(), 1u);
    ASSERT_NE(ReadFileBytes(elsewhere / "BonANSWER" / "r.txt").find("ErrorCode=0\r\n"), std::string::npos);
    ASSERT_TRUE(fs::exists(elsewhere / "r.txt"));
    // The same sale again, in the receipt's own folder, held back.
    Repoint(real);
    WriteFileBytes(real / "r.txt", kR);
    device->Scripts.push_back(PaperOut());
    Passes(1);
    ASSERT_EQ(device->Prints.size(), 2u);
    ASSERT_FALSE(thread->PendingFile().isEmpty());

    Repoint(elsewhere);
    if (restart) Start();
    Passes(3);
    EXPECT_EQ(device->Prints.size(), 2u);
    EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt asteapta: folderul de scanat ")), 1);
    EXPECT_FALSE(thread->FolderWaitText().isEmpty());
    EXPECT_EQ(ReadFileBytes(elsewhere / "r.txt"), kR);

    Repoint(real);
    Passes(3);
    ASSERT_EQ(device->Prints.size(), 3u);
    EXPECT_EQ(device->Prints[2].Content, kR);
    EXPECT_EQ(ReadFileBytes(real / "BonOK" / "r.txt"), kR);
    EXPECT_NE(ReadFileBytes(real / "BonANSWER" / "r.txt").find("ErrorCode=0\r\n"), std::string::npos);
    EXPECT_TRUE(thread->FolderWaitText().isEmpty());
  }
}

// The folder made again holds another receipt under the receipt's name (the
// sales program, given no answer, wrote its next one under the same name):
// after 60 s the receipt's outcome is never put under that name in the
// program's "Raspuns", where the sales program would read it as the new
// file's answer; the shop is told its number instead. The new file prints
// and is answered under its name; the old folder back, its file is only
// moved. Printed during the remake, or held back (paper out).
class NameTakenWhereThePathLeadsTest : public RemadeScanFolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NameTakenWhereThePathLeadsTest, ItsOutcomeIsNeverWrittenUnderTheName) {
  const bool held = GetParam();
  if (held) {
    HoldThenRemake();
    WriteFileBytes(scan / "r.txt", kS);
  } else {
    WriteFileBytes(scan / "r.txt", kR);
    Start();
    thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
      if (AStep != TFolderScanThread::TScanStep::ssDeviceAnswered || fs::exists(old)) return;
      Remake();
      WriteFileBytes(scan / "r.txt", kS);
    });
  }
  Passes(3);
  ASSERT_EQ(device->Prints.size(), 1u);
  // What the program's "Raspuns" holds under the name as the new file is
  // taken: never the earlier receipt's outcome.
  std::vector<std::string> atTake;
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString& APath) {
    if (AStep == TFolderScanThread::TScanStep::ssTaken && APath.endsWith(QStringLiteral("r.txt")))
      atTake.push_back(fs::exists(prog / "Raspuns" / "r.txt") ? ReadFileBytes(prog / "Raspuns" / "r.txt") : "");
  });
  waits->ClockMs += 60000;
  Passes(3);
  EXPECT_EQ(atTake, std::vector<std::string>{""});
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, kS);
  const std::string newAnswer = held ? kRPrinted : "BONOK=1\r\nNRBON=102\r\nNRDOC=1102\r\nNRZ=7";
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), newAnswer);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), kS);
  if (!held) {
    const scantest::TToast* toast = toasts->WithTitle(QStringLiteral("Bon tiparit fara raspuns"));
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->Text.contains(QStringLiteral("nr. 101"))) << toast->Text.toStdString();
  }
  EXPECT_EQ(ReadFileBytes(old / "r.txt"), kR);

  // Its old folder back under the path: its file is only moved.
  fs::rename(scan, shop / "Bonuri.nou");
  fs::rename(old, scan);
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), newAnswer);
}

INSTANTIATE_TEST_SUITE_P(Receipts, NameTakenWhereThePathLeadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                           return std::string(AInfo.param ? "HeldBack" : "Printed");
                         });

// Made again while the printed receipt's answers are being written, before
// any of them takes its name: the receipt waits for its folder as one whose
// folder was away from the start, nothing goes before it, and after 60 s it
// is answered in the program's own "Raspuns"; never left unanswered while
// later receipts print. With the answer folders a sync tool copies along,
// its "Raspuns" answers may take their names at once. Nothing of it in the
// new folder either way.
TEST_F(RemadeScanFolderTest, AReceiptWhoseFolderIsMadeAgainWhileItsAnswersAreWrittenWaitsForIt) {
  using TPostStep = TReceiptPostProcessor::TPostStep;
  for (const TPostStep step : {TPostStep::psAnswerWritten, TPostStep::psCompatibleWritten}) {
    for (const bool subFolders : {false, true}) {
      SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << ", answer folders " << subFolders);
      FreshCase();
      fs::remove_all(scan);
      fs::remove_all(old);
      fs::create_directories(scan);
      WriteFileBytes(scan / "r.txt", kR);
      Start();
      post->SetStepHookForTests([&](TPostStep AStep) {
        if (AStep != step || fs::exists(old)) return;
        Remake();
        if (subFolders)
          for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) fs::create_directories(scan / sub);
        WriteFileBytes(scan / "s.txt", kS);
      });
      Passes(3);
      if (!subFolders) {
        ASSERT_EQ(device->Prints.size(), 1u);
        EXPECT_TRUE(fs::exists(scan / "s.txt"));
        EXPECT_TRUE(thread->FolderWaitText().contains(QStringLiteral("Bonul r.txt așteaptă")));
      }

      waits->ClockMs += 60000;
      Passes(3);
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kRPrinted);
      ASSERT_EQ(device->Prints.size(), 2u);
      EXPECT_EQ(device->Prints[1].Name, "s.txt");
      for (const auto& entry : fs::recursive_directory_iterator(scan))
        EXPECT_EQ(entry.path().filename().string().find("r.txt"), std::string::npos) << entry.path();
      EXPECT_EQ(ReadFileBytes(old / "r.txt"), kR);
    }
  }
}

// The time its wait began, as an edited journal may give it, far off either
// way: one long past counts as the whole wait (answered at the start), one
// to come as none (answered 60 s later); either way the queue goes on.
TEST_F(HeldAcrossRestartTest, AnEditedWaitTimeCountsNoMoreThanTheWholeWait) {
  for (const bool past : {true, false}) {
    SCOPED_TRACE(past ? "long past" : "to come");
    FreshCase();
    fs::remove_all(shop);
    fs::create_directories(real);
    fs::create_directory_symlink(real, scan);
    HoldThenRepoint("s.txt");
    Passes(1);
    thread.reset();
    std::string journal = ReadFileBytes(prog / "bonuri_trimise.txt");
    const size_t at = journal.find("AW=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = journal.find_first_not_of("0123456789", at + 3);
    journal.replace(at, end - at, past ? "AW=-9223372036854775000" : "AW=9223372036854775000");
    WriteFileBytes(prog / "bonuri_trimise.txt", journal);
    Start();
    Passes(3);
    EXPECT_EQ(fs::exists(prog / "Raspuns" / "r.txt"), past);
    waits->ClockMs += 60000;
    Passes(3);
    EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kNotIssuedAway);
    ASSERT_EQ(device->Prints.size(), 2u);
    EXPECT_EQ(device->Prints[1].Name, "s.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, AnswersWhereTakenTest, ::testing::Values("Istoric", "AnotherFolder"),
                         [](const ::testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

}  // namespace VORNAK_UNITY_ID
}  // namespace
