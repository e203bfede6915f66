// The folder-scan thread with the real post-processing over real folders:
// receipts dropped into the scan folder reach their answers, "BonOK"/"BonERR"
// and "Istoric"; files the journal already knows are answered or moved,
// never printed again; a process killed anywhere on the road of a receipt
// never prints it twice after a restart.
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/fake_scan_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/qt_text.h"
#include "tests/services/intake/fork_quiet.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using intaketest::kInterrupted;

using ReceiptIntakeTest = intaketest::FakeDeviceScanFixture;

TEST_F(ReceiptIntakeTest, DroppedFileGoesThroughToItsAnswersBonOkAndIstoric) {
  Start();
  WriteFileBytes(scan / "bon1.txt", "S^Paine^100^1\r\n");
  const QString key = KeyOf(scan / "bon1.txt");
  Passes(3);

  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(device->Prints[0].LockHeld);
  // The serial number cannot be had from this device: no DeviceSerial line.
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon1.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
            "SlipNumber=1101\r\nnZrep=7\r\nnFNum=101\r\n\r\n");
  for (const fs::path& folder : {prog / "Raspuns", shop / "Raspuns"})
    EXPECT_EQ(ReadFileBytes(folder / "bon1.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_EQ(Listing(scan), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), "S^Paine^100^1\r\n");
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon1.txt"), "S^Paine^100^1\r\n");
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(history->Count("bon1.txt"), 1);
  EXPECT_TRUE(toasts->Toasts.empty());
}

TEST_F(ReceiptIntakeTest, FailedReceiptGoesToBonErrWithToast) {
  Start();
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QString::fromUtf8("Cotă TVA\ninexistentă");
    AInfo.RefusedForContent = true;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  WriteFileBytes(scan / "bon2.inp", "S^x\r\n");
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon2.inp"), "S^x\r\n\r\n#Cota TVA\r\n#inexistenta");
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon2.inp"),
            "BONOK=0\r\nERRCODE=\r\nERRINFO=Cota TVA inexistenta");
  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].Title, "Eroare");
  EXPECT_EQ(toasts->Toasts[0].Text, "Cota TVA\ninexistenta");
}

// A receipt file that is a hard link to a file of the sales program outside
// every folder of this one: refused, it reaches its answers and "BonERR"
// with its "#" lines as any other, and the other name keeps its bytes.
TEST_F(ReceiptIntakeTest, AFailedReceiptWithAnotherNameLeavesThatNameAsItWas) {
  const struct {
    const char* Content;
    const char* InBonErr;
  } rows[] = {
      {"S^x\r\n", "S^x\r\n\r\n#Cota TVA inexistenta"},
      // Resubmitted with an earlier error: those lines go as well.
      {"S^x\r\n#Eroare veche\r\n", "\xEF\xBB\xBFS^x\r\n\r\n#Cota TVA inexistenta"},
  };
  const fs::path sales = shop / "vanzari";
  fs::create_directories(sales);
  Start();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Content);
    fs::remove(sales / "bon.txt");
    WriteFileBytes(sales / "bon.txt", row.Content);
    fs::create_hard_link(sales / "bon.txt", scan / "bon.txt");
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      AInfo.ErrorMessage = QStringLiteral("Cota TVA inexistenta");
      AInfo.RefusedForContent = true;
      return TFiscalOperationResult::Ok("ProcessReceiptFile");
    });
    const std::size_t prints = device->Prints.size();
    Passes(2);
    ASSERT_EQ(device->Prints.size(), prints + 1);
    EXPECT_EQ(ReadFileBytes(sales / "bon.txt"), row.Content);
    EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon.txt"), row.InBonErr);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"),
              "BONOK=0\r\nERRCODE=\r\nERRINFO=Cota TVA inexistenta");
    EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("ErrorCode=1\r\n"), std::string::npos);
    EXPECT_EQ(Listing(scan), std::vector<std::string>{});
  }
}

TEST_F(ReceiptIntakeTest, SecondFileOfTheSameNameFindsNoEarlierAnswers) {
  Start();
  WriteFileBytes(scan / "bon.txt", "S^unu\r\n");
  Passes(2);
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = "Eroare";
    AInfo.RefusedForContent = true;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  // Whatever the device sees, the earlier answers and result are gone.
  WriteFileBytes(scan / "bon.txt", "S^doi\r\n");
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_FALSE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon.txt"), "S^doi\r\n\r\n#Eroare");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), "BONOK=0\r\nERRCODE=\r\nERRINFO=Eroare");
  EXPECT_EQ(Listing(prog / "Istoric"),
            (std::vector<std::string>{"20260305_070809_012_1_bon.txt", "20260305_070809_012_bon.txt"}));
}

// A file whose key the journal of an earlier run holds.
struct KnownCase {
  const char* Name;
  TSentReceiptState State;
  std::string Content;
  std::string Folder;        // where the file ends up
  std::string Moved;         // its content there
  std::string Compatible;    // the compatible answer afterwards
  const char* HistoryLine;   // a line the history must hold once
  friend void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.Name; }
};

