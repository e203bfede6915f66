// The Daisy device writes only into the receipt its attempt opened: after a
// command that went out more than once (the line silent a moment, the
// cashier perhaps at the till), it reads whether the receipt open is still
// its own before anything more goes into it; a close whose numbers lie past
// the attempt's place is never told printed; the clean-up voids only the
// attempt's own receipt. And a refusal by the register's state before
// anything of the file went out holds the file, naming the register's
// words, where a refusal for the file's own content fails it.
#include "tests/devices/daisy/daisy_device_fixture.h"
#include "tests/foundation/receipt_facts_names.h"

#include <functional>
#include <memory>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::StageName;

// Two sales: 5.00 "Paine", 2.50 "Lapte" (7.50), paid in cash.
const QStringList kTwoSales = {QStringLiteral("S,1,______,_,__;Paine;5.00;1;1;1;A;0;0;buc"),
                               QStringLiteral("S,1,______,_,__;Lapte;2.50;1;1;1;A;0;0;buc"),
                               QStringLiteral("T,1,______,_,__;0;;;;;")};

class DaisyAttemptsReceiptTest : public DaisyReceiptDeviceTest {
 protected:
  DaisyAttemptsReceiptTest() { FFile = WriteFile("bon.txt", kTwoSales); }

  TFiscalOperationResult Print(TFiscalReceiptProcessInfo& AInfo, const QString& AFile = QString()) {
    return FDevice.ProcessReceiptFile(AFile.isEmpty() ? FFile : AFile, AInfo);
  }
  // The register afresh (articles kept), nothing open, no fault.
  void FreshRegister() {
    FEmulator.clearFaults();
    FEmulator.withDevice([](DaisyDevice& d) {
      auto articles = std::move(d.state().articles);
      d.state() = DaisyDeviceState();
      d.state().articles = std::move(articles);
      testsupport::InstallDaisyRegisterCommands(d);
      SetUpShopRegister(d.state());
    });
    FEmulator.clearLog();
  }
  // The articles of the files known to the program and the register.
  void WarmUp() {
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(Print(info).Success) << info.ErrorMessage.toStdString();
    FreshRegister();
  }
  // Silent once at the n-th execution of ACommand from now (the frame not
  // carried out; the transport sends it again), and just before that frame
  // sent again is carried out, AAtTheTill.
  void SilentOnceAt(std::uint8_t ACommand, int AExecution, std::function<void(DaisyDeviceState&)> AAtTheTill) {
    if (AExecution == 1) {
      FEmulator.addCommandFault(ACommand, DaisyFault::Silence(), 1);
    } else {
      auto seen = std::make_shared<int>(0);
      AfterCommand(ACommand, [seen, ACommand, AExecution](DaisyDevice& d, DaisyDeviceState&) {
        if (++*seen == AExecution - 1) d.addCommandFault(ACommand, DaisyFault::Silence(), 1);
      });
    }
    BeforeCommand(ACommand, AExecution, std::move(AAtTheTill));
  }

  QString FFile;
};

const auto kVoidAndOpenHers = [](DaisyDeviceState& s) {
  ASSERT_TRUE(s.voidOpenReceiptByHand());
  ASSERT_TRUE(s.openReceiptByHand());
  ASSERT_TRUE(s.sellByHand("MERE", 700));
};

