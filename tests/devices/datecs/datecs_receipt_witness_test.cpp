// What the Datecs device tells of its last receipt after an attempt whose
// outcome is not known, the cancel of a receipt left open, and the receipt a
// failed attempt leaves behind: voided by the program, never left for the
// cashier to print.
#include <functional>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_settings.h"
#include "tests/foundation/receipt_facts_names.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::FirstName;
using testsupport::OwnerName;
using testsupport::StageName;

using datecstest::DatecsDeviceTest;
using testsupport::DatecsDeviceState;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;

// Two sales and their cash payment: 12.50.
const QStringList kReceipt = {"S^Apa^500^2000^buc^A^1", "S^Paine^250^1000^buc^B^1", "P^1^1250"};
constexpr qint64 kReceiptBani = 1250;

class DatecsReceiptWitnessTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    // Over TCP a lost answer costs no wait: the device closes the link.
    device_ = Connected(DatecsTransport::Tcp);
    device_->SetSettingsStore(&store_);
    file_ = WriteFile("bon.txt", kReceipt);
  }

 public:  // for the cases of the tables
  QString WriteFile(const char* AName, const QStringList& ALines) {
    const auto path = files_.path() / AName;
    testsupport::WriteFileBytes(path, ALines.join(QStringLiteral("\r\n")).toStdString());
    return Q(path);
  }
  TFiscalLastReceiptInfo Counters() {
    TFiscalLastReceiptInfo info;
    EXPECT_TRUE(device_->GetLastReceiptAndZNumber(info).Success);
    return info;
  }
  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString()) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    const TFiscalOperationResult r = device_->CheckLastReceipt(AFile.isEmpty() ? file_ : AFile, ABefore, -1, facts);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    return facts;
  }
  std::string Witness(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString()) {
    return FirstName(Facts(ABefore, AFile).First);
  }
  TFiscalOperationResult Print(const QString& AFile, TFiscalReceiptProcessInfo& AInfo) {
    return device_->ProcessReceiptFile(AFile, AInfo);
  }
  template <typename Fn>
  auto Dev(Fn&& fn) {
    return emu_.withDevice([&](auto& d) { return fn(d); });
  }
  int Executed(int cmd) const { return emu_.executions(cmd); }

  testsupport::TempDir files_;
  testsupport::TempDir settingsDir_;
  TSettingsStore store_{Q(settingsDir_.path())};
  std::shared_ptr<TDatecsFiscalDevice> device_;
  QString file_;
};

