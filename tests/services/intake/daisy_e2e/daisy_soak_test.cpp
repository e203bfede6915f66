// A soak of the Daisy route (the scan thread, the post-processing, the
// device object, the register emulator on a pseudo-terminal): receipt files
// one after another with the register's faults (answers lost, garbled or cut
// short, frames not heard, a register silent for a few frames or gone quiet
// until a later pass), stops of the program at each step of a receipt's road
// and kills (SIGKILL) while the register prints, files handed over again
// while their outcome is open, deleted (inside the device call too), renamed
// away and back, and the next customer's file of the same name, of the same
// content or another, once the sales program saw the answer (or gave up on
// it). A cashier at the till, during outages too, sells on, discounts,
// closes or voids the receipt the program left open, opens her own receipt
// while the line is down, and rings receipts of her own, some with the
// file's first article or of the file's total; in a dropout at a command of
// the program's receipt (the frame sent again by the transport) she voids
// or closes the program's receipt and opens her own, where the frame sent
// again lands; in the gap between the
// counters the program reads and its receipt's open she rings receipts
// (some of the file's very goods), or opens, sells on and voids one, on a
// register whose voids take a document number or not (by the seed's
// parity). The paper runs out at a frame of a receipt, right before the
// register carries it out or right after, for a few seconds of the line,
// on a register that refuses the void while it is out or one that voids
// without it. Now and then she voids the program's receipt at its read
// before the close and opens her own, kept open: the file ends not
// printed, the next customer's file waits for her receipt, and the sales
// program withdraws it meanwhile (deletes it, or renames it away for good,
// now and then dropping a new customer's file under its name). However it
// goes, checked against what the register printed: no file's goods on two
// receipts, none answered printed that did not print whole, none answered
// with another receipt's number (one the program never opened among them),
// none answered failed (but not printed after two attempts of the
// program's that issued nothing, a void for the paper not among them),
// none answered not issued that printed, none withdrawn while it waited for
// her receipt printed or answered but not issued, none left unanswered (an
// answer under its name, or, its name taken, a record in the journal),
// none stuck.
//
// VORNAK_DAISY_SOAK_FILES sets how many files (60 by default) and
// VORNAK_DAISY_SOAK_SEED the seed (a fixed one by default).
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"
#include "app/devices/daisy/daisy_protocol.h"
#include "tests/services/intake/slow_in_place_writer.h"
#include "tests/services/intake/soak_ledger.h"
#include "tests/services/intake/fork_quiet.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::kDaisyUntilCleared;

// The prices of the files' sales and of the cashier's, in hundredths.
constexpr std::int64_t kPrices[] = {350, 500, 1000, 250};
// The register's commands of a receipt.
constexpr std::uint8_t kReceiptCommands[] = {48, 58, 53, 56};

struct TSoakFile {
  std::string name;
  std::vector<std::string> sales;  // the names as the register prints them
  std::vector<std::int64_t> prices;
  std::int64_t total = 0;
  std::string bytes;
  int content = 0;  // the files of the same content share it
  QString key;      // as last handed over
  std::optional<std::string> answer;  // what the sales program read under its name
  bool takenAway = false;             // deleted or moved away by the sales program
  std::string story;
  std::string text;  // its line of free text, if any
  bool subtotalDiscount = false;  // "ST^" then "DP^1000" before its payment
  // Dropped while the cashier's receipt stood open after a file that ended
  // not printed, and withdrawn (deleted, or renamed away for good) while it
  // waited for her: answered not issued, or, its name taken by a new file,
  // kept from that file's answer; never printed.
  bool withdrawnInWait = false;
};

// The paper on the register: it runs out at a planned frame of a receipt
// command (right before the register carries it out, or right after), and
// is put back after a few seconds of the line (as many frames the register
// takes meanwhile). Counted: the episodes, and the voids the register
// refused for the paper.
struct TPaper {
  std::uint8_t at = 0;
  int nth = 0;
  int seen = 0;
  bool after = false;
  bool out = false;
  int framesLeft = 0;
  int framesFor = 0;
  int episodes = 0;
  int voidsRefused = 0;
  // The program's receipts, counted at each open it got with nothing open
  // before; by a sale's name, the receipts it went into; and those the
  // paper ran out on while open that were voided (a void for the
  // register's state, which is not among a file's attempts).
  int programOpens = 0;
  bool hitCurrent = false;
  std::map<std::string, std::set<int>> sentInto;
  std::set<int> voidedForPaper;
};
// The cashier at the program's receipt as its read before the close (76)
// arrives: she voids it and opens her own with a sale, which she keeps
// open until the soak lets her close it.
struct THerAtRead {
  bool armed = false;
  bool done = false;
  bool keep = false;  // her receipt kept open: the cashier's turns leave it
};


class DaisySoakTest : public DaisyIntakeTest {
 protected:
  // A short read window: a slow answer is only resent, and the faults are
  // many.
  DaisySoakTest() : DaisyIntakeTest(150) {}

