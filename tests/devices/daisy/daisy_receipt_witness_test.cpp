// What the Daisy register tells of its last receipt after an attempt whose
// outcome is not known, the cancel of a receipt left open, and the receipt a
// failed attempt leaves behind: voided by the program, never left for the
// cashier to print.
#include "tests/foundation/receipt_facts_names.h"
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "app/foundation/u_settings.h"
#include "tests/support/temp_dir.h"

#include <functional>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::FirstName;
using testsupport::StageName;

// One sale of 2 x 5.00 and a cash payment: 10.00.
const QStringList kReceipt = {QStringLiteral("S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc"),
                              QStringLiteral("T,1,______,_,__;0;10.00;;;;")};
constexpr std::int64_t kReceiptHundredths = 1000;

class DaisyReceiptWitnessTest : public DaisyDeviceTest {
 protected:
  DaisyReceiptWitnessTest() : FStore(QString::fromStdString(FProgram.path().string())) {
    FStore.SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
    FDevice.SetSettingsStore(&FStore);
    State([](DaisyDeviceState& s) {
      s.units = {{1, "BUC"}};
      s.departments[1].name = "ALIMENTE";
      s.departments[1].group = "A";
      s.departments[1].unit = "1";
      s.lastReceipt = 41;
      s.lastZ = 6;
      s.documents = 100;
    });
    const auto file = FProgram.path() / "bon.txt";
    testsupport::WriteFileBytes(file, kReceipt.join(QStringLiteral("\r\n")).toStdString());
    FFile = QString::fromStdString(file.string());
  }

 public:  // for the cases of the tables
  template <class Fn>
  void Change(Fn&& AChange) {
    State(std::forward<Fn>(AChange));
  }
  TFiscalLastReceiptInfo Counters() {
    TFiscalLastReceiptInfo info;
    EXPECT_TRUE(FDevice.GetLastReceiptAndZNumber(info).Success);
    return info;
  }
  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString()) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    const TFiscalOperationResult r = FDevice.CheckLastReceipt(AFile.isEmpty() ? FFile : AFile, ABefore, -1, facts);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    // The register tells nothing of an open receipt's sales.
    EXPECT_EQ(facts.OpenOwner, TOpenReceiptOwner::oroCannotTell);
    return facts;
  }
  std::string Witness(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString()) {
    return FirstName(Facts(ABefore, AFile).First);
  }
  QString WriteFile(const char* AName, const QStringList& ALines) {
    const auto file = FProgram.path() / AName;
    testsupport::WriteFileBytes(file, ALines.join(QStringLiteral("\r\n")).toStdString());
    return QString::fromStdString(file.string());
  }
  TFiscalOperationResult Print(TFiscalReceiptProcessInfo& AInfo) { return FDevice.ProcessReceiptFile(FFile, AInfo); }
  template <class Fn>
  auto Get(Fn&& AFn) {
    return FEmulator.withDevice([&](DaisyDevice& d) { return AFn(d.state()); });
  }
  int Count(const std::string& APrefix) const {
    int n = 0;
    for (const std::string& s : Sent()) n += s.rfind(APrefix, 0) == 0;
    return n;
  }

  testsupport::ScopedProgramFolder FProgram;
  TSettingsStore FStore;
  QString FFile;
};