TEST_F(DatecsReceiptWitnessTest, LastReceiptIsToldFromCountersStatusAndItsAmount) {
  struct Case {
    const char* name;
    std::function<void(DatecsReceiptWitnessTest&)> then;
    TFirstReceiptMatch witness;
    bool open;
    TOpenReceiptOwner owner;
    int receiptsMore;
  };
  constexpr auto kNoOwner = TOpenReceiptOwner::oroCannotTell;
  const Case cases[] = {
      {"nothing since", [](DatecsReceiptWitnessTest&) {}, TFirstReceiptMatch::frmCannotTell, false, kNoOwner, 0},
      {"this file printed",
       [](DatecsReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(t.file_, info).Success);
       },
       TFirstReceiptMatch::frmWholeFile, false, kNoOwner, 1},
      // A receipt of one sale of 9.90 open: not what the file's first sale
      // comes to.
      {"a receipt open",
       [](DatecsReceiptWitnessTest& t) {
         t.Dev([](auto& d) {
           d.state().fiscalReceiptOpen = true;
           d.state().receiptItems = 1;
           d.state().receiptAmount = 990;
         });
       },
       TFirstReceiptMatch::frmCannotTell, true, TOpenReceiptOwner::oroOther, 0},
      {"a sale rung by hand",
       [](DatecsReceiptWitnessTest& t) { t.Dev([](auto& d) { d.state().ringSaleByHand(990); }); },
       TFirstReceiptMatch::frmAnother, false, kNoOwner, 1},
      {"this file and a sale by hand",
       [](DatecsReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(t.file_, info).Success);
         t.Dev([](auto& d) { d.state().ringSaleByHand(kReceiptBani); });
       },
       // The last receipt's figure is the file's; which of the two is the
       // file's is for the counters to weigh.
       TFirstReceiptMatch::frmWholeFile, false, kNoOwner, 2},
      {"a non-fiscal document",
       [](DatecsReceiptWitnessTest& t) {
         t.Dev([](auto& d) {
           QString& next = d.state().parameters[QStringLiteral("nBon")];
           next = QString::number(next.toInt() + 1);
         });
       },
       TFirstReceiptMatch::frmCannotTell, false, kNoOwner, 0},
      {"a Z report between",
       [](DatecsReceiptWitnessTest& t) {
         t.Dev([](auto& d) {
           ++d.state().lastZNumber;
           d.state().lastReceiptNumber = 0;
           d.state().ringSaleByHand(700);
         });
       },
       TFirstReceiptMatch::frmAnother, false, kNoOwner, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([](auto& d) { d.state().fiscalReceiptOpen = false; });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    const TLastReceiptFacts facts = Facts(before);
    EXPECT_EQ(FirstName(facts.First), std::string(FirstName(c.witness)));
    EXPECT_EQ(facts.ReceiptOpen, c.open);
    EXPECT_EQ(OwnerName(facts.OpenOwner), std::string(OwnerName(c.owner)));
    const TFiscalLastReceiptInfo& now = facts.Now;
    const TFiscalLastReceiptInfo expected = Counters();
    EXPECT_EQ(now.LastReceiptNumber, expected.LastReceiptNumber);
    EXPECT_EQ(now.LastZReportNumber, expected.LastZReportNumber);
    if (before.LastZReportNumber == now.LastZReportNumber) {
      EXPECT_EQ(now.LastReceiptNumber, before.LastReceiptNumber + c.receiptsMore);
    }
  }
}

TEST_F(DatecsReceiptWitnessTest, FileThatCannotBeReadCannotTell) {
  const TFiscalLastReceiptInfo before = Counters();
  Dev([](auto& d) { d.state().ringSaleByHand(kReceiptBani); });
  EXPECT_EQ(Witness(before, Q(files_.path() / "gone.txt")), "cannot tell");
  const QString broken = WriteFile("broken.txt", {"S^Apa^abc^1000^buc^A^1"});
  EXPECT_EQ(Witness(before, broken), "cannot tell");
  // A receipt open: whose it is cannot be told either.
  Dev([](auto& d) { d.state().fiscalReceiptOpen = true; });
  const TLastReceiptFacts facts = Facts(before, broken);
  EXPECT_TRUE(facts.ReceiptOpen);
  EXPECT_EQ(OwnerName(facts.OpenOwner), std::string("cannot tell"));
}

TEST_F(DatecsReceiptWitnessTest, DeviceThatCannotBeReadFailsTheCheck) {
  const TFiscalLastReceiptInfo before = Counters();
  emu_.setFault(DatecsFault::CloseBeforeAnswer, -1);
  TLastReceiptFacts facts;
  facts.First = TFirstReceiptMatch::frmWholeFile;
  EXPECT_FALSE(device_->CheckLastReceipt(file_, before, -1, facts).Success);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
}

// The close executed, its answer lost and the link given up: the check
// opens the link again by itself, as every other call does.
TEST_F(DatecsReceiptWitnessTest, CheckOpensALinkTheDeviceGaveUp) {
  const TFiscalLastReceiptInfo before = Counters();
  Dev([](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); });
  TFiscalReceiptProcessInfo info;
  Print(file_, info);
  ASSERT_TRUE(info.OutcomeUnknown);
  emu_.clearFaults();
  const TLastReceiptFacts facts = Facts(before);
  EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
  EXPECT_EQ(facts.Now.LastReceiptNumber, 58);
  EXPECT_EQ(Executed(56), 1);
}

