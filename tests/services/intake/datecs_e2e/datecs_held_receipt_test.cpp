// A receipt cut short inside the device, on the real route (the scan thread,
// the Datecs device object over loopback TCP, the emulator): the program's
// own receipt left open is taken for its own, a hiccup of the link is never
// a failure of the file, and a held-back receipt is judged by the first
// receipt closed after its send, with a cashier at the till meanwhile.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/readied_void_said.h"
#include "tests/services/intake/fork_quiet.h"
#include "tests/services/intake/frame_flushes.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsFault;
using testsupport::DatecsFrame;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Three sales and their payment: 10.00, 2.50 and 3.00, 15.50.
const std::string kThreeSales =
    "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nS^Lapte^300^1000^buc^A^1\r\nP^1^1550\r\n";
// One sale of 5.00 and its payment.
const std::string kOneSale = "S^Apa^500^1000^buc^A^1\r\nP^1^500\r\n";
// The answer of kReceipt printed as the second receipt from the start.
const char kPrintedSecond[] = "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813";
// The same, a voided receipt's document before it.
const char kPrintedVoidedFirst[] = "BONOK=1\r\nNRBON=59\r\nNRDOC=4661\r\nNRZ=813";

class DatecsHeldReceiptTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    Start();
  }
  // a.txt, then b.txt (kReceipt both), each printed once with its own
  // numbers, nothing left open.
  void ExpectBothPrintedOnce(const QString& AKey) {
    EXPECT_EQ(Answer("a.txt"), kPrinted);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
    EXPECT_EQ(StateOnDisk(AKey), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), kPrintedSecond);
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
  // The cashier opens a receipt of their own at the till with the file's
  // first sale, and the next file (b.txt) comes: the cashier's receipt is
  // neither voided nor closed, and b.txt waits.
  void CashierOpensTheFilesFirstSaleAndTheNextFileWaits() {
    const int cancelled = State([](auto& s) { return s.receiptsCancelled; });
    State([](auto& s) {
      s.openReceiptByHand();
      s.sellByHand(QStringLiteral("Apa"), 1000);
      return 0;
    });
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; })) << "the cashier's receipt voided";
    EXPECT_EQ(State([](auto& s) { return s.receiptAmount; }), 1000);
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), cancelled);
    EXPECT_EQ(Answer("b.txt"), "(no answer)");
  }
  // The program, in a child process over loopback TCP, takes the files of
  // the scan folder and is killed (SIGKILL) right after the device carried
  // out the ANth command ACommand. The device object here is left
  // disconnected.
  void RunInAChildKilledAfter(int ACommand, int ANth = 1) {
    ASSERT_TRUE(device->Disconnect().Success);
    auto victim = std::make_shared<std::atomic<pid_t>>(0);
    auto seen = std::make_shared<int>(0);
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnExecuted([victim, seen, ACommand, ANth](const DatecsFrame& AFrame, DatecsDevice&) {
        if (AFrame.cmd == ACommand && ++*seen == ANth && *victim > 0) ::kill(victim->exchange(0), SIGKILL);
      });
    });
    int status = 0;
    pid_t waited = -1;
    RunChildPasses(victim, waited, status);
    emu_.withDevice([](DatecsDevice& d) { d.setOnExecuted(nullptr); });
    ASSERT_GT(waited, 0);  // the child, waited for
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  }
  // Two passes of the scan thread in a child process, which the device's
  // hook kills through AVictim once it holds the child's pid: what waitpid
  // told of it.
  void RunChildPasses(const std::shared_ptr<std::atomic<pid_t>>& AVictim, pid_t& AWaited, int& AStatus) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = intaketest::ForkQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char go = 0;
      ::close(gate[1]);
      if (::read(gate[0], &go, 1) != 1) ::_exit(5);
      if (!device->Connect(Settings(childTransport)).Success) ::_exit(4);
      Start();
      Passes(2);
      ::_exit(3);  // never killed
    }
    *AVictim = child;
    ::close(gate[0]);
    ASSERT_EQ(::write(gate[1], "x", 1), 1);
    ::close(gate[1]);
    AWaited = ::waitpid(child, &AStatus, 0);
  }
  // The same, killed as the device receives the first frame of command
  // ACommand, which it never carries out: the device stays silent until
  // its faults are cleared.
  void RunInAChildKilledAsItSends(int ACommand) {
    ASSERT_TRUE(device->Disconnect().Success);
    auto victim = std::make_shared<std::atomic<pid_t>>(0);
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnReceived([victim, ACommand](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd != ACommand || *victim <= 0) return;
        ADevice.setFault(DatecsFault::Silence, -1);
        ::kill(victim->exchange(0), SIGKILL);
      });
    });
    int status = 0;
    pid_t waited = -1;
    RunChildPasses(victim, waited, status);
    emu_.withDevice([](DatecsDevice& d) { d.setOnReceived(nullptr); });
    emu_.clearFaults();
    ASSERT_GT(waited, 0);  // the child, waited for
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  }
  // The same, killed right after the device carried out the first frame
  // that finds AKey's close sent on the disk (the journal and its steps
  // file as a start reads them); a frame of command ACommand only.
  void RunInAChildKilledOnceTheCloseIsMarked(int ACommand, const QString& AKey) {
    ASSERT_TRUE(device->Disconnect().Success);
    auto victim = std::make_shared<std::atomic<pid_t>>(0);
    const fs::path journal = prog / "bonuri_trimise.txt";
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnExecuted([victim, ACommand, journal, AKey](const DatecsFrame& AFrame, DatecsDevice&) {
        if (AFrame.cmd != ACommand || *victim <= 0) return;
        const intaketest::TFrameSeen seen = intaketest::SeeFrame(AFrame.cmd, 0, journal, AKey);
        if (seen.HasEntry && seen.Entry.Data.Reach == TReceiptAttemptStage::rasCloseSent)
          ::kill(victim->exchange(0), SIGKILL);
      });
    });
    int status = 0;
    pid_t waited = -1;
    RunChildPasses(victim, waited, status);
    emu_.withDevice([](DatecsDevice& d) { d.setOnExecuted(nullptr); });
    ASSERT_GT(waited, 0);  // the child, waited for
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  }
  // How the child reaches the register.
  testsupport::DatecsTransport childTransport = testsupport::DatecsTransport::Tcp;
  void ExpectNoFailureAnswered(const char* AName) {
    EXPECT_FALSE(fs::exists(scan / "BonERR" / AName));
    for (const auto& line : history->Lines) {
      EXPECT_FALSE(line.Text.contains(QStringLiteral("BCC"))) << line.Text.toStdString();
      EXPECT_FALSE(line.Text.contains(QStringLiteral("Timeout"))) << line.Text.toStdString();
    }
  }
};

