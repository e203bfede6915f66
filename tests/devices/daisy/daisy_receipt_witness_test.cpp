// What the Daisy register tells of the first receipt closed after an
// attempt whose outcome is not known, the cancel of a receipt left open, and
// what each failed attempt tells of itself: how far it got, how many of the
// file's sales it sent, whether it was refused for the file's own content,
// whether it left anything open; the receipt a failed attempt leaves behind
// is voided by the program, never left for the cashier to print.
#include "tests/foundation/receipt_facts_names.h"
#include "tests/devices/daisy/daisy_device_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::FirstName;
using testsupport::StageName;

// One sale of 2 x 5.00 and a cash payment: 10.00.
const QStringList kReceipt = {QStringLiteral("S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc"),
                              QStringLiteral("T,1,______,_,__;0;10.00;;;;")};
constexpr std::int64_t kReceiptHundredths = 1000;
// Three sales: 5.00 "Paine", 2.50 "Lapte", 3.00 "Cafea" (10.50).
const QStringList kThreeSales = {QStringLiteral("S,1,______,_,__;Paine;5.00;1;1;1;A;0;0;buc"),
                                 QStringLiteral("S,1,______,_,__;Lapte;2.50;1;1;1;A;0;0;buc"),
                                 QStringLiteral("S,1,______,_,__;Cafea;3.00;1;1;1;A;0;0;buc"),
                                 QStringLiteral("T,1,______,_,__;0;;;;;")};

class DaisyReceiptWitnessTest : public DaisyReceiptDeviceTest {
 protected:
  DaisyReceiptWitnessTest() { FFile = WriteFile("bon.txt", kReceipt); }

 public:  // for the cases of the tables
  DaisyEmulator& Emulator() { return FEmulator; }
  using DaisyDeviceTest::NotHeardAfter;
  template <class Fn>
  void Change(Fn&& AChange) {
    State(std::forward<Fn>(AChange));
  }
  TFiscalLastReceiptInfo Counters() {
    TFiscalLastReceiptInfo info;
    EXPECT_TRUE(FDevice.GetLastReceiptAndZNumber(info).Success);
    return info;
  }
  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString(),
                          int ASalesSent = -1) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    const TFiscalOperationResult r =
        FDevice.CheckLastReceipt(AFile.isEmpty() ? FFile : AFile, ABefore, ASalesSent, facts);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    return facts;
  }
  std::string Witness(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString(),
                      int ASalesSent = -1) {
    return FirstName(Facts(ABefore, AFile, ASalesSent).First);
  }
  TFiscalOperationResult Print(TFiscalReceiptProcessInfo& AInfo, const QString& AFile = QString()) {
    return FDevice.ProcessReceiptFile(AFile.isEmpty() ? FFile : AFile, AInfo);
  }
  void PrintOk() {
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(Print(info).Success) << info.ErrorMessage.toStdString();
  }
  // Once, just before the register carries out cmd next.
  void OnceBefore(std::uint8_t cmd, std::function<void(DaisyDeviceState&)> AFirst) {
    auto done = std::make_shared<bool>(false);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(cmd);
      d.setHandler(cmd, [inner, done, AFirst](const DaisyFrame& f, DaisyDeviceState& s) {
        if (!*done) AFirst(s);
        *done = true;
        return inner(f, s);
      });
    });
  }
  void RegisterBack() {
    FEmulator.clearFaults();
    FEmulator.withDevice([](DaisyDevice& d) { testsupport::InstallDaisyRegisterCommands(d); });
  }
  // The n-th sale (58) from now refused with a syntax error, the receipt
  // left as it is; the others sold.
  void RefuseSale(int AExecution) {
    auto seen = std::make_shared<int>(0);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(58);
      d.setHandler(58, [inner, seen, AExecution](const DaisyFrame& f, DaisyDeviceState& s) {
        if (++*seen == AExecution) return DaisyReply::WithStatus("", s.statusNow().syntaxError());
        return inner(f, s);
      });
    });
  }
  // The cashier closes the receipt open at the till just before the n-th
  // status read (74) from now is answered.
  void CloseByHandAtStatus(int AExecution) {
    auto seen = std::make_shared<int>(0);
    FEmulator.withDevice([&](DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(74);
      d.setHandler(74, [inner, seen, AExecution](const DaisyFrame& f, DaisyDeviceState& s) {
        if (++*seen == AExecution) s.closeOpenReceiptByHand();
        return inner(f, s);
      });
    });
  }

  QString FFile;
};

// The first fiscal receipt closed after the send, walked to from the
// document after the send's, judged against the file and the sales the
// attempt sent, and named by its own numbers (receipt 42, its document).
TEST_F(DaisyReceiptWitnessTest, FirstReceiptAfterTheSendIsJudgedFromItsJournalCopy) {
  Connect();
  using M = TFirstReceiptMatch;
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> then;
    int salesSent;
    M first;
    bool open;
    int firstDocument;  // 0: no first receipt named
  };
  const Case cases[] = {
      {"nothing since", [](DaisyReceiptWitnessTest&) {}, 1, M::frmCannotTell, false, 0},
      {"the file printed", [](DaisyReceiptWitnessTest& t) { t.PrintOk(); }, 1, M::frmWholeFile, false, 101},
      {"the file printed, the count of its sales not known", [](DaisyReceiptWitnessTest& t) { t.PrintOk(); }, -1,
       M::frmWholeFile, false, 101},
      {"a receipt open", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.fiscalReceiptOpen = true; }); },
       1, M::frmCannotTell, true, 0},
      {"a sale of another total rung by hand",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.ringSaleByHand("PAINE", 350); }); }, 1,
       M::frmAnother, false, 101},
      // Within the rounding of a file without percent lines (0.01).
      {"a sale of the file's name, 0.01 more",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.ringSaleByHand("APA PLATA", kReceiptHundredths + 1); }); },
       1, M::frmCannotTell, false, 101},
      // The same figures and name as the file's, while the attempt sent no
      // sale of it: not the attempt's.
      {"a hand receipt like the file's, no sale of it sent",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.ringSaleByHand("APA PLATA", kReceiptHundredths); }); },
       0, M::frmAnother, false, 101},
      // The file's receipt first, then a hand receipt like it: the file's
      // own number, not the last receipt's.
      {"the file printed, then a hand receipt like it",
       [](DaisyReceiptWitnessTest& t) {
         t.PrintOk();
         t.Change([](auto& s) { s.ringSaleByHand("APA PLATA", kReceiptHundredths); });
       },
       1, M::frmWholeFile, false, 101},
      {"a hand receipt of another total, then the file",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) { s.ringSaleByHand("PAINE", 350); });
         t.PrintOk();
       },
       1, M::frmAnother, false, 101},
      // Passed over: a non-fiscal document, a receipt voided at the till.
      {"a non-fiscal receipt, then the file",
       [](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info, t.WriteFile("text.txt", {QStringLiteral("P,1,______,_,__;Multumim")})).Success);
         t.PrintOk();
       },
       1, M::frmWholeFile, false, 102},
      {"a receipt voided at the till after a non-fiscal one, then the file",
       [](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info, t.WriteFile("text.txt", {QStringLiteral("P,1,______,_,__;Multumim")})).Success);
         t.Change([](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.sellByHand("PAINE", 350);
           s.voidOpenReceiptByHand();
         });
         t.PrintOk();
       },
       1, M::frmWholeFile, false, 103},
      // A copy with two TOTAL lines, one of them the file's: no single figure.
      {"two TOTAL lines",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.ringSaleByHand("PAINE", 350);
           s.journal.back().lines.push_back("TOTAL 10.00");
         });
       },
       1, M::frmCannotTell, false, 0},
      {"no copy in the journal",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.ringSaleByHand("PAINE", 350);
           s.journal.pop_back();
         });
       },
       1, M::frmCannotTell, false, 0},
      {"a document the journal lacks, then the file",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) { ++s.documents; });
         t.PrintOk();
       },
       1, M::frmCannotTell, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([](auto& s) {
      s.fiscalReceiptOpen = false;
      s.voidsAreDocuments = false;
    });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    const TLastReceiptFacts facts = Facts(before, FFile, c.salesSent);
    EXPECT_EQ(FirstName(facts.First), std::string(FirstName(c.first)));
    EXPECT_EQ(facts.ReceiptOpen, c.open);
    EXPECT_FALSE(facts.FirstDocumentVoided);
    EXPECT_EQ(static_cast<int>(facts.FirstRead), static_cast<int>(TFirstReceiptRead::frdDone));
    EXPECT_EQ(facts.Now.LastReceiptNumber, Get([](auto& s) { return s.lastReceipt; }));
    EXPECT_EQ(facts.Now.LastZReportNumber, 6);
    ASSERT_EQ(facts.FirstNumbers.has_value(), c.firstDocument != 0);
    if (c.firstDocument != 0) {
      EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, before.LastReceiptNumber + 1);
      EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, before.TotalDocumentCounter + c.firstDocument - 100);
      EXPECT_EQ(facts.FirstNumbers->LastZReportNumber, 6);
    }
    // What was read is told only where something was.
    EXPECT_EQ(facts.Read.isEmpty(), before.LastReceiptNumber == facts.Now.LastReceiptNumber && !c.open);
  }
}