  // The register heard again, and a watch on its cancel: a cancel that
  // finds the cashier's receipt open voids a receipt that was not the
  // program's. Counted apart: those whose sales count and amount are those
  // of the first sales of a file (what the register tells of an open
  // receipt cannot tell them from the program's own), and the others.
  void RegisterBack() {
    DaisyIntakeTest::RegisterBack();
    auto alike = cashiersVoidedAlike;
    auto unlike = cashiersVoidedUnlike;
    auto steps = fileSteps;
    auto paper = this->paper;
    auto her = this->her;
    FEmulator.withDevice([alike, unlike, steps, paper, her](DaisyDevice& d) {
      testsupport::DaisyHandler cancel = d.handler(130);
      d.setHandler(130, [cancel, alike, unlike, steps](const DaisyFrame& f, DaisyDeviceState& s) {
        if (s.fiscalReceiptOpen && !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN") {
          int sales = 0;
          std::int64_t amount = 0;
          for (const auto& item : s.receiptItems)
            if (item.kind == DaisyDeviceState::ReceiptItem::Kind::Sale) {
              ++sales;
              amount += item.value + item.adjustment;
            }
          ++*(steps->count({sales, amount}) ? alike : unlike);
        }
        return cancel(f, s);
      });
      // The paper, and her act at the program's read before the close, at
      // every command the program sends.
      for (const std::uint8_t command : {38, 39, 42, 48, 51, 53, 54, 56, 57, 58, 74, 76, 90, 110, 113, 130, 195}) {
        testsupport::DaisyHandler inner = d.handler(command);
        if (!inner) continue;
        d.setHandler(command, [inner, paper, her](const DaisyFrame& f, DaisyDeviceState& s) {
          if (paper->out && --paper->framesLeft <= 0) {
            paper->out = false;
            s.status.paperEnd(false);
          }
          const bool outNow = !paper->out && paper->at == f.cmd && ++paper->seen == paper->nth;
          if (outNow) {
            paper->at = 0;
            paper->out = true;
            paper->framesLeft = paper->framesFor;
            ++paper->episodes;
            if (!paper->after) s.status.paperEnd(true);
          }
          if (f.cmd == 76 && her->armed && s.fiscalReceiptOpen &&
              (s.receiptLines.empty() || s.receiptLines.front() != "HAND OPEN")) {
            her->armed = false;
            her->done = true;
            her->keep = true;
            s.voidOpenReceiptByHand();
            s.openReceiptByHand();
            s.sellByHand("MANAW", 170);
          }
          const bool openBefore = s.fiscalReceiptOpen;
          const bool hers = openBefore && !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN";
          testsupport::DaisyReply reply = inner(f, s);
          if (f.cmd == 130 && openBefore && s.fiscalReceiptOpen && s.status.bit(2, 0)) ++paper->voidsRefused;
          if (outNow && paper->after) s.status.paperEnd(true);
          const bool programs =
              s.fiscalReceiptOpen && (s.receiptLines.empty() || s.receiptLines.front() != "HAND OPEN");
          if (f.cmd == 48 && !openBefore && programs) {
            ++paper->programOpens;
            paper->hitCurrent = false;
          }
          if (programs && s.status.bit(2, 0)) paper->hitCurrent = true;
          if (f.cmd == 58 && programs && f.data.size() > 1 && f.data[0] == '+') {
            const auto article = s.articles.find(std::atoi(f.data.c_str() + 1));
            if (article != s.articles.end()) paper->sentInto[article->second.name].insert(paper->programOpens);
          }
          if (f.cmd == 130 && openBefore && !hers && !s.fiscalReceiptOpen && paper->hitCurrent)
            paper->voidedForPaper.insert(paper->programOpens);
          return reply;
        });
      }
    });
  }

  // A new content, or the content of an earlier file.
  TSoakFile MakeFile(int AIndex, int ASales) {
    TSoakFile file;
    file.content = AIndex;
    for (int s = 0; s < ASales; ++s) {
      const std::string sale = "ART" + std::to_string(AIndex) + char('A' + s);
      const std::int64_t price = kPrices[(AIndex + s) % 4];
      file.sales.push_back(sale);
      file.prices.push_back(price);
      file.total += price;
      file.bytes += "S,1,______,_,__;" + sale + ";" + testsupport::DaisyAmountText(price) + ";1;1;1;A;0;0;buc\r\n";
      fileSteps->insert({s + 1, file.total});
    }
    // Now and then a line of free text that reads as the register's own.
    if (textRandom() % 100 < 20) {
      std::vector<std::string> texts = soaktest::kRegisterLikeTexts;
      texts.insert(texts.end(), {"BON FISCAL", "BON NEFISCAL"});
      file.text = texts[textRandom() % texts.size()];
      file.bytes += "P,1,______,_,__;" + file.text + ";;;;;\r\n";
    }
    // Now and then a discount of ten percent on the subtotal.
    if (textRandom() % 100 < 12) {
      file.bytes += "ST^\r\nDP^1000\r\n";
      file.subtotalDiscount = true;
      ++subtotalDiscounts;
    }
    file.bytes += "T,1,______,_,__;0;;;;;\r\n";
    return file;
  }

  bool IsCashiers(const DaisyDeviceState& s) const {
    return s.fiscalReceiptOpen && !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN";
  }
  // Her own, or the program's she sold on or discounted: she finishes it.
  bool Touched(const DaisyDeviceState& s) const {
    return s.fiscalReceiptOpen && std::any_of(s.receiptLines.begin(), s.receiptLines.end(), [](const std::string& l) {
             return l.rfind("HAND", 0) == 0;
           });
  }
  std::string HandName() { return "MANA" + std::to_string(++handReceipts); }