// The close executed and its answer lost: the file's receipt. The close
// lost before the device acted, the cashier voiding the receipt left open
// and ringing a sale: never this file's.
TEST_F(DatecsReceiptWitnessTest, LostCloseIsThisFileOnlyWhenTheDeviceClosedIt) {
  const TFiscalLastReceiptInfo before = Counters();
  Dev([](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); });
  TFiscalReceiptProcessInfo info;
  Print(file_, info);
  EXPECT_TRUE(info.OutcomeUnknown);
  emu_.clearFaults();
  // The link given up: connected again, as the program does.
  ASSERT_TRUE(device_->Connect(TcpSettings()).Success);
  TLastReceiptFacts facts = Facts(before);
  EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
  EXPECT_EQ(facts.Now.LastReceiptNumber, 58);

  // The program's receipt whole on the device, its close never carried out:
  // open, and the program's own; nothing told of a last receipt.
  const TFiscalLastReceiptInfo again = Counters();
  Dev([](auto& d) {
    d.state().fiscalReceiptOpen = true;
    d.state().receiptItems = 2;
    d.state().receiptAmount = kReceiptBani;
    d.state().receiptPaid = kReceiptBani;
  });
  facts = Facts(again);
  EXPECT_TRUE(facts.ReceiptOpen);
  EXPECT_EQ(OwnerName(facts.OpenOwner), std::string("own"));
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  Dev([](auto& d) {
    ASSERT_TRUE(d.state().voidOpenReceiptByHand());
    d.state().ringSaleByHand(700);
  });
  facts = Facts(again);
  EXPECT_FALSE(facts.ReceiptOpen);
  EXPECT_EQ(FirstName(facts.First), std::string("another"));
  EXPECT_EQ(facts.Now.LastReceiptNumber, 59);
}

TEST_F(DatecsReceiptWitnessTest, CancelOpenReceiptVoidsOnlyAnOpenReceipt) {
  // Nothing open: nothing sent but the status read.
  ClearRecords();
  ASSERT_TRUE(device_->CancelOpenReceipt().Success);
  EXPECT_EQ(Executed(60), 0);

  // Open: voided, and the status read again.
  Dev([](auto& d) { d.state().fiscalReceiptOpen = true; });
  ASSERT_TRUE(device_->CancelOpenReceipt().Success);
  EXPECT_EQ(Executed(60), 1);
  EXPECT_FALSE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));

  // The cancel's answer lost: the status after it tells.
  ClearRecords();
  Dev([](auto& d) {
    d.state().fiscalReceiptOpen = true;
    d.setFaultAt(60, DatecsFault::CloseBeforeAnswer, 2);
  });
  EXPECT_TRUE(device_->CancelOpenReceipt().Success);
  EXPECT_EQ(Executed(60), 1);
  EXPECT_FALSE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));

  // Refused every time: a failure, the receipt still open.
  Dev([](auto& d) {
    d.state().fiscalReceiptOpen = true;
    d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
    d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
  });
  const TFiscalOperationResult refused = device_->CancelOpenReceipt();
  EXPECT_FALSE(refused.Success);
  EXPECT_FALSE(refused.ErrorMessage.isEmpty());
  EXPECT_TRUE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));
}

// The counters read after the close fails: the receipt is printed, and its
// number is the one the close answered.
TEST_F(DatecsReceiptWitnessTest, FailedCountersAfterTheCloseKeepTheClosesNumber) {
  int lastReceiptReads = 0;
  Dev([&lastReceiptReads](auto& d) {
    d.setHandler(123, [&lastReceiptReads](const testsupport::DatecsFrame& frame, DatecsDeviceState& state) {
      if (frame.params.value(0) == QLatin1String("1"))
        return DatecsReply::Ok({state.serialNumber, state.nui, state.header1, state.header2, state.fiscalCode});
      if (++lastReceiptReads > 1) return DatecsReply::Error(QStringLiteral("-100001"));
      return DatecsReply::Ok({QString::number(state.lastReceiptNumber), QStringLiteral("05-03-2024 14:02:11"),
                              QString::number(state.lastZNumber), QStringLiteral("04-03-24 21:30:00")});
    });
  });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult r = Print(file_, info);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(lastReceiptReads, 2);
  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_FALSE(info.OutcomeUnknown);
  EXPECT_EQ(info.AfterLastBillNumber, 58);
  EXPECT_EQ(info.ZNumber, 813);
  EXPECT_EQ(Executed(56), 1);
}