TEST_F(DaisyReceiptWitnessTest, LastReceiptIsToldFromCountersStatusAndTheJournal) {
  Connect();
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> then;
    TFirstReceiptMatch witness;
    bool open;
  };
  const Case cases[] = {
      {"nothing since", [](DaisyReceiptWitnessTest&) {}, TFirstReceiptMatch::frmCannotTell, false},
      {"this file printed",
       [](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info).Success);
       },
       TFirstReceiptMatch::frmWholeFile, false},
      {"a receipt open", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.fiscalReceiptOpen = true; }); },
       TFirstReceiptMatch::frmCannotTell, true},
      // The journal's single TOTAL line of another amount: another receipt.
      {"a sale rung by hand",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.ringSaleByHand("PAINE", 350); }); },
       TFirstReceiptMatch::frmAnother, false},
      // Within the rounding of a file without percent lines (0.01).
      {"a sale by hand 0.01 more",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.ringSaleByHand("APA", kReceiptHundredths + 1); }); },
       TFirstReceiptMatch::frmCannotTell, false},
      {"a non-fiscal document", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { ++s.documents; }); },
       TFirstReceiptMatch::frmCannotTell, false},
      {"this file and a sale by hand",
       [](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info).Success);
         t.Change([](auto& s) { s.ringSaleByHand("APA", kReceiptHundredths); });
       },
       TFirstReceiptMatch::frmWholeFile, false},
      // A copy with two TOTAL lines, one of them the file's: no single figure.
      {"two TOTAL lines",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.ringSaleByHand("PAINE", 350);
           s.journal.back().lines.push_back("TOTAL 10.00");
         });
       },
       TFirstReceiptMatch::frmCannotTell, false},
      {"no copy in the journal",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.ringSaleByHand("PAINE", 350);
           s.journal.pop_back();
         });
       },
       TFirstReceiptMatch::frmCannotTell, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([](auto& s) { s.fiscalReceiptOpen = false; });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    const TLastReceiptFacts facts = Facts(before);
    EXPECT_EQ(FirstName(facts.First), std::string(FirstName(c.witness)));
    EXPECT_EQ(facts.ReceiptOpen, c.open);
    const TFiscalLastReceiptInfo& now = facts.Now;
    EXPECT_EQ(now.LastReceiptNumber, Get([](auto& s) { return s.lastReceipt; }));
    EXPECT_EQ(now.LastZReportNumber, 6);
  }
}

TEST_F(DaisyReceiptWitnessTest, LostCloseIsThisFileOnlyWhenTheRegisterClosedIt) {
  Connect();
  // The close carried out, every answer to it lost: its receipt, also to
  // the witness.
  const TFiscalLastReceiptInfo before = Counters();
  State([](auto& s) { s.ringSaleByHand("APA", 1); });  // the journal's last is not this file's
  const TFiscalLastReceiptInfo afterHand = Counters();
  EXPECT_EQ(Witness(before), "another");
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
  TFiscalReceiptProcessInfo info;
  Print(info);
  EXPECT_TRUE(info.Ok);
  FEmulator.clearFaults();
  TLastReceiptFacts facts = Facts(afterHand);
  EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
  EXPECT_EQ(facts.Now.LastReceiptNumber, 43);

  // The program's receipt left open, voided by the cashier, a sale rung:
  // not this file's.
  const TFiscalLastReceiptInfo again = Counters();
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  facts = Facts(again);
  EXPECT_TRUE(facts.ReceiptOpen);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  State([](auto& s) {
    ASSERT_TRUE(s.voidOpenReceiptByHand());
    s.ringSaleByHand("PAINE", 350);
  });
  facts = Facts(again);
  EXPECT_EQ(FirstName(facts.First), std::string("another"));
  EXPECT_EQ(facts.Now.LastReceiptNumber, 44);
  // A file that cannot be read cannot tell.
  State([](auto& s) { s.ringSaleByHand("APA", kReceiptHundredths); });
  const TFiscalLastReceiptInfo last = Counters();
  EXPECT_EQ(Witness({last.LastReceiptNumber - 1, last.TotalDocumentCounter - 1, last.LastZReportNumber},
                    FFile + QStringLiteral(".gone")),
            "cannot tell");
  EXPECT_EQ(Witness({last.LastReceiptNumber - 1, last.TotalDocumentCounter - 1, last.LastZReportNumber}),
            "whole file");
}

TEST_F(DaisyReceiptWitnessTest, RegisterThatCannotBeReadFailsTheCheck) {
  Connect();
  const TFiscalLastReceiptInfo before = Counters();
  FEmulator.addFault(DaisyFault::Silence(), testsupport::kDaisyUntilCleared);
  TLastReceiptFacts facts;
  facts.First = TFirstReceiptMatch::frmWholeFile;
  EXPECT_FALSE(FDevice.CheckLastReceipt(FFile, before, -1, facts).Success);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  FEmulator.clearFaults();
}

