// A day at a Celdra till on the real route (the scan thread, the real
// post-processing, the Celdra device object, the built library and the
// emulated register, on the serial and on the TCP link): customers' receipt
// files one after another, under a few names the sales program uses again
// once it has read an answer, some buying the same as the customer before,
// some with free-text lines that read as the register's own words (its void
// mark, its receipt numbers).
//
// The line fails at any command of the receipt and of the reads: an answer
// lost or garbled (the command carried out or not), a frame not heard (NAK),
// an answer cut short, the register gone quiet for a while, on TCP the
// connection cut. The program is stopped at a step of a receipt's road and
// started again, or killed (SIGKILL) in a child process once the register
// carried out a command of the receipt. The sales program takes (reads and
// deletes) every answer the moment it appears, deletes files at random
// moments (inside the device call too, and while the program is stopped),
// renames them away and back, hands a file over again, and renames the next
// customer's file over the name of one held. The cashier sells on,
// discounts, closes or voids the program's stuck receipt (and rings the
// file's very goods by hand after voiding it: the file's goods printed),
// voids it and opens her own at once, in the very moment of a dropout at a
// sale, the payment or the close too (the command not carried out), opens
// her own receipt while the program holds a file back, and rings receipts
// by hand, some with a file's first article or its total; and in the gap
// between the counters
// the program reads for a file and the library's open she rings a receipt
// (some of the file's very goods), opens one, sells the file's first
// article and voids it, closes or voids her own, or opens one and leaves it
// open; and at a random frame of a file's dialogue, right before it, right
// after it or with its answer lost, she voids the receipt open, sells on
// the program's or closes it, opens her own, rings a receipt of other goods
// or of the file's very goods, or prints an X report. Some files carry a
// subtotal discount (ten percent, or 0.33). Now and then she voids the
// program's receipt as the library's check before the close begins and
// opens her own, kept open; after a file that ended not printed so, a file that waits
// for her receipt is withdrawn by the sales program (deleted, or renamed
// away for good, now and then a new customer's file dropped under its
// name), and so is the file itself where it waits for her receipt.
//
// Checked on the register's own journal: no file's goods on two fiscal
// receipts (the cashier's own aside, but not her receipt of a file's goods
// rung by hand after voiding its receipt), none answered printed unless
// printed whole on its own receipt, none answered with another receipt's
// number (hers among them), none answered failed (nothing of a file is
// refused for its content), none sent a third time (its first sale in no
// more than two of the program's receipts), none answered not issued whose
// goods are on a receipt of the program's, none withdrawn while it waited
// for her receipt printed, or answered but not issued (not printed, where
// it was its own receipt she voided),
// none unanswered (or, its name taken by another file, without its record
// in the journal and its toast), no answer written twice under a name for
// one file, across kills and restarts too. The cashier's receipts the
// program voided as its own, and the files answered "interrupted" that
// never printed, are counted and reported.
//
// VORNAK_CELDRA_SOAK_FILES sets how many files per link (24 by default, on
// the TCP link only) and VORNAK_CELDRA_SOAK_SEED the seed (a fixed one by
// default).
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/slow_in_place_writer.h"
#include "tests/services/intake/soak_ledger.h"

#include <sys/wait.h>

#include <QFileInfo>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;
using soaktest::TSoakCustomer;
using soaktest::TSoakReceipt;

// The file's prices, in bani, and the cashier's own articles' (never a sum
// of the files'), so that her receipt never looks like a step of a file.
constexpr std::int64_t kPrices[] = {350, 500, 1000, 250};
const char* const kHandPrices[] = {"1.10", "7.70"};
// The names the sales program writes its files under.
constexpr int kNames = 5;

std::string Lei(std::int64_t ABani) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(ABani / 100),
                static_cast<long long>(ABani % 100));
  return text;
}

// The line between the program and the register, with its faults: every
// command's handler goes through it, under the emulator's lock.
struct TLine {
  enum class TFault {
    None,
    LostBefore,
    LostAfter,
    GarbledBefore,
    GarbledAfter,
    Nak,
    CutAfter,
    QuietBefore,
    QuietAfter,
    // The command not carried out, its answer garbled, and in that moment
    // the cashier voids the program's receipt and opens her own with one
    // sale (reopenName at reopenPrice).
    DropoutSheReopens,
  };
  // The fault for the attempt: the command it strikes and its turn.
  TFault fault = TFault::None;
  std::uint8_t at = 0;
  int turn = 0;
  bool quiet = false;  // the register hears nothing until it is back
  // The sales program deletes this file when the command comes.
  std::uint8_t deleteAt = 0;
  std::filesystem::path deleteFile;
  bool deleted = false;
  // The cashier's own receipt open at the till, and what the program did
  // with hers: voided it as its own (her sales like a file's or not; one
  // open as a file new to the program went, opened then or left open as
  // the file came, is the register's to void with any other receipt open
  // then).
  bool cashierOpen = false;
  bool cashierLikeAFile = false;
  bool cashierOpenedAsItWent = false;
  int cashiersVoided = 0;
  int cashiersLikeAFileVoided = 0;
  int cashiersOpenedAsItWentVoided = 0;
  // The receipts she closed herself, by number.
  std::set<int> hers;
  // Of those, the ones holding a file's very goods rung by hand right after
  // she voided the program's receipt of that file: the file's goods.
  std::set<int> handFor;
  // Her receipt opened in the moment of a dropout: its sale, and whether it
  // is the file's first (its article at its price).
  std::string reopenName;
  std::string reopenPrice;
  bool reopenLikeAFile = false;
  bool reopened = false;
  // The program's stuck receipt, sold on or discounted at the till: not
  // the program's to void any more, it waits for her.
  bool stuckTouched = false;
  // The customer whose file came last, and those at which one of hers
  // with none of a file's articles was voided otherwise.
  std::size_t customer = 0;
  std::vector<std::size_t> strayVoidsAt;
  // The cashier in the gap between the counters the program reads for a
  // file ('q') and the library's open: armed by that read, she acts when
  // the gapAt-th status or counters read (' ', 'q') after it arrives,
  // before the register answers it. What she did, for the story.
  bool gapArmed = false;
  int gapAt = 0;
  int gapSeen = 0;
  std::function<std::string(CeldraDeviceState&)> gapAct;
  std::string gapDone;
  // The program in a child process, killed once the register carried out
  // killAt.
  std::uint8_t killAt = 0;
  pid_t victim = 0;
  // The cashier at a frame of the dialogue: armed as a file comes, she acts
  // at the frameAt-th frame the register hears from then on (a frame sent
  // again under its number aside), right before the register carries it out
  // (frameWhen 0), right after it (1), or right after it with its answer
  // lost (2). Whether the library's open came since it was armed, and what
  // she did at which command, for the story.
  std::function<std::string(CeldraDeviceState&, std::uint8_t, bool)> frameAct;
  int frameAt = 0;
  int frameSeen = 0;
  int frameWhen = 0;
  int frameNbl = -1;
  bool frameOpenSent = false;
  std::uint8_t frameCmd = 0;
  std::string frameDone;
  // The program's receipts, counted at each open the register carried out
  // with nothing open before; by a file's first sale's name, the receipts
  // that sale went into: a file sent a third time shows there.
  int programOpens = 0;
  std::map<std::string, std::set<int>> sentInto;
  // The cashier at the library's check before the close: armed as a file
  // comes, she acts as its first read (the counters, 'q', after the
  // payment '5') arrives, never between its reads: she voids the program's
  // receipt and opens her own with a sale, which she keeps open (her turns
  // at the till leave it) until the soak lets her close it.
  bool herAtRead = false;
  bool herPaid = false;
  bool herAtReadDone = false;
  bool keepHers = false;