// The device's own refusals for a Z report due and an open cover hold the
// file back as the same states seen in the status do; nothing is printed
// and nothing is left open.
TEST_F(DatecsReceiptWitnessTest, DeviceRefusalsForZDueAndCoverAreFixable) {
  struct Case {
    const char* name;
    int cmd;
    const char* code;
    const char* text;  // the device's table text for the code
    const char* title;
  };
  const Case cases[] = {
      {"Z due at the open", 48, "-111024", "Eroare in mod Inregistrare: Au trecut 24 ore fara Raport Z!",
       "Raport Z necesar"},
      {"cover at a sale", 49, "-112007", "Eroare imprimanta fiscala: Capac deschis", "Capac deschis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool deviceText : {false, true}) {
      SCOPED_TRACE(deviceText ? "the device's own text" : "the table's text");
      Dev([&](auto& d) {
        d.state().errorTexts.clear();
        if (deviceText) d.state().errorTexts[QString::fromLatin1(c.code)] = QString::fromUtf8(c.text);
        d.queueReply(c.cmd, DatecsReply::Error(QString::fromLatin1(c.code)));
        d.clearRecords();
      });
      TFiscalReceiptProcessInfo info;
      EXPECT_FALSE(Print(file_, info).Success);
      EXPECT_FALSE(info.Ok);
      EXPECT_FALSE(info.OutcomeUnknown);
      TFiscalUserFixableError fixable;
      ASSERT_TRUE(device_->UserFixableError(info.ErrorMessage, fixable).Success);
      EXPECT_TRUE(fixable.Matched) << info.ErrorMessage.toStdString();
      EXPECT_EQ(fixable.Title, QString::fromUtf8(c.title));
      EXPECT_EQ(Executed(56), 0);
      EXPECT_FALSE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));
    }
  }
  // The table texts alone, as a message may carry them.
  TFiscalUserFixableError fixable;
  device_->UserFixableError(QStringLiteral("Datecs Error Code (-111024)"), fixable);
  EXPECT_EQ(fixable.Title, QStringLiteral("Raport Z necesar"));
  device_->UserFixableError(QStringLiteral("Datecs Error Code (-112007)"), fixable);
  EXPECT_EQ(fixable.Title, QStringLiteral("Capac deschis"));
  device_->UserFixableError(QStringLiteral("Datecs Error Code (-111018)"), fixable);
  EXPECT_FALSE(fixable.Matched);
}

// A failed attempt that leaves its receipt open has it voided from a fresh
// status before the failure is answered; the next file prints once.
TEST_F(DatecsReceiptWitnessTest, ReceiptLeftOpenByAFailedAttemptIsVoided) {
  struct Case {
    const char* name;
    std::function<void(testsupport::DatecsDevice&)> faults;
    bool voided;  // false: the cancel could not reach the device
  };
  const Case cases[] = {
      {"the open's answer lost on every resend",
       [](auto& d) { d.setFaultAt(48, DatecsFault::CloseBeforeAnswer, 2); }, true},
      {"the payment and the clean-up lost",
       [](auto& d) {
         d.setFaultAt(53, DatecsFault::CloseBeforeAnswer, 2);
         d.addFaultAt(60, DatecsFault::CloseBeforeAnswer, 2);
       },
       true},
      {"a sale's answer lost, the cancel refused",
       [](auto& d) {
         d.setFaultAt(49, DatecsFault::CloseBeforeAnswer, 2);
         d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
         d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t printedBefore = Dev([](auto& d) { return d.state().closedReceiptAmounts.size(); });
    Dev([&](auto& d) {
      d.clearRecords();
      c.faults(d);
    });
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(file_, info).Success);
    EXPECT_FALSE(info.Ok);
    // A receipt left open by lost answers, its cancel unconfirmed: the
    // outcome is told on the retry.
    EXPECT_EQ(info.OutcomeUnknown, !info.OwnCancelConfirmed);
    EXPECT_EQ(Executed(56), 0);
    EXPECT_EQ(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }), !c.voided);
    emu_.clearFaults();
    if (!c.voided) {
      EXPECT_TRUE(info.ErrorMessage.contains(QStringLiteral("Cleanup: "))) << info.ErrorMessage.toStdString();
      Dev([](auto& d) { d.state().voidOpenReceiptByHand(); });
    }
    TFiscalReceiptProcessInfo next;
    ASSERT_TRUE(Print(file_, next).Success) << next.ErrorMessage.toStdString();
    EXPECT_TRUE(next.FiscalPrinted);
    EXPECT_EQ(Dev([](auto& d) { return d.state().closedReceiptAmounts; }).size(), printedBefore + 1);
    EXPECT_EQ(Dev([](auto& d) { return d.state().closedReceiptAmounts.back(); }), kReceiptBani);
  }
}