TEST_F(DaisyReceiptWitnessTest, CancelOpenReceiptVoidsOnlyAnOpenReceipt) {
  Connect();
  ASSERT_TRUE(FDevice.CancelOpenReceipt().Success);
  EXPECT_EQ(Count("130 "), 0);

  State([](auto& s) { s.fiscalReceiptOpen = true; });
  ASSERT_TRUE(FDevice.CancelOpenReceipt().Success);
  EXPECT_EQ(Count("130 "), 1);
  EXPECT_FALSE(Get([](auto& s) { return s.fiscalReceiptOpen; }));

  // The cancel's answer lost: the status after it tells.
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  FEmulator.addCommandFault(130, DaisyFault::AnswerLost(), 1);
  EXPECT_TRUE(FDevice.CancelOpenReceipt().Success);
  EXPECT_FALSE(Get([](auto& s) { return s.fiscalReceiptOpen; }));

  // Refused every time.
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  FEmulator.scriptAnswers(130, {DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted()),
                                DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted())});
  EXPECT_FALSE(FDevice.CancelOpenReceipt().Success);
  EXPECT_TRUE(Get([](auto& s) { return s.fiscalReceiptOpen; }));
}

// A failed attempt that leaves its receipt open has it voided from a fresh
// status before the failure is answered; the next file prints once.
TEST_F(DaisyReceiptWitnessTest, ReceiptLeftOpenByAFailedAttemptIsVoided) {
  Connect();
  struct Case {
    const char* name;
    std::function<void(DaisyEmulator&)> faults;
    bool voided;
  };
  const Case cases[] = {
      {"the payment and the clean-up lost",
       [](DaisyEmulator& e) {
         e.addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         e.addCommandFault(130, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
       },
       true},
      {"the payment lost, the status silent once",
       [](DaisyEmulator& e) {
         e.addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         e.addCommandFault(74, DaisyFault::Silence(), 1);
       },
       true},
      {"the payment lost, the cancel refused",
       [](DaisyEmulator& e) {
         e.addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         e.scriptAnswers(130, {DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted()),
                               DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted())});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t printedBefore = Get([](auto& s) { return s.closedReceipts.size(); });
    c.faults(FEmulator);
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info).Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_FALSE(info.OutcomeUnknown);
    FEmulator.clearFaults();
    EXPECT_EQ(Get([](auto& s) { return s.closedReceipts.size(); }), printedBefore);
    EXPECT_EQ(Get([](auto& s) { return s.fiscalReceiptOpen; }), !c.voided);
    if (!c.voided) {
      EXPECT_TRUE(info.ErrorMessage.contains(QStringLiteral("Bonul nu a putut fi anulat pe casa de marcat.")))
          << info.ErrorMessage.toStdString();
      State([](auto& s) { s.voidOpenReceiptByHand(); });
    }
    TFiscalReceiptProcessInfo next;
    ASSERT_TRUE(Print(next).Success) << next.ErrorMessage.toStdString();
    EXPECT_TRUE(next.FiscalPrinted);
    EXPECT_EQ(Get([](auto& s) { return s.closedReceipts.size(); }), printedBefore + 1);
  }
}