  Reply Serve(const CeldraFrame& AFrame, CeldraDeviceState& AState, const testsupport::CeldraHandler& AHandler) {
    if (quiet) return Reply::Silence();
    if (herAtRead && AFrame.cmd == '5') herPaid = true;
    if (herAtRead && herPaid && AFrame.cmd == 'q' && AState.fiscalReceiptOpen && !cashierOpen) {
      herAtRead = false;
      herPaid = false;
      herAtReadDone = true;
      keepHers = true;
      testsupport::CancelFiscalReceipt(AState);
      testsupport::OpenFiscalReceipt(AState, "AT THE TILL");
      testsupport::SellAtTheTill(AState, "MANAW", "1.10");
      cashierOpen = true;
      cashierLikeAFile = false;
      cashierOpenedAsItWent = false;
    }
    bool frameHere = false;
    if (frameAct && AFrame.nbl != frameNbl) {
      frameNbl = AFrame.nbl;
      frameHere = ++frameSeen == frameAt;

      if (frameHere) frameCmd = AFrame.cmd;
    }
    if (frameHere && frameWhen == 0) {
      const auto act = std::move(frameAct);
      frameAct = nullptr;
      frameDone = act(AState, AFrame.cmd, frameOpenSent);
    }
    if (frameAct && AFrame.cmd == '0') frameOpenSent = true;
    const bool openBefore = AState.fiscalReceiptOpen;
    if (gapAct && (AFrame.cmd == 'q' || AFrame.cmd == ' ')) {
      if (gapArmed && ++gapSeen == gapAt) {
        const auto act = std::move(gapAct);
        gapAct = nullptr;
        gapArmed = false;
        gapDone = act(AState);
      } else if (!gapArmed && AFrame.cmd == 'q') {
        gapArmed = true;
        gapSeen = 0;
      }
    }
    if (deleteAt != 0 && AFrame.cmd == deleteAt && !deleted) {
      deleted = true;
      std::error_code ignored;
      std::filesystem::remove(deleteFile, ignored);
    }
    TFault now = TFault::None;
    if (fault != TFault::None && AFrame.cmd == at && --turn <= 0) {
      now = fault;
      fault = TFault::None;
    }
    switch (now) {
      case TFault::LostBefore:
        return Reply::Silence();
      case TFault::GarbledBefore: {
        Reply reply = Reply::Ack();
        reply.badChecksum = true;
        return reply;
      }
      case TFault::Nak:
        return Reply::Nack();
      case TFault::DropoutSheReopens: {
        if (AState.fiscalReceiptOpen && !cashierOpen) {
          testsupport::CancelFiscalReceipt(AState);
          testsupport::OpenFiscalReceipt(AState, "AT THE TILL");
          testsupport::SellAtTheTill(AState, reopenName, reopenPrice);
          cashierOpen = true;
          cashierLikeAFile = reopenLikeAFile;
          cashierOpenedAsItWent = false;
          reopened = true;
        }
        Reply reply = Reply::Ack();
        reply.badChecksum = true;
        return reply;
      }
      case TFault::QuietBefore:
        quiet = true;
        return Reply::Silence();
      default:
        break;
    }
    if (AFrame.cmd == '9' && cashierOpen && AState.fiscalReceiptOpen) {
      ++cashiersVoided;
      cashiersLikeAFileVoided += cashierLikeAFile;
      cashiersOpenedAsItWentVoided += cashierOpenedAsItWent && !cashierLikeAFile;
      if (!cashierLikeAFile && !cashierOpenedAsItWent) strayVoidsAt.push_back(customer);
      cashierOpen = false;
    }
    Reply reply = AHandler ? AHandler(AFrame, AState) : Reply::Ack('0', '1');
    // The program's receipts, and those a file's first sale went into.
    if (AFrame.cmd == '0' && !openBefore && AState.fiscalReceiptOpen && !cashierOpen) ++programOpens;
    if (AFrame.cmd == '1' && AState.fiscalReceiptOpen && !cashierOpen) {
      // The name as sent, padded with spaces to its field.
      std::string name = AFrame.data.substr(0, AFrame.data.find_first_of("`;"));
      name.erase(name.find_last_not_of(' ') + 1);
      if (name.size() > 2 && name.front() == 'F' && name.back() == 'A') sentInto[name].insert(programOpens);
    }
    // A close of the program's never closes hers: she keeps it open.
    if ((AFrame.cmd == '8' || AFrame.cmd == '6') && !AState.fiscalReceiptOpen) cashierOpen = false;
    if (victim > 0 && AFrame.cmd == killAt) {
      ::kill(victim, SIGKILL);
      victim = 0;
    }
    if (frameHere && frameAct) {
      const auto act = std::move(frameAct);
      frameAct = nullptr;
      frameDone = act(AState, AFrame.cmd, frameOpenSent);
      if (frameWhen == 2) {
        reply.badChecksum = true;
        // A multi-part answer's fault on its first message.
        reply.faultMessage = 0;
      }
    }
    switch (now) {
      case TFault::LostAfter:
        return Reply::Silence();
      case TFault::GarbledAfter:
        reply.badChecksum = true;
        return reply;
      case TFault::CutAfter:
        reply.cutAfter = 2;
        return reply;
      case TFault::QuietAfter:
        quiet = true;
        return Reply::Silence();
      default:
        return reply;
    }
  }
};

class CeldraSoakTest : public CeldraIntakeTest {
 protected:
  void SetUp() override {
    CeldraIntakeTest::SetUp();
    if (HasFatalFailure()) return;
    // The link gives up on a lost answer sooner than the program's 10 s.
    IReceiptConfig::IRC57(1500);
    IReceiptConfig::IRC103(1500);
    IReceiptConfig::IRC104(1500);
    // A channel takes its time-outs when it is made: the next command makes
    // a new one.
    TCeldraCashRegister::Disconnect();
    fs::remove_all(prog / "BonuriPreluate");
    // Every command of the register goes over the line.
    OnDevice([this](CeldraDevice& d) {
      d.state().voidsTakeDocument = voidsTakeDocument;
      for (int cmd = 0x20; cmd < 0x7F; ++cmd) {
        const testsupport::CeldraHandler original = d.handler(static_cast<std::uint8_t>(cmd));
        if (!original) continue;
        wrapped.emplace_back(static_cast<std::uint8_t>(cmd), original);
        d.setHandler(static_cast<std::uint8_t>(cmd),
                     [line = line, original](const CeldraFrame& f, CeldraDeviceState& s) {
                       return line->Serve(f, s, original);
                     });
      }
    });
  }

  // The register heard again.
  void LineBack() {
    OnDevice([this](CeldraDevice& d) {
      line->quiet = false;
      line->fault = TLine::TFault::None;
      line->deleteAt = 0;
      d.setPingStatus('@');
    });
  }