// The program killed (SIGKILL) right after the device carried out the
// open, the first sale or the payment, nobody at the till: the program's
// own receipt stays open. Started again, the program takes it for its own,
// cancels it and sends the file again: printed once, answered with its own
// numbers; the next file follows within a few passes (a pass waits at most
// 5 s on a held receipt: well within a minute).
TEST_F(DatecsHeldReceiptTest, KilledInsideItsReceiptItsOwnReceiptIsCancelledAndTheFileSentAgain) {
  for (const int killAfter : {48, 49, 53}) {
    SCOPED_TRACE(killAfter);
    thread.reset();
    Afresh();
    thread.reset();
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    RunInAChildKilledAfter(killAfter);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    ASSERT_TRUE(Closed().empty());

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    ExpectBothPrintedOnce(key);
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
  }
}

// The cashier's receipt, left open at the till, voided as the register is
// readied for a file (the register gives the void a document number); the
// program killed (SIGKILL) right after the device carried out the file's
// open, before it read its receipt's place. Started again, that void is
// the readiness's, below the counters the attempt counts from, never the
// file's receipt voided at the till: the empty receipt open right after it
// is the program's own, cancelled, and the file sent again: printed once,
// answered with its own numbers; the next file prints once.
TEST_F(DatecsHeldReceiptTest, KilledRightAfterItsOpenTheReceiptItsReadinessVoidedIsNotTakenForItsOwn) {
  for (const DatecsTransport transport : {DatecsTransport::Serial, DatecsTransport::Tcp}) {
    SCOPED_TRACE(transport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP");
    thread.reset();
    Afresh();
    thread.reset();
    State([](auto& s) {
      s.journalVoids = true;
      s.openReceiptByHand();
      s.sellByHand(QStringLiteral("Cafea"), 350);
      return 0;
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    childTransport = transport;
    RunInAChildKilledAfter(48);
    if (HasFatalFailure()) return;
    ASSERT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1) << "her receipt voided to ready the register";
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen && s.receiptItems == 0; }));

    ASSERT_TRUE(device->Connect(Settings(transport)).Success);
    Start();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Answer("a.txt").rfind("BONOK=1\r\nNRBON=58\r\n", 0), 0u) << Answer("a.txt");
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\nNRBON=59\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 2);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    // Her receipt's void was said before the stop: the start says only the
    // receipt it voided as possibly its own.
    intaketest::ExpectReadiedReceiptSaid(
        *history, *toasts, QStringLiteral("a.txt"),
        QStringLiteral("a.txt: bonul deschis pe casa de marcat (0 articole, 0.00 lei) a fost anulat de program ca să "
                       "pregătească casa pentru acest bon; poate fi bonul programului, rămas deschis la oprirea lui, "
                       "sau unul deschis pe casă."),
        QStringLiteral("Bon anulat de program pe casa de marcat"));
  }
}

