// A day at a Datecs till on the real route (the scan thread, the device
// object over loopback TCP or the pseudo-terminal, the emulator): receipt
// files one after another, with answers lost, garbled, refused (NAK) or never
// sent and the link cut at any command, the device silent for a while, the
// program stopped at any step and started again, or killed (SIGKILL) in a
// child process once the register carried out a command of the receipt; a
// sales program that takes (reads and deletes) every answer the moment it
// appears, deletes its files (inside the device call too, and while the
// program is down), renames them away and back, and drops the next
// customer's file under the same name (same or other content); files with
// free-text lines that read as the register's own words (its void mark, its
// receipt numbers) or as a sale; and a cashier who keeps working while the
// line is down: sells on, discounts, closes or voids the program's stuck
// receipt (and rings the file's very goods by hand after voiding it), opens
// her own, rings hand receipts, some with a file's first article, its total
// or its very goods; and who, in the gap between the counters the program
// reads for a file and its receipt's open, rings a receipt (some of the
// file's very goods), opens one, sells the file's first article and voids
// it, opens one and leaves it open, or closes or voids her own; and who,
// as a sale or the payment of the file is lost on the line (refused once
// and sent again by the transport within the second), voids the program's
// receipt and opens her own; and who acts at a random frame of a file's
// dialogue, right before it, right after it or with its answer lost: voids
// the receipt open, sells on the program's or closes it, opens her own,
// rings a receipt of other goods or of the file's very goods, or prints an
// X report. Some files carry a subtotal discount (ten percent, or 0.33);
// some get a command refused by the register (-111018); some go with the
// fiscal QR code printed before the close (her acts at a frame then fall in
// its reads, clock polls and print too); for some the paper runs out with
// the answer of a command of the receipt, for a few seconds of the
// register's clock, on a register that refuses the void while it is out or
// one that voids without it. Now and then she voids the program's receipt
// at a read of it and opens her own, kept open: the file ends not printed,
// the next customer's file waits for her receipt, and the sales program
// withdraws it meanwhile (deletes it, or renames it away for good, now and
// then dropping a new customer's file under its name). Checked on the
// device's own journal: no file's goods on two fiscal receipts (the
// cashier's own aside), none answered printed unless printed whole, none
// answered with another receipt's number (hers among them), none answered
// failed but for a refusal of its own (a line, the payment or the close of
// its receipt, or an open with nothing open), none sent a third time (its
// first sale in no more than two of the program's receipts, those it voided
// once the paper was back aside: a void for the register's state), none
// answered not issued whose goods are on a receipt of the program's, none
// withdrawn while it waited for her receipt printed or answered but not
// issued (or, its name taken, kept from the new file's answer), none left
// without an answer under its name
// (or, its name taken by another file, a record in the journal and a
// toast), no answer written twice under a name for one file (across kills
// and restarts too), the cashier's receipt never sold into or closed by the
// program, and one she opened at a dropout never closed, nor voided but by
// the readiness of a later file. The cashier's receipts the program voided
// as its own (the readiness of a file voids whatever is open), what of a
// file the transport sent again into hers at a dropout, and the files
// answered "interrupted" that never printed are counted apart.
//
// VORNAK_DATECS_SOAK_FILES sets how many files (60 by default),
// VORNAK_DATECS_SOAK_SEED the seed (a fixed one by default) and
// VORNAK_DATECS_SOAK_SERIAL=1 runs it over the pseudo-terminal. With
// VORNAK_SOAK_TRACE set, VORNAK_SOAK_TRACE_FRAMES_FROM=N prints the frames
// the register receives from the N-th file on (a child's output line by
// line): the run up to there keeps the times of an untraced one, which
// VORNAK_SOAK_TRACE=2 (every frame) does not.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <QRegularExpression>

#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/slow_in_place_writer.h"
#include "tests/services/intake/soak_ledger.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsDevice;
using testsupport::DatecsDeviceState;
using testsupport::DatecsFault;
using testsupport::DatecsFrame;
using testsupport::DatecsJournalDoc;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct TProduct {
  const char* name;
  qint64 bani;
};
// What the shop sells, the files and the cashier alike.
const TProduct kProducts[] = {{"Apa", 500}, {"Paine", 250}, {"Lapte", 300}, {"Bere", 450}, {"Cafea", 1200}};
// The VAT letter of the cashier's own sales: a file's goods are on a
// receipt only under the letters of the file ("A" its first sale, "B" the
// others), so a hand sale of a file's first article is never taken for it.
constexpr int kCashierVatGroup = 3;

QString Money(qint64 ABani) {
  return QStringLiteral("%1.%2").arg(ABani / 100).arg(ABani % 100, 2, 10, QLatin1Char('0'));
}

// A sale of a file, as the register prints it.
struct TSale {
  QString name;
  int group = 1;  // 1: "A", 2: "B"
  qint64 bani = 0;
  int quantity = 1;
};

// A receipt file: a sale of its own name (its tag) at a price of the shop,
// one or two more of the shop's, maybe lines of free text that read like a
// sale or like the register's own words, paid in cash.
struct TSoakFile {
  std::string name;  // in the scan folder
  QString tag;       // the first sale's name, "F001"...
  qint64 firstPrice = 0;
  qint64 total = 0;
  int sales = 0;
  std::vector<TSale> goods;
  QStringList textLines;  // its free texts, as printed
  std::string text;
  QString key;        // as the program keys it
  std::string story;  // what befell it
  bool gone = false;  // deleted by the sales program
  // Dropped while the cashier's receipt stood open after a file that ended
  // not printed, and withdrawn (deleted, or renamed away for good) while it
  // waited for her: answered not issued, or, its name taken by a new file,
  // kept from that file's answer; never printed.
  bool withdrawnInWait = false;
};

// What goes on at the till, shared with the emulator's hooks (under its
// lock).
struct TTill {
  bool cashiers = false;    // the receipt open is the cashier's
  bool wasHers = false;     // so it was when the frame arrived
  int openFor = 0;          // the turns she keeps it open yet
  int silenceAfter = 0;     // the device goes silent once this command is carried out
  int deleteAt = 0;         // the sales program deletes the file when this command arrives
  fs::path deletePath;
  int handAt = 0;           // the cashier rings a receipt when this command arrives
  qint64 handAmount = 0;
  bool deletedNow = false;
  int deletedInCall = 0;
  int rungInCall = 0;
  // The cashier in the gap between the counters the program reads for a
  // file (123 "3") and its receipt's open: armed by that read, she acts
  // when gapAt arrives (123: the status read, "1"), before the register
  // carries it out. What she did, for the story.
  bool gapArmed = false;
  int gapAt = 0;
  std::function<std::string(DatecsDeviceState&)> gapAct;
  std::string gapDone;
  // The program in a child process, killed once the register carried out
  // killAt.
  int killAt = 0;
  pid_t victim = 0;
  // The receipts she closed herself, by number.
  std::set<int> hers;
  // The program's commands on her receipt.
  int cancelledHers = 0;
  int soldIntoHers = 0;
  int closedHers = 0;
  // The cashier at a dropout: when the dropoutNth-th frame of command
  // dropoutCmd arrives with the program's receipt open, she voids it and
  // opens her own (with a sale of dropoutBani; 0: none), and that frame is
  // lost on the line (NAK, not carried out): the transport sends it again
  // within the second, into hers. What of the file lands in hers so (the
  // command sent again and the file's commands after it, before anything
  // can tell) is left as it is, counted apart; the program never closes or
  // voids hers.
  int dropoutCmd = 0;
  int dropoutNth = 0;
  int dropoutSeen = 0;
  int dropoutSeq = -1;
  qint64 dropoutBani = 0;
  int dropoutOpenFor = 1;
  int dropoutDone = 0;  // the command it happened at
  bool fromDropout = false;  // her receipt open was opened at a dropout
  int landedInHers = 0;
  int closedOrVoidedAfterDropout = 0;
  // The program's three commands before the one that arrived last (a
  // frame sent again aside), newest first: a cancel (60) right after the
  // status read that follows the counters read for a new file (and the
  // read of the receipt open, 76, between them) is the readiness step's,
  // which voids whatever is open when a file comes.
  std::pair<int, QString> before1, before2, before3;
  int historySeq = -1;
  std::pair<int, QString> last;
  // The cashier at a frame of the dialogue: armed as a file is dropped, she
  // acts at the frameAt-th frame the register receives from then on (a
  // frame sent again aside), right before the register carries it out
  // (frameWhen 0), right after it (1), or right after it with its answer
  // lost and the line dead until it is brought back (2). What she did, and
  // at which command, for the story.
  std::function<std::string(DatecsDeviceState&)> frameAct;
  int frameAt = 0;
  int frameSeen = 0;
  int frameWhen = 0;
  int frameSeq = -1;
  int frameCmd = 0;
  std::string frameDone;
  // A refusal planned for a file's command: struck on the first frame of
  // that command after it was planned (another file's, held back, may come
  // first). A file's own when it struck a line, the payment or the close of
  // the program's receipt (by the tag of the receipt's first sale), or the
  // open with nothing open (counted: the file is not known yet).
  int refuseCmd = 0;
  std::set<QString> refusedTags;
  int refusedOpens = 0;
  // The program's receipts, counted at each open the register carried out
  // with nothing open before; by the first sale's name (a file's tag), the
  // receipts that sale went into: a file sent a third time shows there.
  int programOpens = 0;
  bool openBefore = false;
  QString currentTag;
  std::map<QString, std::set<int>> sentInto;
  // The paper: it runs out with the answer of a planned command (the
  // register's own setting), and is put back once paperFor of the
  // register's time has passed since; meanwhile the program's voids are
  // refused where the register's voids need paper. Counted: the episodes,
  // and the voids the register refused for the paper.
  std::uint64_t paperFor = 0;
  std::uint64_t paperSince = 0;
  bool paperOut = false;
  int paperEpisodes = 0;
  int voidsRefusedForPaper = 0;
  // The cashier at the program's receipt as the herAt76-th read of it (76)
  // arrives: she voids it and opens her own with a sale, which she keeps
  // open until the soak lets her close it. Done: it happened.
  // The program's receipts the paper ran out on while they were open and
  // that the program voided (a void for the register's state, which is not
  // among a file's attempts), by their count in programOpens.
  bool paperHitCurrent = false;
  std::set<int> voidedForPaper;
  int herAt76 = 0;
  int seen76 = 0;
  int seq76 = -1;
  bool herAt76Done = false;
  int fileIndex = 0;
};

class DatecsSoakTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    if (soaktest::EnvNumber("VORNAK_DATECS_SOAK_SERIAL", 0) != 0) {
      transport = DatecsTransport::Serial;
      device = Connected(transport);
      device->SetSettingsStore(&store);
    }
  }

  // The program stopped at a step and started again: a step of the next
  // send, or of its post-processing.
  void StopAt(int AStep) {
    if (AStep < 5)
      soaktest::StopOnceAt(*thread, static_cast<TFolderScanThread::TScanStep>(AStep));
    else
      soaktest::StopOnceAt(*post, static_cast<TReceiptPostProcessor::TPostStep>(AStep - 5));
  }
  // The program started (again); with VORNAK_SOAK_TRACE set, its history
  // is printed as it goes.
  void StartProgram() {
    if (soaktest::EnvNumber("VORNAK_SOAK_TRACE", 0) != 0) std::printf("  (program started)\n");
    Start();
    if (soaktest::EnvNumber("VORNAK_SOAK_TRACE", 0) != 0)
      history->OnLine = [](const QString& ALine) {
        std::printf("  history: %s\n", ALine.left(400).toStdString().c_str());
      };
  }
  void KeepToasts() {
    if (toasts) allToasts.insert(allToasts.end(), toasts->Toasts.begin(), toasts->Toasts.end());
    if (toasts) toasts->Toasts.clear();
  }
  // Passes here, the journal looked at after them.
  void SoakPasses(int ACount, bool ASilent) {
    for (int n = 0; n < ACount; ++n) {
      // The paper out: the register's time runs on between passes too (a
      // pass is a second or two at the till), so that it comes back.
      if (emu_.withDevice([this](DatecsDevice&) { return till_->paperOut; })) emu_.clock().advance(1500);
      if (ASilent)
        SilentPasses(1);
      else
        Passes(1);
    }
    journal.Look(prog / "bonuri_trimise.txt", false);
  }
  // One pass of the program in a child process, which is killed (SIGKILL)
  // once the register carried out AKillAt; then the program started again
  // here. True when the child was killed.
  bool PassKilledAfter(int AKillAt) {
    KeepToasts();
    thread.reset();
    post.reset();
    device->Disconnect();
    const TFiscalConnectionSettings settings = Settings(transport);
    const int status = intaketest::RunForkedChild(
        [&] {
          // It never touches the emulator (its lock may have been held at
          // the fork): the device's clock is its own copy here, and runs on
          // by itself, so that a silent device ends in its time-outs.
          std::thread([this] {
            for (;;) {
              emu_.clock().advance(200);
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          }).detach();
          if (soaktest::EnvNumber("VORNAK_SOAK_TRACE_FRAMES_FROM", 0) > 0) std::setvbuf(stdout, nullptr, _IOLBF, 0);
          if (!device->Connect(settings).Success) ::_exit(4);
          StartProgram();
          Passes(1);
          ::_exit(0);
        },
        [&](pid_t AChild) {
          emu_.withDevice([&](DatecsDevice&) {
            till_->victim = AChild;
            till_->killAt = AKillAt;
          });
        });
    emu_.withDevice([&](DatecsDevice&) {
      till_->victim = 0;
      till_->killAt = 0;
    });
    journal.Look(prog / "bonuri_trimise.txt", true);
    Reconnect();
    StartProgram();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  // The program connects to the device again, as at its start; a device
  // silent for now is tried again once it answers.
  void Reconnect() {
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      while (!stop) {
        emu_.clock().advance(200);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    connected = device->Connect(Settings(transport)).Success;
    stop = true;
    ticker.join();
  }

  // The hooks that let the cashier and the sales program act inside the
  // device call, that kill the program's child, and that watch what the
  // program does to her receipt.
  void InstallTill() {
    auto till = till_;
    emu_.withDevice([till](DatecsDevice& d) {
      d.setOnReceived([till](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        DatecsDeviceState& s = ADevice.state();
        // The paper put back once its time is up.
        if (till->paperOut && s.clock && s.clock->nowMs() - till->paperSince >= till->paperFor) {
          s.endOfPaper = false;
          till->paperOut = false;
        }
        // Her receipt opened on the program's, voided, at a read of it.
        if (till->herAt76 > 0 && AFrame.cmd == 76 && AFrame.seq != till->seq76) {
          till->seq76 = AFrame.seq;
          if (++till->seen76 == till->herAt76 && s.fiscalReceiptOpen && !till->cashiers &&
              !s.nonFiscalReceiptOpen) {
            till->herAt76 = 0;
            s.voidOpenReceiptByHand();
            s.openReceiptByHand();
            s.printSale(QStringLiteral("MANA"), kCashierVatGroup, 170, 1.0, 0, 0, 170);
            till->cashiers = true;
            till->fromDropout = false;
            till->openFor = 1000;
            till->herAt76Done = true;
          }
        }
        if (soaktest::EnvNumber("VORNAK_SOAK_TRACE", 0) > 1 ||
            (soaktest::EnvNumber("VORNAK_SOAK_TRACE_FRAMES_FROM", 0) > 0 &&
             till->fileIndex + 1 >= soaktest::EnvNumber("VORNAK_SOAK_TRACE_FRAMES_FROM", 0)))
          std::printf("  frame %d %s (seq %d; open %d, hers %d)\n", AFrame.cmd,
                      AFrame.params.join(QLatin1Char('|')).left(40).toStdString().c_str(), AFrame.seq,
                      s.fiscalReceiptOpen ? 1 : 0, till->cashiers ? 1 : 0);
        // The cashier at a frame of the file's dialogue.
        if (till->frameAct && AFrame.seq != till->historySeq && ++till->frameSeen == till->frameAt) {
          till->frameCmd = AFrame.cmd;
          if (till->frameWhen == 0) {
            const auto act = std::move(till->frameAct);
            till->frameAct = nullptr;
            till->frameDone = act(s);
          } else {
            till->frameSeq = AFrame.seq;
          }
        }
        if (till->gapAct) {
          if (AFrame.cmd == 123 && AFrame.params.value(0) == QLatin1String("3")) {
            till->gapArmed = true;
          } else if (till->gapArmed && AFrame.cmd == till->gapAt &&
                     (AFrame.cmd != 123 || AFrame.params.value(0) == QLatin1String("1"))) {
            const auto act = std::move(till->gapAct);
            till->gapAct = nullptr;
            till->gapArmed = false;
            till->gapDone = act(s);
          }
        }
        // Her receipt ended by her (or never hers): no longer one of a dropout.
        if (!till->cashiers || !s.fiscalReceiptOpen) till->fromDropout = false;
        if (AFrame.seq != till->historySeq) {
          till->historySeq = AFrame.seq;
          till->before3 = till->before2;
          till->before2 = till->before1;
          till->before1 = till->last;
          till->last = {AFrame.cmd, AFrame.params.value(0)};
        }
        if (till->dropoutCmd == AFrame.cmd && AFrame.seq != till->dropoutSeq) {
          till->dropoutSeq = AFrame.seq;
          if (++till->dropoutSeen == till->dropoutNth && s.fiscalReceiptOpen && !till->cashiers) {
            s.voidOpenReceiptByHand();
            s.openReceiptByHand();
            if (till->dropoutBani > 0)
              s.printSale(QStringLiteral("MANA"), kCashierVatGroup, till->dropoutBani, 1.0, 0, 0, till->dropoutBani);
            till->cashiers = true;
            till->fromDropout = true;
            till->openFor = till->dropoutOpenFor;
            till->dropoutDone = till->dropoutCmd;
            till->dropoutCmd = 0;
            ADevice.setFault(DatecsFault::Nak, 1);
          }
        }
        till->wasHers = till->cashiers && s.fiscalReceiptOpen;
        till->openBefore = s.fiscalReceiptOpen;
        if (till->refuseCmd == AFrame.cmd) {
          till->refuseCmd = 0;
          const bool programs = s.fiscalReceiptOpen && !till->cashiers;
          if (AFrame.cmd == 48 && !s.fiscalReceiptOpen)
            ++till->refusedOpens;
          else if (programs && (AFrame.cmd == 49 || AFrame.cmd == 53 || AFrame.cmd == 54 || AFrame.cmd == 56))
            till->refusedTags.insert(AFrame.cmd == 49 && till->currentTag.isEmpty() ? AFrame.params.value(0)
                                                                                    : till->currentTag);
        }
        if (till->deleteAt == AFrame.cmd) {
          till->deleteAt = 0;
          std::error_code ignored;
          if (fs::remove(till->deletePath, ignored)) {
            till->deletedNow = true;
            ++till->deletedInCall;
          }
        }
        if (till->handAt == AFrame.cmd && !s.fiscalReceiptOpen && !s.nonFiscalReceiptOpen) {
          till->handAt = 0;
          s.openReceiptByHand();
          s.printSale(QStringLiteral("MANA"), kCashierVatGroup, till->handAmount, 1.0, 0, 0, till->handAmount);
          s.closeReceiptByHand();
          till->hers.insert(s.lastReceiptNumber);
          ++till->rungInCall;
        }
      });
      d.setOnExecuted([till](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        const DatecsDeviceState& s = ADevice.state();
        if (s.endOfPaper && !till->paperOut) {
          till->paperOut = true;
          till->paperSince = s.clock ? s.clock->nowMs() : 0;
          ++till->paperEpisodes;
        }
        if (AFrame.cmd == 60 && s.endOfPaper && s.voidNeedsPaper && s.fiscalReceiptOpen) ++till->voidsRefusedForPaper;
        // The program's receipts, and those a file's first sale went into.
        if (AFrame.cmd == 48 && !till->openBefore && s.fiscalReceiptOpen && !till->cashiers) {
          ++till->programOpens;
          till->currentTag.clear();
          till->paperHitCurrent = false;
        }
        if (s.endOfPaper && s.fiscalReceiptOpen && !till->cashiers) till->paperHitCurrent = true;
        if (AFrame.cmd == 60 && till->openBefore && !till->wasHers && !s.fiscalReceiptOpen && till->paperHitCurrent)
          till->voidedForPaper.insert(till->programOpens);
        if (AFrame.cmd == 49 && !till->wasHers && s.fiscalReceiptOpen && !till->cashiers &&
            AFrame.params.value(0).startsWith(QLatin1Char('F'))) {
          till->currentTag = AFrame.params.value(0);
          till->sentInto[till->currentTag].insert(till->programOpens);
        }
        if (till->wasHers) {
          if (till->fromDropout && (AFrame.cmd == 49 || AFrame.cmd == 53 || AFrame.cmd == 54))
            ++till->landedInHers;
          else if (AFrame.cmd == 49)
            ++till->soldIntoHers;
          if (AFrame.cmd == 56 && !s.fiscalReceiptOpen) ++till->closedHers;
          if (AFrame.cmd == 60 && !s.fiscalReceiptOpen) ++till->cancelledHers;
          // (The readiness reads what the receipt open holds (76) before
          // it voids it, for the shop to be told.)
          const std::pair<int, QString> status{123, QStringLiteral("1")};
          const auto afterCounters = [](const std::pair<int, QString>& ACommand) {
            return ACommand.first == 50 || ACommand == std::pair<int, QString>{255, QStringLiteral("nBon")};
          };
          const bool readiness =
              AFrame.cmd == 60 && ((till->before1 == status && afterCounters(till->before2)) ||
                                   (till->before1.first == 76 && till->before2 == status && afterCounters(till->before3)));
          if (till->fromDropout && (AFrame.cmd == 56 || (AFrame.cmd == 60 && !readiness)) && !s.fiscalReceiptOpen) {
            ++till->closedOrVoidedAfterDropout;
            if (soaktest::EnvNumber("VORNAK_SOAK_TRACE", 0) != 0)
              std::printf("  till: her receipt opened at a dropout ended by the program's %d\n", AFrame.cmd);
          }
          if (!s.fiscalReceiptOpen) {
            till->cashiers = false;
            till->fromDropout = false;
          }
        }
        if (till->silenceAfter == AFrame.cmd) {
          till->silenceAfter = 0;
          ADevice.setFault(DatecsFault::Silence, -1);
        }
        if (till->victim > 0 && AFrame.cmd == till->killAt) {
          ::kill(till->victim, SIGKILL);
          till->victim = 0;
        }
        // The cashier right after the frame she acts at; its answer lost
        // with the line from there, where so planned.
        if (till->frameAct && till->frameSeq == AFrame.seq && till->frameSeen == till->frameAt) {
          const auto act = std::move(till->frameAct);
          till->frameAct = nullptr;
          till->frameDone = act(ADevice.state());
          if (till->frameWhen == 2) ADevice.setFault(DatecsFault::WrongBcc, -1);
        }
      });
    });
  }

  // The file's very goods, rung by hand on a receipt of hers, closed.
  static void RingTheFilesGoods(DatecsDeviceState& AState, const TSoakFile& AFile, TTill& ATill) {
    AState.openReceiptByHand();
    for (const TSale& sale : AFile.goods)
      AState.printSale(sale.name, sale.group, sale.bani, sale.quantity, 0, 0, sale.bani * sale.quantity);
    AState.closeReceiptByHand();
    ATill.hers.insert(AState.lastReceiptNumber);
  }

  DatecsTransport transport = DatecsTransport::Tcp;
  bool connected = true;  // the program's device connected
  std::shared_ptr<TTill> till_ = std::make_shared<TTill>();
  std::vector<scantest::TToast> allToasts;
  soaktest::TJournalWatch journal;
};


TEST_F(DatecsSoakTest, ADayOfFilesFaultsRestartsAndACashierPrintsEachFileAtMostOnce) {
  const int files = soaktest::EnvNumber("VORNAK_DATECS_SOAK_FILES", 60);
  const unsigned seed = static_cast<unsigned>(soaktest::EnvNumber("VORNAK_DATECS_SOAK_SEED", 9701));
  // The program as an ordinary user: no lease on the slow writer's file.
  const intaketest::TWithoutLeaseRight noLease;
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << files << " files");
  std::mt19937 random(seed);
  const auto chance = [&](int APercent) { return static_cast<int>(random() % 100) < APercent; };
  const auto pick = [&](int ACount) { return static_cast<int>(random() % static_cast<unsigned>(ACount)); };
  // The cashier in the gap and the kills draw from a sequence of their own,
  // and so does the cashier at a dropout.
  std::mt19937 gapRandom(seed + 1);
  const auto gapPick = [&](int ACount) { return static_cast<int>(gapRandom() % static_cast<unsigned>(ACount)); };
  std::mt19937 dropoutRandom(seed + 2);
  const auto dropoutPick = [&](int ACount) {
    return static_cast<int>(dropoutRandom() % static_cast<unsigned>(ACount));
  };

  emu_.withDevice([this](DatecsDevice& d) {
    d.state().clock = &emu_.clock();
    // A voided receipt is a document of the journal, as on the register.
    d.state().journalVoids = true;
  });
  InstallTill();
  // The sales program takes every answer the moment it appears.
  soaktest::TAnswerTaker taker(shop / "Raspuns");
  StartProgram();
  const std::shared_ptr<TTill> till = till_;

  std::vector<TSoakFile> soak;
  std::map<std::string, int> owner;  // the newest file of each name
  std::map<std::string, std::pair<int, int>> away;  // renamed away: file, files left before it comes back
  std::vector<std::string> violations;
  std::map<std::string, int> used;
  const auto answered = [&](int AIndex) { return taker.FirstOf(AIndex).has_value(); };

  const bool trace = soaktest::EnvNumber("VORNAK_SOAK_TRACE", 0) != 0;
  const auto note = [&](const std::string& AWhat) {
    ++used[AWhat];
    if (trace) std::printf("  till: %s\n", AWhat.c_str());
  };
  const auto cashierOpensHers = [&](DatecsDeviceState& s) {
    if (!s.openReceiptByHand()) return;
    till->cashiers = true;
    till->fromDropout = false;
    const TProduct& p = kProducts[pick(5)];
    s.printSale(QString::fromLatin1(p.name), kCashierVatGroup, p.bani, 1.0, 0, 0, p.bani);
    till->openFor = 1 + pick(3);
    note("the cashier opens her receipt");
  };
  // The cashier at the till, the line up or down. APlaceLost: the file's
  // attempt was cut where its place among the register's documents is not
  // recorded (see planGap).
  const auto cashier = [&](bool ALineDown, const TSoakFile& AFile, bool APlaceLost) {
    emu_.withDevice([&](DatecsDevice& d) {
      DatecsDeviceState& s = d.state();
      if (till->cashiers && !s.fiscalReceiptOpen) till->cashiers = false;
      if (till->cashiers) {
        if (till->openFor > 0 && --till->openFor == 0) {
          if (chance(80)) {
            s.closeReceiptByHand();
            till->hers.insert(s.lastReceiptNumber);
          } else {
            s.voidOpenReceiptByHand();
          }
          till->cashiers = false;
          till->fromDropout = false;
        }
        return;
      }
      if (s.fiscalReceiptOpen) {
        // The program's receipt, stuck.
        if (chance(ALineDown ? 30 : 15)) {
          s.printSale(QStringLiteral("MANA"), kCashierVatGroup, 150, 1.0, 0, 0, 150);
          note("the program's receipt sold on at the till");
        }
        if (chance(ALineDown ? 15 : 8) && s.discountByHand(50)) note("the program's receipt discounted at the till");
        const int roll = pick(100);
        if (roll < (ALineDown ? 30 : 20)) {
          s.closeReceiptByHand();
          note("the program's receipt closed at the till");
        } else if (roll < (ALineDown ? 50 : 35)) {
          s.voidOpenReceiptByHand();
          note("the program's receipt voided at the till");
          // And the same goods rung by hand on a receipt of hers (her void
          // is her decision: the file is never sent again), also where a
          // kill or a stop cut the attempt.
          if (ALineDown && chance(70)) {
            RingTheFilesGoods(s, AFile, *till);
            note("the program's receipt voided, its goods rung by hand");
          }
        }
        return;
      }
      if (s.nonFiscalReceiptOpen) return;
      const int roll = pick(100);
      if (roll < (ALineDown ? 25 : 10)) {
        cashierOpensHers(s);
      } else if (roll < (ALineDown ? 55 : 40)) {
        // A hand receipt: the shop's goods, the file's first article, one
        // sale of the file's total, or the file's very goods.
        int kind = pick(4);
        // Not the very goods where the place is not recorded (see planGap:
        // closed after the counters the journal keeps, a receipt of them is
        // taken for the file's); of a file of one sale, its first article
        // is its very goods (the VAT letter apart, which no copy's reading
        // compares).
        if ((kind == 3 || (kind == 1 && AFile.sales == 1)) && APlaceLost) kind = 0;
        if (kind == 3) {
          RingTheFilesGoods(s, AFile, *till);
        } else {
          s.openReceiptByHand();
          if (kind == 0) {
            for (int n = 1 + pick(2); n > 0; --n) {
              const TProduct& p = kProducts[pick(5)];
              s.printSale(QString::fromLatin1(p.name), kCashierVatGroup, p.bani, 1.0, 0, 0, p.bani);
            }
          } else if (kind == 1) {
            s.printSale(AFile.tag, kCashierVatGroup, AFile.firstPrice, 1.0, 0, 0, AFile.firstPrice);
          } else {
            s.printSale(QStringLiteral("ARTICOL"), kCashierVatGroup, AFile.total, 1.0, 0, 0, AFile.total);
          }
          s.closeReceiptByHand();
          till->hers.insert(s.lastReceiptNumber);
        }
        note(kind == 0   ? "a hand receipt"
               : kind == 1 ? "a hand receipt of the file's first article"
               : kind == 2 ? "a hand receipt of the file's total"
                           : "a hand receipt of the file's very goods");
      }
    });
  };
  // The cashier's act in the gap before the file's open, planned: at which
  // command, and what she does then. She rings the file's very goods there
  // only where the program runs on past the device call: a kill inside the
  // call, or a stop before its answer is recorded, loses the attempt's
  // place among the register's documents (read at the open, recorded only
  // once the call returns), and a receipt of the same goods closed between
  // the counters the journal keeps and the open is then taken for the
  // file's: answered printed with her receipt, while the program's own
  // (empty, or the same goods where its close went out before the kill)
  // follows it. Nothing the register tells afterwards sets the two apart:
  // that needs the place recorded as soon as the open tells it, inside the
  // call.
  const auto planGap = [&](const TSoakFile& AFile, bool APlaceLost) {
    if (gapPick(100) >= 30) return;
    static const int kAt[] = {50, 123, 48};
    const int at = kAt[gapPick(3)];
    int kind = gapPick(100);
    if (APlaceLost && kind >= 30 && kind < 55) kind = 0;
    const qint64 price = kProducts[gapPick(5)].bani;
    const TSoakFile file = AFile;
    const int openFor = 1 + gapPick(3);
    emu_.withDevice([&](DatecsDevice&) {
      till->gapDone.clear();
      till->gapArmed = false;
      till->gapAt = at;
      till->gapAct = [till, kind, price, file, openFor](DatecsDeviceState& s) -> std::string {
        if (s.nonFiscalReceiptOpen) return std::string();
        if (s.fiscalReceiptOpen) {
          if (!till->cashiers) return std::string();  // the program's: not hers to touch
          till->cashiers = false;
          if (kind < 50) {
            s.closeReceiptByHand();
            till->hers.insert(s.lastReceiptNumber);
            return "her receipt closed";
          }
          s.voidOpenReceiptByHand();
          return "her receipt voided";
        }
        if (kind < 30) {
          s.openReceiptByHand();
          s.printSale(QStringLiteral("MANA"), kCashierVatGroup, price, 1.0, 0, 0, price);
          s.closeReceiptByHand();
          till->hers.insert(s.lastReceiptNumber);
          return "a receipt rung";
        }
        if (kind < 55) {
          RingTheFilesGoods(s, file, *till);
          return "the file's very goods rung";
        }
        if (kind < 80) {
          s.openReceiptByHand();
          const TSale& first = file.goods.front();
          s.printSale(first.name, first.group, first.bani, first.quantity, 0, 0, first.bani * first.quantity);
          s.voidOpenReceiptByHand();
          return "the file's first article sold and voided";
        }
        s.openReceiptByHand();
        s.printSale(QStringLiteral("MANA"), kCashierVatGroup, price, 1.0, 0, 0, price);
        till->cashiers = true;
        till->fromDropout = false;
        till->openFor = openFor;
        return "her receipt opened";
      };
    });
  };
  // The cashier at a random frame of the file's dialogue (counted from the
  // file's drop, the readiness and the reads included), right before it,
  // right after it, or with its answer lost, doing what the till lets her
  // there: with the program's receipt open she voids it, sells on it or
  // closes it; with hers open she voids it; with nothing open she opens one
  // of her own (empty, or with a sale), rings a receipt of other goods or
  // of the file's very goods, or prints an X report. The file's very goods
  // only where the place is recorded (see planGap).
  std::mt19937 moreRandom(seed + 4);
  const auto morePick = [&](int ACount) { return static_cast<int>(moreRandom() % static_cast<unsigned>(ACount)); };
  std::mt19937 frameRandom(seed + 3);
  const auto framePick = [&](int ACount) {
    return static_cast<int>(frameRandom() % static_cast<unsigned>(ACount));
  };
  const auto planFrameAct = [&](const TSoakFile& AFile, bool APlaceLost) {
    if (framePick(100) >= 40) return;
    const int roll = framePick(12);
    // (With the QR code: its reads, the clock's polls and its print too.)
    const bool qrOn = IsPrintQrEnabled(store);
    const int at = 1 + framePick(17 + AFile.sales + (qrOn ? 30 : 0));
    const int when = framePick(3);
    const qint64 price = kProducts[framePick(5)].bani;
    const int openFor = 1 + framePick(3);
    const TSoakFile file = AFile;
    emu_.withDevice([&](DatecsDevice&) {
      till->frameDone.clear();
      till->frameSeen = 0;
      till->frameSeq = -1;
      till->frameCmd = 0;
      till->frameAt = at;
      till->frameWhen = when;
      till->frameAct = [till, roll, price, openFor, file, APlaceLost](DatecsDeviceState& s) -> std::string {
        if (s.nonFiscalReceiptOpen) return std::string();
        if (s.fiscalReceiptOpen && till->cashiers) {
          s.voidOpenReceiptByHand();
          till->cashiers = false;
          till->fromDropout = false;
          return "her receipt voided";
        }
        if (s.fiscalReceiptOpen) {
          if (roll % 3 == 1) {
            s.printSale(QStringLiteral("MANA"), kCashierVatGroup, 150, 1.0, 0, 0, 150);
            return "a sale on the program's receipt";
          }
          if (roll % 3 == 2 && s.receiptItems > 0) {
            s.closeReceiptByHand();
            return "the program's receipt closed";
          }
          s.voidOpenReceiptByHand();
          return "the program's receipt voided";
        }
        switch (roll % 4) {
          case 0:
            s.openReceiptByHand();
            if (roll >= 4) s.printSale(QStringLiteral("MANA"), kCashierVatGroup, price, 1.0, 0, 0, price);
            till->cashiers = true;
            till->fromDropout = false;
            till->openFor = openFor;
            return roll >= 4 ? "her receipt opened with a sale" : "her receipt opened empty";
          case 2:
            if (!APlaceLost) {
              RingTheFilesGoods(s, file, *till);
              return "the file's very goods rung";
            }
            [[fallthrough]];
          case 1:
            s.openReceiptByHand();
            s.printSale(QStringLiteral("MANA"), kCashierVatGroup, price, 1.0, 0, 0, price);
            s.closeReceiptByHand();
            till->hers.insert(s.lastReceiptNumber);
            return "a receipt of other goods rung";
          default:
            s.xReportByHand();
            return "an X report";
        }
      };
    });
  };
  // What she did at a frame, once: into the story.
  const auto frameDone = [&](TSoakFile& AFile) {
    emu_.withDevice([&](DatecsDevice&) {
      if (till->frameDone.empty()) return;
      static const char* const kWhen[] = {"right before", "right after", "right after, its answer lost,"};
      AFile.story += "at a frame: " + till->frameDone + " " + kWhen[till->frameWhen] + " " +
                     std::to_string(till->frameCmd) + "; ";
      ++used["at a frame: " + till->frameDone];
      till->frameDone.clear();
    });
  };
  // Files renamed away come back when their time is up.
  const auto bringBack = [&](bool AAll) {
    for (auto it = away.begin(); it != away.end();) {
      if (!AAll && --it->second.second > 0) {
        ++it;
        continue;
      }
      if (!fs::exists(scan / it->first)) fs::rename(shop / "away" / it->first, scan / it->first);
      it = away.erase(it);
    }
  };
  fs::create_directories(shop / "away");
  fs::create_directories(shop / "withdrawn");
  // A file of one sale of its own name, paid in cash, pushed to the day's
  // files under that name (its answers its own from now on); its index.
  const auto oneSaleFile = [&](const QString& ATag, const std::string& AName, const std::string& AStory) {
    TSoakFile f;
    f.tag = ATag;
    f.name = AName;
    const TProduct& p = kProducts[morePick(5)];
    f.firstPrice = p.bani;
    f.total = p.bani;
    f.sales = 1;
    f.goods.push_back({f.tag, 1, p.bani, 1});
    f.text = "S^" + f.tag.toStdString() + "^" + std::to_string(p.bani) + "^1000^buc^A^1\r\nP^1^" +
             std::to_string(p.bani) + "\r\n";
    f.story = AStory;
    const int index = static_cast<int>(soak.size());
    soak.push_back(f);
    owner[f.name] = index;
    taker.Own(f.name, index);
    WriteFileBytes(scan / "soak.tmp", f.text);
    fs::rename(scan / "soak.tmp", scan / f.name);
    soak.back().key = intaketest::FileKey(scan / f.name);
    return index;
  };
  // After a file that ended not printed with the cashier's receipt open
  // (she voided the program's and opened hers), the next customer's file
  // waits for her receipt; the sales program withdraws it meanwhile:
  // deletes it, or renames it away for good, now and then dropping a new
  // customer's file under its name. Then she closes her receipt.
  const auto behindHerReceipt = [&](int AIndex, int AI) {
    const bool hersOpen =
        emu_.withDevice([&](DatecsDevice& d) { return till->cashiers && d.state().fiscalReceiptOpen; });
    const std::optional<std::string> before = taker.FirstOf(AIndex);
    const bool notPrinted = before && soaktest::AnswerFields(*before)["BONOK"] == "0";
    const auto herClose = [&] {
      emu_.withDevice([&](DatecsDevice& d) {
        if (till->cashiers && d.state().fiscalReceiptOpen) {
          d.state().closeReceiptByHand();
          till->hers.insert(d.state().lastReceiptNumber);
        }
        till->cashiers = false;
        till->openFor = 0;
      });
    };
    if (!hersOpen || !notPrinted || !thread->PendingFile().isEmpty() || !intaketest::FileListing(scan).empty()) {
      ++used[!hersOpen                               ? "her receipt open at a read, not open after it"
             : !before                               ? "her receipt open at a read, the file not answered yet"
             : !notPrinted                           ? "her receipt open at a read, the file answered printed"
             : !thread->PendingFile().isEmpty()      ? "her receipt open at a read, a file held"
                                                     : "her receipt open at a read, other files in the folder"];
      herClose();
      return;
    }
    const std::string name = "wait" + std::to_string(AI + 1) + ".txt";
    const int w = oneSaleFile(QStringLiteral("FW%1").arg(AI + 1, 3, 10, QLatin1Char('0')), name,
                              "dropped behind her receipt after " + soak[static_cast<std::size_t>(AIndex)].name +
                                  " ended not printed; ");
    SoakPasses(1, false);
    TSoakFile& waiting = soak[static_cast<std::size_t>(w)];
    if (!fs::exists(scan / name) || answered(w) || thread->PendingFile() != testsupport::Q(scan / name)) {
      waiting.story += "not held for her receipt; ";
      ++used["behind her receipt: not held"];
      herClose();
      return;
    }
    waiting.withdrawnInWait = true;
    waiting.gone = true;
    if (morePick(2) == 0) {
      fs::remove(scan / name);
      waiting.story += "deleted while it waited for her receipt; ";
      ++used["withdrawn while it waited for her receipt: deleted"];
    } else {
      fs::rename(scan / name, shop / "withdrawn" / name);
      waiting.story += "renamed away for good while it waited for her receipt; ";
      ++used["withdrawn while it waited for her receipt: renamed away"];
    }
    // The next customer's file under that name, before or after a pass.
    const int newcomer = morePick(3);
    if (newcomer == 1) {
      oneSaleFile(QStringLiteral("FN%1").arg(AI + 1, 3, 10, QLatin1Char('0')), name,
                  "under the name of a file withdrawn while it waited; ");
      ++used["a new file under the name of one withdrawn while it waited"];
    }
    SoakPasses(1, false);
    if (answered(w)) ++used["withdrawn while it waited: answered while her receipt stood"];
    if (newcomer == 2 && !fs::exists(scan / name)) {
      oneSaleFile(QStringLiteral("FN%1").arg(AI + 1, 3, 10, QLatin1Char('0')), name,
                  "under the name of a file withdrawn while it waited, after a pass; ");
      ++used["a new file under the name of one withdrawn while it waited, after a pass"];
    }
    herClose();
    SoakPasses(2, false);
  };

  for (int i = 0; i < files; ++i) {
    // The file: now and then under the name of the file before, the next
    // customer's (its answer taken, or the file deleted unanswered), with
    // that file's content or new.
    TSoakFile f;
    const int beforeIndex = static_cast<int>(soak.size()) - 1;
    const TSoakFile* before = soak.empty() ? nullptr : &soak.back();
    const bool reuse = before && !away.count(before->name) && !fs::exists(scan / before->name) &&
                       (answered(beforeIndex) || before->gone) && chance(25);
    // (The same bytes under the name before an answer came would be that
    // receipt handed over again.)
    if (reuse && chance(40) && answered(beforeIndex)) {
      f = *before;
      f.story = "the name and content of the file before; ";
      f.gone = false;
      f.withdrawnInWait = false;
      ++used["the next customer's file: same name, same content"];
    } else {
      f.tag = QStringLiteral("F%1").arg(i + 1, 3, 10, QLatin1Char('0'));
      f.name = reuse ? before->name : "bon" + std::to_string(i + 1) + ".txt";
      if (reuse) {
        f.story = "the name of the file before; ";
        ++used["the next customer's file: same name, other content"];
      }
      const TProduct& own = kProducts[pick(5)];
      f.firstPrice = own.bani;
      f.text = "S^" + f.tag.toStdString() + "^" + std::to_string(own.bani) + "^1000^buc^A^1\r\n";
      f.goods.push_back({f.tag, 1, own.bani, 1});
      f.total = own.bani;
      f.sales = 1;
      for (int more = pick(3); more > 0; --more) {
        const TProduct& p = kProducts[pick(5)];
        const int quantity = 1 + pick(2);
        f.text += std::string("S^") + p.name + "^" + std::to_string(p.bani) + "^" + std::to_string(quantity * 1000) +
                  "^buc^B^1\r\n";
        f.goods.push_back({QString::fromLatin1(p.name), 2, p.bani, quantity});
        f.total += p.bani * quantity;
        ++f.sales;
      }
      if (chance(15)) {
        f.textLines.append(QStringLiteral("Promo %1 A").arg(Money(kProducts[pick(5)].bani)));
        f.text += "TL^" + f.textLines.back().toStdString() + "\r\n";
        ++used["a free-text line like a sale"];
      }
      if (chance(20)) {
        const std::string& text = soaktest::kRegisterLikeTexts[static_cast<std::size_t>(
            pick(static_cast<int>(soaktest::kRegisterLikeTexts.size())))];
        f.textLines.append(QString::fromStdString(text));
        f.text += "TL^" + text + "\r\n";
        f.story += "a text line \"" + text + "\"; ";
        ++used["a free-text line like the register's own"];
      }
      // Now and then a discount on the subtotal: ten percent, or 0.33.
      if (chance(12)) {
        if (chance(50)) {
          f.text += "ST^\r\nDP^1000\r\n";
          // Taken from each VAT group's amount, as the register does.
          f.total -= std::llround(f.firstPrice / 10.0) + std::llround((f.total - f.firstPrice) / 10.0);
          f.story += "a subtotal discount of 10%; ";
        } else {
          f.text += "ST^\r\nDV^33\r\n";
          f.total -= 33;
          f.story += "a subtotal discount of 0.33; ";
        }
        ++used["a subtotal discount"];
      }
      f.text += "P^1^" + std::to_string(f.total) + "\r\n";
    }
    const int index = static_cast<int>(soak.size());
    soak.push_back(f);
    owner[f.name] = index;
    TSoakFile& file = soak.back();
    emu_.withDevice([&](DatecsDevice&) { till->fileIndex = i; });

    // A fault for this file's attempt, maybe: at any command.
    static const int kCommands[] = {48, 49, 53, 54, 56, 60, 74, 76, 123, 124, 125};
    const int command = kCommands[pick(static_cast<int>(std::size(kCommands)))];
    bool silent = false;
    int stopStep = -1;
    std::string fault;
    const bool kill = gapPick(100) < 6;
    switch (chance(50) ? pick(9) : -1) {
      case 0:
        fault = "answer lost with the link";
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::CloseBeforeAnswer, 2); });
        break;
      case 1:
        fault = "answer dropped";
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::DropAnswer, 1 + pick(3)); });
        break;
      case 2:
        fault = "answer garbled";
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::WrongBcc, 1 + pick(2)); });
        break;
      case 3:
        fault = "NAK";
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::Nak, 1 + pick(3)); });
        break;
      case 4:
        fault = "the link cut in the answer";
        emu_.withDevice([&](DatecsDevice& d) {
          d.setFaultAt(command, chance(50) ? DatecsFault::CloseMidAnswer : DatecsFault::CloseAfterAnswer, 1);
        });
        break;
      case 5:
        fault = "carried out, then silent";
        silent = true;
        emu_.withDevice([&](DatecsDevice&) { till->silenceAfter = command; });
        break;
      case 6:
        fault = "silent before it";
        silent = true;
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::Silence, -1); });
        break;
      case 7: {
        const int step = pick(11);
        if (kill) break;  // killed instead
        stopStep = step;
        fault = "stopped at step " + std::to_string(step);
        StopAt(step);
        break;
      }
      case 8:
        fault = "refused";
        emu_.withDevice([&](DatecsDevice& d) {
          d.queueReply(command, DatecsReply::Error(QStringLiteral("-111018")));
          till->refuseCmd = command;
        });
        break;
      default:
        break;
    }
    if (!fault.empty()) {
      ++used[fault.rfind("stopped", 0) == 0 ? std::string("stopped") : fault];
      file.story += fault + " at " + std::to_string(command) + "; ";
    }
    // Inside the device call: the sales program deletes the file, or the
    // cashier rings a receipt.
    if (chance(10)) {
      const int at = std::vector<int>{48, 49, 53, 56, 76}[static_cast<std::size_t>(pick(5))];
      emu_.withDevice([&](DatecsDevice&) {
        till->deleteAt = at;
        till->deletePath = scan / file.name;
      });
      file.story += "deleted when " + std::to_string(at) + " arrived; ";
    }
    if (chance(8)) {
      const int at = std::vector<int>{48, 76, 123}[static_cast<std::size_t>(pick(3))];
      const qint64 amount = chance(50) ? file.total : kProducts[pick(5)].bani;
      emu_.withDevice([&](DatecsDevice&) {
        till->handAt = at;
        till->handAmount = amount;
      });
      file.story += "a hand receipt when " + std::to_string(at) + " arrived; ";
    }
    // Cut where the place is not recorded: a kill in the call, a stop once
    // the sent mark is on disk and before the device's answer is recorded
    // (the journal then cannot tell a stop before the call from one inside
    // it).
    const bool placeLost = kill || stopStep == static_cast<int>(TFolderScanThread::TScanStep::ssJournalWritten) ||
                           stopStep == static_cast<int>(TFolderScanThread::TScanStep::ssBeforeDevice) ||
                           stopStep == static_cast<int>(TFolderScanThread::TScanStep::ssDeviceAnswered);
    // The fiscal QR code printed before the close, for a share of files
    // (the program's setting, as the shop sets it); the register's clock
    // moves with every frame, as the program polls it for the turn of a
    // second. Its frames count among those the cashier acts at.
    const bool qr = morePick(100) < 30;
    SetPrintQrEnabled(store, qr);
    emu_.withDevice([&](DatecsDevice& d) { d.state().exchangeStepMs = qr ? 50 : 0; });
    if (qr) {
      file.story += "with the QR code; ";
      ++used["with the QR code"];
    }
    // The paper runs out with the answer of a command of the receipt, for
    // a few seconds of the register's time; on a register that refuses
    // the void while it is out, or one that voids without paper.
    emu_.withDevice([&](DatecsDevice& d) { d.state().faultAfterCommand = 0; });
    if (morePick(100) < 15) {
      static const int kPaperAt[] = {48, 49, 53, 76, 56, 123};
      const int at = kPaperAt[morePick(static_cast<int>(std::size(kPaperAt)))];
      const int nth = at == 49 ? 1 + morePick(file.sales) : at == 76 || at == 123 ? 1 + morePick(2) : 1;
      const bool voidNeedsPaper = morePick(100) < 70;
      const std::uint64_t forMs = 2000 + 1000 * static_cast<std::uint64_t>(morePick(7));
      emu_.withDevice([&](DatecsDevice& d) {
        d.state().faultAfterCommand = at;
        d.state().faultAfterCount = nth;
        d.state().voidNeedsPaper = voidNeedsPaper;
        till->paperFor = forMs;
      });
      file.story += "the paper out for " + std::to_string(forMs / 1000) + " s with the answer of " +
                    std::to_string(at) + " #" + std::to_string(nth) +
                    (voidNeedsPaper ? ", voids refused meanwhile; " : "; ");
      ++used[voidNeedsPaper ? "paper out on a register refusing voids without it" : "paper out"];
    }
    // The cashier voids the program's receipt at a read of it (76) and
    // opens her own, kept open: the file ends not printed, and the next
    // file waits for her receipt.
    const bool herReceipt = morePick(100) < 12;
    emu_.withDevice([&](DatecsDevice&) {
      till->herAt76 = herReceipt ? 1 + morePick(2) : 0;
      till->seen76 = 0;
      till->seq76 = -1;
      till->herAt76Done = false;
    });
    planGap(file, placeLost);
    if (!herReceipt) planFrameAct(file, placeLost);
    // The cashier at a dropout: a sale of the file, or its payment, lost
    // on the line while she voids the program's receipt and opens her own.
    if (!herReceipt && dropoutPick(100) < 10) {
      const bool atSale = dropoutPick(2) == 0;
      const int nth = atSale ? 1 + dropoutPick(file.sales) : 1;
      const qint64 bani = dropoutPick(2) == 0 ? kProducts[dropoutPick(5)].bani : 0;
      const int openFor = 1 + dropoutPick(3);
      emu_.withDevice([&](DatecsDevice&) {
        till->dropoutCmd = atSale ? 49 : 53;
        till->dropoutNth = nth;
        till->dropoutSeen = 0;
        till->dropoutSeq = -1;
        till->dropoutBani = bani;
        till->dropoutOpenFor = openFor;
        till->dropoutDone = 0;
      });
    }

    const int cancelsBefore = emu_.withDevice([&](DatecsDevice&) { return till->cancelledHers; });
    taker.Own(file.name, index);
    if (soaktest::EnvNumber("VORNAK_SOAK_TRACE", 0) != 0)
      std::printf("  file %s: %s (%s)\n", file.name.c_str(), file.tag.toStdString().c_str(), file.story.c_str());
    const std::set<std::string> keysBefore = journal.keys;
    if (i % 7 == 3) {
      // Written in place, slowly, by another account: taken only whole.
      intaketest::WriteSlowlyInPlace(scan / file.name, file.text, *waits, [&] { SoakPasses(1, true); });
      file.story += "written in place slowly; ";
      ++used["written in place slowly"];
    } else {
      WriteFileBytes(scan / "soak.tmp", file.text);
      fs::rename(scan / "soak.tmp", scan / file.name);
    }
    // Written slowly, it may be gone already: taken whole (and moved away)
    // in the pass that saw its last line stand still, its key then the one
    // the journal took up meanwhile; or deleted by the sales program before
    // the program ever took it.
    if (fs::exists(scan / file.name)) {
      file.key = intaketest::FileKey(scan / file.name);
    } else if (const auto taken = journal.newestKey.find(file.name);
               taken != journal.newestKey.end() && !keysBefore.count(taken->second)) {
      file.key = QString::fromStdString(taken->second);
    }
    if (kill) {
      static const int kKillAt[] = {48, 49, 53, 56, 56, 76, 60};
      const int at = kKillAt[gapPick(static_cast<int>(std::size(kKillAt)))];
      const bool killed = PassKilledAfter(at);
      file.story += killed ? "killed once " + std::to_string(at) + " was carried out; " : "a pass in another process; ";
      ++used[killed ? "killed" : "a pass in another process"];
    } else {
      SoakPasses(1, true);
      thread->SetStepHookForTests(nullptr);
      if (post) post->SetStepHookForTests(nullptr);
    }
    emu_.withDevice([&](DatecsDevice&) {
      if (till->deletedNow) {
        file.gone = true;
        ++used["deleted inside the device call"];
      }
      till->deletedNow = false;
      till->deleteAt = 0;
      till->handAt = 0;
      if (till->dropoutDone > 0) {
        file.story += "at a dropout at " + std::to_string(till->dropoutDone) +
                      ": the program's receipt voided and hers opened" +
                      (till->dropoutBani > 0 ? " with a sale; " : " empty; ");
        ++used["at a dropout: the program's receipt voided and hers opened"];
        till->dropoutDone = 0;
      }
      till->dropoutCmd = 0;
      if (!till->gapDone.empty()) {
        file.story += "in the gap before the open: " + till->gapDone + "; ";
        ++used["in the gap: " + till->gapDone];
        till->gapDone.clear();
      }
    });
    frameDone(file);

    // The sales program, no answer yet: gives up and deletes the file, or
    // renames it away for a while.
    if (fs::exists(scan / file.name) && !answered(index)) {
      if (chance(30)) {
        fs::remove(scan / file.name);
        file.gone = true;
        file.story += "deleted unanswered; ";
        ++used["deleted unanswered"];
      } else if (chance(25)) {
        fs::rename(scan / file.name, shop / "away" / file.name);
        away[file.name] = {index, 1 + pick(3)};
        file.story += "renamed away; ";
        ++used["renamed away and back"];
      }
    }
    // The program stopped (or stopped by the fault): started again, the
    // file perhaps deleted meanwhile.
    if (fault.rfind("stopped", 0) == 0 || chance(10)) {
      KeepToasts();
      thread.reset();
      post.reset();
      if (fs::exists(scan / file.name) && !answered(index) && chance(40)) {
        fs::remove(scan / file.name);
        file.gone = true;
        file.story += "deleted while the program was down; ";
        ++used["deleted while the program was down"];
      }
      StartProgram();
      ++used["restarts"];
    }

    // The device silent for a pass or two more, the cashier at the till
    // meanwhile; then back.
    for (int silentFor = silent ? 1 + pick(2) : 0; silentFor > 0; --silentFor) {
      cashier(true, file, placeLost);
      SoakPasses(1, true);
    }
    if (silent) cashier(true, file, placeLost);
    emu_.clearFaults();
    emu_.withDevice([&](DatecsDevice& d) {
      till->silenceAfter = 0;
      d.clearReplies();
      till->refuseCmd = 0;
    });
    frameDone(file);
    if (!connected) Reconnect();
    cashier(false, file, placeLost);
    bringBack(false);
    SoakPasses(1 + pick(3), false);
    emu_.withDevice([&](DatecsDevice&) {
      // An act planned for the gap that never came (nothing of the file
      // went to the register) is dropped.
      till->gapAct = nullptr;
      till->gapArmed = false;
      if (!till->gapDone.empty()) {
        file.story += "in the gap before a retry's open: " + till->gapDone + "; ";
        ++used["in the gap: " + till->gapDone];
        till->gapDone.clear();
      }
      // An act at a frame that never came is dropped too.
      till->frameAct = nullptr;
    });
    frameDone(file);
    if (emu_.withDevice([&](DatecsDevice&) { return till->cancelledHers; }) != cancelsBefore) {
      file.story += "the cashier's receipt voided by the program; ";
      std::printf("  soak: %s: %s\n", file.name.c_str(), file.story.c_str());
    }
    if (herReceipt) behindHerReceipt(index, i);
  }

  // The end of the day: what was renamed away comes back, the cashier
  // closes her receipt, and the program's stuck receipt she sold on (the
  // program never cancels a receipt holding her sales); nobody at the
  // till, the queue drains.
  bringBack(true);
  // The paper in, for good.
  emu_.withDevice([&](DatecsDevice& d) {
    d.state().faultAfterCommand = 0;
    d.state().endOfPaper = false;
    till->paperOut = false;
    till->herAt76 = 0;
  });
  const auto soldOnByHer = [](const DatecsDeviceState& AState) {
    for (const QString& line : AState.receiptLines)
      if (line.endsWith(QLatin1String(" C"))) return true;
    return false;
  };
  for (int pass = 0; pass < 60; ++pass) {
    emu_.withDevice([&](DatecsDevice& d) {
      if (!till->cashiers && d.state().fiscalReceiptOpen && soldOnByHer(d.state())) {
        d.state().closeReceiptByHand();
        ++used["the program's receipt sold on, closed at the end of the day"];
      }
      if (till->cashiers && d.state().fiscalReceiptOpen) {
        d.state().closeReceiptByHand();
        till->hers.insert(d.state().lastReceiptNumber);
      }
      till->cashiers = false;
    });
    bool all = true;
    for (std::size_t n = 0; n < soak.size(); ++n) all = all && (answered(static_cast<int>(n)) || soak[n].gone);
    // A receipt held back whose file is gone holds no file, and is still
    // worked on while its entry stays sent or fixable.
    bool working = false;
    for (const TSentReceipt& entry : thread->Journal().Items())
      working = working || entry.State == TSentReceiptState::srsSent || entry.State == TSentReceiptState::srsFixable;
    if (all && intaketest::FileListing(scan).empty() && !thread->PendingFile().size() && !working) break;
    SoakPasses(1, false);
  }
  KeepToasts();
  taker.Drain();

  // The device's journal: the fiscal receipts closed, by number; hers
  // apart.
  const std::vector<DatecsJournalDoc> deviceJournal =
      emu_.withDevice([](DatecsDevice& d) { return d.state().journal; });
  const TTill seen = emu_.withDevice([&](DatecsDevice&) { return *till; });
  std::map<int, const DatecsJournalDoc*> receipts;
  for (const DatecsJournalDoc& doc : deviceJournal)
    if (doc.type == 1) receipts[doc.receipt] = &doc;
  // A file's goods on a receipt: its first sale under the file's letter.
  const auto holds = [](const DatecsJournalDoc& ADoc, const TSoakFile& AFile) {
    for (const QString& line : ADoc.lines)
      if (line.startsWith(AFile.tag + QLatin1Char(' ')) && line.endsWith(QLatin1String(" A"))) return true;
    return false;
  };
  // The whole file and nothing else: its total, and as many sales.
  const auto whole = [](const DatecsJournalDoc& ADoc, const TSoakFile& AFile) {
    static const QRegularExpression kSale(QStringLiteral("^\\S.* -?\\d+\\.\\d{2} [A-G]$"));
    int sales = 0;
    for (const QString& line : ADoc.lines)
      if (!AFile.textLines.contains(line) && kSale.match(line).hasMatch()) ++sales;
    return sales == AFile.sales && ADoc.lines.contains(QStringLiteral("TOTAL ") + Money(AFile.total));
  };

  if (trace)
    for (const DatecsJournalDoc& doc : deviceJournal)
      std::printf("  document %d (type %d, receipt %d%s): %s\n", doc.number, doc.type, doc.receipt,
                  doc.type == 1 && seen.hers.count(doc.receipt) ? ", hers" : "",
                  doc.lines.mid(3).join(QLatin1Char('|')).toStdString().c_str());
  // No answer written twice for a file, none under a name no file held.
  for (const std::string& v : taker.Violations([&](int AIndex) {
         const TSoakFile& f = soak[static_cast<std::size_t>(AIndex)];
         return f.tag.toStdString() + ": " + f.story;
       }))
    violations.push_back(v);

  // Files of the same content share their goods: as many receipts as files
  // at most (the cashier's own aside), each answered with a receipt of its
  // own.
  std::map<QString, std::vector<int>> byTag;
  for (std::size_t i = 0; i < soak.size(); ++i) byTag[soak[i].tag].push_back(static_cast<int>(i));
  std::map<std::string, int> unansweredToasts;
  for (const scantest::TToast& toast : allToasts)
    if (toast.Title == QStringLiteral("Bon tiparit fara raspuns") ||
        toast.Title == QStringLiteral("Bon intrerupt fara raspuns"))
      ++unansweredToasts[toast.FileName.toStdString()];
  int printed = 0;
  int interrupted = 0;
  int interruptedNeverPrinted = 0;
  int recorded = 0;
  int failedOwn = 0;
  int notSentAThirdTime = 0;
  int sentTwice = 0;
  for (const auto& [tag, into] : seen.sentInto) sentTwice += into.size() >= 2;
  int refusedOpens = seen.refusedOpens;
  int withdrawnAnswered = 0;
  int withdrawnKept = 0;
  for (const auto& [tag, indexes] : byTag) {
    // Each file sent twice at most: its first sale in no more of the
    // program's receipts.
    // (A receipt the paper ran out on, voided by the program once it was
    // back, is no attempt of the file's: a void for the register's state.)
    std::size_t attempts = 0;
    std::size_t voidedForPaper = 0;
    std::string sendsTold;
    if (const auto sends = seen.sentInto.find(tag); sends != seen.sentInto.end())
      for (int into : sends->second) {
        const bool forPaper = seen.voidedForPaper.count(into) > 0;
        attempts += forPaper ? 0 : 1;
        voidedForPaper += forPaper ? 1 : 0;
        sendsTold += std::to_string(into) + (forPaper ? " (voided for the paper) " : " ");
      }
    if (attempts > 2 * indexes.size()) {
      std::string stories;
      for (int i : indexes) stories += soak[static_cast<std::size_t>(i)].name + ": " + soak[static_cast<std::size_t>(i)].story + "| ";
      violations.push_back(tag.toStdString() + " sent " + std::to_string(attempts) + " times for " +
                           std::to_string(indexes.size()) + " file(s), into the program's receipts " + sendsTold + ": " +
                           stories);
    }
    std::vector<int> holding;
    for (const auto& [number, doc] : receipts)
      if (!seen.hers.count(number) && holds(*doc, soak[static_cast<std::size_t>(indexes.front())]))
        holding.push_back(number);
    if (holding.size() > indexes.size()) {
      std::string stories;
      for (int i : indexes) stories += soak[static_cast<std::size_t>(i)].name + ": " + soak[static_cast<std::size_t>(i)].story + "| ";
      violations.push_back(tag.toStdString() + " printed " + std::to_string(holding.size()) + " times for " +
                           std::to_string(indexes.size()) + " file(s): " + stories);
    }
    std::set<int> named;
    for (int i : indexes) {
      const TSoakFile& f = soak[static_cast<std::size_t>(i)];
      const std::string who = f.name + " (" + f.tag.toStdString() + ": " + f.story + ")";
      const std::optional<std::string> answer = taker.FirstOf(i);
      int number = 0;
      bool printedAnswer = false;
      // Answered not issued: none of its goods on a receipt of the
      // program's; withdrawn while it waited for her receipt: answered so,
      // or kept from the new file under its name, and never printed.
      const std::map<std::string, std::string> given =
          answer ? soaktest::AnswerFields(*answer) : std::map<std::string, std::string>();
      const std::string givenInfo = given.count("ERRINFO") ? given.at("ERRINFO") : "";
      const bool notIssued = answer && given.count("BONOK") && given.at("BONOK") == "0" &&
                             !intaketest::IsInterruptedText(givenInfo) &&
                             givenInfo.find("NU a fost retrimis") != std::string::npos &&
                             givenInfo.find("nu a fost emis") != std::string::npos;
      if (notIssued && indexes.size() == 1 && !holding.empty())
        violations.push_back(who + " answered not issued, printed on receipt " + std::to_string(holding.front()));
      if (f.withdrawnInWait) {
        // (Files of the same content after it may print.)
        std::size_t mayPrint = 0;
        for (int other : indexes) mayPrint += soak[static_cast<std::size_t>(other)].withdrawnInWait ? 0 : 1;
        if (holding.size() > mayPrint) violations.push_back(who + " withdrawn while it waited, printed");
        if (answer && !notIssued)
          violations.push_back(who + " withdrawn while it waited, answered otherwise than not issued: " + *answer);
        else if (answer)
          ++withdrawnAnswered;
        else if (journal.unanswered.count(f.key.toStdString()))
          ++withdrawnKept;
      }
      if (!answer) {
        const auto record = journal.unanswered.find(f.key.toStdString());
        if (record == journal.unanswered.end()) {
          // Deleted before the program took it: nothing owed.
          if (f.gone && !journal.keys.count(f.key.toStdString())) continue;
          violations.push_back(who + " never answered; its journal state " + StateOnDisk(f.key).toStdString());
          continue;
        }
        // Its name taken by another file: recorded, and told by a toast
        // (unless the run that recorded it died with its toast).
        ++recorded;
        if (!record->second.byKilled && unansweredToasts[f.name]-- <= 0)
          violations.push_back(who + " recorded without an answer, and no toast tells it");
        if (!record->second.printed) continue;
        printedAnswer = true;
        number = record->second.number;
      } else {
        const std::map<std::string, std::string> fields = soaktest::AnswerFields(*answer);
        printedAnswer = fields.count("BONOK") && fields.at("BONOK") == "1";
        if (printedAnswer) {
          number = std::atoi(fields.count("NRBON") ? fields.at("NRBON").c_str() : "0");
          if (fields.count("NRDOC") && receipts.count(number) &&
              fields.at("NRDOC") != std::to_string(receipts[number]->number))
            violations.push_back(who + " answered with another document number: " + *answer);
        } else {
          ++interrupted;
          if (holding.empty()) ++interruptedNeverPrinted;
          if (answer->rfind("BONOK=0\r\n", 0) != 0) violations.push_back(who + " answered oddly: " + *answer);
          // Not printed: "interrupted" (or not sent again), or failed for a
          // refusal of its own; or, sent twice with nothing issued, answered
          // not printed rather than sent a third time.
          const std::string info = fields.count("ERRINFO") ? fields.at("ERRINFO") : "";
          // (An attempt may end before its first sale went: the program
          // counts it, the register's receipts of the sale do not; but one
          // voided for the paper is no attempt.)
          const std::size_t sent = voidedForPaper > 0 && attempts < 2 ? 0 : std::max<std::size_t>(attempts, 2);
          if (info != intaketest::kInterrupted && info.find("NU a fost retrimis") == std::string::npos) {
            if (seen.refusedTags.count(f.tag) ||
                (info.find("Datecs command 48 failed") != std::string::npos && refusedOpens-- > 0))
              ++failedOwn;
            else if (sent >= 2 && holding.empty())
              ++notSentAThirdTime;
            else
              violations.push_back(who + " answered failed without a refusal of its own: " + *answer);
          }
          std::string shown = answer->substr(0, 120);
          std::replace(shown.begin(), shown.end(), '\r', ' ');
          std::replace(shown.begin(), shown.end(), '\n', ' ');
          std::printf("  soak: %s interrupted, %zu on the device: %s\n", who.c_str(), holding.size(), shown.c_str());
          continue;
        }
      }
      ++printed;
      if (seen.hers.count(number)) {
        violations.push_back(who + " answered printed with receipt " + std::to_string(number) +
                             ", the cashier's own: " +
                             (receipts.count(number) ? receipts[number]->lines.join(QLatin1Char('|')).toStdString()
                                                     : std::string()));
      } else if (std::find(holding.begin(), holding.end(), number) == holding.end()) {
        violations.push_back(who + " answered printed, not on receipt " + std::to_string(number) + ": " +
                             answer.value_or("(recorded)") +
                             (receipts.count(number) ? receipts[number]->lines.join(QLatin1Char('|')).toStdString()
                                                     : std::string("(no such receipt)")));
      } else if (!whole(*receipts[number], f)) {
        violations.push_back(who + " answered printed, printed in part: " +
                             receipts[number]->lines.join(QLatin1Char('|')).toStdString());
      } else if (!named.insert(number).second) {
        violations.push_back(who + " answered with the receipt of another file: " + answer.value_or("(recorded)"));
      }
    }
  }
  if (seen.soldIntoHers > 0) violations.push_back(std::to_string(seen.soldIntoHers) + " sales into the cashier's receipt");
  if (seen.closedHers > 0) violations.push_back(std::to_string(seen.closedHers) + " of the cashier's receipts closed");
  if (seen.closedOrVoidedAfterDropout > 0)
    violations.push_back(std::to_string(seen.closedOrVoidedAfterDropout) +
                         " of the cashier's receipts opened at a dropout closed or voided by the program");
  if (emu_.withDevice([](DatecsDevice& d) { return d.state().fiscalReceiptOpen; }))
    violations.push_back("a receipt left open with nobody at the till");
  if (!intaketest::FileListing(scan).empty()) {
    std::string left;
    for (const std::string& name : intaketest::FileListing(scan)) left += name + " ";
    violations.push_back("files left in the scan folder: " + left + "; held: " + thread->PendingFile().toStdString());
    const auto& lines = history->Lines;
    for (std::size_t l = lines.size() > 12 ? lines.size() - 12 : 0; l < lines.size(); ++l)
      std::printf("  soak history: %s\n", lines[l].Text.left(300).toStdString().c_str());
  }
  for (const std::string& v : violations) ADD_FAILURE() << v;

  std::string faults;
  for (const auto& [what, n] : used) faults += what + " x" + std::to_string(n) + "; ";
  RecordProperty("printed", printed);
  RecordProperty("interrupted", interrupted);
  std::printf(
      "  soak: %s seed %u, %d files: %d printed, %d interrupted (%d never printed), %d recorded without an answer; "
      "the cashier's receipts voided as the program's: %d; deleted in the call: %d; hand receipts in the call: %d; "
      "the program's commands sent again into hers at a dropout: %d; failed for a refusal of their own: %d; "
      "answered not printed after two attempts: %d; files sent twice: %d; paper out %d times, voids refused for "
      "it %d; withdrawn while they waited for her receipt: %d answered not issued, %d kept from a new file of "
      "their name; answers taken: %zu; violations: %zu; %s\n",
      transport == DatecsTransport::Serial ? "pty" : "tcp", seed, files, printed, interrupted,
      interruptedNeverPrinted, recorded, seen.cancelledHers, seen.deletedInCall, seen.rungInCall, seen.landedInHers,
      failedOwn, notSentAThirdTime, sentTwice, seen.paperEpisodes, seen.voidsRefusedForPaper, withdrawnAnswered,
      withdrawnKept, taker.All().size(), violations.size(), faults.c_str());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