  // One fault of the line for the file's attempt, maybe.
  std::string PlanFault(std::mt19937& ARandom, const TSoakCustomer& AFile) {
    static const std::uint8_t kCommands[] = {'0', '1', '1', '5', '8', '8', '9', 'q', 'r', ' ', '|'};
    const std::uint8_t at = kCommands[ARandom() % std::size(kCommands)];
    const int roll = static_cast<int>(ARandom() % 100);
    using F = TLine::TFault;
    F fault = F::None;
    std::string what;
    // A dropout at a command of the receipt, in which she voids the
    // program's receipt and opens her own: some of hers with the file's
    // first article at its price, the others with one of her own.
    if ((at == '1' || at == '5' || at == '8') && ARandom() % 100 < 15) {
      const bool likeAFile = ARandom() % 3 == 0 && (voidsTakeDocument || AFile.sales.size() > 1);
      const std::string name = likeAFile ? AFile.sales.front() : "MANA" + std::to_string(++handSales);
      const std::string price = likeAFile ? Lei(prices[AFile.content].front()) : kHandPrices[ARandom() % 2];
      OnDevice([&](CeldraDevice&) {
        line->fault = F::DropoutSheReopens;
        line->at = at;
        line->turn = 1;
        line->reopenName = name;
        line->reopenPrice = price;
        line->reopenLikeAFile = likeAFile;
        line->reopened = false;
      });
      what = likeAFile ? "a dropout, she voided and opened hers with the file's first article"
                       : "a dropout, she voided and opened hers";
      ++faults[what];
      return what + " at '" + std::string(1, static_cast<char>(at)) + "'";
    }
    if (roll < 30) return "no fault";
    if (roll < 40) fault = F::LostBefore, what = "answer lost, not carried out";
    else if (roll < 52) fault = F::LostAfter, what = "answer lost, carried out";
    else if (roll < 60) fault = F::GarbledBefore, what = "garbled, not carried out";
    else if (roll < 70) fault = F::GarbledAfter, what = "garbled, carried out";
    else if (roll < 76) fault = F::Nak, what = "not heard";
    else if (roll < 82) fault = F::CutAfter, what = "answer cut short";
    else if (roll < 90) fault = F::QuietBefore, what = "quiet from";
    else fault = F::QuietAfter, what = "quiet after";
    const int turn = 1 + static_cast<int>(ARandom() % 2);
    OnDevice([&](CeldraDevice&) {
      line->fault = fault;
      line->at = at;
      line->turn = turn;
    });
    ++faults[what];
    return what + " at '" + std::string(1, static_cast<char>(at)) + "'";
  }

  // The customer's very goods, rung by hand on a receipt of hers; AForTheFile:
  // for that file's customer, its receipt voided (the file's goods printed).
  static void RingTheFilesGoods(CeldraDeviceState& AState, const TSoakCustomer& AFile,
                                const std::vector<std::int64_t>& APrices, TLine& ALine, bool AForTheFile = false) {
    std::vector<std::pair<std::string, std::string>> sales;
    for (std::size_t k = 0; k < AFile.sales.size(); ++k) sales.emplace_back(AFile.sales[k], Lei(APrices[k]));
    testsupport::RingReceiptAtTheTill(AState, sales);
    ALine.hers.insert(AState.lastReceiptNumber);
    if (AForTheFile) ALine.handFor.insert(AState.lastReceiptNumber);
  }
  // Her own receipt opened at the till with one sale: some with the file's
  // first article at its price (true), the others with one of her own.
  // Where voids leave no trace, hers of a one-sale file's article is never
  // rung: opened right after the program's receipt was voided, it takes
  // that receipt's place and is, for all the register tells, the program's
  // receipt of the whole file closed at the till (left as it is).
  bool SheOpensHers(CeldraDeviceState& AState, const TSoakCustomer& AFile, std::mt19937& ARandom) {
    testsupport::OpenFiscalReceipt(AState, "AT THE TILL");
    line->cashierOpen = true;
    line->cashierOpenedAsItWent = false;
    line->cashierLikeAFile = ARandom() % 3 == 0 && LikeAFileTells(AState, AFile);
    if (line->cashierLikeAFile)
      testsupport::SellAtTheTill(AState, AFile.sales.front(), Lei(prices[AFile.content].front()));
    else
      testsupport::SellAtTheTill(AState, "MANA" + std::to_string(++handSales), kHandPrices[ARandom() % 2]);
    return line->cashierLikeAFile;
  }
  // Whether a receipt of hers with the file's first article can be told from
  // the file's whole receipt at the attempt's place.
  static bool LikeAFileTells(const CeldraDeviceState& AState, const TSoakCustomer& AFile) {
    return AState.voidsTakeDocument || AFile.sales.size() > 1;
  }
  // Whether the program's receipt open at the till holds a sale of the file.
  static bool HoldsASaleOf(const CeldraDeviceState& AState, const TSoakCustomer& AFile) {
    for (const std::string& l : AState.receiptLines)
      for (const std::string& sale : AFile.sales)
        if (l.rfind(sale + " ", 0) == 0) return true;
    return false;
  }