// Her receipt voided to ready the register, the program killed (SIGKILL)
// right after the register carried the void out, before its answer; she
// may then open a new receipt, nothing on it yet. Started again, the void
// is said (as possibly done: its answer never came), from what the program
// kept before it went out. Her new receipt the program cannot tell from its
// own just opened (no answer of its open is on record): it voids it and
// says so, naming it as possibly hers; never without a word. The file
// prints once.
TEST_F(DatecsHeldReceiptTest, KilledRightAfterItsReadinessVoidTheVoidAndAReceiptOpenedThenAreSaid) {
  const QString voidSaid = QStringLiteral(
      "a.txt: programul a trimis anularea bonului deschis pe casa de marcat (1 articol, 3.50 lei) ca să pregătească "
      "casa pentru acest bon; casa nu a răspuns, iar bonul poate fi anulat sau încă deschis.");
  const QString newSaid = QStringLiteral(
      "a.txt: bonul deschis pe casa de marcat (0 articole, 0.00 lei) a fost anulat de program ca să pregătească "
      "casa pentru acest bon; poate fi bonul programului, rămas deschis la oprirea lui, sau unul deschis pe casă.");
  for (const DatecsTransport transport : {DatecsTransport::Serial, DatecsTransport::Tcp}) {
    for (const bool opensNew : {false, true}) {
      SCOPED_TRACE(testing::Message() << (transport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP")
                                      << (opensNew ? ", she opens a new receipt" : ", nothing more at the till"));
      thread.reset();
      Afresh();
      thread.reset();
      State([](auto& s) {
        s.openReceiptByHand();
        s.sellByHand(QStringLiteral("Cafea"), 350);
        return 0;
      });
      WriteFileBytes(scan / "a.txt", kReceipt);
      childTransport = transport;
      RunInAChildKilledAfter(60);
      if (HasFatalFailure()) return;
      ASSERT_EQ(State([&](auto& s) {
                  if (opensNew) s.openReceiptByHand();
                  return s.receiptsCancelled;
                }),
                1);

      ASSERT_TRUE(device->Connect(Settings(transport)).Success);
      Start();
      Passes(4);
      EXPECT_EQ(Answer("a.txt").rfind("BONOK=1\r\nNRBON=58\r\n", 0), 0u) << Answer("a.txt");
      EXPECT_EQ(Closed(), std::vector<qint64>{1250});
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), opensNew ? 2 : 1);
      const QString voidTitle = QStringLiteral("Bon poate fi anulat de program pe casa de marcat");
      intaketest::ExpectReadiedReceiptsSaid(
          *history, *toasts, QStringLiteral("a.txt"),
          opensNew ? std::vector<std::pair<QString, QString>>{{voidSaid, voidTitle},
                                                              {newSaid, QStringLiteral("Bon anulat de program pe casa "
                                                                                       "de marcat")}}
                   : std::vector<std::pair<QString, QString>>{{voidSaid, voidTitle}});
    }
  }
}