  // The cashier's turn at the till, between passes and during outages. A
  // receipt the program left open is sold on, discounted, closed or voided
  // at the till; her own open receipt is sold on or closed; while the
  // program holds a file back (the line down, or its outcome open) she may
  // open a receipt of her own; otherwise a whole receipt may be rung, some
  // with the file's first article, some of the file's total. (She keeps no
  // receipt open while the program sends a new file: the register would
  // have it voided before that file, as it voids any receipt left open.)
  void Cashier(std::mt19937& ARandom, const TSoakFile& AFile) {
    if (her->keep) return;
    const int roll = static_cast<int>(ARandom() % 100);
    const int more = static_cast<int>(ARandom() % 100);
    const std::int64_t price = kPrices[ARandom() % 4];
    const bool holding = down || Holding();
    State([&](DaisyDeviceState& s) {
      if (s.fiscalReceiptOpen && !Touched(s)) {
        ++atTheProgramsReceipt;
        if (roll < 20) {
          s.closeOpenReceiptByHand();
        } else if (roll < 40) {
          s.voidOpenReceiptByHand();
          // And, mostly, the same goods rung by hand on a receipt of hers
          // (her void is her decision: the file is never sent again), also
          // after a stop or a kill cut the file's attempt; only on a
          // register whose voids take a document number: where they leave
          // no trace, her receipt takes the attempt's place and number and
          // is, for all the register tells, the program's receipt closed at
          // the till.
          if (more < 70 && s.voidsAreDocuments) {
            ++cashiersReceipts;
            ++goodsRungAfterVoid;
            s.openReceiptByHand();
            for (std::size_t k = 0; k < AFile.sales.size(); ++k) s.sellByHand(AFile.sales[k], AFile.prices[k]);
            s.closeOpenReceiptByHand();
          }
        } else if (roll < 55) {
          s.sellByHand(more < 30 ? AFile.sales.front() : HandName(), price);
          if (more < 50) s.closeOpenReceiptByHand();
        } else if (roll < 62) {
          s.discountByHand(50);
          if (more < 60) s.closeOpenReceiptByHand();
        }
        return;
      }
      if (Touched(s)) {
        if (roll < 55) s.closeOpenReceiptByHand();
        else if (roll < 70) s.sellByHand(HandName(), price);
        return;
      }
      if (holding && roll < 40) {
        ++cashiersReceipts;
        s.openReceiptByHand();
        s.sellByHand(more < 30 ? AFile.sales.front() : HandName(), more < 50 ? AFile.prices.front() : price);
      } else if (roll < 15) {
        ++cashiersReceipts;
        if (more < 30) {
          // The file's first article and another.
          s.openReceiptByHand();
          s.sellByHand(AFile.sales.front(), AFile.prices.front());
          s.sellByHand(HandName(), price);
          s.closeOpenReceiptByHand();
        } else {
          s.ringSaleByHand(HandName(), more < 60 ? AFile.total : price);
        }
      }
    });
  }
  // The cashier in a gap before the receipt's open: between the counters
  // the program reads for the next receipt (110, 113) and its readiness
  // status (the status read with the last receipt's number, 113), or
  // between that status and the open: right after the first or the second
  // 113 the register carries out, now and then, she rings a receipt of her
  // own (another, or, with AFilesGoods, one of the file's very goods) or
  // opens one, sells the file's first article on it and voids it. The
  // story's words, or empty.
  std::string InTheGap(std::mt19937& ARandom, const TSoakFile& AFile, bool AFilesGoods) {
    const int roll = static_cast<int>(ARandom() % 100);
    if (roll >= 25) return std::string();
    const int kind = roll % 3 == 1 && !AFilesGoods ? 0 : roll % 3;
    const std::string name = HandName();
    const std::int64_t price = kPrices[ARandom() % 4];
    const int after = 1 + static_cast<int>(ARandom() % 2);
    const std::vector<std::string> sales = AFile.sales;
    const std::vector<std::int64_t> prices = AFile.prices;
    AfterCommand(113, [kind, name, price, sales, prices, after, seen = std::make_shared<int>(0),
                       done = std::make_shared<bool>(false)](DaisyDevice&, DaisyDeviceState& s) {
      if (++*seen < after || *done || s.fiscalReceiptOpen || s.nonFiscalReceiptOpen) return;
      *done = true;
      s.openReceiptByHand();
      if (kind == 0) {
        s.sellByHand(name, price);
        s.closeOpenReceiptByHand();
      } else if (kind == 1) {
        for (std::size_t k = 0; k < sales.size(); ++k) s.sellByHand(sales[k], prices[k]);
        s.closeOpenReceiptByHand();
      } else {
        s.sellByHand(sales.front(), prices.front());
        s.voidOpenReceiptByHand();
      }
    });
    ++cashiersReceipts;
    const std::string where = after == 1 ? " before the readiness" : " before the open";
    return (kind == 0 ? "a receipt rung in the gap" : kind == 1 ? "the file's goods rung in the gap"
                                                                : "a receipt voided in the gap") +
           where;
  }
  // What is open at the till, for the story of a file.
  std::string Till() {
    return Get([this](DaisyDeviceState& s) -> std::string {
      if (!s.fiscalReceiptOpen) return "nothing open";
      return IsCashiers(s) ? "the cashier's receipt open" : "the program's receipt open";
    });
  }
  // The cashier finishes the receipt she rang on before the next file
  // comes.
  void CashierFinishes() {
    her->keep = false;
    State([this](DaisyDeviceState& s) {
      if (Touched(s)) s.closeOpenReceiptByHand();
    });
  }

  // One fault for the file's first attempt, chosen at random.
  std::string Fault(std::mt19937& ARandom, const TSoakFile& AFile) {
    static const std::uint8_t kCommands[] = {48, 58, 53, 56, 74, 76, 130, 110, 113, 195};
    const std::uint8_t command = kCommands[ARandom() % 10];
    const int roll = static_cast<int>(ARandom() % 100);
    std::ostringstream what;
    if (roll < 30) return "none";
    if (roll < 40) {
      FEmulator.addCommandFault(command, DaisyFault::AnswerLost(), 3);
      what << "answers lost at " << int(command);
    } else if (roll < 50) {
      FEmulator.addCommandFault(command, DaisyFault::AnswerLost(true), 1);
      what << "answer garbled at " << int(command);
    } else if (roll < 56) {
      FEmulator.addCommandFault(command, DaisyFault::CutOff(), 2);
      what << "answers cut at " << int(command);
    } else if (roll < 66) {
      FEmulator.addCommandFault(command, DaisyFault::Nak(), 3);
      what << "not heard at " << int(command);
    } else if (roll < 72) {
      FEmulator.addCommandFault(command, DaisyFault::Silence(), 4);
      what << "silent at " << int(command);
    } else if (roll < 84) {
      // The line down after a command of the receipt until a later pass.
      const std::uint8_t after = kReceiptCommands[ARandom() % 4];
      NotHeardAfter(after, 1);
      what << "quiet after " << int(after);
    } else {
      what << DropoutWithTheCashier(ARandom, AFile);
    }
    return what.str();
  }

