// A day at a Datecs till on the real route (the scan thread, the device
// object over loopback TCP or the pseudo-terminal, the emulator): receipt
// files one after another, with answers lost, garbled, refused (NAK) or never
// sent and the link cut at any command, the device silent for a while, the
// program stopped at any step and started again; a sales program that
// deletes its files (inside the device call too, and while the program is
// down), renames them away and back, and drops the next customer's file
// under the same name (same or other content); and a cashier who keeps
// working while the line is down: sells on, discounts, closes or voids the
// program's stuck receipt, opens her own, rings hand receipts, some with a
// file's first article or its total. Checked on the device's own journal:
// no file's goods on two fiscal receipts, none answered printed unless
// printed whole, none answered with another receipt's number, none left
// without an answer under its name (or, its name taken by another file, a
// record and a toast), the cashier's receipt never sold into or closed by
// the program. The cashier's receipts the program voided as its own and the
// files answered "interrupted" that never printed are counted apart.
//
// VORNAK_DATECS_SOAK_FILES sets how many files (60 by default),
// VORNAK_DATECS_SOAK_SEED the seed (a fixed one by default) and
// VORNAK_DATECS_SOAK_SERIAL=1 runs it over the pseudo-terminal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <QRegularExpression>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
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

// A receipt file: a sale of its own name (its tag) at a price of the shop,
// one or two more of the shop's, maybe a line of free text that reads like
// a sale, paid in cash.
struct TSoakFile {
  std::string name;  // in the scan folder
  QString tag;       // the first sale's name, "F001"...
  qint64 firstPrice = 0;
  qint64 total = 0;
  int sales = 0;
  QString textLine;  // its free text, as printed
  std::string text;
  QString key;        // as the program keys it
  std::string story;  // what befell it
  // Its answer under its name, as the sales program read it first.
  std::string answer;
  bool answered = false;
  bool gone = false;  // deleted by the sales program
};

// What goes on at the till, shared with the emulator's hooks (under its
// lock).
struct TTill {
  bool cashiers = false;    // the receipt open is the cashier's
  bool wasHers = false;     // so it was when the frame arrived
  int silenceAfter = 0;     // the device goes silent once this command is carried out
  int deleteAt = 0;         // the sales program deletes the file when this command arrives
  fs::path deletePath;
  int handAt = 0;           // the cashier rings a receipt when this command arrives
  qint64 handAmount = 0;
  bool deletedNow = false;
  int deletedInCall = 0;
  int rungInCall = 0;
  // The program's commands on her receipt.
  int cancelledHers = 0;
  int soldIntoHers = 0;
  int closedHers = 0;
};

class DatecsSoakTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    if (soaktest::EnvNumber("VORNAK_DATECS_SOAK_SERIAL", 0) != 0) {
      device = Connected(DatecsTransport::Serial);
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
  void Restart() {
    KeepToasts();
    thread.reset();
    post.reset();
    Start();
  }
  void KeepToasts() {
    if (toasts) allToasts.insert(allToasts.end(), toasts->Toasts.begin(), toasts->Toasts.end());
    if (toasts) toasts->Toasts.clear();
  }

  // The hooks that let the cashier and the sales program act inside the
  // device call, and that watch what the program does to her receipt.
  void InstallTill() {
    auto till = till_;
    emu_.withDevice([till](DatecsDevice& d) {
      d.setOnReceived([till](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        DatecsDeviceState& s = ADevice.state();
        till->wasHers = till->cashiers && s.fiscalReceiptOpen;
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
          ++till->rungInCall;
        }
      });
      d.setOnExecuted([till](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        const DatecsDeviceState& s = ADevice.state();
        if (till->wasHers) {
          if (AFrame.cmd == 49) ++till->soldIntoHers;
          if (AFrame.cmd == 56 && !s.fiscalReceiptOpen) ++till->closedHers;
          if (AFrame.cmd == 60 && !s.fiscalReceiptOpen) ++till->cancelledHers;
          if (!s.fiscalReceiptOpen) till->cashiers = false;
        }
        if (till->silenceAfter == AFrame.cmd) {
          till->silenceAfter = 0;
          ADevice.setFault(DatecsFault::Silence, -1);
        }
      });
    });
  }

  std::shared_ptr<TTill> till_ = std::make_shared<TTill>();
  std::vector<scantest::TToast> allToasts;
};