// The line silent a moment at a command of the file's receipt; in that
// moment the cashier voids the program's receipt and opens her own with an
// article of hers, and the command sent again lands in it. Read afresh
// after it, the receipt open is not the attempt's: where voids take a
// document number, the counters moved since the attempt's place; otherwise
// it holds other sales than the attempt sent. No receipt closed since its
// place: its own receipt was taken at the till (ReceiptGoneAtTill), which
// the file answers "interrupted". Nothing more goes into hers, nor is it
// voided; never failed for the file's content, never known not issued.
// Where she only voids it and opens nothing, the command sent again is
// refused and the receipt is told gone at the till all the same.
TEST_F(DaisyAttemptsReceiptTest, ACommandSentAgainIntoAnotherReceiptIsTheLastOfTheAttempt) {
  Connect();
  WarmUp();
  struct Case {
    const char* name;
    std::uint8_t command;
    int execution;
    bool numbered;
    bool opensHers;
    bool goneAtTill;
    bool unknown;   // OutcomeUnknown: whose the receipt open is left to the register's journal
    int salesSent;
  };
  const Case cases[] = {
      {"the second sale", 58, 2, false, true, true, false, 2},
      {"the second sale, voids numbered", 58, 2, true, true, true, false, 2},
      {"the payment", 53, 1, false, true, true, false, 2},
      {"the payment, voids numbered", 53, 1, true, true, true, false, 2},
      {"the open", 48, 1, false, true, true, false, 0},
      {"the open, voids numbered", 48, 1, true, true, true, false, 0},
      {"the payment, nothing opened after the void", 53, 1, false, false, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = c.numbered; });
    const bool opensHers = c.opensHers;
    // The open sent again: the program's receipt opened by the first frame
    // is what she voids (the frame carried out, its answer lost).
    if (c.command == 48) {
      FEmulator.addCommandFault(48, DaisyFault::AnswerLost(), 1);
      AfterCommand(48, [done = std::make_shared<bool>(false)](DaisyDevice&, DaisyDeviceState& s) {
        if (*done) return;
        *done = true;
        kVoidAndOpenHers(s);
      });
    } else {
      SilentOnceAt(c.command, c.execution, [opensHers](DaisyDeviceState& s) {
        if (opensHers) {
          kVoidAndOpenHers(s);
        } else {
          ASSERT_TRUE(s.voidOpenReceiptByHand());
        }
      });
    }
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info).Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.ReceiptGoneAtTill, c.goneAtTill) << info.ErrorMessage.toStdString();
    EXPECT_EQ(info.OutcomeUnknown, c.unknown) << info.ErrorMessage.toStdString();
    EXPECT_FALSE(info.RefusedForContent);
    EXPECT_FALSE(info.NotIssued);
    EXPECT_FALSE(info.OwnCancelConfirmed);
    EXPECT_EQ(info.SalesSent, c.salesSent);
    EXPECT_LT(static_cast<int>(info.Stage), static_cast<int>(TReceiptAttemptStage::rasCloseSent))
        << StageName(info.Stage);
    // Nothing closed, nothing voided by the program; hers still open, as she
    // left it (with what the transport's resend put on it).
    EXPECT_EQ(Count("56 "), 0);
    EXPECT_EQ(Count("130 "), 0);
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.fiscalReceiptOpen; }), c.opensHers);
    if (c.opensHers) {
      EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines.front(); }), "HAND OPEN");
      if (c.command == 58) {
        EXPECT_EQ(Count("53 "), 0);
      }
    }
    State([](DaisyDeviceState& s) { s.voidOpenReceiptByHand(); });
  }
}

// A command sent again after a silence that still lands in the attempt's
// own receipt: read afresh it is the attempt's (its place, exactly what was
// sent), and the receipt goes on to its close, printed once.
TEST_F(DaisyAttemptsReceiptTest, ACommandSentAgainIntoItsOwnReceiptGoesOn) {
  Connect();
  WarmUp();
  for (const std::uint8_t command : {48, 58, 53, 56}) {
    SCOPED_TRACE(testing::Message() << "silent once at " << int(command));
    FreshRegister();
    FEmulator.addCommandFault(command, DaisyFault::Silence(), 1);
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(Print(info).Success) << info.ErrorMessage.toStdString();
    EXPECT_TRUE(info.FiscalPrinted);
    EXPECT_EQ(info.AfterLastBillNumber, 42);
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.closedReceipts.size(); }), 1u);
    // Read afresh after it: the status and the fiscal transaction.
    EXPECT_GE(Count("76 "), 1);
  }
}

