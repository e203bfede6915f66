// What the Daisy register tells of its last receipt after an attempt whose
// outcome is not known, the cancel of a receipt left open, and the receipt a
// failed attempt leaves behind: voided by the program, never left for the
// cashier to print.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "app/foundation/u_settings.h"
#include "tests/support/temp_dir.h"

#include <functional>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

// One sale of 2 x 5.00 and a cash payment: 10.00.
const QStringList kReceipt = {QStringLiteral("S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc"),
                              QStringLiteral("T,1,______,_,__;0;10.00;;;;")};
constexpr std::int64_t kReceiptHundredths = 1000;

const char* MatchName(TLastReceiptMatch AMatch) {
  switch (AMatch) {
    case TLastReceiptMatch::lrmThisFile: return "this file";
    case TLastReceiptMatch::lrmOtherReceipt: return "other receipt";
    case TLastReceiptMatch::lrmReceiptOpen: return "receipt open";
    case TLastReceiptMatch::lrmNoNewReceipt: return "no new receipt";
    case TLastReceiptMatch::lrmUnknown: return "unknown";
  }
  return "?";
}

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
  TLastReceiptMatch Check(const TFiscalLastReceiptInfo& ABefore, TFiscalLastReceiptInfo* ANow = nullptr,
                          const QString& AFile = QString()) {
    TLastReceiptMatch match = TLastReceiptMatch::lrmThisFile;
    TFiscalLastReceiptInfo now;
    const TFiscalOperationResult r = FDevice.CheckLastReceipt(AFile.isEmpty() ? FFile : AFile, ABefore, match, now);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    if (ANow) *ANow = now;
    return match;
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
    TLastReceiptMatch match;
  };
  const Case cases[] = {
      {"nothing since", [](DaisyReceiptWitnessTest&) {}, TLastReceiptMatch::lrmNoNewReceipt},
      {"this file printed",
       [](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info).Success);
       },
       TLastReceiptMatch::lrmThisFile},
      {"a receipt open", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.fiscalReceiptOpen = true; }); },
       TLastReceiptMatch::lrmReceiptOpen},
      // The journal says whose it is only when it names this file's total.
      {"a sale rung by hand",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.ringSaleByHand("PAINE", 350); }); },
       TLastReceiptMatch::lrmUnknown},
      {"a non-fiscal document", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { ++s.documents; }); },
       TLastReceiptMatch::lrmUnknown},
      {"this file and a sale by hand",
       [](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info).Success);
         t.Change([](auto& s) { s.ringSaleByHand("APA", kReceiptHundredths); });
       },
       TLastReceiptMatch::lrmUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([](auto& s) { s.fiscalReceiptOpen = false; });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    TFiscalLastReceiptInfo now;
    EXPECT_EQ(MatchName(Check(before, &now)), std::string(MatchName(c.match)));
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
  EXPECT_EQ(MatchName(Check(before)), std::string("unknown"));
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
  TFiscalReceiptProcessInfo info;
  Print(info);
  EXPECT_TRUE(info.Ok);
  FEmulator.clearFaults();
  TFiscalLastReceiptInfo now;
  EXPECT_EQ(MatchName(Check(afterHand, &now)), std::string("this file"));
  EXPECT_EQ(now.LastReceiptNumber, 43);

  // The program's receipt left open, voided by the cashier, a sale rung:
  // not this file's.
  const TFiscalLastReceiptInfo again = Counters();
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  EXPECT_EQ(MatchName(Check(again)), std::string("receipt open"));
  State([](auto& s) {
    ASSERT_TRUE(s.voidOpenReceiptByHand());
    s.ringSaleByHand("PAINE", 350);
  });
  EXPECT_NE(MatchName(Check(again, &now)), std::string("this file"));
  EXPECT_EQ(now.LastReceiptNumber, 44);
  // A file that cannot be read leaves it unknown.
  State([](auto& s) { s.ringSaleByHand("APA", kReceiptHundredths); });
  const TFiscalLastReceiptInfo last = Counters();
  EXPECT_EQ(MatchName(Check({last.LastReceiptNumber - 1, last.TotalDocumentCounter - 1, last.LastZReportNumber},
                            nullptr, FFile + QStringLiteral(".gone"))),
            std::string("unknown"));
  EXPECT_EQ(MatchName(Check({last.LastReceiptNumber - 1, last.TotalDocumentCounter - 1, last.LastZReportNumber})),
            std::string("this file"));
}

TEST_F(DaisyReceiptWitnessTest, RegisterThatCannotBeReadFailsTheCheck) {
  Connect();
  const TFiscalLastReceiptInfo before = Counters();
  FEmulator.addFault(DaisyFault::Silence(), testsupport::kDaisyUntilCleared);
  TLastReceiptMatch match = TLastReceiptMatch::lrmThisFile;
  TFiscalLastReceiptInfo now;
  EXPECT_FALSE(FDevice.CheckLastReceipt(FFile, before, match, now).Success);
  EXPECT_EQ(MatchName(match), std::string("unknown"));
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

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