  // The cashier at the till, between passes.
  // APlaceLost: the file's attempt was cut where its place among the
  // register's documents is not recorded (see PlanGap).
  std::string Cashier(std::mt19937& ARandom, const TSoakCustomer& AFile, bool APlaceLost) {
    const int roll = static_cast<int>(ARandom() % 100);
    const bool holding = !thread->PendingFile().isEmpty();
    std::string what;
    OnDevice([&](CeldraDevice& d) {
      CeldraDeviceState& s = d.state();
      if (line->cashierOpen) {
        if (line->keepHers) return;
        if (roll < 50) {
          testsupport::CloseFiscalReceipt(s, true);
          line->hers.insert(s.lastReceiptNumber);
          line->cashierOpen = false;
          what = "she closed her receipt";
        }
        return;
      }
      if (s.fiscalReceiptOpen) {
        // The program's stuck receipt.
        if (roll < 15 && !s.paymentStarted) {
          testsupport::SellAtTheTill(s, "MANA" + std::to_string(++handSales), kHandPrices[ARandom() % 2]);
          what = "sold on the stuck receipt; ";
          ++tills["sold on the program's stuck receipt"];
          line->stuckTouched = true;
        } else if (roll < 25 && !s.paymentStarted) {
          testsupport::AddReceiptSubtotal(s, "1;1,-10.00");
          what = "discounted the stuck receipt; ";
          ++tills["discounted the program's stuck receipt"];
          line->stuckTouched = true;
        }
        const int next = static_cast<int>(ARandom() % 100);
        if (next < 72) line->stuckTouched = false;
        // Whether the stuck receipt is this file's: its goods are then the
        // ones she rings by hand.
        const bool thisFiles = HoldsASaleOf(s, AFile);
        if (next < 40) {
          testsupport::CloseFiscalReceipt(s, true);
          what += "closed the stuck receipt at the till";
          ++tills["closed the program's stuck receipt"];
        } else if (next < 60) {
          testsupport::CancelFiscalReceipt(s);
          what += "voided the stuck receipt at the till";
          ++tills["voided the program's stuck receipt"];
          // And the same goods rung by hand on a receipt of hers, the
          // customer's own goods (her void is her decision: the file is
          // never sent again), also where a kill or a stop cut the attempt;
          // only on a register whose voids take a document number: where
          // they leave no trace, her receipt takes the attempt's place and
          // number and is, for all the register tells, the program's
          // receipt closed at the till.
          if (ARandom() % 100 < 35 && s.voidsTakeDocument && thisFiles) {
            RingTheFilesGoods(s, AFile, prices[AFile.content], *line, true);
            what += ", its goods rung by hand";
            ++tills["voided the program's stuck receipt, its goods rung by hand"];
          }
        } else if (next < 72) {
          // Voided, and her own opened at once.
          testsupport::CancelFiscalReceipt(s);
          what += SheOpensHers(s, AFile, ARandom) ? "voided the stuck receipt and opened hers with the file's first article"
                                                  : "voided the stuck receipt and opened hers";
          ++tills[what];
        }
        return;
      }
      if (holding && roll < 30) {
        // Her own receipt, while the program holds a file back.
        what = SheOpensHers(s, AFile, ARandom) ? "she opened her own receipt with the file's first article"
                                               : "she opened her own receipt";
        ++tills[what];
        return;
      }
      if (roll < 45) {
        int kind = static_cast<int>(ARandom() % 100);
        // Not the file's very goods where the attempt's place is lost (see
        // PlanGap): a plain receipt of hers instead.
        if (APlaceLost && kind >= 55 && kind < 70) kind = 70;
        if (kind < 35) {
          // With an article of hers too: a receipt of exactly the file's
          // sales is the file's for any reader.
          testsupport::RingReceiptAtTheTill(s, {{AFile.sales.front(), Lei(prices[AFile.content].front())},
                                                {"MANA" + std::to_string(++handSales), kHandPrices[ARandom() % 2]}});
          what = "a receipt by hand with the file's first article";
        } else if (kind < 55) {
          testsupport::RingReceiptAtTheTill(s, {{"MANA" + std::to_string(++handSales), Lei(AFile.total)}});
          what = "a receipt by hand of the file's total";
        } else if (kind < 70) {
          RingTheFilesGoods(s, AFile, prices[AFile.content], *line);
          what = "a receipt by hand of the file's very goods";
        } else {
          testsupport::RingReceiptAtTheTill(s, {{"MANA" + std::to_string(++handSales), kHandPrices[ARandom() % 2]}});
          what = "a receipt by hand";
        }
        line->hers.insert(s.lastReceiptNumber);
        ++tills[what];
      }
    });
    return what;
  }
  // Before a new file: she finishes her own receipt (a receipt open at the
  // register when a file goes is voided, whoever's), unless she is to
  // close or void it in the gap before the file's open.
  void CashierFinishes() {
    OnDevice([this](CeldraDevice& d) {
      line->keepHers = false;
      if (!line->cashierOpen) return;
      testsupport::CloseFiscalReceipt(d.state(), true);
      line->hers.insert(d.state().lastReceiptNumber);
      line->cashierOpen = false;
    });
  }
  // The program's stuck receipt she sold on or discounted waits for her:
  // while the queue waits on it, she finishes it (cash).
  void CashierFinishesTheStuckReceipt() {
    OnDevice([this](CeldraDevice& d) {
      CeldraDeviceState& s = d.state();
      if (!line->stuckTouched || line->cashierOpen || !s.fiscalReceiptOpen) return;
      line->stuckTouched = false;
      testsupport::CloseFiscalReceipt(s, true);
      ++tills["closed the program's stuck receipt"];
    });
  }
  // The cashier's act in the gap before the file's open, planned: at which
  // read, and what she does then. Ringing or voiding a whole receipt takes
  // her longer than the commands between a read and the next: those only at
  // the status and counters the device object reads, never between its
  // counters and the library's open; opening one, at any of them. She rings
  // the file's very goods there only where the program runs on past the
  // device call (APlaceLost false): a kill inside the call, or a stop before
  // its answer is recorded, loses the attempt's place among the register's
  // documents (known inside the call, recorded only once it returns), and a
  // receipt of the same goods closed between the counters the journal keeps
  // and the open is then taken for the file's. Nothing the register tells
  // afterwards sets the two apart: that needs the place recorded inside the
  // call.
  void PlanGap(std::mt19937& ARandom, const TSoakCustomer& AFile, bool AHersOpen, bool APlaceLost) {
    if (!AHersOpen && ARandom() % 100 >= 30) return;
    int kind = static_cast<int>(ARandom() % (AHersOpen ? 85 : 100));
    if (APlaceLost && kind >= 30 && kind < 55) kind = 0;
    const int at = AHersOpen ? 1 : kind >= 85 ? 1 + static_cast<int>(ARandom() % 3) : 1 + static_cast<int>(ARandom() % 2);
    const std::string hand = "MANA" + std::to_string(++handSales);
    const char* handPrice = kHandPrices[ARandom() % 2];
    const TSoakCustomer file = AFile;
    const std::vector<std::int64_t> filePrices = prices[AFile.content];
    OnDevice([&](CeldraDevice&) {
      line->gapDone.clear();
      line->gapArmed = false;
      line->gapAt = at;
      line->gapAct = [line = line, kind, hand, handPrice, file, filePrices](CeldraDeviceState& s) -> std::string {
        if (s.nonFiscalReceiptOpen) return std::string();
        if (s.fiscalReceiptOpen) {
          if (!line->cashierOpen) return std::string();  // the program's: not hers to touch
          line->cashierOpen = false;
          if (kind < 50) {
            testsupport::CloseFiscalReceipt(s, true);
            line->hers.insert(s.lastReceiptNumber);
            return "her receipt closed";
          }
          testsupport::CancelFiscalReceipt(s);
          return "her receipt voided";
        }
        if (kind < 30) {
          testsupport::RingReceiptAtTheTill(s, {{hand, handPrice}});
          line->hers.insert(s.lastReceiptNumber);
          return "a receipt rung";
        }
        if (kind < 55) {
          RingTheFilesGoods(s, file, filePrices, *line);
          return "the file's very goods rung";
        }
        if (kind < 85) {
          testsupport::OpenFiscalReceipt(s, "AT THE TILL");
          testsupport::SellAtTheTill(s, file.sales.front(), Lei(filePrices.front()));
          testsupport::CancelFiscalReceipt(s);
          return "the file's first article sold and voided";
        }
        testsupport::OpenFiscalReceipt(s, "AT THE TILL");
        testsupport::SellAtTheTill(s, hand, handPrice);
        line->cashierOpen = true;
        line->cashierLikeAFile = false;
        line->cashierOpenedAsItWent = true;
        return "her receipt opened";
      };
    });
  }
  // The cashier at a random frame of the file's dialogue (counted from the
  // file's coming, the reads and the readiness included), right before it,
  // right after it, or with its answer lost, doing what the till lets her
  // there: with the program's receipt open she voids it, sells on it (after
  // its open or a sale, before its payment: a sale added between the last
  // read and the close is on the file's receipt as the register closes it)
  // or closes it in cash; with hers open she voids it; with nothing open she
  // opens one of her own (empty, or with a sale), rings a receipt of other
  // goods or of the file's very goods, or prints an X report. The file's
  // very goods only where the attempt's place is recorded (see PlanGap).
  void PlanFrameAct(std::mt19937& ARandom, const TSoakCustomer& AFile, bool APlaceLost) {
    if (ARandom() % 100 >= 40) return;
    const int roll = static_cast<int>(ARandom() % 12);
    const int at = 1 + static_cast<int>(ARandom() % (12 + AFile.sales.size()));
    const int when = static_cast<int>(ARandom() % 3);
    const std::string hand = "MANA" + std::to_string(++handSales);
    const char* handPrice = kHandPrices[ARandom() % 2];
    const TSoakCustomer file = AFile;
    const std::vector<std::int64_t> filePrices = prices[AFile.content];
    OnDevice([&](CeldraDevice&) {
      line->frameDone.clear();
      line->frameSeen = 0;
      line->frameNbl = -1;
      line->frameOpenSent = false;
      line->frameCmd = 0;
      line->frameAt = at;
      line->frameWhen = when;
      line->frameAct = [line = line, roll, hand, handPrice, file, filePrices, APlaceLost](
                           CeldraDeviceState& s, std::uint8_t ACmd, bool AOpenSent) -> std::string {
        if (s.nonFiscalReceiptOpen) return std::string();
        if (s.fiscalReceiptOpen && line->cashierOpen) {
          testsupport::CancelFiscalReceipt(s);
          line->cashierOpen = false;
          return "her receipt voided";
        }
        if (s.fiscalReceiptOpen) {
          if (roll % 3 == 1 && !s.paymentStarted && (ACmd == '0' || ACmd == '1')) {
            testsupport::SellAtTheTill(s, hand, handPrice);
            line->stuckTouched = true;
            return "a sale on the program's receipt";
          }
          line->stuckTouched = false;
          if (roll % 3 == 2 && s.receiptSales > 0) {
            testsupport::CloseFiscalReceipt(s, true);
            return "the program's receipt closed";
          }
          testsupport::CancelFiscalReceipt(s);
          return "the program's receipt voided";
        }
        switch (roll % 4) {
          case 0:
            testsupport::OpenFiscalReceipt(s, "AT THE TILL");
            if (roll >= 4) testsupport::SellAtTheTill(s, hand, handPrice);
            line->cashierOpen = true;
            line->cashierLikeAFile = false;
            // Before the file's open, hers may be voided as the register
            // is readied for the file.
            line->cashierOpenedAsItWent = !AOpenSent;
            return roll >= 4 ? "her receipt opened with a sale" : "her receipt opened empty";
          case 2:
            if (!APlaceLost) {
              RingTheFilesGoods(s, file, filePrices, *line);
              return "the file's very goods rung";
            }
            [[fallthrough]];
          case 1:
            testsupport::RingReceiptAtTheTill(s, {{hand, handPrice}});
            line->hers.insert(s.lastReceiptNumber);
            return "a receipt of other goods rung";
          default:
            testsupport::PrintXReportAtTheTill(s);
            return "an X report";
        }
      };
    });
  }
  // What she did at a frame, once: for the story.
  std::string FrameDone() {
    return OnDevice([&](CeldraDevice&) {
      if (line->frameDone.empty()) return std::string();
      static const char* const kWhen[] = {"right before", "right after", "right after, its answer lost,"};
      const std::string done = line->frameDone + " " + kWhen[line->frameWhen] + " '" +
                               std::string(1, static_cast<char>(line->frameCmd)) + "'";
      ++tills["at a frame: " + line->frameDone];
      line->frameDone.clear();
      return done;
    });
  }
  // A file new to the program comes to the folder: it goes to the
  // register like any, and a receipt of hers open then is voided before
  // its open.
  void FileComes(std::size_t ACustomer) {
    OnDevice([&](CeldraDevice&) {
      line->customer = ACustomer;
      if (line->cashierOpen) line->cashierOpenedAsItWent = true;
    });
  }
  // What the cashier did in the gap, once: for the story.
  std::string GapDone() {
    return OnDevice([&](CeldraDevice&) {
      std::string done = std::move(line->gapDone);
      line->gapDone.clear();
      return done;
    });
  }
  void DropGap() {
    OnDevice([&](CeldraDevice&) {
      line->gapAct = nullptr;
      line->gapArmed = false;
      line->frameAct = nullptr;
    });
  }