// A close whose numbers lie past the attempt's place is never told printed:
// the cashier closed the program's receipt at the till (42) and opened her
// own, which the program's close closed (43); or, where voids take a
// document number, she voided the program's receipt (document 101) and the
// close closed hers (document 102, the receipt number the attempt's). And a
// close sent again after a silence, landing in her receipt where voids take
// no number (the numbers the attempt's), is told by the last receipt's
// contents. Each sign alone tells it: the close's number past the place
// where the counters after it are not heard; the document counter read
// again after it where the number is the place's; the sales count of the
// last receipt where her receipt comes to the file's total. The outcome is
// left to the register's journal; the close's own numbers and the
// attempt's place are told.
TEST_F(DaisyAttemptsReceiptTest, ACloseOfAnotherReceiptIsNeverToldPrinted) {
  Connect();
  WarmUp();
  struct Case {
    const char* name;
    bool numbered;
    std::function<void()> till;
    int number;    // the close's number
    int document;  // the document counter after it
  };
  const Case cases[] = {
      {"the program's receipt closed at the till, hers opened", false,
       [&] {
         BeforeCommand(56, 1, [](DaisyDeviceState& s) {
           ASSERT_TRUE(s.closeOpenReceiptByHand());
           ASSERT_TRUE(s.openReceiptByHand());
           ASSERT_TRUE(s.sellByHand("MERE", 700));
         });
       },
       43, 102},
      {"the program's receipt voided at the till, hers opened, voids numbered", true,
       [&] { BeforeCommand(56, 1, kVoidAndOpenHers); }, 42, 102},
      {"the close sent again into hers, voids not numbered", false,
       [&] { SilentOnceAt(56, 1, kVoidAndOpenHers); }, 42, 101},
      {"the program's receipt closed at the till, hers opened, the counters after the close not heard", false,
       [&] {
         BeforeCommand(56, 1, [](DaisyDeviceState& s) {
           ASSERT_TRUE(s.closeOpenReceiptByHand());
           ASSERT_TRUE(s.openReceiptByHand());
           ASSERT_TRUE(s.sellByHand("MERE", 700));
         });
         AfterCommand(56, [](DaisyDevice& d, DaisyDeviceState&) {
           d.addCommandFault(110, DaisyFault::Nak(), testsupport::kDaisyUntilCleared);
         });
       },
       43, 0},
      {"the close sent again into hers of the file's total in one sale, voids not numbered", false,
       [&] {
         SilentOnceAt(56, 1, [](DaisyDeviceState& s) {
           ASSERT_TRUE(s.voidOpenReceiptByHand());
           ASSERT_TRUE(s.openReceiptByHand());
           ASSERT_TRUE(s.sellByHand("MERE", 750));
         });
       },
       42, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = c.numbered; });
    c.till();
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info).Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_TRUE(info.OutcomeUnknown) << info.ErrorMessage.toStdString();
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_FALSE(info.RefusedForContent);
    EXPECT_EQ(StageName(info.Stage), std::string(StageName(TReceiptAttemptStage::rasCloseAnswered)));
    EXPECT_EQ(info.AfterLastBillNumber, c.number);
    EXPECT_EQ(info.AfterBillCount, c.document);
    ASSERT_TRUE(info.OpenedReceipt.has_value());
    EXPECT_EQ(info.OpenedReceipt->LastReceiptNumber, 42);
    EXPECT_EQ(info.OpenedReceipt->TotalDocumentCounter, 101);
  }
}

