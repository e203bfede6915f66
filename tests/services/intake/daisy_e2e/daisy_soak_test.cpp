// A soak of the Daisy route (the scan thread, the post-processing, the
// device object, the register emulator on a pseudo-terminal): receipt files
// one after another with the register's faults (answers lost or garbled,
// frames not heard, a register gone quiet for a while with the program's
// receipt open), stops of the program at each step of a receipt's road,
// files handed over again while their outcome is open, and a cashier at the
// till ringing receipts of the same prices as the files', closing or voiding
// a receipt the program left open. However it goes: no file printed twice,
// none answered printed that did not print whole, none answered with
// another receipt's number, no receipt of the cashier voided by the
// program, none answered failed, none stuck.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::kDaisyUntilCleared;

constexpr int kFiles = 70;
// The prices of the files' sales and of the cashier's, in hundredths.
constexpr std::int64_t kPrices[] = {350, 500, 1000, 250};

struct TSoakFile {
  std::string name;
  std::vector<std::string> sales;  // the names as the register prints them
  std::int64_t total = 0;
};

class DaisySoakTest : public DaisyIntakeTest {
 protected:
  // A short read window: a slow answer is only resent, and the faults are
  // many.
  DaisySoakTest() : DaisyIntakeTest(150) {}

  // The register heard again, and a watch on its cancel: a cancel that
  // finds the cashier's receipt open voids a receipt that was not the
  // program's.
  void RegisterBack() {
    DaisyIntakeTest::RegisterBack();
    auto voided = cashierVoided;
    FEmulator.withDevice([voided](DaisyDevice& d) {
      testsupport::DaisyHandler cancel = d.handler(130);
      d.setHandler(130, [cancel, voided](const DaisyFrame& f, DaisyDeviceState& s) {
        if (s.fiscalReceiptOpen && !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN") ++*voided;
        return cancel(f, s);
      });
    });
  }

  TSoakFile MakeFile(int AIndex, int ASales) {
    TSoakFile file;
    file.name = "bon" + std::to_string(AIndex) + ".txt";
    std::string text;
    for (int s = 0; s < ASales; ++s) {
      const std::string sale = "ART" + std::to_string(AIndex) + char('A' + s);
      const std::int64_t price = kPrices[(AIndex + s) % 4];
      file.sales.push_back(sale);
      file.total += price;
      text += "S,1,______,_,__;" + sale + ";" + testsupport::DaisyAmountText(price) + ";1;1;1;A;0;0;buc\r\n";
    }
    text += "T,1,______,_,__;0;;;;;\r\n";
    contents[file.name] = text;
    return file;
  }

  // The cashier's turn at the till, between passes. A receipt the program
  // left open is closed or voided at the till; while the program holds a
  // file back, the cashier may open a receipt of their own (the program
  // never voids it); otherwise a whole receipt may be rung. (The cashier
  // keeps no receipt open while the program sends a new file: the register
  // would have it voided before that file, as it voids any receipt left
  // open.)
  void Cashier(std::mt19937& ARandom) {
    const int roll = static_cast<int>(ARandom() % 100);
    const bool holding = !thread->PendingFile().isEmpty();
    State([&](DaisyDeviceState& s) {
      const bool cashiers = s.fiscalReceiptOpen && !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN";
      if (s.fiscalReceiptOpen && !cashiers) {
        if (roll < 25) s.closeOpenReceiptByHand();
        else if (roll < 40) s.voidOpenReceiptByHand();
        return;
      }
      if (cashiers) {
        if (roll < 60) s.closeOpenReceiptByHand();
        return;
      }
      if (holding && roll < 40) {
        s.openReceiptByHand();
        s.sellByHand("MANA" + std::to_string(++handReceipts), kPrices[ARandom() % 4]);
      } else if (roll < 12) {
        s.ringSaleByHand("MANA" + std::to_string(++handReceipts), kPrices[ARandom() % 4]);
      }
    });
  }
  // What is open at the till, for the story of a file.
  std::string Till() {
    return Get([](DaisyDeviceState& s) -> std::string {
      if (!s.fiscalReceiptOpen) return "nothing open";
      return !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN" ? "the cashier's receipt open"
                                                                              : "the program's receipt open";
    });
  }
  // The cashier finishes their own receipt before the next file comes.
  void CashierFinishes() {
    State([](DaisyDeviceState& s) {
      if (s.fiscalReceiptOpen && !s.receiptLines.empty() && s.receiptLines.front() == "HAND OPEN")
        s.closeOpenReceiptByHand();
    });
  }

  // One fault for the file's first attempt, chosen at random.
  std::string Fault(std::mt19937& ARandom) {
    static const std::uint8_t kCommands[] = {48, 58, 53, 56, 74, 130, 110, 113};
    const std::uint8_t command = kCommands[ARandom() % 8];
    const int roll = static_cast<int>(ARandom() % 100);
    std::ostringstream what;
    if (roll < 35) return "none";
    if (roll < 45) {
      FEmulator.addCommandFault(command, DaisyFault::AnswerLost(), 3);
      what << "answers lost at " << int(command);
    } else if (roll < 60) {
      FEmulator.addCommandFault(command, DaisyFault::AnswerLost(true), 1);
      what << "answer garbled at " << int(command);
    } else if (roll < 72) {
      FEmulator.addCommandFault(command, DaisyFault::Nak(), 3);
      what << "not heard at " << int(command);
    } else {
      // Gone quiet after a command of the receipt until a later pass.
      static const std::uint8_t kInside[] = {48, 58, 53, 56};
      const std::uint8_t after = kInside[ARandom() % 4];
      NotHeardAfter(after, 1);
      what << "quiet after " << int(after);
    }
    return what.str();
  }

  // A stop of the program at one step of the road, chosen at random; true
  // when one is set.
  bool Stop(std::mt19937& ARandom) {
    if (ARandom() % 100 >= 12) return false;
    struct TStopped {};
    const int step = static_cast<int>(ARandom() % 7);
    stopStep = step;
    auto fired = std::make_shared<bool>(false);
    if (step < 3) {
      using TStep = TFolderScanThread::TScanStep;
      const TStep at = step == 0 ? TStep::ssJournalWritten : step == 1 ? TStep::ssBeforeDevice : TStep::ssDeviceAnswered;
      thread->SetStepHookForTests([at, fired](TStep AStep, const QString&) {
        if (AStep == at && !*fired) {
          *fired = true;
          throw TStopped{};
        }
      });
    } else {
      using TStep = TReceiptPostProcessor::TPostStep;
      const TStep at = static_cast<TStep>(step - 3 + static_cast<int>(TStep::psJournalPrinted));
      post->SetStepHookForTests([at, fired](TStep AStep) {
        if (AStep == at && !*fired) {
          *fired = true;
          throw TStopped{};
        }
      });
    }
    return true;
  }

  std::shared_ptr<int> cashierVoided = std::make_shared<int>(0);
  int handReceipts = 0;
  std::map<std::string, std::string> contents;
  std::map<std::string, std::string> story;
  int stopStep = -1;
};

// The answer's fields ("BONOK", "NRBON", …) by name.
std::map<std::string, std::string> AnswerFields(const std::string& AText) {
  std::map<std::string, std::string> fields;
  std::istringstream in(AText);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

TEST_F(DaisySoakTest, FaultsStopsAndACashierNeverPrintTwiceNorNameAnotherReceipt) {
  unsigned seed = 97;
  if (const char* given = std::getenv("VORNAK_SOAK_SEED")) seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (VORNAK_SOAK_SEED)");
  std::mt19937 random(seed);
  Connect();
  StartAfresh();
  RegisterBack();
  std::vector<TSoakFile> files;
  std::map<std::string, int> faults;
  int stops = 0;
  for (int i = 0; i < kFiles; ++i) {
    CashierFinishes();
    const TSoakFile file = MakeFile(i, 1 + static_cast<int>(random() % 3));
    files.push_back(file);
    WriteFileBytes(scan / file.name, contents[file.name]);
    std::string fault = Fault(random);
    ++faults[fault.substr(0, fault.find(" at"))];
    SCOPED_TRACE(testing::Message() << file.name << ": " << fault);
    const bool stopped = Stop(random);
    if (stopped) fault += ", stopped at " + std::to_string(stopStep);
    Passes(1);
    if (stopped) {
      ++stops;
      Start();
    }
    const std::string before = Till();
    Cashier(random);
    if (Till() != before) fault += ", at the till " + before + " -> " + Till();
    // The sales program, seeing no answer of any kind yet, hands the file
    // over again.
    const bool answered = fs::exists(shop / "Raspuns" / file.name) || fs::exists(prog / "Raspuns" / file.name) ||
                          fs::exists(scan / "BonANSWER" / file.name);
    if (fs::exists(scan / file.name) && !answered && random() % 100 < 15) {
      RenameOver(file.name, contents[file.name]);
      fault += ", handed over again";
    }
    story[file.name] = fault;
    RegisterBack();
    Passes(2);
    Cashier(random);
    Passes(1);
  }
  // Nobody at the till any more: what the cashier left open is closed, and
  // the queue drains with the register answering.
  CashierFinishes();
  RegisterBack();
  for (int pass = 0; pass < 40 && !intaketest::FileListing(scan).empty(); ++pass) Passes(1);

  // None stuck: every file answered and out of the folder, nothing open.
  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  EXPECT_FALSE(Open());
  EXPECT_EQ(*cashierVoided, 0);
  // The register's fiscal receipts in order: number 42 on.
  const std::vector<DaisyDeviceState::JournalDocument> journal =
      Get([](DaisyDeviceState& s) { return s.journal; });
  std::vector<const DaisyDeviceState::JournalDocument*> receipts;
  for (const auto& doc : journal)
    if (doc.total >= 0) receipts.push_back(&doc);
  int printed = 0;
  int interrupted = 0;
  for (const TSoakFile& file : files) {
    SCOPED_TRACE(file.name);
    // The receipts holding any of the file's sales, and whether one holds
    // them all.
    int holding = 0;
    int whole = -1;
    for (std::size_t r = 0; r < receipts.size(); ++r) {
      int found = 0;
      for (const std::string& line : receipts[r]->lines)
        for (const std::string& sale : file.sales)
          found += line.rfind(sale + " ", 0) == 0;
      if (found == 0) continue;
      ++holding;
      if (found == static_cast<int>(file.sales.size()) && receipts[r]->total == file.total)
        whole = 42 + static_cast<int>(r);
    }
    EXPECT_LE(holding, 1) << "printed twice; " << story[file.name] << "; answer " << Compatible(file.name);
    if (!fs::exists(shop / "Raspuns" / file.name)) {
      ADD_FAILURE() << "never answered; " << story[file.name];
      continue;
    }
    const std::map<std::string, std::string> answer = AnswerFields(Compatible(file.name));
    if (answer.at("BONOK") == "1") {
      ++printed;
      EXPECT_EQ(answer.at("NRBON"), std::to_string(whole)) << "answered printed with another receipt's number; " << story[file.name];
      // A document number not read is told as 0 or -1.
      const std::string document = answer.at("NRDOC");
      if (whole >= 42 && document != "-1" && document != "0") {
        EXPECT_EQ(document, std::to_string(receipts[static_cast<std::size_t>(whole - 42)]->number));
      }
    } else {
      ++interrupted;
      // Never answered failed: only "interrupted", which sends nothing again.
      EXPECT_EQ(answer.at("ERRINFO"), intaketest::kInterrupted) << story[file.name];
    }
  }
  std::ostringstream summary;
  summary << "seed " << seed << ": " << printed << " printed, " << interrupted << " interrupted, " << stops
          << " stops, " << handReceipts << " hand receipts;";
  for (const auto& [kind, count] : faults) summary << " " << kind << " " << count << ";";
  std::printf("%s\n", summary.str().c_str());
  // The faults leave most files printed.
  EXPECT_GT(printed, kFiles / 2);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