// The program's receipt left open by a register that stopped answering
// after two of the file's three sales, closed by the cashier at the till:
// the file's first sales, read from the copy's sale lines, whatever the
// attempt sent after them. A hand receipt of the same total with other
// names is another's.
TEST_F(DaisyReceiptWitnessTest, TheProgramsReceiptClosedAtTheTillIsTheFilesFirstSales) {
  Connect();
  const QString three = WriteFile("trei.txt", kThreeSales);
  const TFiscalLastReceiptInfo before = Counters();
  NotHeardAfter(58, 2);
  TFiscalReceiptProcessInfo info;
  EXPECT_FALSE(Print(info, three).Success);
  EXPECT_TRUE(info.OutcomeUnknown);
  EXPECT_EQ(info.SalesSent, 3);
  RegisterBack();
  ASSERT_TRUE(Get([](auto& s) { return s.fiscalReceiptOpen; }));
  State([](auto& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });
  for (const int sent : {3, 2, -1}) {
    SCOPED_TRACE(sent);
    const TLastReceiptFacts facts = Facts(before, three, sent);
    EXPECT_EQ(FirstName(facts.First), std::string("first sales"));
    ASSERT_TRUE(facts.FirstNumbers.has_value());
    EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, 42);
    EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, 101);
    EXPECT_NE(facts.Read.indexOf(QStringLiteral("2 vanzari")), -1) << facts.Read.toStdString();
  }
  // Only one sale of it sent: the receipt holds more than the attempt got.
  EXPECT_EQ(Witness(before, three, 1), "another");

  const TFiscalLastReceiptInfo again = Counters();
  State([](auto& s) {
    s.openReceiptByHand();
    s.sellByHand("MERE", 500);
    s.sellByHand("PERE", 250);
    s.closeOpenReceiptByHand();
  });
  EXPECT_EQ(Witness(again, three, 3), "another");
}

TEST_F(DaisyReceiptWitnessTest, LostCloseIsThisFileOnlyWhenTheRegisterClosedIt) {
  Connect();
  // The close carried out, every answer to it lost: its receipt, also to
  // the witness.
  const TFiscalLastReceiptInfo before = Counters();
  State([](auto& s) { s.ringSaleByHand("APA", 1); });  // the first after the send is not this file's
  const TFiscalLastReceiptInfo afterHand = Counters();
  EXPECT_EQ(Witness(before), "another");
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
  TFiscalReceiptProcessInfo info;
  Print(info);
  EXPECT_FALSE(info.Ok);
  EXPECT_TRUE(info.OutcomeUnknown);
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

// The file's close carried out, its answer lost, and a receipt closed at
// the till right after it, before the program read the counters: the
// attempt leaves the outcome to the check, which names the first receipt
// after the attempt's open (42, document 101), not the counters read
// afterwards (43, another's document).
TEST_F(DaisyReceiptWitnessTest, ALostCloseIsAnsweredWithTheFirstReceiptAfterTheSend) {
  Connect();
  const TFiscalLastReceiptInfo before = Counters();
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), testsupport::kDaisyUntilCleared);
  AfterCommand(56, [](DaisyDevice&, DaisyDeviceState& s) { s.ringSaleByHand("PAINE", 350); });
  TFiscalReceiptProcessInfo info;
  EXPECT_FALSE(Print(info).Success);
  RegisterBack();
  EXPECT_FALSE(info.Ok);
  EXPECT_TRUE(info.OutcomeUnknown);
  EXPECT_EQ(Get([](auto& s) { return s.lastReceipt; }), 43);
  const TLastReceiptFacts facts = Facts(ReceiptCountersBefore(before, info.OpenedReceipt), FFile, info.SalesSent);
  EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
  ASSERT_TRUE(facts.FirstNumbers.has_value());
  EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, 42);
  EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, 101);
  EXPECT_EQ(facts.FirstNumbers->LastZReportNumber, 6);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 43);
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