  // A stop of the program at a step of the road, chosen at random; true
  // when one is set.
  bool PlanStop(std::mt19937& ARandom, std::string& AStory) {
    if (ARandom() % 100 >= 12) return false;
    const int step = static_cast<int>(ARandom() % 8);
    stopStep = step;
    soaktest::StopOnceAtStep(*thread, *post, step);
    AStory += ", stopped at step " + std::to_string(step);
    ++faults["stopped"];
    return true;
  }
  void Restart() {
    shown.insert(shown.end(), toasts->Toasts.begin(), toasts->Toasts.end());
    thread.reset();
    post.reset();
    Start();
  }
  // One pass of the program in a child process, which is killed (SIGKILL)
  // once the register carried out AKillAt; then the program started again
  // here. True when the child was killed.
  bool PassKilledAfter(std::uint8_t AKillAt) {
    shown.insert(shown.end(), toasts->Toasts.begin(), toasts->Toasts.end());
    thread.reset();
    post.reset();
    // Each run of the program opens the device itself, and the device is
    // free again once the process holding it has died.
    TCeldraCashRegister::Disconnect();
    const int status = intaketest::RunForkedChild(
        [&] {
          // It never touches the emulator (its lock may have been held at
          // the fork).
          Reconnect();
          if (HasFatalFailure()) ::_exit(4);
          Start();
          Passes(1);
          ::_exit(0);
        },
        [&](pid_t AChild) {
          OnDevice([&](CeldraDevice&) {
            line->victim = AChild;
            line->killAt = AKillAt;
          });
        });
    // The program started again reads the register's identity once it
    // answers: a register gone quiet in the child's pass is heard again
    // before the restart (the day goes on as after a quiet spell).
    quietAtRestart = OnDevice([&](CeldraDevice&) {
      line->victim = 0;
      line->killAt = 0;
      return std::exchange(line->quiet, false);
    });
    journal.Look(prog / "bonuri_trimise.txt", true);
    Reconnect();
    Start();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  void SoakPasses(int ACount) {
    Passes(ACount);
    journal.Look(prog / "bonuri_trimise.txt", false);
  }

  TSoakCustomer MakeCustomer(int AIndex, const std::string& AName, std::mt19937& ARandom) {
    TSoakCustomer c;
    c.name = AName;
    const int sales = 1 + static_cast<int>(ARandom() % 3);
    std::vector<std::int64_t> each;
    for (int s = 0; s < sales; ++s) {
      const std::string sale = "F" + std::to_string(AIndex) + char('A' + s);
      const std::int64_t price = kPrices[ARandom() % 4];
      c.sales.push_back(sale);
      c.total += price;
      c.content += "S^" + sale + "^" + std::to_string(price) + "^1000^buc^A^1\r\n";
      each.push_back(price);
    }
    // Now and then a line of free text that reads as the register's own.
    if (ARandom() % 100 < 20) {
      std::vector<std::string> texts = soaktest::kRegisterLikeTexts;
      texts.push_back("BON FISCAL: 0040");
      const std::string& text = texts[ARandom() % texts.size()];
      c.content += "TL^" + text + "\r\n";
      c.story += "a text line \"" + text + "\"; ";
      ++faults["a free-text line like the register's own"];
    }
    // Now and then a discount on the subtotal: ten percent, or 0.33.
    if (ARandom() % 100 < 12) {
      if (ARandom() % 2 == 0) {
        c.content += "ST^\r\nDP^1000\r\n";
        c.total -= c.total / 10;  // the prices are whole tens of bani
        c.story += "a subtotal discount of 10%; ";
      } else {
        c.content += "ST^\r\nDV^33\r\n";
        c.total -= 33;
        c.story += "a subtotal discount of 0.33; ";
      }
      ++faults["a subtotal discount"];
    }
    c.content += "P^1^" + std::to_string(c.total) + "\r\n";
    prices[c.content] = each;
    return c;
  }

  const bool voidsTakeDocument = GetParam() == testsupport::Transport::Tcp;
  std::shared_ptr<TLine> line = std::make_shared<TLine>();
  std::map<std::string, std::vector<std::int64_t>> prices;  // of each sale, by content
  std::map<std::string, int> faults;
  std::map<std::string, int> tills;
  std::vector<scantest::TToast> shown;  // the toasts of the runs before
  soaktest::TJournalWatch journal;
  int handSales = 0;
  int stopStep = -1;  // of the last stop planned
  bool quietAtRestart = false;  // the register was quiet when the killed run ended
};

TEST_P(CeldraSoakTest, ADayOfFilesFaultsStopsDeletesAndACashierPrintsEachFileAtMostOnce) {
  // On the serial link a lost answer costs the program's own 10 s (the
  // serial channel keeps the time-outs it was made with): there the soak
  // runs only when asked for.
  const bool serial = GetParam() == testsupport::Transport::Serial;
  if (serial && soaktest::EnvNumber("VORNAK_CELDRA_SOAK_FILES", 0) == 0)
    GTEST_SKIP() << "on the serial link only with VORNAK_CELDRA_SOAK_FILES";
  const int files = soaktest::EnvNumber("VORNAK_CELDRA_SOAK_FILES", 24);
  const unsigned seed = static_cast<unsigned>(soaktest::EnvNumber("VORNAK_CELDRA_SOAK_SEED", 10201));
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << files << " files (VORNAK_CELDRA_SOAK_SEED, _FILES)");
  std::mt19937 random(seed + (GetParam() == testsupport::Transport::Tcp ? 1 : 0));
  // The cashier in the gap and the kills draw from a sequence of their own,
  // and so does the cashier at a frame.
  std::mt19937 gap(seed + 7);
  std::mt19937 frames(seed + 11);
  // The program as an ordinary user: no lease on the slow writer's file.
  const intaketest::TWithoutLeaseRight noLease;
  const auto chance = [&](int APercent) { return static_cast<int>(random() % 100) < APercent; };
  // The sales program takes every answer the moment it appears.
  soaktest::TAnswerTaker taker(shop / "Raspuns");
  Start();