// The file's own cancel, its last command, carried out by the register and
// the program killed (SIGKILL) right after, before its answer; nobody at
// the till. Started again: its receipt is gone with no receipt closed
// since its place: the file's own cancel, as it asked. Answered not
// printed, naming that cancel, never "interrupted" (no void at the till)
// and never sent again; the next file prints once.
TEST_F(DatecsHeldReceiptTest, KilledRightAfterItsOwnCancelItIsTheFilesOwnCancel) {
  for (const DatecsTransport transport : {DatecsTransport::Serial, DatecsTransport::Tcp}) {
    SCOPED_TRACE(transport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP");
    thread.reset();
    Afresh();
    thread.reset();
    WriteFileBytes(scan / "a.txt", "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n60\r\n");
    const QString key = intaketest::FileKey(scan / "a.txt");
    childTransport = transport;
    RunInAChildKilledAfter(60);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));

    ASSERT_TRUE(device->Connect(Settings(transport)).Success);
    Start();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    const std::string a = Answer("a.txt");
    EXPECT_EQ(a.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=", 0), 0u) << a;
    EXPECT_NE(a.find("Fisierul isi anuleaza singur bonul"), std::string::npos) << a;
    EXPECT_FALSE(intaketest::IsInterruptedAnswer(a)) << a;
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\nNRBON=58\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Executed(48), 2) << "the file went again";
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

// The program killed (SIGKILL) right after the device carried out the
// first or the second sale; at the till the cashier voids the program's
// stuck receipt (the register gives the void a document number) and rings
// the file's very articles and total by hand. Started again, the program
// cannot know where its receipt stood among the documents: the void of the
// file's sales makes the hand receipt never the file's. Answered
// "interrupted", never with the hand receipt's number, never sent again;
// the next file prints once.
TEST_F(DatecsHeldReceiptTest, KilledAtASaleThenVoidedAndRungByHandIsNeverTheHandReceipt) {
  for (const int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    thread.reset();
    Afresh();
    thread.reset();
    State([](auto& s) { return s.journalVoids = true; });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    RunInAChildKilledAfter(49, nth);
    if (HasFatalFailure()) return;
    State([](auto& s) {
      EXPECT_TRUE(s.voidOpenReceiptByHand());  // document 4659
      s.ringReceiptByHand({{QStringLiteral("Apa"), 1000}, {QStringLiteral("Paine"), 250}});  // 58, 4660
      return 0;
    });

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), kPrintedVoidedFirst);
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

// The program killed (SIGKILL) once the register had answered a sale on
// its receipt: right after the second sale, the payment, or the read before
// the close. While it is down the cashier voids the stuck receipt, which
// held the file's sales (the register gives voids no document number), and
// opens one of her own, nothing sold yet. Started again, that empty receipt
// is hers, not the program's: never voided, sold into or closed by it; the
// file is answered "interrupted" and never sent again; the next file waits
// until she has closed hers, then prints once.
TEST_F(DatecsHeldReceiptTest, HerEmptyReceiptAfterSheVoidedTheProgramsIsNeverTakenForItOnceASaleWasAnswered) {
  struct Kill {
    const char* name;
    int command;
    int nth;
  };
  for (const Kill k : {Kill{"the second sale", 49, 2}, Kill{"the payment", 53, 1}, Kill{"the read before the close", 76, 2}}) {
    SCOPED_TRACE(k.name);
    thread.reset();
    Afresh();
    thread.reset();
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    RunInAChildKilledAfter(k.command, k.nth);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    ASSERT_TRUE(State([](auto& s) { return s.voidOpenReceiptByHand() && s.openReceiptByHand(); }));
    const int cancelled = State([](auto& s) { return s.receiptsCancelled; });

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    emu_.withDevice([](DatecsDevice& d) { d.clearRecords(); });
    WriteFileBytes(scan / "b.txt", "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n");
    Passes(4);
    EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; })) << "her receipt closed or voided";
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), cancelled) << "her receipt voided";
    for (const auto& f : emu_.frames())
      if (f.executed && (f.cmd == 48 || f.cmd == 49 || f.cmd == 53 || f.cmd == 56 || f.cmd == 60))
        ADD_FAILURE() << "command " << f.cmd << " while her receipt was open";
    EXPECT_TRUE(intaketest::IsInterruptedAnswer(Answer("a.txt"))) << Answer("a.txt");
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), "(no answer)");

    // She sells and closes her receipt: the next file goes, the first never.
    State([](auto& s) {
      s.sellByHand(QStringLiteral("Bere"), 450);
      return s.closeReceiptByHand();
    });
    Passes(3);
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Closed(), (std::vector<qint64>{450, 300}));
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

// The program killed as its close goes out, the register never carrying it
// out; while it is down the cashier voids its receipt (voids take no
// document number, or take one). Started again: its receipt, whose place
// the program had read while it was open, is gone with no receipt closed
// since and without the program's cancel: the cashier's void, answered
// "interrupted", never sent again; the next file prints once.
TEST_F(DatecsHeldReceiptTest, ItsCloseSentThenItsReceiptVoidedAtTheTillIsNeverSentAgain) {
  for (const bool voidsNumbered : {false, true}) {
    SCOPED_TRACE(voidsNumbered ? "voids numbered" : "voids not numbered");
    thread.reset();
    Afresh();
    thread.reset();
    State([&](auto& s) { return s.journalVoids = voidsNumbered; });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    RunInAChildKilledAsItSends(56);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    ASSERT_TRUE(State([](auto& s) { return s.voidOpenReceiptByHand(); }));
    const int cancelled = State([](auto& s) { return s.receiptsCancelled; });

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    WriteFileBytes(scan / "b.txt", "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n");
    Passes(4);
    const std::string a = Answer("a.txt");
    EXPECT_TRUE(intaketest::IsInterruptedAnswer(a)) << a;
    EXPECT_NE(a, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + intaketest::kInterrupted) << "the answer names only the stop";
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Closed(), (std::vector<qint64>{300}));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), cancelled);
  }
}