// The journal's copy of the first receipt after the send, read with the
// counters already read: not heard, refused, not in the journal, or of a
// layout the reader does not know. The check stands each time (the
// counters tell the rest), and tells how the read went: not heard and
// refused are read again at a later look, the refusal told by the
// register's own words, the same each time it is met.
TEST_F(DaisyReceiptWitnessTest, AJournalReadThatFailsIsToldHowItFailed) {
  Connect();
  using R = TFirstReceiptRead;
  const DaisyReply unknownCommand = DaisyReply::WithStatus("", DaisyStatusBytes().invalidCommand());
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> fault;
    R read;
    const char* refusal;  // with frdRefused
  };
  const Case cases[] = {
      {"not heard",
       [](DaisyReceiptWitnessTest& t) { t.Emulator().addCommandFault(195, DaisyFault::Nak(), testsupport::kDaisyUntilCleared); },
       R::frdNoAnswer, ""},
      {"refused as an unknown command",
       [&](DaisyReceiptWitnessTest& t) { t.Emulator().scriptAnswers(195, {unknownCommand}); }, R::frdRefused,
       "Comandă necunoscută pentru casa de marcat"},
      {"refused with an error number",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().scriptAnswers(195, {DaisyReply::WithStatus("", DaisyStatusBytes().errorNumber(50))});
       },
       R::frdRefused, "50"},
      {"not in the journal", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.journal.pop_back(); }); },
       R::frdDone, ""},
      {"a copy of a layout the reader does not know",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) { s.journal.back().lines = {"APA PLATA", "2 x 5.00 = 10.00", "BON FISCAL"}; });
       },
       R::frdDone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiscalLastReceiptInfo before = Counters();
    PrintOk();
    c.fault(*this);
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;
    const TFiscalOperationResult r = FDevice.CheckLastReceipt(FFile, before, 1, facts);
    RegisterBack();
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    EXPECT_EQ(static_cast<int>(facts.FirstRead), static_cast<int>(c.read));
    EXPECT_EQ(facts.FirstReadRefusal.toStdString(), std::string(c.refusal));
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
    EXPECT_FALSE(facts.FirstNumbers.has_value());
    EXPECT_FALSE(facts.FirstDocumentVoided);
    EXPECT_EQ(facts.Now.LastReceiptNumber, before.LastReceiptNumber + 1);
    // Asked again, the journal answers: the file, whole.
    if (c.read != R::frdDone) {
      EXPECT_EQ(Witness(before, FFile, 1), "whole file");
    }
  }
  // Refused the same way twice, it is told alike.
  const TFiscalLastReceiptInfo before = Counters();
  PrintOk();
  FEmulator.scriptAnswers(195, {unknownCommand, unknownCommand});
  TLastReceiptFacts first;
  TLastReceiptFacts second;
  ASSERT_TRUE(FDevice.CheckLastReceipt(FFile, before, 1, first).Success);
  ASSERT_TRUE(FDevice.CheckLastReceipt(FFile, before, 1, second).Success);
  EXPECT_EQ(static_cast<int>(second.FirstRead), static_cast<int>(R::frdRefused));
  EXPECT_EQ(first.FirstReadRefusal, second.FirstReadRefusal);
}

// The first document after the send is the attempt's receipt voided only
// when its copy is a fiscal receipt voided (the register's own void marker
// as a whole line, no TOTAL line) whose sales begin with those the attempt
// sent (the last one sent may be missing: it may never have reached the
// register). A void that is not the first document after the send, a
// register whose voids take no document number, a receipt voided with
// other sales, or a copy whose marker is not a whole line of its own tell
// nothing of it.
TEST_F(DaisyReceiptWitnessTest, TheFirstDocumentVoidedIsToldFromItsCopy) {
  Connect();
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> then;
    bool voided;
    const char* first;
    int salesSent = 1;
    bool threeSales = false;  // the file of three sales, not the file of one
  };
  const auto voidedByHand = [](auto& s) {
    s.openReceiptByHand();
    s.sellByHand("APA PLATA", kReceiptHundredths);
    s.voidOpenReceiptByHand();
  };
  const Case cases[] = {
      {"voided at the till, then a sale by hand",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           voidedByHand(s);
           s.ringSaleByHand("PAINE", 350);
         });
       },
       // The first receipt closed after the void is read too.
       true, "another"},
      {"the file's sale voided with more sold on it at the till",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.sellByHand("APA PLATA", kReceiptHundredths);
           s.sellByHand("PAINE", 350);
           s.voidOpenReceiptByHand();
           s.ringSaleByHand("PAINE", 350);
         });
       },
       true, "another"},
      {"an empty receipt voided at the till, then a sale by hand",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.voidOpenReceiptByHand();
           s.ringSaleByHand("PAINE", 350);
         });
       },
       true, "another"},
      {"a receipt of other sales voided at the till, then a sale by hand",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.sellByHand("PAINE", 350);
           s.voidOpenReceiptByHand();
           s.ringSaleByHand("PAINE", 350);
         });
       },
       false, "another"},
      // Two of three sales sent: the second may not have reached the
      // register, the first must be there.
      {"two sales sent, the first on the receipt voided",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.sellByHand("PAINE", 500);
           s.voidOpenReceiptByHand();
           s.ringSaleByHand("MERE", 350);
         });
       },
       true, "another", 2, true},
      {"two sales sent, none on the receipt voided",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.voidOpenReceiptByHand();
           s.ringSaleByHand("MERE", 350);
         });
       },
       false, "another", 2, true},
      {"voids take no document number",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           voidedByHand(s);
           s.ringSaleByHand("PAINE", 350);
         });
       },
       false, "another"},
      {"a non-fiscal receipt first, then the void",
       [&](DaisyReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(info, t.WriteFile("text.txt", {QStringLiteral("P,1,______,_,__;Multumim")})).Success);
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           voidedByHand(s);
           s.ringSaleByHand("PAINE", 350);
         });
       },
       false, "another"},
      {"the marker's word alone",
       [&](DaisyReceiptWitnessTest& t) {
         t.Change([&](auto& s) {
           s.voidsAreDocuments = true;
           voidedByHand(s);
           s.journal.back().lines.back() = "ANULAT";
           s.ringSaleByHand("PAINE", 350);
         });
       },
       false, "cannot tell"},
  };
  const QString three = WriteFile("trei.txt", kThreeSales);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([](auto& s) { s.voidsAreDocuments = false; });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    const TLastReceiptFacts facts = Facts(before, c.threeSales ? three : FFile, c.salesSent);
    EXPECT_EQ(facts.FirstDocumentVoided, c.voided);
    EXPECT_EQ(FirstName(facts.First), std::string(c.first));
    EXPECT_EQ(static_cast<int>(facts.FirstRead), static_cast<int>(TFirstReceiptRead::frdDone));
  }
}