// How far each failed attempt got, and whether the program's own cancel,
// sent before the close, was answered with no receipt open after it: only
// then is the receipt known not issued. A cancel after the close proves
// nothing.
TEST_F(DatecsReceiptWitnessTest, EachAttemptTellsHowFarItGotAndWhetherItsCancelWasConfirmed) {
  struct Case {
    const char* name;
    std::function<void(testsupport::DatecsDevice&)> faults;
    bool ok;
    TReceiptAttemptStage stage;
    bool ownCancelConfirmed;
    bool notIssued;
  };
  const QString refused = QStringLiteral("-111018");
  const Case cases[] = {
      {"printed", [](auto&) {}, true, TReceiptAttemptStage::rasCloseAnswered, false, false},
      {"paper out before the receipt", [](auto& d) { d.state().endOfPaper = true; }, false,
       TReceiptAttemptStage::rasNothing, false, true},
      {"Z due: the open refused", [](auto& d) { d.queueReply(48, DatecsReply::Error(QStringLiteral("-111024"))); },
       false, TReceiptAttemptStage::rasOpen, false, true},
      {"Z due at a sale after the open",
       [](auto& d) { d.queueReply(49, DatecsReply::Error(QStringLiteral("-111024"))); }, false,
       TReceiptAttemptStage::rasSale, true, false},
      {"paper out at a sale", [](auto& d) { d.state().faultAfterCommand = 49; }, false,
       TReceiptAttemptStage::rasSale, true, false},
      {"a sale's answer lost, the cancel refused",
       [refused](auto& d) {
         d.setFaultAt(49, DatecsFault::CloseBeforeAnswer, 2);
         d.queueReply(60, DatecsReply::Error(refused));
         d.queueReply(60, DatecsReply::Error(refused));
       },
       false, TReceiptAttemptStage::rasSale, false, false},
      {"the payment and the cancel's answers lost",
       [](auto& d) {
         d.setFaultAt(53, DatecsFault::CloseBeforeAnswer, 2);
         d.addFaultAt(60, DatecsFault::CloseBeforeAnswer, 2);
       },
       false, TReceiptAttemptStage::rasSale, false, false},
      {"the close refused, then cancelled",
       [refused](auto& d) { d.queueReply(56, DatecsReply::Error(refused)); }, false,
       TReceiptAttemptStage::rasCloseSent, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t printedBefore = Dev([](auto& d) { return d.state().closedReceiptAmounts.size(); });
    Dev([&](auto& d) {
      d.clearRecords();
      c.faults(d);
    });
    TFiscalReceiptProcessInfo info;
    Print(file_, info);
    emu_.clearFaults();
    EXPECT_EQ(info.Ok, c.ok) << info.ErrorMessage.toStdString();
    EXPECT_EQ(StageName(info.Stage), std::string(StageName(c.stage)));
    EXPECT_EQ(info.OwnCancelConfirmed, c.ownCancelConfirmed);
    EXPECT_EQ(info.NotIssued, c.notIssued);
    // Its own receipt possibly left open inside it (answers lost, the cancel
    // unconfirmed): told on the retry, never a failure now.
    EXPECT_EQ(info.OutcomeUnknown,
              !c.ok && !c.ownCancelConfirmed && !info.NotIssued &&
                  (c.stage == TReceiptAttemptStage::rasOpen || c.stage == TReceiptAttemptStage::rasSale));
    EXPECT_EQ(Dev([](auto& d) { return d.state().closedReceiptAmounts.size(); }), printedBefore + (c.ok ? 1 : 0));
    Dev([](auto& d) {
      d.state().endOfPaper = false;
      d.state().voidOpenReceiptByHand();
    });
  }
  // The close's answer lost: the device may have issued it.
  Dev([](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); });
  TFiscalReceiptProcessInfo info;
  Print(file_, info);
  emu_.clearFaults();
  EXPECT_TRUE(info.OutcomeUnknown);
  EXPECT_EQ(StageName(info.Stage), std::string("close sent"));
  EXPECT_FALSE(info.OwnCancelConfirmed);
}