// The program killed right after its close sent reached the disk, as the
// register carries out the read of its receipt that comes before the close
// (without the fiscal QR code, the last read; with it, the read before the
// QR code's wait, the QR code and the last read still to come); the close
// never goes out. On the disk: the receipt sent, its place and its close
// sent. Started again: its receipt, still open at its place as the program
// left it, is its own: cancelled, the file sent again, printed once with
// its own numbers. Voided at the till while the program was down: the
// cashier's void, answered "interrupted", never sent again. The next file
// prints once.
TEST_F(DatecsHeldReceiptTest, KilledOnceItsCloseSentIsOnTheDiskBeforeTheCloseItRestartsSoundly) {
  struct Case {
    const char* name;
    bool qr;
    bool voidedAtTill;
  };
  for (const Case c : {Case{"left open", false, false}, Case{"voided at the till", false, true},
                       Case{"left open, with the QR code", true, false},
                       Case{"voided at the till, with the QR code", true, true}}) {
    SCOPED_TRACE(c.name);
    thread.reset();
    Afresh();
    thread.reset();
    SetPrintQrEnabled(store, c.qr);
    // The register's clock moves with each exchange: the QR code's wait for
    // the second to turn ends.
    emu_.withDevice([](DatecsDevice& d) { d.state().exchangeStepMs = 50; });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    RunInAChildKilledOnceTheCloseIsMarked(76, key);
    SetPrintQrEnabled(store, false);
    if (HasFatalFailure()) return;
    const intaketest::TFrameSeen atKill = intaketest::SeeFrame(0, 0, prog / "bonuri_trimise.txt", key);
    ASSERT_TRUE(atKill.HasEntry);
    EXPECT_EQ(atKill.Entry.State, TSentReceiptState::srsSent);
    ASSERT_TRUE(atKill.Entry.Data.Opened.has_value());
    EXPECT_EQ(atKill.Entry.Data.Opened->LastReceiptNumber, 58);
    EXPECT_EQ(Executed(56), 0);
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    if (c.voidedAtTill) ASSERT_TRUE(State([](auto& s) { return s.voidOpenReceiptByHand(); }));
    const int cancelled = State([](auto& s) { return s.receiptsCancelled; });

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    WriteFileBytes(scan / "b.txt", "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n");
    Passes(4);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    if (c.voidedAtTill) {
      const std::string a = Answer("a.txt");
      EXPECT_TRUE(intaketest::IsInterruptedAnswer(a)) << a;
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
      EXPECT_EQ(Closed(), (std::vector<qint64>{300}));
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), cancelled) << "voided by the program";
    } else {
      EXPECT_EQ(Answer("a.txt"), kPrinted);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 300}));
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), cancelled + 1);
    }
  }
}

// The answer to the open, a sale or the payment lost, then the device
// silent for good: nobody at the till, the program's own receipt stays open.
// Once the device answers, it is the program's own: cancelled, the file sent
// again, printed once, and the queue goes on. Also with a register whose 76
// gives a sales count the program does not read as such: the amount is the
// file's, the document counter has not moved, so it is the program's own.
TEST_F(DatecsHeldReceiptTest, SilentInsideItsReceiptThenBackItsOwnReceiptIsCancelledAndTheFileSentAgain) {
  struct Case {
    const char* name;
    int command;
    int nth;
    bool otherCount = false;
  };
  for (const Case c : {Case{"the open", 48, 1}, Case{"the second sale", 49, 2}, Case{"the payment", 53, 1},
                       Case{"the payment, 76 telling another count", 53, 1, true}}) {
    SCOPED_TRACE(c.name);
    Afresh();
    SilentAfter(c.command, c.nth);
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    emu_.clearFaults();
    emu_.withDevice([&](DatecsDevice& d) { d.setOnExecuted(nullptr); });
    if (c.otherCount) SeventySixCountingOtherwise();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    ExpectBothPrintedOnce(key);
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
    ExpectNoFailureAnswered("a.txt");
  }
}

// A receipt left open at the till when a file comes, nobody there: the
// program voids it as it readies the register, the void taking a document
// number of its own; the file's open is carried out, its answer lost, and
// the device falls silent. Once the device answers, the receipt open is the
// program's own (no sale on it, no document since its open): cancelled by
// the program, the file sent again, printed once, and the next file follows
// without anybody at the till.
TEST_F(DatecsHeldReceiptTest, ALeftoverVoidedAtTheOpenThenTheOpenUnansweredTheQueueGoesOn) {
  Afresh();
  State([](auto& s) {
    s.journalVoids = true;
    s.openReceiptByHand();
    s.sellByHand(QStringLiteral("Cafea"), 700);
    return 0;
  });
  SilentAfter(48);
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  SilentPasses(1);
  EXPECT_EQ(Answer("a.txt"), "(no answer)");
  ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  ASSERT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);  // the leftover, document 4659
  emu_.clearFaults();
  emu_.withDevice([](DatecsDevice& d) { d.setOnExecuted(nullptr); });

  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(4);
  // The program's own receipt voided as document 4660; the file on 58, the
  // next on 59.
  EXPECT_EQ(Answer("a.txt"), "BONOK=1\r\nNRBON=58\r\nNRDOC=4661\r\nNRZ=813");
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(Answer("b.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4662\r\nNRZ=813");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
  EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 2);
  EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  ExpectNoFailureAnswered("a.txt");
}