// Where no receipt was closed since the send, the documents after the
// counters are read all the same once the document counter moved (a void,
// on a register that numbers voids): the file's receipt voided at the till
// right after the counters is told (the first document, its sales the
// file's), with nothing closed after it or with the cashier's next receipt
// still open; a void of other sales, or a non-fiscal receipt, tells none;
// where voids take no number nothing moved and nothing is read.
TEST_F(DaisyReceiptWitnessTest, AVoidIsToldAlsoWhereNoReceiptClosedSinceTheSend) {
  Connect();
  const auto voided = [](const char* AName, std::int64_t AHundredths) {
    return [AName, AHundredths](DaisyDeviceState& s) {
      s.openReceiptByHand();
      s.sellByHand(AName, AHundredths);
      s.voidOpenReceiptByHand();
    };
  };
  struct Case {
    const char* name;
    bool voidsAreDocuments;
    std::function<void(DaisyDeviceState&)> till;
    bool hersOpenAfter;
    bool voided;     // FirstDocumentVoided
    bool itsSales;   // VoidWithFileSales
  };
  const Case cases[] = {
      {"the file's sale voided, nothing after", true, voided("APA PLATA", kReceiptHundredths), false, true, true},
      {"the file's sale voided, her next receipt open", true, voided("APA PLATA", kReceiptHundredths), true, true,
       true},
      {"another sale voided", true, voided("PAINE", 350), false, false, false},
      {"the file's sale voided, voids not numbered", false, voided("APA PLATA", kReceiptHundredths), false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = c.voidsAreDocuments; });
    const TFiscalLastReceiptInfo before = Counters();
    State([&](DaisyDeviceState& s) {
      c.till(s);
      if (c.hersOpenAfter) {
        s.openReceiptByHand();
        s.sellByHand("MERE", 700);
      }
    });
    const TLastReceiptFacts facts = Facts(before, FFile, 1);
    EXPECT_EQ(facts.Now.LastReceiptNumber, before.LastReceiptNumber);
    EXPECT_EQ(facts.FirstDocumentVoided, c.voided) << facts.Read.toStdString();
    EXPECT_EQ(facts.VoidWithFileSales, c.itsSales) << facts.Read.toStdString();
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
    EXPECT_EQ(static_cast<int>(facts.FirstRead), static_cast<int>(TFirstReceiptRead::frdDone));
    State([](DaisyDeviceState& s) { s.voidOpenReceiptByHand(); });
  }
  // A non-fiscal receipt after the counters: read, nothing told.
  State([](DaisyDeviceState& s) { s.voidsAreDocuments = true; });
  const TFiscalLastReceiptInfo before = Counters();
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print(info, WriteFile("text.txt", {QStringLiteral("P,1,______,_,__;Multumim")})).Success);
  const TLastReceiptFacts facts = Facts(before, FFile, 1);
  EXPECT_FALSE(facts.FirstDocumentVoided);
  EXPECT_FALSE(facts.VoidWithFileSales);
  EXPECT_TRUE(facts.Read.contains(QStringLiteral("bon nefiscal"))) << facts.Read.toStdString();
}

// Among the documents after the counters and before the first receipt
// closed, a fiscal receipt voided whose sales begin with the file's (one at
// least, no more compared than were sent), wherever it stands: told,
// whatever the place of the attempt's open. An empty receipt voided, one
// beginning with another article, one voided after the first receipt
// closed, or a register whose voids take no document number tell none.
TEST_F(DaisyReceiptWitnessTest, AVoidOfTheFilesSalesBeforeTheFirstReceiptIsTold) {
  Connect();
  using Sales = std::vector<std::pair<std::string, std::int64_t>>;
  const auto voided = [](const Sales& ASales) {
    return [ASales](DaisyDeviceState& s) {
      s.openReceiptByHand();
      for (const auto& [name, hundredths] : ASales) s.sellByHand(name, hundredths);
      s.voidOpenReceiptByHand();
    };
  };
  const auto theFilesGoods = [](DaisyDeviceState& s) { s.ringSaleByHand("PAINE", 500); };
  struct Case {
    const char* name;
    bool voidsAreDocuments;
    std::vector<std::function<void(DaisyDeviceState&)>> till;
    int salesSent;
    bool told;
  };
  const Case cases[] = {
      {"its first sale voided, its goods rung by hand", true, {voided({{"PAINE", 500}}), theFilesGoods}, -1, true},
      {"its three sales and one more voided, after another receipt voided", true,
       {voided({{"MERE", 450}}), voided({{"PAINE", 500}, {"LAPTE", 250}, {"CAFEA", 300}, {"MERE", 450}}),
        theFilesGoods},
       -1, true},
      {"its first sale and another voided, one sale sent", true,
       {voided({{"PAINE", 500}, {"MERE", 450}}), theFilesGoods}, 1, true},
      {"an empty receipt voided", true, {voided({}), theFilesGoods}, -1, false},
      {"a receipt of its second article voided", true, {voided({{"LAPTE", 250}}), theFilesGoods}, -1, false},
      {"its first sale voided after its goods were rung", true,
       {theFilesGoods, voided({{"PAINE", 500}}), theFilesGoods}, -1, false},
      {"its first sale voided, voids taking no number", false, {voided({{"PAINE", 500}}), theFilesGoods}, -1,
       false},
  };
  const QString three = WriteFile("trei.txt", kThreeSales);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([&](auto& s) { s.voidsAreDocuments = c.voidsAreDocuments; });
    const TFiscalLastReceiptInfo before = Counters();
    State([&](auto& s) {
      for (const auto& act : c.till) act(s);
    });
    const TLastReceiptFacts facts = Facts(before, three, c.salesSent);
    EXPECT_EQ(facts.VoidWithFileSales, c.told) << facts.Read.toStdString();
    EXPECT_EQ(FirstName(facts.First), std::string("first sales")) << facts.Read.toStdString();
  }
}

// The emulator's fiscal transaction (76): "Open,Items,Amount", with "T"
// the tender after them; of the fiscal receipt open, else of the last one
// closed (a receipt voided issued nothing); Open also for a non-fiscal
// receipt.
TEST_F(DaisyReceiptWitnessTest, TheEmulatorTellsItsFiscalTransaction) {
  Connect();
  const auto ask = [this](const QString& AData) {
    TDaisyAnswer answer;
    const TFiscalOperationResult r = FDevice.ExecuteCommand(76, AData, true, answer);
    return r.Success ? answer.Data.toStdString() : std::string("refused");
  };
  EXPECT_EQ(ask(QString()), "0,0,0.00");
  State([](auto& s) {
    s.openReceiptByHand();
    s.sellByHand("PAINE", 500);
    s.sellByHand("LAPTE", 250);
  });
  EXPECT_EQ(ask(QString()), "1,2,7.50");
  EXPECT_EQ(ask(QStringLiteral("T")), "1,2,7.50,0.00");
  State([](auto& s) { s.closeOpenReceiptByHand(); });
  EXPECT_EQ(ask(QString()), "0,2,7.50");
  EXPECT_EQ(ask(QStringLiteral("T")), "0,2,7.50,7.50");
  State([](auto& s) {
    s.openReceiptByHand();
    s.sellByHand("MERE", 400);
    s.voidOpenReceiptByHand();
  });
  EXPECT_EQ(ask(QString()), "0,2,7.50");
  State([](auto& s) { s.nonFiscalReceiptOpen = true; });
  EXPECT_EQ(ask(QString()), "1,2,7.50");
  State([](auto& s) { s.nonFiscalReceiptOpen = false; });
  EXPECT_EQ(ask(QStringLiteral("X")), "refused");
}

