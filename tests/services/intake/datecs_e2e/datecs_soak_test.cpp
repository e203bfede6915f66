// A day at a Datecs till on the real route (the scan thread, the device
// object over loopback TCP, the emulator): receipt files one after another,
// with answers lost, garbled or never sent, the device silent for a while,
// the program stopped at a step and started again, and a cashier ringing
// receipts of the same products and prices by hand, or keeping one open for
// a while. Checked on the device's own journal: no file printed twice, none
// answered printed that did not print or with another receipt's number,
// none left unanswered.
//
// VORNAK_DATECS_SOAK_FILES sets how many files (80 by default) and
// VORNAK_DATECS_SOAK_SEED the seed (a fixed one by default).
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsDevice;
using testsupport::DatecsFault;
using testsupport::DatecsFrame;
using testsupport::DatecsJournalDoc;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct TProduct {
  const char* name;
  qint64 bani;
};
// What the shop sells, the files and the cashier alike.
const TProduct kProducts[] = {{"Apa", 500}, {"Paine", 250}, {"Lapte", 300}, {"Bere", 450}, {"Cafea", 1200}};

int EnvNumber(const char* AName, int ADefault) {
  const char* text = std::getenv(AName);
  if (!text || !*text) return ADefault;
  return std::atoi(text);
}

// A receipt file: a sale of its own name (its tag) at a price of the shop,
// one or two more of the shop's, paid in cash.
struct TSoakFile {
  std::string fault;  // what befell its attempt
  std::string name;  // in the scan folder
  QString tag;       // the first sale's name, "F001"...
  qint64 total = 0;
  std::string text;
};

class DatecsSoakTest : public datecsintake::DatecsIntakeFixture {
 protected:
  struct TStopped {};

  // The program stopped at a step of the next send and started again.
  void StopAt(TFolderScanThread::TScanStep AStep) {
    thread->SetStepHookForTests([AStep](TFolderScanThread::TScanStep AAt, const QString&) {
      if (AAt == AStep) throw TStopped{};
    });
  }
  void Restart() {
    thread.reset();
    post.reset();
    Start();
  }
};