// An answer lost (the link dropped twice), garbled or a few frames of
// silence at the open, a sale or the payment, the program's own clean-up
// then answered: the device's state, not the file's content. Held back and
// sent again when the device answers: printed once, never answered failed
// with the link's error.
TEST_F(DatecsHeldReceiptTest, AHiccupInsideTheReceiptIsHeldBackAndSentAgain) {
  struct Fault {
    const char* name;
    DatecsFault fault;
    int frames;
  };
  const Fault faults[] = {{"lost", DatecsFault::CloseBeforeAnswer, 2},
                          {"garbled", DatecsFault::WrongBcc, 1},
                          {"silent", DatecsFault::Silence, 2}};
  for (const int command : {48, 49, 53}) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(testing::Message() << command << ", " << f.name);
      Afresh();
      emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, f.fault, f.frames); });
      WriteFileBytes(scan / "a.txt", kReceipt);
      const QString key = intaketest::FileKey(scan / "a.txt");
      SilentPasses(1);
      EXPECT_EQ(Answer("a.txt"), "(no answer)") << "answered at once";
      emu_.clearFaults();
      WriteFileBytes(scan / "b.txt", kReceipt);
      Passes(4);
      ExpectBothPrintedOnce(key);
      ExpectNoFailureAnswered("a.txt");
    }
  }
}

// A sale refused by the device for the file's content, then the device
// silent, the program's cancel unanswered: the program's receipt may still
// be open with the file's first sales, and the cashier may close it. Never
// answered failed while it may be open: once the device answers, nobody at
// the till, the program's own receipt is cancelled and the file, sent
// again, refused again and answered failed; closed at the till with its
// first sales, "interrupted" (the sales program must not print it again).
TEST_F(DatecsHeldReceiptTest, AContentRefusalWhoseCancelIsUnansweredIsNeverAnsweredFailedWhileItsReceiptMayBeOpen) {
  for (const bool cashierCloses : {false, true}) {
    SCOPED_TRACE(cashierCloses ? "the cashier closes it" : "nobody at the till");
    Afresh();
    emu_.withDevice([](DatecsDevice& d) {
      d.setDefaultReply(49, QStringLiteral("Lapte"), DatecsReply::Error(QStringLiteral("-111018")));
      d.setOnExecuted([](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd == 49 && AFrame.params.value(0) == QLatin1String("Lapte"))
          ADevice.setFaultAt(123, DatecsFault::Silence, -1);
      });
    });
    WriteFileBytes(scan / "a.txt", kThreeSales);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)") << "answered while its receipt may be open";
    ASSERT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    emu_.clearFaults();
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnExecuted(nullptr);
      if (cashierCloses) d.state().closeReceiptByHand();
    });
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    if (cashierCloses) {
      EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly));
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 1250}));
    } else {
      EXPECT_EQ(Answer("a.txt").rfind("BONOK=0\r\n", 0), 0u) << Answer("a.txt");
      EXPECT_NE(Answer("a.txt").find("-111018"), std::string::npos) << Answer("a.txt");
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
    }
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), cashierCloses ? kPrintedSecond : kPrinted);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