// Whose the receipt open on the register is, from the fiscal transaction
// (76): its sales count and amount against the file (one sale of 10.00)
// and the sales the attempt sent. The register never names an open
// receipt's sales.
TEST_F(DaisyReceiptWitnessTest, WhoseTheOpenReceiptIsIsToldByItsCountAndAmount) {
  Connect();
  using O = TOpenReceiptOwner;
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> open;
    int salesSent;
    O owner;
  };
  const Case cases[] = {
      {"just opened, the open sent", [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.openReceiptByHand(); }); },
       0, O::oroOwn},
      {"the file's sale on it",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.openReceiptByHand();
           s.sellByHand("APA PLATA", kReceiptHundredths);
         });
       },
       1, O::oroOwn},
      {"a sale of another amount",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.openReceiptByHand();
           s.sellByHand("PAINE", 350);
         });
       },
       1, O::oroOther},
      {"a sale of the file's amount, no sale of the file sent",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.openReceiptByHand();
           s.sellByHand("PAINE", kReceiptHundredths);
         });
       },
       0, O::oroOther},
      {"two sales of the file's amount in all",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.openReceiptByHand();
           s.sellByHand("PAINE", 600);
           s.sellByHand("LAPTE", 400);
         });
       },
       1, O::oroCannotTell},
      {"the transaction refused",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) { s.openReceiptByHand(); });
         t.Emulator().scriptAnswers(76, {DaisyReply::WithStatus("", DaisyStatusBytes().invalidCommand())});
       },
       1, O::oroCannotTell},
      {"an amount written without decimals",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) { s.openReceiptByHand(); });
         t.Emulator().scriptAnswers(76, {DaisyReply::Data("1,0,0")});
       },
       0, O::oroCannotTell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiscalLastReceiptInfo before = Counters();
    c.open(*this);
    const TLastReceiptFacts facts = Facts(before, FFile, c.salesSent);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(static_cast<int>(facts.OpenOwner), static_cast<int>(c.owner));
    // Without the file, nothing tells.
    EXPECT_EQ(static_cast<int>(Facts(before, FFile + QStringLiteral(".gone"), c.salesSent).OpenOwner),
              static_cast<int>(O::oroCannotTell));
    RegisterBack();
    State([](auto& s) { s.voidOpenReceiptByHand(); });
  }
  // Nothing open: nothing asked.
  const TFiscalLastReceiptInfo before = Counters();
  FEmulator.clearLog();
  EXPECT_EQ(static_cast<int>(Facts(before).OpenOwner), static_cast<int>(O::oroCannotTell));
  EXPECT_EQ(Count("76 "), 0);
  // Not heard: the check fails, nothing guessed.
  State([](auto& s) { s.openReceiptByHand(); });
  FEmulator.addCommandFault(76, DaisyFault::Nak(), testsupport::kDaisyUntilCleared);
  TLastReceiptFacts facts;
  EXPECT_FALSE(FDevice.CheckLastReceipt(FFile, before, 1, facts).Success);
  EXPECT_EQ(static_cast<int>(facts.OpenOwner), static_cast<int>(O::oroCannotTell));
  RegisterBack();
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