  // The line silent once at the file's first sale, its payment or its close
  // (the frame not carried out); in that moment, before the transport sends
  // it again, the cashier voids the program's receipt (or closes it, where
  // it holds a sale) and opens her own, ringing an article: one of hers, at
  // a price no file's amount comes to, or, where voids take a document
  // number, the file's first article at its price. (Where voids leave no
  // trace, a receipt of hers holding just what the attempt sent so far
  // reads as the attempt's: nothing the register tells sets them apart.)
  // The frame sent again lands in her receipt. Or, where voids take a
  // document number, she voids it and rings the file's goods by hand on a
  // receipt of hers, closed at once: the frame sent again finds no receipt
  // open.
  std::string DropoutWithTheCashier(std::mt19937& ARandom, const TSoakFile& AFile) {
    static const std::uint8_t kDropoutCommands[] = {58, 53, 56};
    const std::uint8_t at = kDropoutCommands[ARandom() % 3];
    const int act = static_cast<int>(ARandom() % 100);
    const bool closesIt = act < 25;
    const bool ringsTheGoods = act >= 70;
    const bool filesArticle = ARandom() % 100 < 40;
    const std::string hers = HandName();
    const std::vector<std::string> sales = AFile.sales;
    const std::vector<std::int64_t> prices = AFile.prices;
    auto acted = dropoutActs;
    auto rung = goodsRungInDropout;
    FEmulator.addCommandFault(at, DaisyFault::Silence(), 1);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(at);
      d.setHandler(at, [inner, closesIt, ringsTheGoods, filesArticle, hers, sales, prices, acted, rung,
                        done = std::make_shared<bool>(false)](const DaisyFrame& f, DaisyDeviceState& s) {
        const bool programs =
            s.fiscalReceiptOpen && (s.receiptLines.empty() || s.receiptLines.front() != "HAND OPEN");
        if (!*done && programs) {
          *done = true;
          ++*acted;
          if (ringsTheGoods && s.voidsAreDocuments) {
            s.voidOpenReceiptByHand();
            s.openReceiptByHand();
            for (std::size_t k = 0; k < sales.size(); ++k) s.sellByHand(sales[k], prices[k]);
            s.closeOpenReceiptByHand();
            ++*rung;
            return inner(f, s);
          }
          if (!closesIt || !s.closeOpenReceiptByHand()) s.voidOpenReceiptByHand();
          s.openReceiptByHand();
          if (filesArticle && s.voidsAreDocuments)
            s.sellByHand(sales.front(), prices.front());
          else
            s.sellByHand(hers, 777);
        }
        return inner(f, s);
      });
    });
    ++cashiersReceipts;
    std::ostringstream what;
    what << "dropout at " << int(at) << ", the cashier "
         << (ringsTheGoods ? "voids the program's receipt and rings its goods by hand (where voids are numbered)"
                           : closesIt ? "closes the program's receipt and opens hers"
                                      : "voids the program's receipt and opens hers");
    return what.str();
  }

  // A stop of the program at one step of the road, chosen at random; true
  // when one is set.
  bool Stop(std::mt19937& ARandom) {
    if (ARandom() % 100 >= 10) return false;
    const int step = static_cast<int>(ARandom() % 7);
    stopStep = step;
    soaktest::StopOnceAtStep(*thread, *post, step);
    return true;
  }

  // One pass of the program in a child process, which the register kills
  // (SIGKILL) once it carried out ACommand; then the program started again
  // here. True when the child was killed.
  bool PassKilledAfter(std::uint8_t ACommand) {
    thread.reset();
    post.reset();
    FDevice.Disconnect();
    int startPipe[2];
    if (::pipe(startPipe) != 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    auto victim = std::make_shared<pid_t>(0);
    const pid_t child = intaketest::ForkQuiet();
    if (child == 0) {
      // It never touches the emulator (its lock may have been held at the
      // fork).
      ::close(startPipe[1]);
      char go = 0;
      (void)!::read(startPipe[0], &go, 1);
      if (!FDevice.Connect(Settings()).Success) ::_exit(4);
      Start();
      // What this process tells the shop is lost with it: the toasts of a
      // receipt recorded without an answer go to the parent through a
      // file, each as it is shown.
      for (const scantest::TToast& toast : toasts->Toasts) TellParentIfUnanswered(toast);
      toasts->OnShown = [this](const scantest::TToast& AToast) { TellParentIfUnanswered(AToast); };
      Passes(1);
      ::_exit(0);
    }
    ::close(startPipe[0]);
    FEmulator.withDevice([&](DaisyDevice&) { *victim = child; });
    AfterCommand(ACommand, [victim](DaisyDevice&, DaisyDeviceState&) {
      if (*victim > 0) ::kill(*victim, SIGKILL);
    });
    (void)!::write(startPipe[1], "g", 1);
    ::close(startPipe[1]);
    int status = 0;
    intaketest::WaitChild(child, status);
    {
      std::istringstream told(fs::exists(ChildToasts()) ? ReadFileBytes(ChildToasts()) : std::string());
      for (std::string name; std::getline(told, name);) ++unansweredToasts[name];
      fs::remove(ChildToasts());
    }
    FEmulator.withDevice([&](DaisyDevice&) { *victim = 0; });
    // Started again, the program seeds its frame sequence afresh (from the
    // tick count), never on the killed one's last frame, whose answer the
    // register would give again.
    if (const std::vector<DaisyFrame> frames = FEmulator.frames(); !frames.empty()) {
      DaisySeq = frames.back().seq;
      TDaisyProtocol::IncreaseSeq();
    }
    // Started again once the register answers.
    down = true;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  fs::path ChildToasts() const { return prog / "soak_child_unanswered_toasts.txt"; }
  // In a child process: tells the parent of a toast that tells of a
  // receipt recorded without an answer.
  void TellParentIfUnanswered(const scantest::TToast& AToast) {
    if (AToast.Title.endsWith(QStringLiteral("fara raspuns")))
      std::ofstream(ChildToasts(), std::ios::app) << AToast.FileName.toStdString() << "\n" << std::flush;
  }
  // Passes of the program, watching what it records: the journal keeps
  // entries for a while only, so a receipt recorded there without an answer
  // (its name another file's) is noted as soon as it is; so are the toasts
  // that tell of it.
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) {
      thread->RunPass();
      if (!fs::exists(prog / "bonuri_trimise.txt")) continue;
      std::istringstream journal(ReadFileBytes(prog / "bonuri_trimise.txt"));
      std::string line;
      while (std::getline(journal, line)) {
        const auto key = line.find('\t');
        const auto when = line.find('\t', key + 1);
        if (when == std::string::npos) continue;
        sentKeys.insert(line.substr(key + 1, when - key - 1));
        if (line.find("NANS=1") == std::string::npos) continue;
        const auto name = line.find('\t', when + 1);
        const auto data = line.find('\t', name + 1);
        if (data == std::string::npos) continue;
        const auto nr = line.find("NR=", data);
        recordedUnanswered[line.substr(key + 1, when - key - 1)] = {
            line.substr(name + 1, data - name - 1),
            nr == std::string::npos ? std::string() : line.substr(nr + 3, line.find(';', nr) - nr - 3)};
      }
      if (toasts != toastsSeen) {
        toastsSeen = toasts;
        toastsCounted = 0;
      }
      for (; toastsCounted < toasts->Toasts.size(); ++toastsCounted) {
        const scantest::TToast& toast = toasts->Toasts[toastsCounted];
        if (toast.Title.endsWith(QStringLiteral("fara raspuns"))) ++unansweredToasts[toast.FileName.toStdString()];
      }
    }
  }

  // The register heard again; the program started again if it was down.
  void Back() {
    RegisterBack();
    if (!down) return;
    down = false;
    Connect();
    Start();
  }
  bool Holding() const { return !down && !thread->PendingFile().isEmpty(); }

  // The sales program reads the answer under the name, if there is one,
  // as the answer of the last file of that name, and takes the answers
  // away.
  // (The answers in its own "Raspuns" folder it takes the moment they
  // appear: taker.)
  void ReadAnswer(const std::string& AName) {
    const auto last = lastOfName.find(AName);
    if (last == lastOfName.end()) return;
    taker->Drain();
    for (const fs::path& p : {scan / "BonANSWER" / AName, prog / "Raspuns" / AName}) fs::remove(p);
  }
  bool Answered(int AIndex) { return taker->FirstOf(AIndex).has_value(); }

  std::shared_ptr<TPaper> paper = std::make_shared<TPaper>();
  std::shared_ptr<THerAtRead> her = std::make_shared<THerAtRead>();
  std::shared_ptr<int> cashiersVoidedAlike = std::make_shared<int>(0);
  // The cashier's acts in a dropout that took place; those in which she
  // rang the file's goods by hand.
  std::shared_ptr<int> dropoutActs = std::make_shared<int>(0);
  std::shared_ptr<int> goodsRungInDropout = std::make_shared<int>(0);
  std::shared_ptr<int> cashiersVoidedUnlike = std::make_shared<int>(0);
  // The sales count and amount of the first sales of every file.
  std::shared_ptr<std::set<std::pair<int, std::int64_t>>> fileSteps =
      std::make_shared<std::set<std::pair<int, std::int64_t>>>();
  // The sales program's reader of its answers.
  std::unique_ptr<soaktest::TAnswerTaker> taker;
  std::mt19937 textRandom{1};  // the files' texts
  int goodsRungAfterVoid = 0;
  int subtotalDiscounts = 0;  // files with a subtotal discount
  int handReceipts = 0;     // the cashier's articles
  int cashiersReceipts = 0;  // her receipts, opened or rung
  int atTheProgramsReceipt = 0;
  std::vector<TSoakFile> files;
  std::map<std::string, int> lastOfName;
  std::string gaveUpOn;  // the name of a file deleted without an answer
  int stopStep = -1;
  bool down = false;  // killed, not started again yet
  // The journal's records of receipts answered under no name, by key: the
  // name and the receipt number (empty: interrupted).
  std::map<std::string, std::pair<std::string, std::string>> recordedUnanswered;
  std::map<std::string, int> unansweredToasts;
  std::set<std::string> sentKeys;  // every key the journal held
  std::shared_ptr<scantest::TRecordingToasts> toastsSeen;
  std::size_t toastsCounted = 0;
};