// A file whose open or close the device refused, whose open never came
// back, or whose own cancel was carried out with its answer lost, the device
// showing nothing open after it, owns no receipt on the device: a receipt
// the cashier opens at the till afterwards, even one of the file's own first
// sale, is never voided for it. The next file waits while it is open;
// closed, the queue goes on.
TEST_F(DatecsHeldReceiptTest, AFailedOpenNeverMakesTheCashiersReceiptTheProgramsOwn) {
  struct Case {
    const char* name;
    std::function<void(DatecsDevice&)> fault;
    bool answeredFailed;  // refused for its content; else held back and printed later
  };
  const Case cases[] = {
      {"refused for the file", [](DatecsDevice& d) { d.queueReply(48, DatecsReply::Error(QStringLiteral("-111018"))); },
       true},
      {"refused for a Z report due",
       [](DatecsDevice& d) { d.queueReply(48, DatecsReply::Error(QStringLiteral("-111024"))); }, false},
      {"never answered, nothing opened", [](DatecsDevice& d) { d.setFaultAt(48, DatecsFault::Silence, 2); }, false},
      // Its own receipt voided by the program after the refusal, a cancel
      // that proves nothing once the close went out: nothing was left open.
      {"its close refused for the file",
       [](DatecsDevice& d) { d.queueReply(56, DatecsReply::Error(QStringLiteral("-111018"))); }, true},
      {"a sale never answered, the program's cancel carried out and its answer lost",
       [](DatecsDevice& d) {
         d.setFaultAt(49, DatecsFault::Silence, 2);
         d.addFaultAt(60, DatecsFault::CloseBeforeAnswer, 2);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) { c.fault(d); });
    WriteFileBytes(scan / "a.txt", kReceipt);
    SilentPasses(1);
    emu_.clearFaults();
    ASSERT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(Answer("a.txt").rfind("BONOK=0\r\n", 0) == 0, c.answeredFailed) << Answer("a.txt");
    CashierOpensTheFilesFirstSaleAndTheNextFileWaits();
    EXPECT_TRUE(Closed().empty()) << "sent while the cashier's receipt was open";

    State([](auto& s) { return s.closeReceiptByHand(); });
    Passes(4);
    EXPECT_EQ(Closed(), (c.answeredFailed ? std::vector<qint64>{1000, 1250} : std::vector<qint64>{1000, 1250, 1250}));
    if (!c.answeredFailed) {
      EXPECT_EQ(Answer("a.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
    }
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
  }
}

// A sale never answered, the program's cancel carried out and the status
// after it lost with its answer: the program cannot tell whether its own
// receipt is still open. On a register that gives a voided receipt a
// document number, the cashier then opens a receipt with the file's first
// sale: its document number is one further than the program's would be, so
// it is never taken for the program's own and voided. The next file waits
// while it is open; once the cashier closes it, the journal shows the
// program's receipt voided (the first document after its open), but the
// program's cancel was never confirmed: whoever voided it is not known, so
// the held-back file is answered "interrupted", never sent again and never
// answered with the cashier's receipt, and the queue goes on.
TEST_F(DatecsHeldReceiptTest, AReceiptOpenedAfterTheProgramsOwnWasVoidedIsNeverVoidedForIt) {
  Afresh();
  emu_.withDevice([](DatecsDevice& d) {
    d.state().journalVoids = true;
    d.setFaultAt(49, DatecsFault::Silence, 2);
    d.addFaultAt(60, DatecsFault::CloseBeforeAnswer, 4);
  });
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  SilentPasses(1);
  emu_.clearFaults();
  ASSERT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  ASSERT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
  CashierOpensTheFilesFirstSaleAndTheNextFileWaits();
  State([](auto& s) { return s.closeReceiptByHand(); });  // receipt 58
  Passes(4);
  // Document 4659 is the program's receipt voided, 4660 the cashier's.
  EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1000, 1250}));
  EXPECT_EQ(Answer("b.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4661\r\nNRZ=813");
}