// How far each failed attempt got and how many of the file's sales it
// sent; whether the program's own cancel, sent before the close, was
// answered with no receipt open after it (only then is the receipt known
// not issued; a cancel after the close proves nothing); whether the
// failure is the file's own content (answered failed) or the register's
// state or link (held back); whether the register showed nothing left open
// and nothing issued; and whether the outcome is unknown (a register silent
// inside the receipt, its cancel not heard).
TEST_F(DaisyReceiptWitnessTest, EachAttemptTellsHowFarItGotAndWhyItFailed) {
  Connect();
  const DaisyReply notPermitted = DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted());
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> faults;
    bool ok;
    TReceiptAttemptStage stage;
    int salesSent;
    bool ownCancelConfirmed;
    bool content;     // RefusedForContent
    bool nothingOpen;  // LeftNothingOpen
    bool notIssued;
    bool unknown;      // OutcomeUnknown
    bool openAfter;    // a receipt open on the register after the attempt
    bool closed = false;  // the receipt closed on the register, without the close's answer
    bool goneAtTill = false;  // ReceiptGoneAtTill
  };
  using S = TReceiptAttemptStage;
  const Case cases[] = {
      {"printed", [](auto&) {}, true, S::rasCloseAnswered, 1, false, false, false, false, false, false},
      {"an empty file", [](DaisyReceiptWitnessTest& t) { t.FFile = t.WriteFile("gol.txt", {}); }, false,
       S::rasNothing, 0, false, true, false, true, false, false},
      {"a line the program refuses",
       [](DaisyReceiptWitnessTest& t) { t.FFile = t.WriteFile("rau.txt", {QStringLiteral("S,1,______,_,__;Apa;x;1;1;1;A;0;0;buc")}); },
       false, S::rasNothing, 0, false, true, false, false, false, false},
      {"paper out before the receipt",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.status.paperEnd(); }); }, false, S::rasNothing, 0,
       false, false, false, true, false, false},
      {"a new article's programming not heard",
       [](DaisyReceiptWitnessTest& t) {
         t.FFile = t.WriteFile("nou.txt", {QStringLiteral("S,1,______,_,__;Struguri;5.00;1;1;1;A;0;0;buc")});
         t.Emulator().addCommandFault(107, DaisyFault::Nak(), testsupport::kDaisyUntilCleared);
       },
       false, S::rasNothing, 0, false, false, false, false, false, false},
      {"a new article's programming refused",
       [](DaisyReceiptWitnessTest& t) {
         t.FFile = t.WriteFile("nou.txt", {QStringLiteral("S,1,______,_,__;Struguri;5.00;1;1;1;A;0;0;buc")});
         t.Change([](auto& s) { s.refusePluProgramming = true; });
       },
       false, S::rasNothing, 0, false, true, false, false, false, false},
      // Not permitted in the register's state: the register's, never the
      // file's content.
      {"the open refused", [&](DaisyReceiptWitnessTest& t) { t.Emulator().scriptAnswers(48, {notPermitted}); }, false,
       S::rasOpenRefused, 0, false, false, true, true, false, false},
      {"the open refused for its password",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().scriptAnswers(48, {DaisyReply::WithStatus("", DaisyStatusBytes().wrongPassword())});
       },
       false, S::rasOpenRefused, 0, false, true, true, true, false, false},
      // The cashier opens a receipt at the till after the readiness check:
      // the file's open is refused, and the cashier's receipt never voided.
      {"the open refused, a receipt open at the till",
       [](DaisyReceiptWitnessTest& t) { t.OnceBefore(48, [](DaisyDeviceState& s) { s.openReceiptByHand(); }); },
       false, S::rasOpenRefused, 0, false, false, false, true, false, true},
      {"the open not heard, nothing open after it",
       [](DaisyReceiptWitnessTest& t) { t.Emulator().addCommandFault(48, DaisyFault::Nak(), 3); }, false, S::rasOpenSent,
       0, false, false, true, true, false, false},
      {"the open carried out, its answer garbled, voided",
       [](DaisyReceiptWitnessTest& t) { t.Emulator().addCommandFault(48, DaisyFault::AnswerLost(true), 1); }, false,
       S::rasOpenSent, 0, true, false, true, true, false, false},
      {"paper out at the sale",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().scriptAnswers(
             58, {DaisyReply::WithStatus("", DaisyStatusBytes().paperEnd().commandNotPermitted().fiscalReceiptOpen())});
       },
       false, S::rasSale, 1, true, false, true, true, false, false},
      {"the sale refused",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().scriptAnswers(58, {DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError().fiscalReceiptOpen())});
       },
       false, S::rasSale, 1, true, true, true, true, false, false},
      // Overflow asks for a Z report: the cashier's to fix, not the file's.
      {"the sale refused for a Z report due",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().scriptAnswers(58, {DaisyReply::WithStatus("", DaisyStatusBytes().set(1, 0).fiscalReceiptOpen())});
       },
       false, S::rasSale, 1, true, false, true, true, false, false},
      {"the sale's answer garbled, voided",
       [](DaisyReceiptWitnessTest& t) { t.Emulator().addCommandFault(58, DaisyFault::AnswerLost(true), 1); }, false,
       S::rasSale, 1, true, false, true, true, false, false},
      // Its place read after the open: the readiness status, then the
      // place.
      {"not heard from the sale on", [](DaisyReceiptWitnessTest& t) { t.NotHeardAfter(113, 2); }, false,
       S::rasSale, 1, false, false, false, false, true, true},
      {"not heard from right after the open", [](DaisyReceiptWitnessTest& t) { t.NotHeardAfter(48, 1); }, false,
       S::rasOpenAnswered, 0, false, false, false, false, true, true},
      {"the payment answered \"F\"",
       [](DaisyReceiptWitnessTest& t) { t.Emulator().scriptAnswers(53, {DaisyReply::Data("F")}); }, false, S::rasSale,
       1, true, true, true, true, false, false},
      // The cancel carried out with its answer lost: the void the register
      // shows may as well be the cashier's, so it is no fact that nothing
      // was issued.
      {"the payment and the clean-up lost",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         t.Emulator().addCommandFault(130, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
       },
       false, S::rasSale, 1, false, false, true, false, false, false},
      {"the payment lost, the cancel refused",
       [&](DaisyReceiptWitnessTest& t) {
         t.Emulator().addCommandFault(53, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
         t.Emulator().scriptAnswers(130, {notPermitted, notPermitted});
       },
       false, S::rasSale, 1, false, false, false, false, false, true},
      // The receipt still open as the program left it after its close: the
      // close was not carried out, and the program's own cancel, answered,
      // is its own whatever was refused before it.
      {"the close refused, then cancelled",
       [&](DaisyReceiptWitnessTest& t) { t.Emulator().scriptAnswers(56, {notPermitted}); }, false,
       S::rasCloseRefused, 1, true, true, true, true, false, false},
      {"the close not heard, then cancelled",
       [](DaisyReceiptWitnessTest& t) { t.Emulator().addCommandFault(56, DaisyFault::Nak(), 3); }, false,
       S::rasCloseSent, 1, true, false, true, true, false, false},
      // The read of the receipt open right before the close (76): refused,
      // it tells nothing and the receipt is closed.
      {"the read before the close refused",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().scriptAnswers(76, {DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError().fiscalReceiptOpen())});
       },
       true, S::rasCloseAnswered, 1, false, false, false, false, false, false},
      {"the read before the close not heard, nor anything after it",
       [](DaisyReceiptWitnessTest& t) { t.NotHeardAfter(53, 1); }, false, S::rasSale, 1, false, false, false,
       false, true, true},
      {"the close not heard, nor anything after it",
       [](DaisyReceiptWitnessTest& t) { t.NotHeardAfter(76, 1); }, false, S::rasCloseSent, 1, false, false,
       false, false, true, true},
      // A receipt closed since the open, whose only the journal tells: left
      // to the check.
      {"the close carried out, its answer lost",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
       },
       false, S::rasCloseSent, 1, false, false, true, false, true, false, true},
  };
  const QString file = FFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FFile = file;
    const std::size_t printedBefore = Get([](auto& s) { return s.closedReceipts.size(); });
    c.faults(*this);
    TFiscalReceiptProcessInfo info;
    Print(info);
    RegisterBack();
    EXPECT_EQ(info.Ok, c.ok) << info.ErrorMessage.toStdString();
    EXPECT_EQ(StageName(info.Stage), std::string(StageName(c.stage)));
    EXPECT_EQ(info.SalesSent, c.salesSent);
    EXPECT_EQ(info.OwnCancelConfirmed, c.ownCancelConfirmed);
    EXPECT_EQ(info.RefusedForContent, c.content);
    EXPECT_EQ(info.LeftNothingOpen, c.nothingOpen);
    EXPECT_EQ(info.NotIssued, c.notIssued);
    EXPECT_EQ(info.OutcomeUnknown, c.unknown);
    EXPECT_EQ(info.ReceiptGoneAtTill, c.goneAtTill);
    EXPECT_EQ(Get([](auto& s) { return s.fiscalReceiptOpen; }), c.openAfter);
    EXPECT_EQ(Get([](auto& s) { return s.closedReceipts.size(); }), printedBefore + (c.ok || c.closed ? 1 : 0));
    State([](auto& s) {
      s.status.paperEnd(false);
      s.refusePluProgramming = false;
      s.voidOpenReceiptByHand();
    });
  }
}