// A cash in of the file before its sales takes a document number before
// the receipt: the receipt's place, read right after its open, lies past
// it, and the receipt number keeps the clean-up off a receipt opened after
// the attempt's was closed at the till: the payment not heard, the cashier
// closes the program's receipt (42) and opens her next, empty as the
// attempt's was at its open. Hers is never voided.
TEST_F(DaisyAttemptsReceiptTest, AfterACashInTheReceiptNumberKeepsTheCleanUpOffHerNextReceipt) {
  Connect();
  WarmUp();
  const QString cashFirst = WriteFile("numerar.txt", {QStringLiteral("I,1,______,_,__;0;5.00;;;;"), kTwoSales[0],
                                                      kTwoSales[1], kTwoSales[2]});
  FEmulator.addCommandFault(53, DaisyFault::Nak(), 3);
  BeforeCommand(74, 1, [](DaisyDeviceState& s) {  // the clean-up's status read
    ASSERT_TRUE(s.closeOpenReceiptByHand());      // 42
    ASSERT_TRUE(s.openReceiptByHand());
  });
  TFiscalReceiptProcessInfo info;
  EXPECT_FALSE(Print(info, cashFirst).Success);
  EXPECT_EQ(Count("130 "), 0);
  EXPECT_TRUE(Get([](DaisyDeviceState& s) { return s.fiscalReceiptOpen; }));
  EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines; }), std::vector<std::string>{"HAND OPEN"});
  EXPECT_TRUE(info.OutcomeUnknown);
  ASSERT_TRUE(info.OpenedReceipt.has_value());
  EXPECT_EQ(info.OpenedReceipt->LastReceiptNumber, 42);
  EXPECT_EQ(info.OpenedReceipt->TotalDocumentCounter, 102);  // after the cash in's 101
}

// A refused fiscal transaction (76) never makes the receipt open the
// attempt's, where voids may take no document number: the payment not
// heard, the cashier voids the program's receipt and opens her own with an
// article of hers, and the register refuses 76. Neither the clean-up nor
// the check's cancel voids hers.
TEST_F(DaisyAttemptsReceiptTest, ARefusedTransactionReadNeverMakesTheOpenReceiptTheAttempts) {
  Connect();
  WarmUp();
  FEmulator.addCommandFault(53, DaisyFault::Nak(), 3);
  BeforeCommand(74, 1, kVoidAndOpenHers);  // the clean-up's status read
  FEmulator.setAnswer(76, DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted()));
  TFiscalReceiptProcessInfo info;
  EXPECT_FALSE(Print(info).Success);
  EXPECT_EQ(Count("130 "), 0);
  EXPECT_TRUE(Get([](DaisyDeviceState& s) { return s.fiscalReceiptOpen; }));

  // The check of the held receipt, then its cancel (her receipt as she
  // keeps it).
  State([](DaisyDeviceState& s) {
    if (s.fiscalReceiptOpen) return;
    s.openReceiptByHand();
    s.sellByHand("MERE", 700);
  });
  FEmulator.clearLog();
  TLastReceiptFacts facts;
  ASSERT_TRUE(FDevice.CheckLastReceipt(FFile, TFiscalLastReceiptInfo{41, 100, 6}, 2, facts).Success);
  EXPECT_TRUE(facts.ReceiptOpen);
  FDevice.CancelOpenReceipt();
  EXPECT_EQ(Count("130 "), 0);
  EXPECT_TRUE(Get([](DaisyDeviceState& s) { return s.fiscalReceiptOpen; }));
  EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines.back(); }), "HAND MERE 7.00");
}

