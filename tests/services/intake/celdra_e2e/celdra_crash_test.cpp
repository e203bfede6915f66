// The program killed at each point of the road of a receipt, on the real
// device route: the scan thread, the device object and the driver library
// run in a child process that dies by SIGKILL; the emulated device lives in
// this process and keeps what it printed. A second child, started as the
// program would be after the crash (connecting to the device again), must
// never print the receipt again, and the receipt behind it prints once.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/own_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

enum class TKillPoint {
  AfterSent,        // "TRIMIS" saved, nothing sent to the device yet
  AtPayment,        // inside the device call: the device took the payment, the receipt is open
  AtClose,          // inside the device call: the device closed the receipt
  AfterAnswers,     // answers written, "OK" not yet saved
  AfterOk,          // "OK" saved, the file still in the scan folder
  AfterMove,        // in "BonOK", "MUTAT" not yet saved
};

// After the restart the program asks the device about the receipt a kill
// cut: not sent, or left open (cancelled) - sent again; closed before OK
// was saved - the first receipt after the send, read back from the journal,
// is the whole file: printed, with its numbers; OK saved - printed. The
// receipt is issued once at every point.
struct KillCase {
  const char* Name;
  TKillPoint Point;
  const char* StateAtKill;  // the first receipt's journal state when the child died
  int FirstPrinted;         // sale lines of the first receipt on the device when it died
  int FirstPrintedAfter;    // and at the end (a receipt left open is cancelled, sent again)
  std::string Folder;       // where the first receipt ends up
  bool AnsweredOk;          // its compatible answer says printed
};

const KillCase kKillCases[] = {
    {"AfterSent", TKillPoint::AfterSent, "TRIMIS", 0, 1, "BonOK", true},
    {"AtPayment", TKillPoint::AtPayment, "TRIMIS", 1, 2, "BonOK", true},
    // Closed, the journal still TRIMIS: the device's journal shows the
    // first receipt after the send, and it is the whole file.
    {"AtClose", TKillPoint::AtClose, "TRIMIS", 1, 1, "BonOK", true},
    // The clock of the OK save (with the numbers, before any answer): not
    // on disk yet; the same.
    {"AfterAnswers", TKillPoint::AfterAnswers, "TRIMIS", 1, 1, "BonOK", true},
    {"AfterOk", TKillPoint::AfterOk, "OK", 1, 1, "BonOK", true},
    {"AfterMove", TKillPoint::AfterMove, "OK", 1, 1, "BonOK", true},
};

class CeldraKilledProcess : public CeldraIntakeTest {
 protected:
  // The child's side until it is killed: hooks at the kill point, then the
  // scan runs. Never returns.
  [[noreturn]] void RunUntilKilled(TKillPoint APoint) {
    Reconnect();
    if (HasFatalFailure()) ::_exit(4);
    if (APoint == TKillPoint::AfterSent) device->BeforeReceipt = [] { ::raise(SIGKILL); };
    Start();
    int stateChanges = 0;
    thread->Journal().SetClock([&] {
      // 1: TRIMIS, 2: OK (printed, before the answers), 3: OK (answers
      // written), 4: OK (answers placed), 5: MUTAT (moved)
      ++stateChanges;
      if ((stateChanges == 2 && APoint == TKillPoint::AfterAnswers) ||
          (stateChanges == 5 && APoint == TKillPoint::AfterMove))
        ::raise(SIGKILL);
      return QDateTime::currentDateTime();
    });
    history->OnLine = [&](const QString& S) {
      if (APoint == TKillPoint::AfterOk && S.contains("nu poate fi mutat din folder")) ::raise(SIGKILL);
    };
    Passes(4);
    ::_exit(3);  // never killed
  }
};

TEST_P(CeldraKilledProcess, NeverPrintsAReceiptTwiceAfterARestart) {
  // Each run of the program opens the device itself, and the device is
  // free again once the process holding it has died.
  TCeldraCashRegister::Disconnect();
  for (const KillCase& c : kKillCases) {
    SCOPED_TRACE(c.Name);
    // A fresh device and folders for each point.
    OnDevice([](CeldraDevice& d) {
      d.state() = CeldraDeviceState();
      d.clearFrames();
    });
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    WriteFileBytes(scan / "bon1.txt", Receipt("PRIMUL"));
    WriteFileBytes(scan / "bon2.txt", Receipt("AL DOILEA"));
    const QString key1 = KeyOf(scan / "bon1.txt");
    const QString key2 = KeyOf(scan / "bon2.txt");
    if (c.Point == TKillPoint::AfterOk) fs::create_directories(scan / "BonOK" / "bon1.txt" / "inner");

    const int status = intaketest::RunForkedChild([&] { RunUntilKilled(c.Point); }, [&](pid_t child) {
      // The device itself stops the host at its two points.
      if (c.Point == TKillPoint::AtPayment || c.Point == TKillPoint::AtClose) {
        const std::uint8_t at = c.Point == TKillPoint::AtPayment ? '5' : '8';
        SetCommandHook([child, at](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
          if (f.cmd == at) ::kill(child, SIGKILL);
          return std::nullopt;  // the device acts on the command all the same
        });
      }
    });
    SetCommandHook(nullptr);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    EXPECT_EQ(StateOnDisk(key1), c.StateAtKill);
    EXPECT_EQ(Printed("PRIMUL"), c.FirstPrinted);
    EXPECT_EQ(Printed("AL DOILEA"), 0);
    EXPECT_EQ(fs::exists(scan / "bon1.txt"), c.Point != TKillPoint::AfterMove);
    EXPECT_EQ(DeviceState().fiscalReceiptOpen, c.Point == TKillPoint::AtPayment);

    // The program started again, with the way cleared.
    if (fs::is_directory(scan / "BonOK" / "bon1.txt")) fs::remove_all(scan / "BonOK" / "bon1.txt");
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      Reconnect();
      Start();
      Passes(6);
    }));

    EXPECT_EQ(Printed("PRIMUL"), c.FirstPrintedAfter);
    EXPECT_EQ(Printed("AL DOILEA"), 1);
    const CeldraDeviceState s = DeviceState();
    EXPECT_FALSE(s.fiscalReceiptOpen);
    EXPECT_EQ(s.lastReceiptNumber, 2);
    EXPECT_EQ(Listing(scan), std::vector<std::string>{});

    EXPECT_TRUE(fs::exists(scan / c.Folder / "bon1.txt"));
    const std::string first = ReadFileBytes(shop / "Raspuns" / "bon1.txt");
    if (c.AnsweredOk)
      EXPECT_EQ(first, "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
    else
      EXPECT_EQ(first, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted);
    const std::string last = std::to_string(s.lastReceiptNumber);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon2.txt"),
              "BONOK=1\r\nNRBON=" + last + "\r\nNRDOC=" + last + "\r\nNRZ=1");
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon2.txt"), Receipt("AL DOILEA"));
    const QString state1 = StateOnDisk(key1);
    EXPECT_TRUE(state1 == "MUTAT" || (c.Point == TKillPoint::AfterMove && state1 == "OK"))
        << state1.toStdString();
    EXPECT_EQ(StateOnDisk(key2), "MUTAT");
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraKilledProcess);

}  // namespace VORNAK_UNITY_ID
}  // namespace