// How far each failed attempt got, and whether the program's own cancel,
// sent before the close, was answered with no receipt open after it: only
// then is the receipt known not issued. A cancel after the close proves
// nothing.
TEST_F(DaisyReceiptWitnessTest, EachAttemptTellsHowFarItGotAndWhetherItsCancelWasConfirmed) {
  Connect();
  const DaisyReply notPermitted = DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted());
  struct Case {
    const char* name;
    std::function<void(DaisyEmulator&)> faults;
    bool ok;
    TReceiptAttemptStage stage;
    bool ownCancelConfirmed;
  };
  const Case cases[] = {
      {"printed", [](DaisyEmulator&) {}, true, TReceiptAttemptStage::rasCloseAnswered, false},
      {"paper out before the receipt", [](DaisyEmulator& e) { e.withDevice([](DaisyDevice& d) { d.state().status.paperEnd(); }); }, false,
       TReceiptAttemptStage::rasNothing, false},
      {"the open refused", [&](DaisyEmulator& e) { e.scriptAnswers(48, {notPermitted}); }, false,
       TReceiptAttemptStage::rasOpen, false},
      {"paper out at the sale",
       [](DaisyEmulator& e) {
         e.scriptAnswers(
             58, {DaisyReply::WithStatus("", DaisyStatusBytes().paperEnd().commandNotPermitted().fiscalReceiptOpen())});
       },
       false, TReceiptAttemptStage::rasSale, true},
      {"the payment and the clean-up lost",
       [](DaisyEmulator& e) {
         e.addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         e.addCommandFault(130, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
       },
       false, TReceiptAttemptStage::rasSale, false},
      {"the payment lost, the cancel refused",
       [&](DaisyEmulator& e) {
         e.addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         e.scriptAnswers(130, {notPermitted, notPermitted});
       },
       false, TReceiptAttemptStage::rasSale, false},
      {"the close refused, then cancelled", [&](DaisyEmulator& e) { e.scriptAnswers(56, {notPermitted}); }, false,
       TReceiptAttemptStage::rasCloseSent, false},
      {"the close carried out, its answer lost",
       [](DaisyEmulator& e) { e.addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared); },
       true, TReceiptAttemptStage::rasCloseSent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t printedBefore = Get([](auto& s) { return s.closedReceipts.size(); });
    c.faults(FEmulator);
    TFiscalReceiptProcessInfo info;
    Print(info);
    FEmulator.clearFaults();
    EXPECT_EQ(info.Ok, c.ok) << info.ErrorMessage.toStdString();
    EXPECT_EQ(StageName(info.Stage), std::string(StageName(c.stage)));
    EXPECT_EQ(info.OwnCancelConfirmed, c.ownCancelConfirmed);
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_EQ(Get([](auto& s) { return s.closedReceipts.size(); }), printedBefore + (c.ok ? 1 : 0));
    State([](auto& s) {
      s.status.paperEnd(false);
      s.voidOpenReceiptByHand();
    });
  }
}

// The journal's TOTAL against a file with percent lines: the register may
// round each of them otherwise (0.01 each, plus 0.01).
TEST_F(DaisyReceiptWitnessTest, JournalTotalIsJudgedWithinTheFilesRounding) {
  Connect();
  // 3.33 less 10% (3.00), 2.17 plus 5% (2.28) and 4.00: 9.28, rounding 0.03.
  const QString file = WriteFile("procente.txt", {
                                                     QStringLiteral("S,1,______,_,__;Apa;3.33;1;1;1;A;0;0;buc"),
                                                     QStringLiteral("C,1,______,_,__;1;10;;;;"),
                                                     QStringLiteral("S,1,______,_,__;Paine;2.17;1;1;1;A;0;0;buc"),
                                                     QStringLiteral("C,1,______,_,__;0;5;;;;"),
                                                     QStringLiteral("S,1,______,_,__;Lapte;4;1;1;1;A;0;0;buc"),
                                                     QStringLiteral("T,1,______,_,__;0;;;;;"),
                                                 });
  struct Case {
    std::int64_t hundredths;
    TFirstReceiptMatch witness;
  };
  const Case cases[] = {
      {928, TFirstReceiptMatch::frmWholeFile},   {931, TFirstReceiptMatch::frmCannotTell},
      {925, TFirstReceiptMatch::frmCannotTell}, {932, TFirstReceiptMatch::frmAnother},
      {924, TFirstReceiptMatch::frmAnother},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hundredths);
    const TFiscalLastReceiptInfo before = Counters();
    State([&](auto& s) { s.ringSaleByHand("MANA", c.hundredths); });
    EXPECT_EQ(Witness(before, file), std::string(FirstName(c.witness)));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