// The file's second sale refused by the register (a syntax error): answered
// failed for its content only when the program's cancel left nothing open
// and the register's last receipt number is still the one before the send.
// The cancel refused (the receipt with the first sale left open), or the
// cancel unanswered and the receipt closed at the till with the first sale
// meanwhile, the attempt's sales may be on a receipt: not the file's
// content, and never known not issued.
TEST_F(DaisyReceiptWitnessTest, AContentRefusalIsTheFilesOnlyWithNothingLeftOfIt) {
  Connect();
  const QString two = WriteFile("doua.txt", {kThreeSales[0], kThreeSales[1], kThreeSales[3]});
  const DaisyReply notPermitted = DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted());
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> cancel;
    bool content;
    bool notIssued;
    bool nothingOpen;
    bool openAfter;
    int closedAtTheTill;
  };
  const Case cases[] = {
      {"the cancel confirmed", [](DaisyReceiptWitnessTest&) {}, true, true, true, false, 0},
      {"the cancel refused",
       [&](DaisyReceiptWitnessTest& t) { t.Emulator().scriptAnswers(130, {notPermitted, notPermitted}); }, false,
       false, false, true, 0},
      {"the cancel unanswered, the receipt closed at the till",
       [](DaisyReceiptWitnessTest& t) {
         t.Emulator().addCommandFault(130, DaisyFault::Nak(), testsupport::kDaisyUntilCleared);
         t.CloseByHandAtStatus(2);  // after the clean-up's first
       },
       false, false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t closedBefore = Get([](auto& s) { return s.closedReceipts.size(); });
    RefuseSale(2);
    c.cancel(*this);
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info, two).Success);
    RegisterBack();
    EXPECT_FALSE(info.Ok);
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_EQ(info.SalesSent, 2);
    EXPECT_EQ(info.RefusedForContent, c.content);
    EXPECT_EQ(info.NotIssued, c.notIssued);
    EXPECT_EQ(info.LeftNothingOpen, c.nothingOpen);
    EXPECT_EQ(Get([](auto& s) { return s.fiscalReceiptOpen; }), c.openAfter);
    EXPECT_EQ(Get([](auto& s) { return s.closedReceipts.size(); }), closedBefore + c.closedAtTheTill);
    // The program asked for its cancel each time.
    EXPECT_GT(Count("130 "), 0);
    FEmulator.clearLog();
    State([](auto& s) { s.voidOpenReceiptByHand(); });
  }
}

// A refusal "not permitted in the register's current state" is the
// register's state, never the file's content, where the refused command is
// the void that readies the register, or where the status read right after
// it shows the attempt's receipt no longer open (voided or closed at the
// till). Otherwise (its receipt still open as it left it: a sale of an
// article the register does not know) it is the file's content, as ever.
TEST_F(DaisyReceiptWitnessTest, ANotPermittedRefusalIsTheRegistersStateOnlyWhereItsReceiptMoved) {
  Connect();
  const QString two = WriteFile("doua.txt", {kThreeSales[0], kThreeSales[1], kThreeSales[3]});
  // Right after the register carried out the first sale, at the till.
  const auto afterTheFirstSale = [this](std::function<void(DaisyDeviceState&)> AAtTheTill) {
    auto done = std::make_shared<bool>(false);
    AfterCommand(58, [done, AAtTheTill](DaisyDevice&, DaisyDeviceState& s) {
      if (!*done) AAtTheTill(s);
      *done = true;
    });
  };
  struct Case {
    const char* name;
    std::function<void()> then;
    bool content;
    bool notIssued;
    int closedAtTheTill;
    bool goneAtTill;  // ReceiptGoneAtTill: voided or closed there, not by the program
    bool unknown = false;  // OutcomeUnknown: a receipt closed since its place, whose the journal tells
  };
  // (A receipt voided at the till issued nothing, but the void is the
  // cashier's decision, never a fact for sending the file again.)
  const Case cases[] = {
      {"the second sale's article unknown to the register",
       [&] {
         afterTheFirstSale([](DaisyDeviceState& s) { s.forgetArticle("LAPTE"); });
       },
       true, true, 0, false},
      {"the receipt voided at the till after the first sale",
       [&] { afterTheFirstSale([](DaisyDeviceState& s) { s.voidOpenReceiptByHand(); }); }, false, false, 0, true},
      {"the receipt closed at the till after the first sale",
       [&] { afterTheFirstSale([](DaisyDeviceState& s) { s.closeOpenReceiptByHand(); }); }, false, false, 1, true,
       true},
      {"the void of a receipt left open refused",
       [&] {
         State([](DaisyDeviceState& s) { s.openReceiptByHand(); });
         FEmulator.scriptAnswers(130, {DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted())});
       },
       false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrintOk();  // the articles known to the program
    const std::size_t closedBefore = Get([](auto& s) { return s.closedReceipts.size(); });
    c.then();
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info, two).Success);
    RegisterBack();
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.OutcomeUnknown, c.unknown);
    EXPECT_EQ(info.RefusedForContent, c.content) << info.ErrorMessage.toStdString();
    EXPECT_EQ(info.NotIssued, c.notIssued);
    EXPECT_EQ(info.ReceiptGoneAtTill, c.goneAtTill);
    EXPECT_EQ(Get([](auto& s) { return s.closedReceipts.size(); }), closedBefore + c.closedAtTheTill);
    State([](auto& s) { s.voidOpenReceiptByHand(); });
  }
}

// A close whose answer is lost is never numbered without a read of the
// register's journal: a receipt closed since the counters read right before
// the open may be the file's or the till's. The attempt leaves it to the
// check, which reads the first receipt after the attempt's open: the file's
// own receipt (43) where a hand receipt was closed before the open, however
// like the file; the cashier's receipt, another, where she voided the
// program's receipt at the close and rang her own (the void, on a register
// that numbers voids, the file's receipt); nothing where the journal is
// refused.
TEST_F(DaisyReceiptWitnessTest, ALostCloseIsNeverNumberedWithoutARead) {
  Connect();
  const auto closeLost = [this] { FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), testsupport::kDaisyUntilCleared); };
  const auto closeNotHeard = [this] { FEmulator.addCommandFault(56, DaisyFault::Nak(), 3); };
  const auto voidAndRingHers = [](const char* AName, std::int64_t AHundredths) {
    return [AName, AHundredths](DaisyDeviceState& s) {
      s.voidOpenReceiptByHand();
      s.ringSaleByHand(AName, AHundredths);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> then;
    bool voidsAreDocuments;
    const char* first;     // what the check tells of the first receipt after the open
    int number;            // its number, where it is the file's
    bool voided;           // FirstDocumentVoided
    bool refused = false;  // the journal read refused
  };
  const Case cases[] = {
      {"a hand receipt closed right before the readiness status, the close's answer lost",
       [&] {
         BeforeCommand(kReadiness, 1, [](DaisyDeviceState& s) { s.ringSaleByHand("PAINE", 350); });
         closeLost();
       },
       false, "whole file", 43, false},
      {"an identical hand receipt closed right before the readiness status, the close's answer lost",
       [&] {
         BeforeCommand(kReadiness, 1, [](DaisyDeviceState& s) { s.ringSaleByHand("APA PLATA", kReceiptHundredths); });
         closeLost();
       },
       false, "whole file", 43, false},
      {"the close not carried out, the cashier voids the receipt and rings her own",
       [&] {
         closeNotHeard();
         BeforeCommand(74, 1, voidAndRingHers("PAINE", 350));
       },
       false, "another", 0, false},
      {"the same, voids numbered",
       [&] {
         closeNotHeard();
         BeforeCommand(74, 1, voidAndRingHers("PAINE", 350));
       },
       true, "another", 0, true},
      {"the same, voids numbered, her receipt like the file's",
       [&] {
         closeNotHeard();
         BeforeCommand(74, 1, voidAndRingHers("APA PLATA", kReceiptHundredths));
       },
       true, "whole file", 0, true},
      {"the close carried out, its answer lost, the journal refused",
       [&] {
         closeLost();
         FEmulator.setAnswer(195, DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted()));
       },
       false, "cannot tell", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The register afresh (receipt 41, document 100), its articles kept.
    FEmulator.clearFaults();
    FEmulator.withDevice([&](DaisyDevice& d) {
      auto articles = std::move(d.state().articles);
      d.state() = DaisyDeviceState();
      d.state().articles = std::move(articles);
      d.clearAnswer(195);
      testsupport::InstallDaisyRegisterCommands(d);
      SetUpShopRegister(d.state());
      d.state().voidsAreDocuments = c.voidsAreDocuments;
    });
    const TFiscalLastReceiptInfo before = Counters();
    FEmulator.clearLog();
    c.then();
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info).Success);
    RegisterBack();
    // Never numbered: held back for the check, never answered failed.
    EXPECT_FALSE(info.Ok);
    EXPECT_TRUE(info.OutcomeUnknown);
    EXPECT_FALSE(info.RefusedForContent);
    EXPECT_EQ(Count("195 "), 0);
    const TLastReceiptFacts facts = Facts(ReceiptCountersBefore(before, info.OpenedReceipt), FFile, info.SalesSent);
    FEmulator.withDevice([](DaisyDevice& d) { d.clearAnswer(195); });
    EXPECT_EQ(FirstName(facts.First), std::string(c.first));
    EXPECT_EQ(facts.FirstDocumentVoided, c.voided);
    EXPECT_EQ(facts.FirstRead == TFirstReceiptRead::frdRefused, c.refused);
    if (c.number > 0) {
      ASSERT_TRUE(facts.FirstNumbers.has_value());
      EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, c.number);
    }
  }
}