TEST_F(DatecsSoakTest, ADayOfFilesFaultsRestartsAndACashierPrintsEachFileAtMostOnce) {
  const int files = soaktest::EnvNumber("VORNAK_DATECS_SOAK_FILES", 60);
  const unsigned seed = static_cast<unsigned>(soaktest::EnvNumber("VORNAK_DATECS_SOAK_SEED", 9701));
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << files << " files");
  std::mt19937 random(seed);
  const auto chance = [&](int APercent) { return static_cast<int>(random() % 100) < APercent; };
  const auto pick = [&](int ACount) { return static_cast<int>(random() % static_cast<unsigned>(ACount)); };

  emu_.withDevice([this](DatecsDevice& d) {
    d.state().clock = &emu_.clock();
    // A voided receipt is a document of the journal, as on the register.
    d.state().journalVoids = true;
  });
  InstallTill();
  Start();
  const std::shared_ptr<TTill> till = till_;

  std::vector<TSoakFile> soak;
  std::map<std::string, int> owner;  // the newest file of each name
  std::map<std::string, std::pair<int, int>> away;  // renamed away: file, files left before it comes back
  std::vector<std::string> violations;
  std::map<std::string, int> used;
  int cashierOpenFor = 0;

  // The sales program reads the answers of its files.
  const auto readAnswers = [&] {
    for (const auto& [name, index] : owner) {
      const fs::path path = shop / "Raspuns" / name;
      if (!fs::exists(path)) continue;
      const std::string text = ReadFileBytes(path);
      TSoakFile& f = soak[static_cast<std::size_t>(index)];
      if (!f.answered) {
        f.answered = true;
        f.answer = text;
      } else if (text != f.answer) {
        violations.push_back(name + " answered again otherwise: " + f.answer + " then " + text);
        f.answer = text;
      }
    }
  };
  const auto cashierOpensHers = [&](DatecsDeviceState& s) {
    if (!s.openReceiptByHand()) return;
    till->cashiers = true;
    const TProduct& p = kProducts[pick(5)];
    s.printSale(QString::fromLatin1(p.name), kCashierVatGroup, p.bani, 1.0, 0, 0, p.bani);
    cashierOpenFor = 1 + pick(3);
    ++used["the cashier opens her receipt"];
  };
  // The cashier at the till, the line up or down.
  const auto cashier = [&](bool ALineDown, const TSoakFile& AFile) {
    emu_.withDevice([&](DatecsDevice& d) {
      DatecsDeviceState& s = d.state();
      if (till->cashiers && !s.fiscalReceiptOpen) till->cashiers = false;
      if (till->cashiers) {
        if (cashierOpenFor > 0 && --cashierOpenFor == 0) {
          if (chance(80)) {
            s.closeReceiptByHand();
          } else {
            s.voidOpenReceiptByHand();
          }
          till->cashiers = false;
        }
        return;
      }
      if (s.fiscalReceiptOpen) {
        // The program's receipt, stuck.
        if (chance(ALineDown ? 30 : 15)) {
          s.printSale(QStringLiteral("MANA"), kCashierVatGroup, 150, 1.0, 0, 0, 150);
          ++used["the program's receipt sold on at the till"];
        }
        if (chance(ALineDown ? 15 : 8) && s.discountByHand(50)) ++used["the program's receipt discounted at the till"];
        const int roll = pick(100);
        if (roll < (ALineDown ? 30 : 20)) {
          s.closeReceiptByHand();
          ++used["the program's receipt closed at the till"];
        } else if (roll < (ALineDown ? 50 : 35)) {
          s.voidOpenReceiptByHand();
          ++used["the program's receipt voided at the till"];
        }
        return;
      }
      if (s.nonFiscalReceiptOpen) return;
      const int roll = pick(100);
      if (roll < (ALineDown ? 25 : 10)) {
        cashierOpensHers(s);
      } else if (roll < (ALineDown ? 55 : 40)) {
        // A hand receipt: the shop's goods, the file's first article, or
        // one sale of the file's total.
        const int kind = pick(3);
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
        ++used[kind == 0 ? "a hand receipt" : kind == 1 ? "a hand receipt of the file's first article"
                                                        : "a hand receipt of the file's total"];
      }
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

  for (int i = 0; i < files; ++i) {
    readAnswers();
    // The file: now and then under the name of the file before, the next
    // customer's (its answer taken, or the file deleted unanswered), with
    // that file's content or new.
    TSoakFile f;
    const TSoakFile* before = soak.empty() ? nullptr : &soak.back();
    const bool reuse = before && !away.count(before->name) && !fs::exists(scan / before->name) &&
                       (before->answered || before->gone) && chance(25);
    if (reuse && chance(40)) {
      f = *before;
      f.story = "the name and content of the file before; ";
      f.answer.clear();
      f.answered = false;
      f.gone = false;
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
      f.total = own.bani;
      f.sales = 1;
      for (int more = pick(3); more > 0; --more) {
        const TProduct& p = kProducts[pick(5)];
        const int quantity = 1 + pick(2);
        f.text += std::string("S^") + p.name + "^" + std::to_string(p.bani) + "^" + std::to_string(quantity * 1000) +
                  "^buc^B^1\r\n";
        f.total += p.bani * quantity;
        ++f.sales;
      }
      if (chance(15)) {
        f.textLine = QStringLiteral("Promo %1 A").arg(Money(kProducts[pick(5)].bani));
        f.text += "TL^" + f.textLine.toStdString() + "\r\n";
        ++used["a free-text line like a sale"];
      }
      f.text += "P^1^" + std::to_string(f.total) + "\r\n";
    }
    if (reuse) std::filesystem::remove(shop / "Raspuns" / f.name);  // the sales program took the answer
    const int index = static_cast<int>(soak.size());
    soak.push_back(f);
    owner[f.name] = index;
    TSoakFile& file = soak.back();

    // A fault for this file's attempt, maybe: at any command.
    static const int kCommands[] = {48, 49, 53, 54, 56, 60, 74, 76, 123, 124, 125};
    const int command = kCommands[pick(static_cast<int>(std::size(kCommands)))];
    bool silent = false;
    std::string fault;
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
        fault = "stopped at step " + std::to_string(step);
        StopAt(step);
        break;
      }
      case 8:
        fault = "refused";
        emu_.withDevice([&](DatecsDevice& d) { d.queueReply(command, DatecsReply::Error(QStringLiteral("-111018"))); });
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

    const int cancelsBefore = emu_.withDevice([&](DatecsDevice&) { return till->cancelledHers; });
    WriteFileBytes(scan / "soak.tmp", file.text);
    fs::rename(scan / "soak.tmp", scan / file.name);
    file.key = intaketest::FileKey(scan / file.name);
    SilentPasses(1);
    thread->SetStepHookForTests(nullptr);
    if (post) post->SetStepHookForTests(nullptr);
    emu_.withDevice([&](DatecsDevice&) {
      if (till->deletedNow) {
        file.gone = true;
        ++used["deleted inside the device call"];
      }
      till->deletedNow = false;
      till->deleteAt = 0;
      till->handAt = 0;
    });
    readAnswers();

    // The sales program, no answer yet: gives up and deletes the file, or
    // renames it away for a while.
    if (fs::exists(scan / file.name) && !fs::exists(shop / "Raspuns" / file.name)) {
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
      if (fs::exists(scan / file.name) && !fs::exists(shop / "Raspuns" / file.name) && chance(40)) {
        fs::remove(scan / file.name);
        file.gone = true;
        file.story += "deleted while the program was down; ";
        ++used["deleted while the program was down"];
      }
      Start();
      ++used["restarts"];
    }

    // The device silent for a pass or two more, the cashier at the till
    // meanwhile; then back.
    for (int silentFor = silent ? 1 + pick(2) : 0; silentFor > 0; --silentFor) {
      cashier(true, file);
      SilentPasses(1);
    }
    if (silent) cashier(true, file);
    emu_.clearFaults();
    emu_.withDevice([&](DatecsDevice& d) {
      till->silenceAfter = 0;
      d.clearReplies();
    });
    cashier(false, file);
    bringBack(false);
    Passes(1 + pick(3));
    readAnswers();
    if (emu_.withDevice([&](DatecsDevice&) { return till->cancelledHers; }) != cancelsBefore) {
      file.story += "the cashier's receipt voided by the program; ";
      std::printf("  soak: %s: %s\n", file.name.c_str(), file.story.c_str());
    }
  }

  // The end of the day: what was renamed away comes back, the cashier
  // closes her receipt; nobody at the till, the queue drains.
  bringBack(true);
  for (int pass = 0; pass < 60; ++pass) {
    emu_.withDevice([&](DatecsDevice& d) {
      if (till->cashiers && d.state().fiscalReceiptOpen) d.state().closeReceiptByHand();
      till->cashiers = false;
    });
    readAnswers();
    bool all = true;
    for (const TSoakFile& f : soak) all = all && (f.answered || f.gone);
    if (all && intaketest::FileListing(scan).empty() && !thread->PendingFile().size()) break;
    Passes(1);
  }
  readAnswers();
  KeepToasts();

  // The device's journal: the fiscal receipts closed, by number.
  const std::vector<DatecsJournalDoc> journal = emu_.withDevice([](DatecsDevice& d) { return d.state().journal; });
  std::map<int, const DatecsJournalDoc*> receipts;
  for (const DatecsJournalDoc& doc : journal)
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
      if (line != AFile.textLine && kSale.match(line).hasMatch()) ++sales;
    return sales == AFile.sales && ADoc.lines.contains(QStringLiteral("TOTAL ") + Money(AFile.total));
  };

  // Files of the same content share their goods: as many receipts as files
  // at most, each answered with a receipt of its own.
  std::map<QString, std::vector<int>> byTag;
  for (std::size_t i = 0; i < soak.size(); ++i) byTag[soak[i].tag].push_back(static_cast<int>(i));
  std::map<std::string, std::vector<const scantest::TToast*>> unanswered;
  for (const scantest::TToast& toast : allToasts)
    if (toast.Title == QStringLiteral("Bon tiparit fara raspuns") ||
        toast.Title == QStringLiteral("Bon intrerupt fara raspuns"))
      unanswered[toast.FileName.toStdString()].push_back(&toast);
  int printed = 0;
  int interrupted = 0;
  int interruptedNeverPrinted = 0;
  int recorded = 0;
  for (const auto& [tag, indexes] : byTag) {
    std::vector<int> holding;
    for (const auto& [number, doc] : receipts)
      if (holds(*doc, soak[static_cast<std::size_t>(indexes.front())])) holding.push_back(number);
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
      const QString state = StateOnDisk(f.key);
      // Deleted before the program took it: nothing owed.
      if (f.gone && state == QStringLiteral("none")) continue;
      if (!f.answered) {
        auto& toastsOfName = unanswered[f.name];
        if (toastsOfName.empty()) {
          violations.push_back(who + " never answered; its journal state " + state.toStdString());
          continue;
        }
        const scantest::TToast* toast = toastsOfName.front();
        toastsOfName.erase(toastsOfName.begin());
        ++recorded;
        if (toast->Title == QStringLiteral("Bon tiparit fara raspuns")) {
          bool found = false;
          for (int number : holding)
            found = found || (toast->Text.contains(QStringLiteral("nr. %1 ").arg(number)) &&
                              whole(*receipts[number], f));
          if (!found) violations.push_back(who + " recorded printed, not so: " + toast->Text.toStdString());
        }
        continue;
      }
      const std::map<std::string, std::string> answer = soaktest::AnswerFields(f.answer);
      if (answer.count("BONOK") && answer.at("BONOK") == "1") {
        ++printed;
        const int number = std::atoi(answer.count("NRBON") ? answer.at("NRBON").c_str() : "0");
        if (std::find(holding.begin(), holding.end(), number) == holding.end()) {
          violations.push_back(who + " answered printed, not on receipt " + std::to_string(number) + ": " + f.answer +
                               (receipts.count(number) ? receipts[number]->lines.join(QLatin1Char('|')).toStdString()
                                                       : std::string("(no such receipt)")));
        } else if (!whole(*receipts[number], f)) {
          violations.push_back(who + " answered printed, printed in part: " +
                               receipts[number]->lines.join(QLatin1Char('|')).toStdString());
        } else if (!named.insert(number).second) {
          violations.push_back(who + " answered with the receipt of another file: " + f.answer);
        } else if (answer.count("NRDOC") && answer.at("NRDOC") != std::to_string(receipts[number]->number)) {
          violations.push_back(who + " answered with another document number: " + f.answer);
        }
      } else {
        ++interrupted;
        if (holding.empty()) ++interruptedNeverPrinted;
        if (f.answer.rfind("BONOK=0\r\n", 0) != 0) violations.push_back(who + " answered oddly: " + f.answer);
        std::string shown = f.answer.substr(0, 120);
        std::replace(shown.begin(), shown.end(), '\r', ' ');
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        std::printf("  soak: %s interrupted, %zu on the device: %s\n", who.c_str(), holding.size(), shown.c_str());
      }
    }
  }
  const TTill seen = emu_.withDevice([&](DatecsDevice&) { return *till; });
  if (seen.soldIntoHers > 0) violations.push_back(std::to_string(seen.soldIntoHers) + " sales into the cashier's receipt");
  if (seen.closedHers > 0) violations.push_back(std::to_string(seen.closedHers) + " of the cashier's receipts closed");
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
      "  soak: seed %u, %d files: %d printed, %d interrupted (%d never printed), %d recorded without an answer; "
      "the cashier's receipts voided as the program's: %d; deleted in the call: %d; hand receipts in the call: %d; "
      "violations: %zu; %s\n",
      seed, files, printed, interrupted, interruptedNeverPrinted, recorded, seen.cancelledHers, seen.deletedInCall,
      seen.rungInCall, violations.size(), faults.c_str());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