class KnownFile : public ReceiptIntakeTest, public testing::WithParamInterface<KnownCase> {};

TEST_P(KnownFile, IsAnsweredOrMovedButNeverPrinted) {
  const KnownCase& c = GetParam();
  WriteFileBytes(scan / "bon.txt", c.Content);
  const QString key = KeyOf(scan / "bon.txt");
  SeedJournal(scan / "bon.txt", c.State);
  // What the earlier run had already written.
  fs::create_directories(shop / "Raspuns");
  WriteFileBytes(shop / "Raspuns" / "bon.txt", "BONOK=1\r\nNRBON=5\r\nNRDOC=6\r\nNRZ=7");
  Start();
  Passes(3);

  EXPECT_TRUE(device->Prints.empty());
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(scan / c.Folder / "bon.txt"), c.Moved);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), c.Compatible);
  EXPECT_EQ(ReadFileBytes(prog / "Istoric" / "20260305_070809_012_bon.txt"), c.Moved);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(history->Count(QString::fromStdString(c.HistoryLine)), 1);
}

const std::string kStale = "BONOK=1\r\nNRBON=5\r\nNRDOC=6\r\nNRZ=7";

INSTANTIATE_TEST_SUITE_P(
    Journal, KnownFile,
    testing::Values(
        KnownCase{"Sent", TSentReceiptState::srsSent, "S^x\r\n", "BonERR",
                  "S^x\r\n\r\n#" + kInterrupted, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted,
                  "bon.txt\r\n(Bonul a fost trimis la casa de marcat, dar procesarea a fost "
                  "intrerupta (posibila cadere de tensiune, crash sau oprire driver). Bonul NU a "
                  "fost retrimis. Verificati pe casa de marcat daca a fost emis.)"},
        KnownCase{"Fixable", TSentReceiptState::srsFixable, "S^x\r\n", "BonERR",
                  "S^x\r\n\r\n#" + kInterrupted, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted,
                  "bon.txt\r\n(Bonul a fost trimis la casa de marcat, dar procesarea a fost "
                  "intrerupta (posibila cadere de tensiune, crash sau oprire driver). Bonul NU a "
                  "fost retrimis. Verificati pe casa de marcat daca a fost emis.)"},
        // Answered already: only moved, the answers stay as they were.
        KnownCase{"DoneOk", TSentReceiptState::srsDoneOk, "S^x\r\n", "BonOK", "S^x\r\n", kStale,
                  "bon.txt mutat la reincercare (bonul nu a fost retrimis)."},
        KnownCase{"DoneError", TSentReceiptState::srsDoneError, "S^x\r\n", "BonERR", "S^x\r\n",
                  kStale, "bon.txt mutat la reincercare (bonul nu a fost retrimis)."}),
    [](const testing::TestParamInfo<KnownCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(ReceiptIntakeTest, InterruptedCardPaymentIsAnsweredUnknown) {
  WriteFileBytes(scan / "plata.txt", "POS^1050\r\n");
  SeedJournal(scan / "plata.txt", TSentReceiptState::srsSent);
  Start();
  Passes(2);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "plata.txt"));
  const std::string compatible = ReadFileBytes(prog / "Raspuns" / "plata.txt");
  EXPECT_EQ(compatible.rfind("BONOK=-1", 0), 0u) << compatible;
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "plata.txt"), compatible);
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "plata.txt").find("[Answer]"), std::string::npos);
}