TEST_F(DaisySoakTest, FaultsStopsDeletesAndACashierNeverPrintTwiceNorNameAnotherReceipt) {
  const int kFiles = soaktest::EnvNumber("VORNAK_DAISY_SOAK_FILES", 60);
  const unsigned seed = static_cast<unsigned>(soaktest::EnvNumber("VORNAK_DAISY_SOAK_SEED", 97));
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (VORNAK_DAISY_SOAK_SEED)");
  std::mt19937 random(seed);
  // The cashier in the gap before a receipt's open draws from her own
  // sequence.
  std::mt19937 gap(seed + 1);
  // The program as an ordinary user: no lease on the slow writer's file.
  const intaketest::TWithoutLeaseRight noLease;
  Connect();
  StartAfresh();
  textRandom.seed(seed + 2);
  // The sales program takes every answer the moment it appears.
  taker = std::make_unique<soaktest::TAnswerTaker>(shop / "Raspuns");
  State([seed](DaisyDeviceState& s) { s.voidsAreDocuments = seed % 2 == 1; });
  RegisterBack();
  std::map<std::string, int> faults;
  std::map<std::string, int> acts;
  // The paper, her receipt at the program's read and the files withdrawn
  // while they wait for it draw from a sequence of their own.
  std::mt19937 more(seed + 3);
  fs::create_directories(shop / "withdrawn");
  // After a file that ended not printed with the cashier's receipt open
  // (she voided the program's at its read before the close and opened
  // hers), the next customer's file waits for her receipt; the sales
  // program withdraws it meanwhile: deletes it, or renames it away for
  // good, now and then dropping a new customer's file under its name. Then
  // she closes her receipt.
  const auto behindHerReceipt = [&](int AIndex, int AI) {
    const bool hersOpen = Get([this](DaisyDeviceState& s) { return IsCashiers(s); });
    const std::optional<std::string> before = taker->FirstOf(AIndex);
    const bool notPrinted = before && soaktest::AnswerFields(*before)["BONOK"] == "0";
    const auto herClose = [&] {
      her->keep = false;
      State([this](DaisyDeviceState& s) {
        if (IsCashiers(s)) s.closeOpenReceiptByHand();
      });
    };
    if (down || !hersOpen || !notPrinted || Holding() || !intaketest::FileListing(scan).empty()) {
      ++acts[down                                   ? "her receipt open at a read, the program down"
             : !hersOpen                            ? "her receipt open at a read, not open after it"
             : !before                              ? "her receipt open at a read, the file not answered yet"
             : !notPrinted                          ? "her receipt open at a read, the file answered printed"
             : Holding()                            ? "her receipt open at a read, a file held"
                                                    : "her receipt open at a read, other files in the folder"];
      herClose();
      return;
    }
    const auto drop = [&](int AContent, const std::string& AName, const std::string& AStory) {
      TSoakFile f = MakeFile(AContent, 1);
      f.name = AName;
      f.story = AStory;
      const int index = static_cast<int>(files.size());
      taker->Own(f.name, index);
      RenameOver(f.name, f.bytes);
      f.key = intaketest::FileKey(scan / f.name);
      files.push_back(f);
      lastOfName[f.name] = index;
      return index;
    };
    const std::string name = "wait" + std::to_string(AI) + ".txt";
    const int w = drop(100000 + AI, name,
                       "dropped behind her receipt after " + files[static_cast<std::size_t>(AIndex)].name +
                           " ended not printed");
    Passes(1);
    if (!fs::exists(scan / name) || Answered(w) || thread->PendingFile() != Q(scan / name)) {
      files[static_cast<std::size_t>(w)].story += ", not held for her receipt";
      ++acts["behind her receipt: not held"];
      herClose();
      return;
    }
    files[static_cast<std::size_t>(w)].withdrawnInWait = true;
    files[static_cast<std::size_t>(w)].takenAway = true;
    if (more() % 2 == 0) {
      fs::remove(scan / name);
      files[static_cast<std::size_t>(w)].story += ", deleted while it waited for her receipt";
      ++acts["withdrawn while it waited for her receipt: deleted"];
    } else {
      fs::rename(scan / name, shop / "withdrawn" / name);
      files[static_cast<std::size_t>(w)].story += ", renamed away for good while it waited for her receipt";
      ++acts["withdrawn while it waited for her receipt: renamed away"];
    }
    // The next customer's file under that name, before or after a pass.
    const int newcomer = static_cast<int>(more() % 3);
    if (newcomer == 1) {
      drop(200000 + AI, name, "under the name of a file withdrawn while it waited");
      ++acts["a new file under the name of one withdrawn while it waited"];
    }
    Passes(1);
    if (Answered(w)) ++acts["withdrawn while it waited: answered while her receipt stood"];
    if (newcomer == 2 && !fs::exists(scan / name)) {
      drop(200000 + AI, name, "under the name of a file withdrawn while it waited, after a pass");
      ++acts["a new file under the name of one withdrawn while it waited, after a pass"];
    }
    herClose();
    Passes(2);
  };
  for (int i = 0; i < kFiles; ++i) {
    CashierFinishes();
    // A new name, or the name of a file out of the folder (the sales
    // program read its answer, or gave up on it): the same content as that
    // one, or another.
    TSoakFile file = MakeFile(i, 1 + static_cast<int>(random() % 3));
    file.name = "bon" + std::to_string(i) + ".txt";
    std::string story;
    const bool again = i > 0 && random() % 100 < 20;
    const bool gaveUp = !gaveUpOn.empty() && random() % 100 < 50;
    if (again || gaveUp) {
      // Some earlier file's name; a file the sales program deleted and gave
      // up on first.
      const TSoakFile& earlier =
          gaveUp ? files[static_cast<std::size_t>(lastOfName[gaveUpOn])] : files[random() % files.size()];
      gaveUpOn.clear();
      if (!fs::exists(scan / earlier.name)) {
        const std::string name = earlier.name;
        const bool answered = Answered(lastOfName[name]);
        // (The same bytes under the name before its answer would be that
        // receipt handed over again.)
        if (random() % 2 == 0 && answered) {
          file = files[static_cast<std::size_t>(lastOfName[name])];
          file.answer.reset();
          story = "the same content as the last of its name";
        } else {
          story = "another content";
        }
        file.name = name;
        story += answered ? ", after its answer" : ", without an answer to the last of its name";
        ++acts[answered ? "name taken again after an answer" : "name taken again unanswered"];
        ReadAnswer(name);
      }
    }
    const int index = static_cast<int>(files.size());
    taker->Own(file.name, index);
    if (i % 7 == 3) {
      // Written in place, slowly, by another account: taken only whole.
      intaketest::WriteSlowlyInPlace(scan / file.name, file.bytes, *waits, [&] { Passes(1); });
      story += (story.empty() ? "" : ", ") + std::string("written in place slowly");
      ++acts["written in place slowly"];
    } else {
      RenameOver(file.name, file.bytes);
    }
    // (Written slowly, it may have been taken whole, and moved away, in
    // the pass that saw its last line stand still.)
    if (fs::exists(scan / file.name)) file.key = intaketest::FileKey(scan / file.name);
    if (!file.text.empty()) story += (story.empty() ? "" : ", ") + std::string("a text line \"") + file.text + "\"";
    files.push_back(file);
    lastOfName[file.name] = index;
    auto This = [&]() -> TSoakFile& { return files[static_cast<std::size_t>(index)]; };

    std::string fault = Fault(random, file);
    ++faults[fault.substr(0, fault.find(" at"))];
    if (!story.empty()) fault += ", " + story;
    // The paper runs out at a frame of the receipt, right before the
    // register carries it out or right after, for a few seconds of the
    // line; on a register that refuses the void while it is out, or one
    // that voids without paper.
    paper->at = 0;
    if (more() % 100 < 15 && !paper->out) {
      static const std::uint8_t kPaperAt[] = {48, 58, 53, 76, 56, 113};
      paper->at = kPaperAt[more() % 6];
      paper->nth = paper->at == 58 ? 1 + static_cast<int>(more() % file.sales.size())
                                   : paper->at == 113 ? 1 + static_cast<int>(more() % 2) : 1;
      paper->seen = 0;
      paper->after = more() % 2 == 0;
      paper->framesFor = 10 + static_cast<int>(more() % 30);
      const bool voidNeedsPaper = more() % 100 < 70;
      State([&](DaisyDeviceState& s) { s.voidNeedsPaper = voidNeedsPaper; });
      fault += ", the paper out " + std::string(paper->after ? "after " : "before ") + std::to_string(paper->at) +
               " #" + std::to_string(paper->nth) + " for " + std::to_string(paper->framesFor) + " frames" +
               (voidNeedsPaper ? ", voids refused meanwhile" : "");
      ++acts[voidNeedsPaper ? "paper out on a register refusing voids without it" : "paper out"];
    }
    // The cashier voids the program's receipt at its read before the close
    // and opens her own, kept open: the file ends not printed, and the
    // next file waits for her receipt.
    her->armed = more() % 100 < 12;
    her->done = false;
    const int paperEpisodesBefore = paper->episodes - (paper->at != 0 ? 0 : 0);
    const bool paperOutBefore = paper->out;
    if (her->armed) fault += ", her receipt opened on the program's at its read";
    SCOPED_TRACE(testing::Message() << file.name << ": " << fault);
    // Alone in the folder with nothing held, the file goes to the register
    // in the next pass: the sales program may delete it inside that call.
    if (!down && !Holding() && intaketest::FileListing(scan) == std::vector<std::string>{file.name} &&
        random() % 100 < 10) {
      const std::uint8_t at = kReceiptCommands[random() % 4];
      const fs::path path = scan / file.name;
      AfterCommand(at, [path](DaisyDevice&, DaisyDeviceState&) { fs::remove(path); });
      This().takenAway = true;
      gaveUpOn = file.name;
      fault += ", deleted in the call at " + std::to_string(at);
      ++acts["deleted in the call"];
    }
    const int way = static_cast<int>(random() % 100);
    const std::uint8_t killAt = way < 6 ? kReceiptCommands[random() % 4] : 0;
    const bool stopped = way >= 6 && Stop(random);
    // The file's very goods rung in the gap only where the program runs on:
    // after a stop the place of its receipt among the register's documents
    // is not known, and such a receipt cannot be told from the file's.
    if (const std::string gapAct = InTheGap(gap, file, way >= 6 && !stopped); !gapAct.empty()) {
      fault += ", " + gapAct;
      ++acts[gapAct];
    }
    if (way < 6) {
      const bool killed = PassKilledAfter(killAt);
      fault += killed ? ", killed after " + std::to_string(killAt) : ", a pass in another process";
      ++acts[killed ? "killed" : "a pass in another process"];
    } else {
      if (stopped) fault += ", stopped at " + std::to_string(stopStep);
      Passes(1);
      if (stopped) {
        ++acts["stopped"];
        Start();
      }
    }
    // The cashier, the line still down.
    const std::string before = Till();
    Cashier(random, file);
    if (Till() != before) fault += ", at the till " + before + " -> " + Till();
    const QString held = down ? QString() : thread->PendingFile();
    const bool answered = Answered(index) || fs::exists(prog / "Raspuns" / file.name) ||
                          fs::exists(scan / "BonANSWER" / file.name);
    const int sales = static_cast<int>(random() % 100);
    if (held == Q(scan / file.name) && fs::exists(scan / file.name) && !answered) {
      // The sales program, seeing no answer of any kind yet: hands the file
      // over again, deletes it, or moves it away for a while.
      if (sales < 12) {
        RenameOver(file.name, file.bytes);
        This().key = intaketest::FileKey(scan / file.name);
        fault += ", handed over again";
        ++acts["handed over again"];
      } else if (sales < 20) {
        fs::remove(scan / file.name);
        This().takenAway = true;
        gaveUpOn = file.name;
        fault += ", deleted while held";
        ++acts["deleted while held"];
      } else if (sales < 28) {
        fs::rename(scan / file.name, shop / (file.name + ".away"));
        This().takenAway = true;
        Back();
        Passes(1);
        if (!fs::exists(scan / file.name)) fs::rename(shop / (file.name + ".away"), scan / file.name);
        fault += ", renamed away for a pass and back";
        ++acts["renamed away and back"];
      }
    }
    if (paper->episodes != paperEpisodesBefore || paperOutBefore) fault += ", the paper out meanwhile";
    This().story = fault;
    Back();
    Passes(2);
    Cashier(random, file);
    Passes(1);
    her->armed = false;
    if (her->done) behindHerReceipt(index, i);
    her->done = false;
  }
  // The paper in, for good.
  paper->at = 0;
  paper->out = false;
  State([](DaisyDeviceState& s) { s.status.paperEnd(false); });
  // Nobody at the till any more: what the cashier left open is closed, and
  // the queue drains with the register answering.
  CashierFinishes();
  Back();
  // A receipt held back whose file is gone is still worked on while its
  // entry stays sent or fixable.
  const auto working = [&] {
    for (const TSentReceipt& entry : thread->Journal().Items())
      if (entry.State == TSentReceiptState::srsSent || entry.State == TSentReceiptState::srsFixable) return true;
    return false;
  };
  for (int pass = 0; pass < 40 && (!intaketest::FileListing(scan).empty() || working()); ++pass) Passes(1);
  for (const auto& [name, last] : lastOfName) ReadAnswer(name);
  for (std::size_t i = 0; i < files.size(); ++i) files[i].answer = taker->FirstOf(static_cast<int>(i));
  // No answer written twice for a file, none under a name no file held.
  for (const std::string& v : taker->Violations([&](int AIndex) {
         return files[static_cast<std::size_t>(AIndex)].name + ": " + files[static_cast<std::size_t>(AIndex)].story;
       }))
    ADD_FAILURE() << v;

  // None stuck: every file answered and out of the folder, nothing open.
  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  EXPECT_FALSE(Open());
  // The cashier's receipts the program voided are counted apart and told
  // (below): one whose sales count and amount are those of a file's first
  // sales cannot be told from the program's own by what the register says.

  // The register's fiscal receipts in order (number 42 on), and the names
  // of the sales the program sent on each (the cashier's own sales, even of
  // a file's article, are not the file's).
  struct TPrinted {
    int number = 0;
    int document = 0;
    std::vector<std::string> sent;   // the sales the program sent
    std::vector<std::string> lines;  // as printed
    bool programs = false;           // opened by the program
  };
  const std::vector<TPrinted> receipts = Get([](DaisyDeviceState& s) {
    std::vector<TPrinted> out;
    for (const auto& doc : s.journal) {
      if (doc.total < 0) continue;
      TPrinted printed{42 + static_cast<int>(out.size()), doc.number, {}, doc.lines, false};
      for (const std::string& command : doc.commands) {
        printed.programs = printed.programs || command.rfind("48 ", 0) == 0;
        if (command.rfind("58 +", 0) != 0) continue;
        const int plu = std::atoi(command.c_str() + 4);
        const auto article = s.articles.find(plu);
        if (article != s.articles.end()) printed.sent.push_back(article->second.name);
      }
      out.push_back(std::move(printed));
    }
    return out;
  });
  auto Holds = [](const TPrinted& AReceipt, const std::string& ASale) {
    return std::find(AReceipt.sent.begin(), AReceipt.sent.end(), ASale) != AReceipt.sent.end();
  };
  // The records of receipts whose name another file took, by name; each
  // with its toast.
  std::map<std::string, std::vector<std::string>> unanswered;
  for (const auto& [key, record] : recordedUnanswered) unanswered[record.first].push_back(record.second);
  for (const auto& [name, records] : unanswered)
    EXPECT_GE(unansweredToasts[name], static_cast<int>(records.size())) << name;
  int printed = 0;
  int interrupted = 0;
  int recorded = 0;
  int interruptedNeverPrinted = 0;
  int notIssuedGone = 0;
  int withdrawnAnswered = 0;
  int withdrawnKept = 0;
  int notSentAThirdTime = 0;
  int withdrawn = 0;
  // Per content: the files, the receipts named in their answers, the
  // files answered interrupted.
  std::map<int, std::vector<const TSoakFile*>> byContent;
  for (const TSoakFile& file : files) byContent[file.content].push_back(&file);
  for (const auto& [content, same] : byContent) {
    std::set<int> named;
    int interruptedHere = 0;
    for (const TSoakFile* file : same) {
      SCOPED_TRACE(file->name + ": " + file->story);
      if (file->withdrawnInWait)
        for (const TPrinted& receipt : receipts)
          EXPECT_FALSE(Holds(receipt, file->sales.front()))
              << "withdrawn while it waited for her receipt, printed on receipt " << receipt.number;
      std::string number;
      bool ok = false;
      if (file->answer) {
        const std::map<std::string, std::string> answer = soaktest::AnswerFields(*file->answer);
        ok = answer.count("BONOK") && answer.at("BONOK") == "1";
        if (ok) {
          number = answer.count("NRBON") ? answer.at("NRBON") : "";
          const std::string document = answer.count("NRDOC") ? answer.at("NRDOC") : "";
          const int n = std::atoi(number.c_str());
          if (n >= 42 && n - 42 < static_cast<int>(receipts.size()) && document != "-1" && document != "0") {
            EXPECT_EQ(document, std::to_string(receipts[static_cast<std::size_t>(n - 42)].document));
          }
        } else if (file->withdrawnInWait && (!answer.count("ERRINFO") || intaketest::IsInterruptedText(answer.at("ERRINFO")) ||
                                             answer.at("ERRINFO").find("nu a fost emis") == std::string::npos)) {
          ADD_FAILURE() << "withdrawn while it waited for her receipt, answered otherwise than not issued: "
                        << *file->answer;
        } else if (const std::string error = answer.count("ERRINFO") ? answer.at("ERRINFO") : "";
                   !intaketest::IsInterruptedText(error)) {
          // Never answered failed: only "interrupted", which sends nothing
          // again; or, for a file the sales program took away, not issued,
          // and never sent again either.
          // Or sent twice, each time voided by the program with nothing
          // issued (a void for the paper not counted among them): not
          // printed rather than sent a third time.
          // (An attempt may end before its first sale went: the program
          // counts it, the register's receipts of the sale do not; but one
          // voided for the paper is no attempt.)
          std::size_t attempts = 0;
          std::size_t forPaper = 0;
          std::string sends;
          if (const auto into = paper->sentInto.find(file->sales.front()); into != paper->sentInto.end())
            for (int r : into->second) {
              attempts += paper->voidedForPaper.count(r) ? 0 : 1;
              forPaper += paper->voidedForPaper.count(r) ? 1 : 0;
              sends += " " + std::to_string(r) + (paper->voidedForPaper.count(r) ? " (voided for the paper)" : "");
            }
          const bool onAReceipt = std::any_of(receipts.begin(), receipts.end(), [&](const TPrinted& AReceipt) {
            return Holds(AReceipt, file->sales.front());
          });
          if (!file->takenAway && attempts >= 1 && !(forPaper > 0 && attempts < 2) && !onAReceipt) {
            ++notSentAThirdTime;
            continue;
          }
          EXPECT_TRUE(file->takenAway) << error << "; sent into the program's receipts" << sends;
          ++notIssuedGone;
          withdrawnAnswered += file->withdrawnInWait;
          // Not issued: none of its goods on a receipt.
          if (same.size() == 1)
            for (const TPrinted& receipt : receipts)
              EXPECT_FALSE(Holds(receipt, file->sales.front()))
                  << "answered not issued, printed on receipt " << receipt.number;
          continue;
        }
      } else if (auto& records = unanswered[file->name]; !records.empty()) {
        ++recorded;
        withdrawnKept += file->withdrawnInWait;
        number = records.front();
        ok = !number.empty();
        records.erase(records.begin());
      } else if (file->takenAway && !sentKeys.count(file->key.toStdString())) {
        // Deleted before anything of it was sent (the register not heard
        // before its send): nothing owed.
        ++withdrawn;
        continue;
      } else {
        ADD_FAILURE() << "never answered";
        continue;
      }
      EXPECT_FALSE(file->withdrawnInWait && ok) << "withdrawn while it waited for her receipt, answered printed";
      if (!ok) {
        ++interrupted;
        ++interruptedHere;
        continue;
      }
      ++printed;
      const int n = std::atoi(number.c_str());
      EXPECT_TRUE(named.insert(n).second) << "two files answered with receipt " << n;
      // The receipt named holds every sale of the file at its price (sent
      // by the program, or rung at the till on its receipt: the same goods).
      const bool known = n >= 42 && n - 42 < static_cast<int>(receipts.size());
      bool whole = known;
      for (std::size_t k = 0; whole && k < file->sales.size(); ++k) {
        const std::string price = " " + testsupport::DaisyAmountText(file->prices[k]) + " A";
        const auto& lines = receipts[static_cast<std::size_t>(n - 42)].lines;
        whole = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.rfind(file->sales[k] + " ", 0) == 0 && line.size() >= price.size() &&
                 line.compare(line.size() - price.size(), price.size(), price) == 0;
        });
      }
      std::ostringstream printedLines;
      if (known)
        for (const std::string& line : receipts[static_cast<std::size_t>(n - 42)].lines) printedLines << "\n  " << line;
      EXPECT_TRUE(whole) << "answered printed with receipt " << n << ", which does not hold the file whole:"
                         << printedLines.str();
      // Never a receipt of the cashier's own, however like the file it is.
      EXPECT_TRUE(known && receipts[static_cast<std::size_t>(n - 42)].programs)
          << "answered printed with receipt " << n << ", which the program never opened:" << printedLines.str();
    }
    // Every receipt holding sales of this content is one named in an
    // answer, or one of a file answered interrupted.
    int holding = 0;
    int unnamed = 0;
    for (const TPrinted& receipt : receipts) {
      const bool any = std::any_of(same.front()->sales.begin(), same.front()->sales.end(),
                                   [&](const std::string& sale) { return Holds(receipt, sale); });
      if (!any) continue;
      ++holding;
      unnamed += named.count(receipt.number) ? 0 : 1;
    }
    std::ostringstream answers;
    for (const TSoakFile* file : same)
      answers << "\n  " << file->name << ": " << file->story << "; answer "
              << (file->answer ? *file->answer : std::string("none"));
    EXPECT_LE(holding, static_cast<int>(same.size())) << "printed twice:" << answers.str();
    EXPECT_LE(unnamed, interruptedHere) << "printed twice:" << answers.str();
    interruptedNeverPrinted += std::max(0, interruptedHere - unnamed);
  }
  std::ostringstream summary;
  summary << "seed " << seed << ", " << files.size() << " files: " << printed << " printed, " << interrupted
          << " interrupted (" << interruptedNeverPrinted << " of them never printed), " << recorded
          << " recorded unanswered (name taken), " << notIssuedGone << " taken away and answered not issued, " << withdrawn
          << " deleted before anything was sent; " << taker->All().size() << " answers taken; " << cashiersReceipts
          << " cashier's receipts (" << goodsRungAfterVoid << " the goods of a receipt of the program's she voided), "
          << atTheProgramsReceipt << " turns at the program's open receipt; cashier's receipts voided as the "
          << "program's: " << *cashiersVoidedAlike << " alike, " << *cashiersVoidedUnlike << " unlike; "
          << *dropoutActs << " times she voided or closed the program's receipt and opened hers in a dropout ("
          << *goodsRungInDropout << " of them ringing its goods by hand); " << subtotalDiscounts
          << " files with a subtotal discount; " << notSentAThirdTime
          << " answered not printed after two attempts that issued nothing; the paper out " << paper->episodes << " times, voids refused for it "
          << paper->voidsRefused << "; withdrawn while they waited for her receipt: " << withdrawnAnswered
          << " answered not issued, " << withdrawnKept << " kept from a new file of their name;";
  for (const auto& [kind, count] : faults) summary << " " << kind << " " << count << ";";
  for (const auto& [kind, count] : acts) summary << " " << kind << " " << count << ";";
  std::printf("%s\n", summary.str().c_str());
  // The faults leave most files printed.
  EXPECT_GT(printed, static_cast<int>(files.size()) / 2);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