TEST_F(DatecsSoakTest, ADayOfFilesFaultsRestartsAndACashierPrintsEachFileAtMostOnce) {
  const int files = EnvNumber("VORNAK_DATECS_SOAK_FILES", 80);
  const unsigned seed = static_cast<unsigned>(EnvNumber("VORNAK_DATECS_SOAK_SEED", 9701));
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << files << " files");
  std::mt19937 random(seed);
  const auto chance = [&](int APercent) { return static_cast<int>(random() % 100) < APercent; };
  const auto pick = [&](int ACount) { return static_cast<int>(random() % static_cast<unsigned>(ACount)); };

  emu_.withDevice([this](DatecsDevice& d) {
    d.state().clock = &emu_.clock();
    // A voided receipt is a document of the journal, as on the register.
    d.state().journalVoids = true;
  });
  Start();

  std::vector<TSoakFile> soak;
  // The cashier's receipt kept open, passes left before it is closed.
  int cashierOpenFor = 0;
  int silentFor = 0;
  std::map<std::string, int> faultsUsed;
  for (int i = 0; i < files; ++i) {
    TSoakFile f;
    f.tag = QStringLiteral("F%1").arg(i + 1, 3, 10, QLatin1Char('0'));
    f.name = "bon" + std::to_string(i + 1) + ".txt";
    const TProduct& own = kProducts[pick(5)];
    f.text = "S^" + f.tag.toStdString() + "^" + std::to_string(own.bani) + "^1000^buc^A^1\r\n";
    f.total = own.bani;
    for (int more = pick(3); more > 0; --more) {
      const TProduct& p = kProducts[pick(5)];
      const int quantity = 1 + pick(2);
      f.text += std::string("S^") + p.name + "^" + std::to_string(p.bani) + "^" + std::to_string(quantity * 1000) +
                "^buc^B^1\r\n";
      f.total += p.bani * quantity;
    }
    f.text += "P^1^" + std::to_string(f.total) + "\r\n";
    soak.push_back(f);

    // A fault for this file's attempt, maybe.
    bool silent = false;
    const int command = std::vector<int>{48, 49, 53, 56}[static_cast<std::size_t>(pick(4))];
    switch (chance(40) ? pick(6) : -1) {
      case 0:
        ++faultsUsed["answer lost"];
        soak.back().fault = "answer lost";
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::CloseBeforeAnswer, 2); });
        break;
      case 1:
        ++faultsUsed["answer garbled"];
        soak.back().fault = "answer garbled";
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::WrongBcc, 1); });
        break;
      case 2: {
        ++faultsUsed["carried out, then silent"];
        soak.back().fault = "carried out, then silent";
        silent = true;
        emu_.withDevice([&](DatecsDevice& d) {
          d.setOnExecuted([command](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
            if (AFrame.cmd == command) ADevice.setFault(DatecsFault::Silence, -1);
          });
        });
        break;
      }
      case 3:
        ++faultsUsed["silent before it"];
        soak.back().fault = "silent before it";
        silent = true;
        emu_.withDevice([&](DatecsDevice& d) { d.setFaultAt(command, DatecsFault::Silence, -1); });
        break;
      case 4:
        ++faultsUsed["stopped after the device answered"];
        soak.back().fault = "stopped after the device answered";
        StopAt(TFolderScanThread::TScanStep::ssDeviceAnswered);
        break;
      case 5:
        ++faultsUsed["stopped before the device"];
        soak.back().fault = "stopped before the device";
        StopAt(TFolderScanThread::TScanStep::ssBeforeDevice);
        break;
      default:
        break;
    }
    silentFor = silent ? 1 + pick(2) : 0;

    WriteFileBytes(scan / f.name, f.text);
    SilentPasses(1);
    thread->SetStepHookForTests(nullptr);
    if (chance(15)) Restart();

    // The device silent for a pass or two more, then back.
    while (silentFor > 0) {
      --silentFor;
      SilentPasses(1);
    }
    emu_.clearFaults();
    emu_.withDevice([](DatecsDevice& d) { d.setOnExecuted(nullptr); });

    // The cashier at the till: now and then finds the program's receipt left
    // open and voids it, or takes the payment and closes it; when the till is
    // free, rings a receipt of the shop's products, or keeps one open for a
    // pass or two.
    emu_.withDevice([&](DatecsDevice& d) {
      auto& s = d.state();
      if (cashierOpenFor > 0 && --cashierOpenFor == 0) s.closeReceiptByHand();
      if (s.fiscalReceiptOpen && cashierOpenFor == 0) {
        if (chance(30)) {
          ++faultsUsed["the program's open receipt voided at the till"];
          s.voidOpenReceiptByHand();
        } else if (chance(30)) {
          ++faultsUsed["the program's open receipt closed at the till"];
          s.closeReceiptByHand();
        }
      }
      if (s.fiscalReceiptOpen || cashierOpenFor > 0 || !chance(35)) return;
      std::vector<std::pair<QString, qint64>> sales;
      for (int n = 1 + pick(2); n > 0; --n) {
        const TProduct& p = kProducts[pick(5)];
        sales.emplace_back(QString::fromLatin1(p.name), p.bani);
      }
      if (chance(40)) {
        s.openReceiptByHand();
        for (const auto& [name, bani] : sales) s.sellByHand(name, bani);
        cashierOpenFor = 1 + pick(2);
      } else {
        s.ringReceiptByHand(sales);
      }
    });
    Passes(1 + pick(3));
  }

  // The end of the day: the cashier closes what is open, the queue drains.
  emu_.withDevice([](DatecsDevice& d) {
    if (d.state().fiscalReceiptOpen) d.state().closeReceiptByHand();
  });
  for (int pass = 0; pass < 40; ++pass) {
    bool all = true;
    for (const TSoakFile& f : soak) all = all && fs::exists(shop / "Raspuns" / f.name);
    if (all) break;
    Passes(1);
  }

  // The device's journal: the fiscal receipts closed, by number.
  const std::vector<DatecsJournalDoc> journal = emu_.withDevice([](DatecsDevice& d) { return d.state().journal; });
  std::map<int, const DatecsJournalDoc*> receipts;
  for (const DatecsJournalDoc& doc : journal)
    if (doc.type == 1) receipts[doc.receipt] = &doc;
  const auto saleOf = [](const DatecsJournalDoc& ADoc, const QString& ATag) {
    for (const QString& line : ADoc.lines)
      if (line.startsWith(ATag + QLatin1Char(' '))) return true;
    return false;
  };
  int printed = 0;
  int interrupted = 0;
  for (const TSoakFile& f : soak) {
    SCOPED_TRACE(f.name);
    int copies = 0;
    int receipt = 0;
    for (const auto& [number, doc] : receipts)
      if (saleOf(*doc, f.tag)) {
        ++copies;
        receipt = number;
      }
    EXPECT_LE(copies, 1) << "printed twice";
    ASSERT_TRUE(fs::exists(shop / "Raspuns" / f.name)) << "never answered";
    const std::string answer = ReadFileBytes(shop / "Raspuns" / f.name);
    if (answer.rfind("BONOK=1\r\n", 0) == 0) {
      ++printed;
      EXPECT_EQ(copies, 1) << "answered printed, never printed: " << answer;
      if (copies == 1) {
        const QString total = QStringLiteral("TOTAL %1.%2").arg(f.total / 100).arg(f.total % 100, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(receipts[receipt]->lines.contains(total))
            << "answered printed, printed in part: " << receipts[receipt]->lines.join(QLatin1Char('|')).toStdString();
      }
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=" + std::to_string(receipt) + "\r\n", 0), 0u)
          << "another receipt's number: " << answer;
    } else {
      ++interrupted;
      EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
      std::string shown = answer.substr(0, 140);
      std::replace(shown.begin(), shown.end(), '\r', ' ');
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      std::printf("  soak: %s (%s), %d on the device: %s\n", f.name.c_str(), f.fault.c_str(), copies, shown.c_str());
    }
  }
  EXPECT_FALSE(emu_.withDevice([](DatecsDevice& d) { return d.state().fiscalReceiptOpen; }));
  std::string used;
  for (const auto& [fault, n] : faultsUsed) used += fault + " x" + std::to_string(n) + "; ";
  RecordProperty("faults", used);
  RecordProperty("printed", printed);
  RecordProperty("interrupted", interrupted);
  std::printf("  soak: %d printed, %d interrupted; %s\n", printed, interrupted, used.c_str());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