// A held-back receipt is judged by the first receipt closed after its send,
// against what its attempt sent, with the cashier at the till meanwhile.
// - Its own receipt, two of its three sales carried out, closed by hand:
//   its first sales only: "interrupted", never sent again.
// - Its open never carried out, and the cashier rings a receipt of the
//   file's very sales and total: nothing of the file went out beyond the
//   open: sent again, printed with its own number, never with the hand
//   receipt's.
// - Its payment never carried out, the cashier sells one more on its
//   receipt and closes it: the file's sales and another: "interrupted",
//   never sent again (its sales would be on two receipts).
// - Its first (or its one) sale never carried out, the cashier voids its
//   receipt and rings the file's sales, or one sale of another name and
//   the file's total (76 gives the file's count and amount; its journal
//   copy gives the name): whose the receipt closed is, is a judgement, so
//   on a register whose voids take no document number it is
//   "interrupted", never sent again and never answered with the hand
//   receipt's number. Where a void takes a document number, the journal
//   shows the program's receipt voided right after its open, a void the
//   program did not send: the cashier's decision, "interrupted" and never
//   sent again either, after a stop too.
// - Printed (the close's answer lost), then a hand receipt of the same
//   total: printed, with the file's own receipt number.
TEST_F(DatecsHeldReceiptTest, AHeldBackReceiptIsJudgedByTheFirstReceiptAfterItsSend) {
  using Sales = std::vector<std::pair<QString, qint64>>;
  struct Case {
    const char* name;
    std::string file;
    std::function<void()> fault;
    std::function<void(DatecsDevice&)> cashier;  // while the device is silent
    std::string answer;
    std::vector<qint64> closed;  // a.txt's and the cashier's, in order
    bool restart = false;        // the program started again before it looks
    bool journalVoids = false;   // a voided receipt takes a document number
  };
  const auto closesTheOpenReceipt = [](DatecsDevice& d) { d.state().closeReceiptByHand(); };
  const auto ringsTheFilesSales = [](DatecsDevice& d) {
    d.state().voidOpenReceiptByHand();
    d.state().ringReceiptByHand(Sales{{"Apa", 1000}, {"Paine", 250}});
  };
  const Case cases[] = {
      {"its own receipt closed by hand with two of three sales", kThreeSales,
       [this] { SilentAfter(49, 2); }, closesTheOpenReceipt, intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly), {1250}},
      {"the open never carried out, the file's sales and total rung by hand", kReceipt,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(48, DatecsFault::Silence, -1); }); },
       ringsTheFilesSales, kPrintedSecond, {1250, 1250}},
      // A sale went out: whose the receipt closed after it is, is a
      // judgement, and the file never goes again on one.
      {"the first sale never carried out, the file's sales and total rung by hand", kReceipt,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); }); },
       ringsTheFilesSales, intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles), {1250}},
      {"the payment never carried out, one more sold on its receipt at the till and closed there", kReceipt,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(53, DatecsFault::Silence, -1); }); },
       [](DatecsDevice& d) {
         d.state().sellByHand(QStringLiteral("Bere"), 450);
         d.state().closeReceiptByHand();
       },
       intaketest::InterruptedAnswer(intaketest::kWhyFirstSalesOnly), {1700}},
      // 76 tells one sale of the file's total: only the journal copy's name
      // tells the hand receipt from the file.
      {"its one sale never carried out, one sale of another name and its total rung by hand", kOneSale,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); }); },
       [](DatecsDevice& d) {
         d.state().voidOpenReceiptByHand();
         d.state().ringReceiptByHand(Sales{{"Bere", 500}});
       },
       intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles), {500}},
      {"the same, the program stopped and started again meanwhile", kOneSale,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); }); },
       [](DatecsDevice& d) {
         d.state().voidOpenReceiptByHand();
         d.state().ringReceiptByHand(Sales{{"Bere", 500}});
       },
       intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles), {500}, true},
      // Where a void takes a document number, the journal shows the first
      // document after the program's open voided (4659, the hand receipt
      // 58 and 4660), by the cashier, not by the program's own cancel: her
      // decision, the file never goes again.
      {"the first sale never carried out, its receipt voided in the journal, the file's sales rung by hand",
       kReceipt,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); }); },
       ringsTheFilesSales, intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill), {1250}, false, true},
      {"its one sale never carried out, its receipt voided in the journal, another name rung by hand", kOneSale,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); }); },
       [](DatecsDevice& d) {
         d.state().voidOpenReceiptByHand();
         d.state().ringReceiptByHand(Sales{{"Bere", 500}});
       },
       intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill), {500}, false, true},
      {"the same, the program stopped and started again meanwhile", kOneSale,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); }); },
       [](DatecsDevice& d) {
         d.state().voidOpenReceiptByHand();
         d.state().ringReceiptByHand(Sales{{"Bere", 500}});
       },
       intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill), {500}, true, true},
      {"printed, its close's answer lost, then a hand receipt of the same total", kReceipt,
       [this] { emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); }); },
       [](DatecsDevice& d) { d.state().ringReceiptByHand(Sales{{"ARTICOL", 1250}}); }, kPrinted, {1250, 1250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    State([&](auto& s) { return s.journalVoids = c.journalVoids; });
    c.fault();
    WriteFileBytes(scan / "a.txt", c.file);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    emu_.withDevice([&](DatecsDevice& d) {
      d.setOnExecuted(nullptr);
      c.cashier(d);
    });
    emu_.clearFaults();
    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    if (c.restart) Start();
    Passes(4);
    EXPECT_EQ(Answer("a.txt"), c.answer);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), c.closed);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

// Cash put into the drawer, its answer lost, lost with the connection, or
// the program stopped right after it: no receipt counter tells whether it
// was carried out, so it is never sent again (the drawer would count it
// twice). Answered "interrupted", the next file goes on.
TEST_F(DatecsHeldReceiptTest, CashInOfUnknownOutcomeIsNeverSentAgain) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a stop" : "while running");
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(70, DatecsFault::CloseBeforeAnswer, 2); });
    WriteFileBytes(scan / "a.txt", "I^1000\r\n");
    SilentPasses(1);
    emu_.clearFaults();
    if (restart) Start();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Executed(70), 1);
    EXPECT_EQ(State([](auto& s) { return s.cashIn; }), 1000);
    EXPECT_NE(Answer("a.txt").find("BONOK=0"), std::string::npos) << Answer("a.txt");
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_EQ(Answer("b.txt"), kPrinted);
  }
}

// Cash put into the drawer by a file ahead of its receipt, then the receipt
// cut inside (a sale's or the payment's answer lost, the program's own
// receipt voided): the cash went in, and no receipt counter tells it. The
// file is never sent again (the drawer would count it twice): answered
// "interrupted", the next file goes on.
TEST_F(DatecsHeldReceiptTest, CashInAheadOfAReceiptCutInsideItIsNeverSentAgain) {
  for (const int command : {49, 53}) {
    SCOPED_TRACE(command);
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::CloseBeforeAnswer, 2); });
    WriteFileBytes(scan / "a.txt", "I^1000\r\n" + kReceipt);
    SilentPasses(1);
    emu_.clearFaults();
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    EXPECT_EQ(Executed(70), 1);
    EXPECT_EQ(State([](auto& s) { return s.cashIn; }), 1000);
    EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNoReceiptCounter));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
    EXPECT_EQ(Answer("b.txt"), kPrinted);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