  std::vector<TSoakCustomer> customers;
  const auto answered = [&](std::size_t AIndex) { return taker.FirstOf(static_cast<int>(AIndex)).has_value(); };
  // The customer whose file is (or was last) under each name; a name is
  // free for the next customer once its answer has been taken.
  std::map<std::string, std::size_t> latest;
  // Files renamed away, by name, waiting to come back.
  std::map<std::string, std::size_t> away;
  // A file renamed back after its answer: the name is busy until it has
  // left the folder (an answer for it again is one answer too many).
  std::map<std::string, std::size_t> echoes;
  // Customers whose name another file took while they were held.
  std::vector<std::size_t> nameTaken;
  std::map<std::size_t, QString> keys;

  const auto settle = [&](const std::string& AName) {
    const auto it = latest.find(AName);
    if (it == latest.end()) return true;
    if (const auto echo = echoes.find(AName); echo != echoes.end()) {
      if (fs::exists(scan / AName)) return false;
      echoes.erase(echo);
      return true;
    }
    const TSoakCustomer& c = customers[it->second];
    if (answered(it->second)) return true;
    // Recorded without an answer (its name taken while held).
    return journal.unanswered.count(keys[it->second].toStdString()) > 0 || !c.recorded.empty();
  };

  // Her receipt at the program's read, and the files withdrawn while they
  // wait for it, draw from a sequence of their own.
  std::mt19937 more(seed + 13);
  fs::create_directories(shop / "withdrawn");
  // After a file that ended not printed with the cashier's receipt open
  // (she voided the program's at its read before the close and opened
  // hers), the next customer's file waits for her receipt; the sales
  // program withdraws it meanwhile: deletes it, or renames it away for
  // good, now and then dropping a new customer's file under its name. Then
  // she closes her receipt.
  const auto behindHerReceipt = [&](std::size_t AIndex, int AI) {
    // The file's answer awaited a pass or two while she keeps hers.
    for (int pass = 0; pass < 3 && !answered(AIndex) && !thread->PendingFile().isEmpty(); ++pass) SoakPasses(1);
    const bool hersOpen =
        OnDevice([&](CeldraDevice& d) { return line->cashierOpen && d.state().fiscalReceiptOpen; });
    // The file itself held for her receipt (its own voided at the till):
    // withdrawn while it waits, now and then a new file under its name.
    const std::string own = customers[AIndex].name;
    if (hersOpen && !answered(AIndex) && fs::exists(scan / own) &&
        thread->PendingFile() == intaketest::PathText(scan / own)) {
      customers[AIndex].withdrawnHeld = true;
      if (more() % 2 == 0) {
        fs::remove(scan / own);
        customers[AIndex].story += ", deleted while held for her receipt";
        ++tills["withdrawn while held for her receipt: deleted"];
      } else {
        fs::rename(scan / own, shop / "withdrawn" / (own + "." + std::to_string(AI)));
        customers[AIndex].story += ", renamed away for good while held for her receipt";
        ++tills["withdrawn while held for her receipt: renamed away"];
      }
      SoakPasses(1);
      if (answered(AIndex)) ++tills["withdrawn while held: answered while her receipt stood"];
      CashierFinishes();
      SoakPasses(2);
      return;
    }
    const std::optional<std::string> before = taker.FirstOf(static_cast<int>(AIndex));
    const bool notPrinted = before && soaktest::AnswerFields(*before)["BONOK"] == "0";
    // Another file of the day already waits behind her receipt, nothing of
    // it sent yet: the sales program withdraws that one.
    if (const QString pending = thread->PendingFile(); hersOpen && notPrinted && !pending.isEmpty()) {
      const std::string name = QFileInfo(pending).fileName().toStdString();
      const auto last = latest.find(name);
      const bool sent = last != latest.end() && OnDevice([&](CeldraDevice&) {
                          return line->sentInto.count(customers[last->second].sales.front()) > 0;
                        });
      if (last != latest.end() && last->second != AIndex && !echoes.count(name) && !away.count(name) &&
          fs::exists(scan / name) && !answered(last->second) && !sent &&
          !customers[last->second].withdrawnInWait) {
        TSoakCustomer& waiting = customers[last->second];
        waiting.withdrawnInWait = true;
        if (more() % 2 == 0) {
          fs::remove(scan / name);
          waiting.story += ", deleted while it waited for her receipt";
          ++tills["withdrawn while it waited for her receipt: deleted"];
        } else {
          fs::rename(scan / name, shop / "withdrawn" / (name + "." + std::to_string(AI)));
          waiting.story += ", renamed away for good while it waited for her receipt";
          ++tills["withdrawn while it waited for her receipt: renamed away"];
        }
        SoakPasses(1);
        CashierFinishes();
        SoakPasses(2);
        return;
      }
    }
    if (!hersOpen || !notPrinted || !thread->PendingFile().isEmpty()) {
      ++tills[!hersOpen      ? "her receipt open at a read, not open after it"
              : !before      ? "her receipt open at a read, the file not answered yet"
              : !notPrinted  ? "her receipt open at a read, the file answered printed"
                             : "her receipt open at a read, a file held"];
      CashierFinishes();
      return;
    }
    const auto drop = [&](int AContent, const std::string& AName, const std::string& AStory) {
      TSoakCustomer c = MakeCustomer(AContent, AName, more);
      c.story += AStory;
      const std::size_t at = customers.size();
      customers.push_back(c);
      taker.Own(AName, static_cast<int>(at));
      FileComes(at);
      WriteFileBytes(scan / (AName + ".tmp"), c.content);
      fs::rename(scan / (AName + ".tmp"), scan / AName);
      keys[at] = KeyOf(scan / AName);
      latest[AName] = at;
      return at;
    };
    const std::string name = "wait" + std::to_string(AI) + ".txt";
    const std::size_t w = drop(2 * files + AI, name, "dropped behind her receipt after " + customers[AIndex].name +
                                         " ended not printed");
    SoakPasses(1);
    if (!fs::exists(scan / name) || answered(w) || thread->PendingFile() != intaketest::PathText(scan / name)) {
      customers[w].story += ", not held for her receipt";
      ++tills["behind her receipt: not held"];
      CashierFinishes();
      SoakPasses(1);
      return;
    }
    customers[w].withdrawnInWait = true;
    if (more() % 2 == 0) {
      fs::remove(scan / name);
      customers[w].story += ", deleted while it waited for her receipt";
      ++tills["withdrawn while it waited for her receipt: deleted"];
    } else {
      fs::rename(scan / name, shop / "withdrawn" / name);
      customers[w].story += ", renamed away for good while it waited for her receipt";
      ++tills["withdrawn while it waited for her receipt: renamed away"];
    }
    // The next customer's file under that name, before or after a pass.
    const int newcomer = static_cast<int>(more() % 3);
    if (newcomer == 1) {
      drop(3 * files + AI, name, "under the name of a file withdrawn while it waited");
      ++tills["a new file under the name of one withdrawn while it waited"];
    }
    SoakPasses(1);
    if (answered(w)) ++tills["withdrawn while it waited: answered while her receipt stood"];
    if (newcomer == 2 && !fs::exists(scan / name)) {
      drop(3 * files + AI, name, "under the name of a file withdrawn while it waited, after a pass");
      ++tills["a new file under the name of one withdrawn while it waited, after a pass"];
    }
    CashierFinishes();
    SoakPasses(2);
  };
  for (int i = 0; i < files; ++i) {
    // Now and then she keeps her receipt open into the next file, to close
    // or void it in the gap before its open.
    const bool keepHers = gap() % 100 < 30;
    if (!keepHers) CashierFinishes();
    // A free name, as the sales program picks one.
    std::string name;
    for (int tries = 0; tries < 4 * kNames && name.empty(); ++tries) {
      const std::string candidate = "bon" + std::to_string(random() % kNames) + ".txt";
      if (away.count(candidate) || fs::exists(scan / candidate)) continue;
      if (settle(candidate)) name = candidate;
    }
    if (name.empty()) {
      CashierFinishes();
      CashierFinishesTheStuckReceipt();
      SoakPasses(1);
      continue;
    }
    TSoakCustomer customer = MakeCustomer(i, name, random);
    // The next customer of the name buys the same as the one before.
    if (latest.count(name) && chance(30)) {
      const TSoakCustomer& before = customers[latest[name]];
      customer.content = before.content;
      customer.sales = before.sales;
      customer.total = before.total;
      customer.story = "the same as the customer before; ";
    }
    const std::size_t index = customers.size();
    customers.push_back(customer);
    latest[name] = index;
    std::string& story = customers[index].story;

    story += PlanFault(random, customers[index]);
    if (chance(10)) {
      static const std::uint8_t kAt[] = {'0', '1', '5', '8', 'q'};
      const std::uint8_t at = kAt[random() % 5];
      OnDevice([&](CeldraDevice&) {
        line->deleteAt = at;
        line->deleteFile = scan / name;
        line->deleted = false;
      });
      story += std::string(", deleted at '") + static_cast<char>(at) + "'";
      ++faults["deleted inside the device call"];
    }
    const bool kill = gap() % 100 < 6;
    const bool stopped = !kill && PlanStop(random, story);
    // Cut where the place is not recorded: a kill in the call, or a stop
    // from the sent mark on disk until the device's answer is recorded
    // (steps 0 to 2): the journal cannot tell a stop before the call from
    // one inside it, once the receipt was closed.
    const bool placeLost = kill || (stopped && stopStep <= 2);
    // Hers still open as the file goes: closed or voided in the gap (the
    // register voids whatever is open when a file goes, should she be
    // late).
    PlanGap(gap, customers[index], keepHers && OnDevice([&](CeldraDevice&) { return line->cashierOpen; }),
            placeLost);
    // The cashier voids the program's receipt at its read before the close
    // and opens her own, kept open: the file ends not printed, and the next
    // file waits for her receipt.
    // (Not where she acts at a frame already, nor where the line goes
    // quiet or drops out.)
    PlanFrameAct(frames, customers[index], placeLost);
    const bool herAtRead = more() % 100 < 15 && OnDevice([&](CeldraDevice&) {
                             return !line->frameAct && line->fault != TLine::TFault::QuietBefore &&
                                    line->fault != TLine::TFault::QuietAfter &&
                                    line->fault != TLine::TFault::DropoutSheReopens;
                           });
    if (herAtRead) story += ", her receipt opened on the program's at its read before the close";
    OnDevice([&](CeldraDevice&) {
      line->herAtRead = herAtRead;
      line->herPaid = false;
      line->herAtReadDone = false;
    });
    taker.Own(name, static_cast<int>(index));
    FileComes(index);
    const std::set<std::string> keysBefore = journal.keys;
    if (i % 7 == 3) {
      // Written in place, slowly, by another account: taken only whole.
      intaketest::WriteSlowlyInPlace(scan / name, customer.content, *waits, [&] { SoakPasses(1); });
      story += ", written in place slowly";
      ++faults["written in place slowly"];
    } else {
      WriteFileBytes(scan / name, customer.content);
    }
    // Written slowly, it may be gone already: taken whole (and moved away)
    // in the pass that saw its last line stand still, its key then the one
    // the journal took up meanwhile.
    if (fs::exists(scan / name)) {
      keys[index] = KeyOf(scan / name);
    } else if (const auto taken = journal.newestKey.find(name);
               taken != journal.newestKey.end() && !keysBefore.count(taken->second)) {
      keys[index] = QString::fromStdString(taken->second);
    }
    if (kill) {
      static const std::uint8_t kKillAt[] = {'0', '1', '5', '8', '8', 'q', '9'};
      const std::uint8_t at = kKillAt[gap() % std::size(kKillAt)];
      const bool killed = PassKilledAfter(at);
      story += killed ? std::string(", killed once '") + static_cast<char>(at) + "' was carried out"
                      : std::string(", a pass in another process");
      ++faults[killed ? "killed" : "a pass in another process"];
    } else {
      SoakPasses(1);
      thread->SetStepHookForTests(nullptr);
      post->SetStepHookForTests(nullptr);
    }
    if (const std::string done = GapDone(); !done.empty()) {
      story += ", in the gap before the open: " + done;
      ++tills["in the gap: " + done];
    }
    if (const std::string done = FrameDone(); !done.empty()) story += ", at a frame: " + done;
    if (stopped) {
      if (fs::exists(scan / name) && chance(25)) {
        fs::remove(scan / name);
        story += ", deleted while stopped";
        ++faults["deleted while stopped"];
      }
      Restart();
    }
    // The register quiet for a pass more, now and then; the cashier acts
    // meanwhile.
    const bool quiet = std::exchange(quietAtRestart, false) || OnDevice([&](CeldraDevice&) { return line->quiet; });
    if (const std::string did = Cashier(random, customers[index], placeLost); !did.empty()) story += ", " + did;
    if (quiet && chance(50)) SoakPasses(1);
    LineBack();
    if (GetParam() == testsupport::Transport::Tcp && chance(8)) {
      testsupport::World().tcp.dropConnection();
      story += ", connection cut";
      ++faults["connection cut"];
    }

    // The sales program, no answer yet.
    if (!answered(index) && fs::exists(scan / name)) {
      const int roll = static_cast<int>(random() % 100);
      if (roll < 10) {
        fs::remove(scan / name);
        story += ", deleted while held";
        ++faults["deleted while held"];
      } else if (roll < 20) {
        fs::rename(scan / name, scan / (name + ".away"));
        away[name] = index;
        story += ", renamed away";
        ++faults["renamed away"];
      } else if (roll < 27) {
        WriteFileBytes(scan / (name + ".tmp"), customer.content);
        fs::rename(scan / (name + ".tmp"), scan / name);
        story += ", handed over again";
        ++faults["handed over again"];
      } else if (roll < 31 && thread->PendingFile() == intaketest::PathText(scan / name)) {
        // The next customer's file renamed over the name of the held one.
        TSoakCustomer next = MakeCustomer(files + i, name, random);
        next.story += "renamed over a held file's name";
        nameTaken.push_back(index);
        story += ", its name taken by the next customer's file";
        customers.push_back(next);
        latest[name] = customers.size() - 1;
        taker.Own(name, static_cast<int>(customers.size() - 1));
        FileComes(customers.size() - 1);
        WriteFileBytes(scan / (name + ".tmp"), next.content);
        fs::rename(scan / (name + ".tmp"), scan / name);
        keys[customers.size() - 1] = KeyOf(scan / name);
        ++faults["name taken while held"];
      }
    }
    SoakPasses(1 + static_cast<int>(random() % 2));
    if (const std::string did = Cashier(random, customers[index], placeLost); !did.empty()) customers[index].story += ", " + did;
    // Files renamed away come back, before or after their answer.
    for (auto it = away.begin(); it != away.end();) {
      if (!chance(40) || fs::exists(scan / it->first)) {
        ++it;
        continue;
      }
      TSoakCustomer& c = customers[it->second];
      if (latest[it->first] != it->second) {
        ++it;  // its name is another's now: it stays away
        continue;
      }
      if (answered(it->second)) {
        echoes[it->first] = it->second;
        c.story += ", renamed back after its answer";
      } else {
        c.story += ", renamed back";
      }
      // One the program never took goes as a new file.
      if (!journal.keys.count(keys[it->second].toStdString())) FileComes(it->second);
      fs::rename(scan / (it->first + ".away"), scan / it->first);
      it = away.erase(it);
    }
    if (const std::string done = FrameDone(); !done.empty()) customers[index].story += ", at a frame: " + done;
    SoakPasses(1);
    DropGap();
    if (const std::string done = GapDone(); !done.empty()) {
      customers[index].story += ", in the gap before a later open: " + done;
      ++tills["in the gap: " + done];
    }
    if (const std::string done = FrameDone(); !done.empty()) customers[index].story += ", at a frame: " + done;
    if (OnDevice([&](CeldraDevice&) {
          line->herAtRead = false;
          return std::exchange(line->herAtReadDone, false);
        }))
      behindHerReceipt(index, i);
  }