// Refused "not permitted" by the register's state before anything of the
// file went out (the readiness status read, a new article's programming,
// the VAT rates read): the file is held, not failed (nothing of it reached
// the register); the failure names the register's words, the notice (the
// error the user can fix) tells them, and so does the status while the
// held file is tried again; once the register takes it, it prints once and
// the status no longer tells the refusal. A refusal for the file's own
// content (the register refusing the article's programming, a syntax error
// in it) still fails the file.
TEST_F(DaisyAttemptsReceiptTest, ARefusalByTheRegistersStateBeforeTheFileIsHeld) {
  Connect();
  WarmUp();
  const DaisyReply notPermitted = DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted());
  // A file of one sale of an article the register does not know yet.
  const auto newArticle = [this](const char* AName) {
    return WriteFile((std::string(AName) + ".txt").c_str(),
                     {QStringLiteral("S,1,______,_,__;%1;5.00;1;1;1;A;0;0;buc").arg(QLatin1String(AName))});
  };
  const QString byRate = WriteFile("cota.txt", {QStringLiteral("S,1,______,_,__;Paine;5.00;1;1;1;19%;0;0;buc")});
  struct Case {
    const char* name;
    std::function<void()> refuse;
    QString file;
    bool content;
  };
  const Case cases[] = {
      {"the readiness status refused", [&] { FEmulator.scriptAnswers(kReadiness, {notPermitted}); }, FFile, false},
      {"a new article's programming refused", [&] { FEmulator.scriptAnswers(107, {notPermitted}); },
       newArticle("Struguri"), false},
      {"the VAT rates read refused", [&] { FEmulator.scriptAnswers(97, {notPermitted}); }, byRate, false},
      {"a new article's programming answered \"F\"",
       [&] { State([](DaisyDeviceState& s) { s.refusePluProgramming = true; }); }, newArticle("Pere"), true},
      {"a new article's programming refused for its syntax",
       [&] { FEmulator.scriptAnswers(107, {DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError())}); },
       newArticle("Prune"), true},
  };
  const QString words = QStringLiteral("Comandă interzisă în starea curentă a casei de marcat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    c.refuse();
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info, c.file).Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.RefusedForContent, c.content) << info.ErrorMessage.toStdString();
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_EQ(StageName(info.Stage), std::string(StageName(TReceiptAttemptStage::rasNothing)));
    EXPECT_EQ(Count("48 "), 0);
    TFiscalUserFixableError fixable;
    ASSERT_TRUE(FDevice.UserFixableError(info.ErrorMessage, fixable).Success);
    TFiscalStatus status;
    ASSERT_TRUE(FDevice.GetStatus(status).Success);
    State([](DaisyDeviceState& s) { s.refusePluProgramming = false; });
    if (c.content) {
      EXPECT_FALSE(fixable.Matched) << fixable.Title.toStdString();
      EXPECT_FALSE(status.LastError.contains(words)) << status.LastError.toStdString();
      continue;
    }
    EXPECT_TRUE(info.NotIssued);
    EXPECT_TRUE(info.ErrorMessage.contains(words)) << info.ErrorMessage.toStdString();
    EXPECT_TRUE(fixable.Matched);
    EXPECT_TRUE(fixable.Description.contains(words)) << fixable.Description.toStdString();
    EXPECT_TRUE(status.LastError.contains(words)) << status.LastError.toStdString();
    // The register takes it now.
    ASSERT_TRUE(Print(info, c.file).Success) << info.ErrorMessage.toStdString();
    EXPECT_TRUE(info.FiscalPrinted);
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.closedReceipts.size(); }), 1u);
    ASSERT_TRUE(FDevice.GetStatus(status).Success);
    EXPECT_TRUE(status.LastError.isEmpty()) << status.LastError.toStdString();
  }
}