// The file: three sales, the last with its own 10% discount, paid in cash.
// Sent one by one, the receipt comes to 0 sales, then 1 of 10.00, 2 of
// 12.50, 3 of 15.50.
const QStringList kSteppedReceipt = {
    "S,1,______,_,__;Apa;5;2;1;1;A;0;0;buc",
    "S,1,______,_,__;Paine;2.50;1;1;1;B;0;0;buc",
    "S,1,______,_,__;Lapte;3.33;1;1;1;A;0;0;buc",
    "C,1,______,_,__;1;10;;;;",
    "T,1,______,_,__;0;;;;;",
};

// A receipt open on the device is the program's own when its sales count
// and amount are those of the file's receipt after one of its sales: the
// rest of the file not sent, or the last sale carried out with its answer
// lost.
TEST_F(DatecsReceiptWitnessTest, OpenReceiptIsOwnWhenItsSalesAreTheFilesFirstSales) {
  const QString file = WriteFile("trepte.txt", kSteppedReceipt);
  struct Case {
    int items;
    qint64 bani;
    TOpenReceiptOwner owner;
  };
  const Case cases[] = {
      {0, 0, TOpenReceiptOwner::oroOwn},       {1, 1000, TOpenReceiptOwner::oroOwn},
      {2, 1250, TOpenReceiptOwner::oroOwn},    {3, 1550, TOpenReceiptOwner::oroOwn},
      // The percent line's rounding.
      {3, 1551, TOpenReceiptOwner::oroOwn},    {3, 1549, TOpenReceiptOwner::oroOwn},
      {3, 1552, TOpenReceiptOwner::oroOther},  {2, 1251, TOpenReceiptOwner::oroOther},
      {1, 1250, TOpenReceiptOwner::oroOther},  {4, 1550, TOpenReceiptOwner::oroOther},
      {1, 990, TOpenReceiptOwner::oroOther},
  };
  const TFiscalLastReceiptInfo before = Counters();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " sales, " << c.bani << " bani");
    Dev([&](auto& d) {
      d.state().fiscalReceiptOpen = true;
      d.state().receiptItems = c.items;
      d.state().receiptAmount = c.bani;
    });
    const TLastReceiptFacts facts = Facts(before, file);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(OwnerName(facts.OpenOwner), std::string(OwnerName(c.owner)));
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  }
  // 76 refused: nothing told of the open receipt.
  Dev([](auto& d) { d.queueReply(76, DatecsReply::Error(QStringLiteral("-111018"))); });
  const TLastReceiptFacts facts = Facts(before, file);
  EXPECT_TRUE(facts.ReceiptOpen);
  EXPECT_EQ(OwnerName(facts.OpenOwner), std::string("cannot tell"));
}