// Where the attempt's receipt stands among the register's documents is read
// right after its open's answer, while it is open and no other receipt can
// close: the counters, each answered with the status showing a fiscal
// receipt open. The attempt then tells its own receipt's numbers (the
// receipt number it takes, its document number, the last Z) past any
// document that came before its open: a receipt voided or closed as the
// register was readied, a receipt closed or voided at the till before the
// readiness or between it and the open, an X report there, a document of
// the file's own. It never tells its open to follow counters read before
// the call. No frame is added for it: the counters are read after the open
// instead of before it.
TEST_F(DaisyReceiptWitnessTest, TheReceiptsOwnNumbersAreReadAtItsOpen) {
  Connect();
  const QString cashFirst =
      WriteFile("numerar.txt", {QStringLiteral("I,1,______,_,__;0;5.00;;;;"), kReceipt[0], kReceipt[1]});
  struct Case {
    const char* name;
    std::function<void(DaisyReceiptWitnessTest&)> then;
    int documentsBetween;
    int receiptsBetween;
    QString file;
  };
  const Case cases[] = {
      {"nothing between", [](DaisyReceiptWitnessTest&) {}, 0, 0, QString()},
      {"a fiscal receipt open, voided by the program, voids numbered",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
         });
       },
       1, 0, QString()},
      {"a fiscal receipt open, voided by the program, voids not numbered",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.openReceiptByHand(); }); }, 0, 0, QString()},
      {"a non-fiscal receipt open, closed by the program",
       [](DaisyReceiptWitnessTest& t) { t.Change([](auto& s) { s.nonFiscalReceiptOpen = true; }); }, 1, 0, QString()},
      {"a receipt closed at the till just before the readiness status",
       [](DaisyReceiptWitnessTest& t) {
         t.OnceBefore(kReadiness, [](DaisyDeviceState& s) { s.ringSaleByHand("PAINE", 350); });
       },
       1, 1, QString()},
      {"a receipt voided at the till just before the readiness status, voids numbered",
       [](DaisyReceiptWitnessTest& t) {
         t.Change([](auto& s) {
           s.voidsAreDocuments = true;
           s.openReceiptByHand();
           s.sellByHand("PAINE", 350);
         });
         t.OnceBefore(kReadiness, [](DaisyDeviceState& s) { s.voidOpenReceiptByHand(); });
       },
       1, 0, QString()},
      // Between the readiness and the open: the file's very goods rung at
      // the till, or an X report.
      {"a receipt of the file's goods closed at the till right before the open",
       [](DaisyReceiptWitnessTest& t) {
         t.OnceBefore(48, [](DaisyDeviceState& s) { s.ringSaleByHand("APA PLATA", kReceiptHundredths); });
       },
       1, 1, QString()},
      {"an X report at the till right before the open",
       [](DaisyReceiptWitnessTest& t) {
         t.OnceBefore(48, [](DaisyDeviceState& s) { ASSERT_TRUE(s.xReportByHand()); });
       },
       1, 0, QString()},
      // Cash in (a document of its own) goes before the open.
      {"a cash in before the receipt", [](DaisyReceiptWitnessTest&) {}, 1, 0, cashFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State([](DaisyDeviceState& s) { s.voidsAreDocuments = false; });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    FEmulator.clearLog();
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(Print(info, c.file).Success) << info.ErrorMessage.toStdString();
    RegisterBack();
    EXPECT_FALSE(info.OpenFollowsCounters);
    // The counters read right after the open and after the close (and
    // before a document of the file's own that goes first).
    EXPECT_EQ(Count("110 "), c.file.isEmpty() ? 2 : 3);
    const std::vector<std::string> sent = Sent();
    const auto open = std::find_if(sent.begin(), sent.end(), [](const std::string& f) { return f.rfind("48 ", 0) == 0; });
    ASSERT_NE(open, sent.end());
    ASSERT_LT(open + 2, sent.end());
    EXPECT_EQ(*(open + 1), "110 ");
    EXPECT_EQ(*(open + 2), "113 ");
    ASSERT_TRUE(info.OpenedReceipt.has_value());
    EXPECT_EQ(info.OpenedReceipt->LastReceiptNumber, before.LastReceiptNumber + 1 + c.receiptsBetween);
    EXPECT_EQ(info.OpenedReceipt->TotalDocumentCounter, before.TotalDocumentCounter + 1 + c.documentsBetween);
    EXPECT_EQ(info.OpenedReceipt->LastZReportNumber, before.LastZReportNumber);
    // The receipt took those numbers.
    EXPECT_EQ(info.AfterLastBillNumber, info.OpenedReceipt->LastReceiptNumber);
    EXPECT_EQ(info.AfterBillCount, info.OpenedReceipt->TotalDocumentCounter);
  }
}

// The journal copy's TOTAL against a file with percent lines: the register
// may round each of them otherwise (0.01 each, plus 0.01).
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
    // The file's three sales, the last one's value making up the total.
    State([&](auto& s) {
      s.openReceiptByHand();
      s.sellByHand("APA", 300);
      s.sellByHand("PAINE", 228);
      s.sellByHand("LAPTE", c.hundredths - 528);
      s.closeOpenReceiptByHand();
    });
    EXPECT_EQ(Witness(before, file, 3), std::string(FirstName(c.witness)));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