// The sales program renames the file while it prints: the printed file
// leaves from its new name and never prints again under it.
TEST_F(ReceiptIntakeTest, AFileRenamedWhileItPrintsNeverPrintsTwice) {
  Start();
  device->Scripts.push_back([this](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    fs::rename(scan / "bon.txt", scan / "alt.txt");
    AInfo.Ok = AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = 101;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  WriteFileBytes(scan / "bon.txt", "S^x\r\n");
  const QString key = KeyOf(scan / "bon.txt");
  Passes(4);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(Listing(scan), std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), "S^x\r\n");
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

TEST_F(ReceiptIntakeTest, FolderInTheWayOfTheMoveNeverPrintsTwice) {
  fs::create_directories(scan / "BonOK" / "bon.txt" / "inner");
  WriteFileBytes(scan / "bon.txt", "S^x\r\n");
  const QString key = KeyOf(scan / "bon.txt");
  Start();
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
            "SlipNumber=1101\r\nnZrep=7\r\nnFNum=101\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
  EXPECT_EQ(StateOnDisk(key), "OK");

  Passes(4);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(history->CountStartingWith("Move failed "), 1);
  EXPECT_EQ(history->Count("bon.txt nu poate fi mutat din folder; se reincearca mutarea. Bonul NU "
                           "se retrimite."),
            1);

  // After a restart the file is still known.
  Start();
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(history->Count("bon.txt a fost deja procesat, dar nu poate fi mutat din folder. Bonul "
                           "NU se retrimite."),
            1);

  fs::remove_all(scan / "BonOK" / "bon.txt");
  Passes(2);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), "S^x\r\n");
  EXPECT_EQ(Listing(prog / "Istoric"), std::vector<std::string>{"20260305_070809_012_bon.txt"});
  EXPECT_EQ(history->Count("bon.txt mutat la reincercare (bonul nu a fost retrimis)."), 1);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// ---------------------------------------------------------------------------
// The process killed on the road of a receipt
// ---------------------------------------------------------------------------

enum class TKillPoint {
  InDeviceCall,        // while the device prints
  AfterAnswers,        // answers written, "OK" not yet saved
  AfterOkBeforeMove,   // "OK" saved, the file still in the scan folder
  AfterMove,           // in "BonOK", "MUTAT" not yet saved
};

struct KillCase {
  const char* Name;
  TKillPoint Point;
  std::string Folder;       // where the file ends up after the restart
  std::string Compatible;   // the compatible answer after the restart
  friend void PrintTo(const KillCase& c, std::ostream* os) { *os << c.Name; }
};

class KilledProcess : public ReceiptIntakeTest, public testing::WithParamInterface<KillCase> {
 protected:
  // Every print, in any process, adds a line to this file.
  fs::path PrintsFile() const { return root.path() / "prints.log"; }
  void RecordPrints() {
    const std::string file = PrintsFile().string();
    device->Scripts.clear();
    device->Scripts.push_back([file, this](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      std::string before;
      if (fs::exists(file)) before = ReadFileBytes(file);
      WriteFileBytes(file, before + "printed\n");
      if (KillHere(TKillPoint::InDeviceCall)) ::kill(::getpid(), SIGKILL);
      AInfo.Ok = true;
      AInfo.FiscalPrinted = true;
      AInfo.AfterLastBillNumber = 101;
      AInfo.AfterBillCount = 1101;
      AInfo.ZNumber = 7;
      return TFiscalOperationResult::Ok("ProcessReceiptFile");
    });
  }
  bool KillHere(TKillPoint APoint) const { return killing && GetParam().Point == APoint; }
  int PrintCount() {
    if (!fs::exists(PrintsFile())) return 0;
    const std::string text = ReadFileBytes(PrintsFile());
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  bool killing = false;
};

TEST_P(KilledProcess, NeverPrintsTwiceAfterARestart) {
  const KillCase& c = GetParam();
  WriteFileBytes(scan / "bon.txt", "S^x\r\n");
  const QString key = KeyOf(scan / "bon.txt");
  if (c.Point == TKillPoint::AfterOkBeforeMove)
    fs::create_directories(scan / "BonOK" / "bon.txt" / "inner");

  const pid_t child = intaketest::ForkQuiet();
  ASSERT_GE(child, 0);
  if (child == 0) {
    killing = true;
    RecordPrints();
    Start();
    int stateChanges = 0;
    thread->Journal().SetClock([&] {
      // 1: TRIMIS, 2: OK (printed, before the answers), 3: OK (answers
      // written), 4: OK (answers placed), 5: MUTAT (moved)
      ++stateChanges;
      if ((stateChanges == 2 && KillHere(TKillPoint::AfterAnswers)) ||
          (stateChanges == 5 && KillHere(TKillPoint::AfterMove)))
        ::kill(::getpid(), SIGKILL);
      return QDateTime::currentDateTime();
    });
    history->OnLine = [&](const QString& S) {
      if (S.contains("nu poate fi mutat din folder") && KillHere(TKillPoint::AfterOkBeforeMove))
        ::kill(::getpid(), SIGKILL);
    };
    Passes(3);
    ::_exit(3);  // never killed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(PrintCount(), 1);

  // Restart, with the way cleared.
  if (fs::is_directory(scan / "BonOK" / "bon.txt")) fs::remove_all(scan / "BonOK" / "bon.txt");
  RecordPrints();
  Start();
  Passes(3);
  EXPECT_EQ(PrintCount(), 1);
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  EXPECT_TRUE(fs::exists(scan / c.Folder / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), c.Compatible);
  const QString state = StateOnDisk(key);
  EXPECT_TRUE(state == "MUTAT" || (c.Point == TKillPoint::AfterMove && state == "OK")) << state.toStdString();
}

const std::string kOkCompatible = "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7";

INSTANTIATE_TEST_SUITE_P(
    Road, KilledProcess,
    testing::Values(
        KillCase{"InDeviceCall", TKillPoint::InDeviceCall, "BonERR",
                 "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted},
        KillCase{"AfterAnswers", TKillPoint::AfterAnswers, "BonERR",
                 "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted},
        KillCase{"AfterOkBeforeMove", TKillPoint::AfterOkBeforeMove, "BonOK", kOkCompatible},
        KillCase{"AfterMove", TKillPoint::AfterMove, "BonOK", kOkCompatible}),
    [](const testing::TestParamInfo<KillCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace VORNAK_UNITY_ID
}  // namespace