  // The end of the day: the cashier closes what is hers, the line is sound,
  // files away come back, the queue drains.
  CashierFinishes();
  CashierFinishesTheStuckReceipt();
  LineBack();
  for (auto& [awayName, index] : away)
    if (!fs::exists(scan / awayName) && latest[awayName] == index) {
      if (answered(index)) echoes[awayName] = index;
      fs::rename(scan / (awayName + ".away"), scan / awayName);
    }
  // A receipt held back waits for the register's answer (a journal read
  // not answered is asked again for a minute of the program's clock).
  const auto allAnswered = [&] {
    for (const auto& [n, index] : latest)
      if (!answered(index) && !journal.unanswered.count(keys[index].toStdString())) return false;
    return intaketest::FileListing(scan).empty();
  };
  for (int pass = 0; pass < 200 && !allAnswered(); ++pass) SoakPasses(1);
  SoakPasses(2);
  taker.Drain();

  // Each customer's answer, as the sales program took it first; or, never
  // answered, its record in the journal, with a toast (unless the run that
  // recorded it died with its toast).
  shown.insert(shown.end(), toasts->Toasts.begin(), toasts->Toasts.end());
  toasts->Toasts.clear();
  for (std::size_t index = 0; index < customers.size(); ++index) {
    TSoakCustomer& c = customers[index];
    const std::string key = keys[index].toStdString();
    c.taken = journal.keys.count(key) > 0;
    if (const std::optional<std::string> answer = taker.FirstOf(static_cast<int>(index))) {
      c.answered = true;
      c.answer = *answer;
      continue;
    }
    const auto record = journal.unanswered.find(key);
    if (record == journal.unanswered.end()) continue;
    c.recorded = record->second.printed ? "printed" : "interrupted";
    c.recordedNumber = record->second.number;
    if (record->second.byKilled) continue;
    const bool told = std::any_of(shown.begin(), shown.end(), [&](const scantest::TToast& t) {
      return t.FileName == QString::fromStdString(c.name) &&
             t.Title == (record->second.printed ? QStringLiteral("Bon tiparit fara raspuns")
                                                : QStringLiteral("Bon intrerupt fara raspuns"));
    });
    EXPECT_TRUE(told) << c.name << " recorded without an answer and no toast tells it; " << c.story;
  }

  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  const CeldraDeviceState state = DeviceState();
  const TLine seen = OnDevice([&](CeldraDevice&) { return *line; });
  EXPECT_FALSE(state.fiscalReceiptOpen);
  // The fiscal receipts closed, read as the register prints them: a void
  // is its "ANULAT" right before its number, whatever the file's texts
  // say; the sales are the lines of the files' and the cashier's articles.
  std::vector<TSoakReceipt> receipts;
  for (const auto& [document, lines] : state.documents) {
    if (lines.size() < 2 || lines.back().rfind("BON FISCAL: ", 0) != 0) continue;
    if (lines[lines.size() - 2] == "ANULAT") continue;
    TSoakReceipt r;
    r.number = std::atoi(lines.back().c_str() + 12);
    r.cashiers = seen.hers.count(r.number) > 0 && seen.handFor.count(r.number) == 0;
    r.byHand = seen.handFor.count(r.number) > 0;
    bool total = false;
    for (const std::string& l : lines) {
      if (l.rfind("TOTAL ", 0) == 0) {
        const std::string amount = l.substr(l.find_last_of(' ') + 1);
        r.total = std::llround(std::stod(amount) * 100);
        total = true;
      } else if (l.size() > 24 && l[0] != ' ' && l.rfind("F", 0) == 0) {
        r.sales.push_back(l.substr(0, l.find(' ')));
      } else if (l.rfind("MANA", 0) == 0) {
        r.sales.push_back(l.substr(0, l.find(' ')));
      }
    }
    if (total) receipts.push_back(std::move(r));
  }
  // Each file sent twice at most: its first sale in no more of the
  // program's receipts than twice the files of its content.
  std::map<std::string, int> filesOf;
  int sentTwice = 0;
  for (const auto& [sale, into] : seen.sentInto) sentTwice += into.size() >= 2;
  for (TSoakCustomer& c : customers) {
    ++filesOf[c.sales.front()];
    const auto sends = seen.sentInto.find(c.sales.front());
    c.sentTwice = sends != seen.sentInto.end() && sends->second.size() >= 2;
  }
  soaktest::TSoakVerdict verdict = soaktest::JudgeSoak(customers, receipts, kInterrupted, "Bonul NU a fost retrimis.");
  for (const auto& [sale, count] : filesOf) {
    const auto sends = seen.sentInto.find(sale);
    if (sends == seen.sentInto.end() || sends->second.size() <= 2 * static_cast<std::size_t>(count)) continue;
    std::string stories;
    for (const TSoakCustomer& c : customers)
      if (c.sales.front() == sale) stories += c.name + ": " + c.story + "| ";
    verdict.violations.push_back(sale + " sent " + std::to_string(sends->second.size()) + " times for " +
                                 std::to_string(count) + " file(s): " + stories);
  }
  // No answer written twice for a file, none under a name no file held.
  for (const std::string& v : taker.Violations([&](int AIndex) {
         return customers[static_cast<std::size_t>(AIndex)].story;
       }))
    verdict.violations.push_back(v);
  for (const std::string& v : verdict.violations) ADD_FAILURE() << v;
  std::ostringstream summary;
  summary << (GetParam() == testsupport::Transport::Tcp ? "tcp" : "serial") << " seed " << seed << ": "
          << customers.size() << " files, " << verdict.printed << " printed, " << verdict.interrupted
          << " not printed (" << verdict.interruptedNeverPrinted << " of them never printed, " << verdict.notSentAgain
          << " not sent again, their file gone), " << verdict.withdrawn << " taken back before the program took them, " << verdict.notSentAThirdTime
          << " answered not printed after two attempts, " << sentTwice << " files sent twice, "
          << verdict.withdrawnInWaitAnswered << " withdrawn while they waited for her receipt and answered not issued, "
          << verdict.withdrawnInWaitKept << " kept from a new file of their name, " << verdict.withdrawnHeldAnswered
          << " withdrawn while held for her receipt and answered not printed, "
          << taker.All().size() << " answers taken, " << verdict.violations.size()
          << " violations; the cashier's receipts voided as the program's: " << seen.cashiersVoided << " ("
          << seen.cashiersLikeAFileVoided << " with a file's first article, " << seen.cashiersOpenedAsItWentVoided
          << " open as a new file went);";
  for (const auto& [kind, count] : faults) summary << " " << kind << " " << count << ";";
  for (const auto& [kind, count] : tills) summary << " " << kind << " " << count << ";";
  std::printf("  soak: %s\n", summary.str().c_str());
  RecordProperty("summary", summary.str());
  // Her receipt with none of a file's articles or steps is never voided,
  // unless it was open as a file new to the program went to the register.
  std::string strays;
  for (const std::size_t at : seen.strayVoidsAt)
    strays += "\n  hers voided at " + customers[at].name + ": " + customers[at].story;
  EXPECT_EQ(seen.cashiersVoided - seen.cashiersLikeAFileVoided - seen.cashiersOpenedAsItWentVoided, 0) << strays;
  EXPECT_GT(verdict.printed, static_cast<int>(customers.size()) / 2);
}

VORNAK_BOTH_TRANSPORTS(CeldraSoakTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