// On the real route: an attempt that leaves its receipt open (the cancel
// refused) is told the program's own, with or without the sale whose answer
// was lost; once the cashier voids it and opens one of their own, it is not.
TEST_F(DatecsReceiptWitnessTest, ReceiptLeftOpenByTheProgramIsItsOwnAndTheCashiersIsNot) {
  const QString file = WriteFile("trepte.txt", kSteppedReceipt);
  struct Case {
    const char* name;
    DatecsFault fault;
    int items;
  };
  const Case cases[] = {
      {"the first sale carried out, its answer lost", DatecsFault::CloseBeforeAnswer, 1},
      {"the first sale never carried out", DatecsFault::Nak, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiscalLastReceiptInfo before = Counters();
    Dev([&](auto& d) {
      d.setFaultAt(49, c.fault, c.fault == DatecsFault::Nak ? -1 : 2);
      for (int i = 0; i < 2; ++i) d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
    });
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(file, info).Success);
    emu_.clearFaults();
    ASSERT_TRUE(device_->Connect(TcpSettings()).Success);
    EXPECT_FALSE(info.OwnCancelConfirmed);
    ASSERT_EQ(Dev([](auto& d) { return d.state().receiptItems; }), c.items);
    TLastReceiptFacts facts = Facts(before, file);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(OwnerName(facts.OpenOwner), std::string("own"));
    // The cashier voids it and starts a receipt of their own.
    Dev([](auto& d) {
      ASSERT_TRUE(d.state().voidOpenReceiptByHand());
      d.state().fiscalReceiptOpen = true;
      d.state().receiptItems = 1;
      d.state().receiptAmount = 420;
    });
    facts = Facts(before, file);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(OwnerName(facts.OpenOwner), std::string("other"));
    Dev([](auto& d) { d.state().voidOpenReceiptByHand(); });
  }
}

// 76's amount of the last closed receipt against the file's total: equal is
// this file's; a difference that the device's rounding of percent lines
// and of the VAT groups under a percent subtotal (0.01 each, plus 0.01) can
// explain cannot tell; more is another receipt; 0.00 is no figure.
TEST_F(DatecsReceiptWitnessTest, LastReceiptAmountIsJudgedWithinTheFilesRounding) {
  // Two percent lines: 3.33 less 10% (3.00), 2.17 plus 5% (2.28), and 4.00:
  // 9.28, rounding 0.03.
  const QString percentLines = WriteFile("procente.txt", {
                                                              "S,1,______,_,__;Apa;3.33;1;1;1;A;0;0;buc",
                                                              "C,1,______,_,__;1;10;;;;",
                                                              "S,1,______,_,__;Paine;2.17;1;1;1;B;0;0;buc",
                                                              "C,1,______,_,__;0;5;;;;",
                                                              "S,1,______,_,__;Lapte;4;1;1;1;A;0;0;buc",
                                                              "T,1,______,_,__;0;;;;;",
                                                          });
  // Two VAT groups under a 5% subtotal discount: 15.00 less 0.50 and 0.25,
  // 14.25, rounding 0.03.
  const QString subtotal = WriteFile("subtotal.txt", {
                                                         "S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc",
                                                         "S,1,______,_,__;Paine;5;1;1;1;B;0;0;buc",
                                                         "T,1,______,_,__;4;;;;;",
                                                         "C,1,______,_,__;1;5;;;;",
                                                         "T,1,______,_,__;0;;;;;",
                                                     });
  struct Case {
    const char* name;
    const QString* file;
    qint64 bani;
    TFirstReceiptMatch witness;
  };
  const Case cases[] = {
      {"percent lines, equal", &percentLines, 928, TFirstReceiptMatch::frmWholeFile},
      {"percent lines, 0.03 more", &percentLines, 931, TFirstReceiptMatch::frmCannotTell},
      {"percent lines, 0.03 less", &percentLines, 925, TFirstReceiptMatch::frmCannotTell},
      {"percent lines, 0.04 more", &percentLines, 932, TFirstReceiptMatch::frmAnother},
      {"subtotal, equal", &subtotal, 1425, TFirstReceiptMatch::frmWholeFile},
      {"subtotal, 0.03 less", &subtotal, 1422, TFirstReceiptMatch::frmCannotTell},
      {"subtotal, 0.04 less", &subtotal, 1421, TFirstReceiptMatch::frmAnother},
      {"no percent, 0.01 more", &file_, kReceiptBani + 1, TFirstReceiptMatch::frmCannotTell},
      {"no percent, 0.02 more", &file_, kReceiptBani + 2, TFirstReceiptMatch::frmAnother},
      {"76 answering 0.00", &file_, 0, TFirstReceiptMatch::frmCannotTell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiscalLastReceiptInfo before = Counters();
    Dev([&](auto& d) { d.state().ringSaleByHand(c.bani); });
    EXPECT_EQ(Witness(before, *c.file), std::string(FirstName(c.witness)));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