// The program's own cancel, sent after a refusal and answered with no
// receipt open after it, is its own whatever was refused: a sale, the
// payment or the close, refused for the register's state (the paper out:
// the receipt held, the cancel no attempt of the file's) or for the file's
// content (a syntax error: failed). Nothing of the file is issued, and the
// register shows nothing open.
TEST_F(DaisyAttemptsReceiptTest, ACancelTheRegisterAnsweredIsTheProgramsOwnWhateverWasRefused) {
  Connect();
  WarmUp();
  using S = TReceiptAttemptStage;
  struct Case {
    const char* name;
    std::uint8_t command;
    bool paper;  // else a syntax error
    S stage;
  };
  const Case cases[] = {
      {"paper out at the second sale", 58, true, S::rasSale},
      {"paper out at the payment", 53, true, S::rasSale},
      {"paper out at the close", 56, true, S::rasCloseRefused},
      {"the second sale refused for its syntax", 58, false, S::rasSale},
      {"the close refused for its syntax", 56, false, S::rasCloseRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    const int refused = c.command == 58 ? 2 : 1;
    if (c.paper) {
      BeforeCommand(c.command, refused, [](DaisyDeviceState& s) { s.status.paperEnd(true); });
    } else {
      FEmulator.withDevice([&](DaisyDevice& d) {
        testsupport::DaisyHandler inner = d.handler(c.command);
        d.setHandler(c.command, [inner, refused, seen = std::make_shared<int>(0)](const DaisyFrame& f,
                                                                                   DaisyDeviceState& s) {
          if (++*seen == refused) return DaisyReply::WithStatus("", s.statusNow().syntaxError());
          return inner(f, s);
        });
      });
    }
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(info).Success);
    EXPECT_EQ(StageName(info.Stage), std::string(StageName(c.stage)));
    EXPECT_TRUE(info.OwnCancelConfirmed) << info.ErrorMessage.toStdString();
    EXPECT_EQ(info.CancelForRegisterState, c.paper);
    EXPECT_EQ(info.RefusedForContent, !c.paper);
    EXPECT_TRUE(info.NotIssued);
    EXPECT_TRUE(info.LeftNothingOpen);
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_FALSE(info.ReceiptGoneAtTill);
    EXPECT_FALSE(info.CheckRefused.has_value());
    EXPECT_EQ(Count("130 "), 1);
    EXPECT_FALSE(Get([](DaisyDeviceState& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.closedReceipts.size(); }), 0u);
    State([](DaisyDeviceState& s) { s.status.paperEnd(false); });
  }
}

// A register that rounds each sale's value down (4.995 to 4.99) where the
// program reckons it half up (5.00): before the close the receipt open, at
// the attempt's place and holding exactly the file's two sales, comes to
// 9.98 where the file comes to 10.00, more than the program allows for.
// Its own check refuses to close it: the program cancels its own receipt
// (answered, nothing open after it), tells both views, and the file is
// not issued (never failed: nothing of it was refused). Where the register
// rounds as the program does, the same file prints.
TEST_F(DaisyAttemptsReceiptTest, ItsOwnCheckRefusingTheReceiptTellsBothViews) {
  Connect();
  const QString file = WriteFile("rotunjit.txt", {QStringLiteral("S,1,______,_,__;Paine;3.33;1.5;1;1;A;0;0;buc"),
                                                  QStringLiteral("S,1,______,_,__;Lapte;3.33;1.5;1;1;A;0;0;buc"),
                                                  QStringLiteral("T,1,______,_,__;0;;;;;")});
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print(info, file).Success) << info.ErrorMessage.toStdString();  // the articles known
  FreshRegister();
  State([](DaisyDeviceState& s) { s.roundsSalesDown = true; });
  EXPECT_FALSE(Print(info, file).Success);
  ASSERT_TRUE(info.CheckRefused.has_value()) << info.ErrorMessage.toStdString();
  EXPECT_EQ(info.CheckRefused->RegisterSales, 2);
  EXPECT_EQ(info.CheckRefused->RegisterAmount, TCurrency::FromDouble(9.98));
  EXPECT_EQ(info.CheckRefused->FileSales, 2);
  EXPECT_EQ(info.CheckRefused->FileAmount, TCurrency::FromDouble(10.00));
  EXPECT_TRUE(info.ErrorMessage.contains(QStringLiteral("casa arata 2 vanzari, 9.98, fisierul 2 vanzari, 10.00")))
      << info.ErrorMessage.toStdString();
  EXPECT_TRUE(info.OwnCancelConfirmed);
  EXPECT_FALSE(info.CancelForRegisterState);
  EXPECT_TRUE(info.NotIssued);
  EXPECT_FALSE(info.RefusedForContent);
  EXPECT_FALSE(info.OutcomeUnknown);
  EXPECT_FALSE(info.ReceiptGoneAtTill);
  EXPECT_EQ(Count("56 "), 0);
  EXPECT_EQ(Count("130 "), 1);
  EXPECT_FALSE(Get([](DaisyDeviceState& s) { return s.fiscalReceiptOpen; }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
