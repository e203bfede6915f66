// What the Datecs device tells of its last receipt after an attempt whose
// outcome is not known, the cancel of a receipt left open, and the receipt a
// failed attempt leaves behind: voided by the program, never left for the
// cashier to print.
#include <functional>
#include <memory>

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
  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore, const QString& AFile = QString(),
                          int ASalesSent = -1) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    const TFiscalOperationResult r =
        device_->CheckLastReceipt(AFile.isEmpty() ? file_ : AFile, ABefore, ASalesSent, facts);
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
    // The first receipt after the send was read: its numbers are told.
    bool firstRead = false;
  };
  constexpr auto kNoOwner = TOpenReceiptOwner::oroCannotTell;
  const Case cases[] = {
      {"nothing since", [](DatecsReceiptWitnessTest&) {}, TFirstReceiptMatch::frmCannotTell, false, kNoOwner, 0},
      {"this file printed",
       [](DatecsReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(t.file_, info).Success);
       },
       TFirstReceiptMatch::frmWholeFile, false, kNoOwner, 1, true},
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
       TFirstReceiptMatch::frmAnother, false, kNoOwner, 1, true},
      {"this file and a sale by hand",
       [](DatecsReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(t.file_, info).Success);
         t.Dev([](auto& d) { d.state().ringSaleByHand(kReceiptBani); });
       },
       // The first receipt after the send is the file's, whatever came
       // after it: its own numbers, not the last receipt's.
       TFirstReceiptMatch::frmWholeFile, false, kNoOwner, 2, true},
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
       // Nothing is read: a Z between tells enough.
       TFirstReceiptMatch::frmCannotTell, false, kNoOwner, 0},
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
    ASSERT_EQ(facts.FirstNumbers.has_value(), c.firstRead);
    if (c.firstRead) {
      EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, before.LastReceiptNumber + 1);
      EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, before.TotalDocumentCounter + 1);
      EXPECT_EQ(facts.FirstNumbers->LastZReportNumber, before.LastZReportNumber);
      EXPECT_FALSE(facts.Read.isEmpty());
    }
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

// The close went out and its answer, or a line's after it, failed; the
// counters read after it moved. A receipt rung at the till before they were
// read does not make the file's: a close answered is answered with the first
// receipt after its send; a close left unanswered, followed by two receipts,
// is held (the counters cannot tell her void of the program's receipt from
// its close), and the register's journal then names the first receipt after
// the send the whole file.
TEST_F(DatecsReceiptWitnessTest, ACloseWhoseOutcomeIsReadAfterwardsNamesTheFirstReceiptAfterTheSend) {
  const QStringList raw = {R"(48,1[\t]0001[\t]1[\t][\t][\t])", R"(49,Apa[\t]1[\t]5.00[\t]2.000[\t]0[\t][\t]1[\t]buc[\t])",
                           R"(53,0[\t][\t])", "56"};
  struct Case {
    const char* name;
    QStringList lines;
    std::function<void(testsupport::DatecsDevice&)> faults;
    bool answered;  // the close answered: printed at once
  };
  const Case cases[] = {
      {"the close's answer lost", kReceipt, [](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, 2); },
       false},
      {"the file's own close answered", raw, [](auto&) {}, true},
      {"the file's own close unanswered", raw, [](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, 2); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = WriteFile("inchis.txt", c.lines);
    const TFiscalLastReceiptInfo before = Counters();
    // At the first read of the counters after the device closed the file's
    // receipt, the cashier has rung one of the same total.
    auto rung = std::make_shared<bool>(false);
    const int closed = before.LastReceiptNumber + 1;
    Dev([&](auto& d) {
      c.faults(d);
      d.setHandler(123, [rung, closed](const testsupport::DatecsFrame& frame, DatecsDeviceState& state) {
        if (frame.params.value(0) == QLatin1String("1"))
          return DatecsReply::Ok({state.serialNumber, state.nui, state.header1, state.header2, state.fiscalCode});
        if (!*rung && state.lastReceiptNumber == closed) {
          *rung = true;
          state.ringSaleByHand(1000);
        }
        return DatecsReply::Ok({QString::number(state.lastReceiptNumber), QStringLiteral("05-03-2024 14:02:11"),
                                QString::number(state.lastZNumber), QStringLiteral("04-03-24 21:30:00")});
      });
    });
    TFiscalReceiptProcessInfo info;
    Print(file, info);
    emu_.clearFaults();
    ASSERT_TRUE(*rung);
    EXPECT_EQ(Dev([](auto& d) { return d.state().lastReceiptNumber; }), before.LastReceiptNumber + 2);
    ASSERT_TRUE(device_->Connect(TcpSettings()).Success);
    if (c.answered) {
      EXPECT_TRUE(info.Ok) << info.ErrorMessage.toStdString();
      EXPECT_TRUE(info.FiscalPrinted);
      EXPECT_EQ(info.AfterLastBillNumber, before.LastReceiptNumber + 1);
      EXPECT_EQ(info.AfterBillCount, before.TotalDocumentCounter + 1);
      EXPECT_EQ(info.ZNumber, before.LastZReportNumber + 1);
      continue;
    }
    EXPECT_FALSE(info.Ok);
    EXPECT_TRUE(info.OutcomeUnknown);
    EXPECT_FALSE(info.RefusedForContent);
    const TLastReceiptFacts facts = Facts(before, file, info.SalesSent);
    EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
    ASSERT_TRUE(facts.FirstNumbers.has_value());
    EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, before.LastReceiptNumber + 1);
    EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, before.TotalDocumentCounter + 1);
  }
}

// A file that closes its receipt itself, its close (56) refused by the
// device. Whether the receipt was issued is told by the counters read
// afresh, against those raised to just below the receipt's own numbers at
// its open, and only a count actually read tells it was not:
// - a hand receipt closed at the till between the counters' read and the
//   open moved the count, but it is not the file's: nothing of the file
//   closed, its own receipt voided by the program, the refusal is the
//   file's content (answered failed), never printed with the hand
//   receipt's number;
// - the cashier closes the program's receipt at the till before the
//   program's clean-up and the counters then cannot be read: the receipt
//   may be issued, so the refusal is not the file's content (the file is
//   judged later, never answered failed at once).
TEST_F(DatecsReceiptWitnessTest, AFileWhoseOwnCloseIsRefusedIsJudgedByACountReadSinceItsOpen) {
  const QStringList raw = {R"(49,Apa[\t]1[\t]5.00[\t]2.000[\t]0[\t][\t]1[\t]buc[\t])", R"(53,0[\t][\t])", "56"};
  struct Case {
    const char* name;
    std::function<void(const testsupport::DatecsFrame&, testsupport::DatecsDevice&)> till;
    bool refusedForContent;
    std::vector<qint64> closed;
    int cancelled;
  };
  const auto closedArmed = std::make_shared<bool>(false);
  const Case cases[] = {
      {"a hand receipt closed before the open",
       [](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
         if (AFrame.cmd == 48) ADevice.state().ringSaleByHand(700);
       },
       true, {700}, 1},
      {"the program's receipt closed at the till, the counters unread",
       [closedArmed](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
         if (AFrame.cmd == 56) {
           *closedArmed = true;
           ADevice.queueReply(123, QStringLiteral("3"), DatecsReply::Error(QStringLiteral("-111018")));
         } else if (*closedArmed && AFrame.cmd == 123 && ADevice.state().fiscalReceiptOpen) {
           ADevice.state().closeReceiptByHand();
         }
       },
       false, {1000}, 0},
  };
  const QString file = WriteFile("inchis.txt", raw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([&](auto& d) {
      d.clearReplies();
      d.state().closedReceiptAmounts.clear();
      d.state().receiptsCancelled = 0;
      d.queueReply(56, DatecsReply::Error(QStringLiteral("-111018")));
      d.setOnReceived(c.till);
    });
    TFiscalReceiptProcessInfo info;
    Print(file, info);
    Dev([](auto& d) {
      d.setOnReceived(nullptr);
      d.clearReplies();
    });
    EXPECT_FALSE(info.Ok) << "answered printed: receipt " << info.AfterLastBillNumber;
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_EQ(info.RefusedForContent, c.refusedForContent) << info.ErrorMessage.toStdString();
    EXPECT_FALSE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));
    EXPECT_EQ(Dev([](auto& d) { return d.state().closedReceiptAmounts; }), c.closed);
    EXPECT_EQ(Dev([](auto& d) { return d.state().receiptsCancelled; }), c.cancelled);
  }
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
    // outcome is told on the retry, unless the device showed nothing open
    // and no receipt more afterwards (nothing issued).
    EXPECT_EQ(info.OutcomeUnknown, !info.OwnCancelConfirmed && !info.NotIssued);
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

// How far each failed attempt got, how many of the file's sales it sent,
// and whether the program's own cancel, sent before the close, was answered
// with no receipt open after it: only then is the receipt known not issued.
// A cancel after the close proves nothing. Only a refusal of the device,
// with its own error code, of a command of the file for its content is the
// file's fault: not a state the user can fix (a Z report due, the paper),
// never an answer lost or garbled. Whether the status read after the
// failure showed nothing open: with no receipt more, an attempt cut before
// its close then issued nothing, its cancel confirmed or not.
TEST_F(DatecsReceiptWitnessTest, EachAttemptTellsHowFarItGotAndWhetherItsCancelWasConfirmed) {
  struct Case {
    const char* name;
    std::function<void(testsupport::DatecsDevice&)> faults;
    bool ok;
    TReceiptAttemptStage stage;
    bool ownCancelConfirmed;
    bool notIssued;
    int salesSent;
    bool refusedForContent;
    bool leftNothingOpen;
    // The program's own cancel followed a refusal for the register's state.
    bool cancelForState = false;
  };
  const QString refused = QStringLiteral("-111018");
  const Case cases[] = {
      {"printed", [](auto&) {}, true, TReceiptAttemptStage::rasCloseAnswered, false, false, 2, false, false},
      {"paper out before the receipt", [](auto& d) { d.state().endOfPaper = true; }, false,
       TReceiptAttemptStage::rasNothing, false, true, 0, false, false},
      {"Z due: the open refused", [](auto& d) { d.queueReply(48, DatecsReply::Error(QStringLiteral("-111024"))); },
       false, TReceiptAttemptStage::rasOpenRefused, false, true, 0, false, true},
      {"the open refused for no state the user can fix", [refused](auto& d) { d.queueReply(48, DatecsReply::Error(refused)); },
       false, TReceiptAttemptStage::rasOpenRefused, false, true, 0, true, true},
      // A sale the register refused never reached the receipt: not counted.
      {"Z due at a sale after the open",
       [](auto& d) { d.queueReply(49, DatecsReply::Error(QStringLiteral("-111024"))); }, false,
       TReceiptAttemptStage::rasSale, true, false, 0, false, true, true},
      {"a sale refused for its content",
       [](auto& d) { d.queueReply(49, QStringLiteral("Paine"), DatecsReply::Error(QStringLiteral("-111009"))); },
       false, TReceiptAttemptStage::rasSale, true, false, 1, true, true},
      {"paper out at a sale", [](auto& d) { d.state().faultAfterCommand = 49; }, false,
       TReceiptAttemptStage::rasSale, true, false, 1, false, true, true},
      {"a sale's answer garbled", [](auto& d) { d.setFaultAt(49, DatecsFault::WrongBcc, 1); }, false,
       TReceiptAttemptStage::rasSale, true, false, 1, false, true},
      {"the open's answer lost on every resend", [](auto& d) { d.setFaultAt(48, DatecsFault::CloseBeforeAnswer, 2); },
       false, TReceiptAttemptStage::rasOpenSent, true, false, 0, false, true},
      {"a sale's answer lost, the cancel refused",
       [refused](auto& d) {
         d.setFaultAt(49, DatecsFault::CloseBeforeAnswer, 2);
         d.queueReply(60, DatecsReply::Error(refused));
         d.queueReply(60, DatecsReply::Error(refused));
       },
       false, TReceiptAttemptStage::rasSale, false, false, 1, false, false},
      {"the payment and the cancel's answers lost",
       [](auto& d) {
         d.setFaultAt(53, DatecsFault::CloseBeforeAnswer, 2);
         d.addFaultAt(60, DatecsFault::CloseBeforeAnswer, 2);
       },
       false, TReceiptAttemptStage::rasSale, false, true, 2, false, true},
      // The close refused, or unanswered with the receipt still open at its
      // place: not closed, so the program's own cancel, answered, is its own.
      {"the close refused, then cancelled",
       [refused](auto& d) { d.queueReply(56, DatecsReply::Error(refused)); }, false,
       TReceiptAttemptStage::rasCloseRefused, true, false, 2, true, true},
      {"the close's answer garbled, the receipt not closed",
       [](auto& d) {
         d.setFaultAt(56, DatecsFault::WrongBcc, 1);
         d.queueReply(56, DatecsReply::Error(QStringLiteral("-111018")));
       },
       false, TReceiptAttemptStage::rasCloseRefused, true, false, 2, false, true},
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
    EXPECT_EQ(info.SalesSent, c.salesSent);
    EXPECT_EQ(info.RefusedForContent, c.refusedForContent) << info.ErrorMessage.toStdString();
    EXPECT_EQ(info.LeftNothingOpen, c.leftNothingOpen);
    EXPECT_EQ(info.CancelForRegisterState, c.cancelForState);
    // Its own receipt possibly left open inside it (answers lost, the cancel
    // unconfirmed): told on the retry, never a failure now.
    EXPECT_EQ(info.OutcomeUnknown,
              !c.ok && !c.ownCancelConfirmed && !info.NotIssued && !c.refusedForContent &&
                  (c.stage == TReceiptAttemptStage::rasOpenSent || c.stage == TReceiptAttemptStage::rasSale));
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
  EXPECT_EQ(info.SalesSent, 2);
  EXPECT_FALSE(info.RefusedForContent);
}

// The first fiscal receipt closed after the send is the attempt's, if it
// issued one; it is judged against what the attempt sent of the file. Read
// from 76 when it is the only receipt and document since, else from its
// journal copy: documents of another kind and receipts voided at the till
// are passed over, and a receipt closed after it never stands for it.
TEST_F(DatecsReceiptWitnessTest, FirstReceiptAfterTheSendIsJudgedByWhatTheAttemptSent) {
  using Sales = std::vector<std::pair<QString, qint64>>;
  const auto nonFiscal = [](DatecsReceiptWitnessTest& t) {
    TDatecsAnswer answer;
    ASSERT_TRUE(t.device_->ExecuteCommand(38, {}, answer).Success);
    ASSERT_TRUE(t.device_->ExecuteCommand(42, {QStringLiteral("Multumim 1.00 A")}, answer).Success);
    ASSERT_TRUE(t.device_->ExecuteCommand(39, {}, answer).Success);
  };
  const auto print = [](DatecsReceiptWitnessTest& t) {
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(t.Print(t.file_, info).Success);
  };
  // The program's receipt, its first sale carried out, closed at the till.
  const auto firstSaleClosedByHand = [](DatecsReceiptWitnessTest& t) {
    t.Dev([](auto& d) {
      d.state().openReceiptByHand();
      d.state().sellByHand(QStringLiteral("Apa"), 1000);
      d.state().closeReceiptByHand();
    });
  };
  const auto byHand = [](const Sales& ASales) {
    return [ASales](DatecsReceiptWitnessTest& t) { t.Dev([&](auto& d) { d.state().ringReceiptByHand(ASales); }); };
  };
  const Sales sameAsTheFile = {{"Apa", 1000}, {"Paine", 250}};
  struct Case {
    const char* name;
    std::vector<std::function<void(DatecsReceiptWitnessTest&)>> steps;
    int salesSent;
    TFirstReceiptMatch first;
    const char* readFrom;  // what the read begins with
    int documentsBefore = 0;  // documents before the first receipt (non-fiscal, voided)
  };
  const Case cases[] = {
      {"the file printed", {print}, 2, TFirstReceiptMatch::frmWholeFile, "76"},
      {"the file printed, then a hand receipt of the same total", {print, byHand({{"ARTICOL", 1250}})}, 2,
       TFirstReceiptMatch::frmWholeFile, "jurnal"},
      {"the file printed, then one of the same sales and total", {print, byHand(sameAsTheFile)}, 2,
       TFirstReceiptMatch::frmWholeFile, "jurnal"},
      {"its first sale closed at the till", {firstSaleClosedByHand}, 2, TFirstReceiptMatch::frmFirstSales, "76"},
      {"its first sale closed at the till, then a hand receipt of the file's total",
       {firstSaleClosedByHand, byHand({{"ARTICOL", 1250}})}, 2, TFirstReceiptMatch::frmFirstSales, "jurnal"},
      {"the file's sales and total rung by hand, none of the file's sent", {byHand(sameAsTheFile)}, 0,
       TFirstReceiptMatch::frmAnother, "76"},
      {"the same, through the journal", {nonFiscal, byHand(sameAsTheFile)}, 0, TFirstReceiptMatch::frmAnother,
       "jurnal", 1},
      {"one sale of the file's total rung by hand, the open never carried out", {byHand({{"ARTICOL", 1250}})}, 0,
       TFirstReceiptMatch::frmAnother, "76"},
      {"a non-fiscal receipt, then the file", {nonFiscal, print}, 2, TFirstReceiptMatch::frmWholeFile, "jurnal", 1},
      {"another name of the file's figures", {nonFiscal, byHand({{"Bere", 1000}, {"Paine", 250}})}, 2,
       TFirstReceiptMatch::frmAnother, "jurnal", 1},
      {"the file printed, then a receipt voided at the till and a hand receipt",
       {print,
        [](DatecsReceiptWitnessTest& t) {
          t.Dev([](auto& d) {
            d.state().openReceiptByHand();
            d.state().sellByHand(QStringLiteral("Paine"), 250);
            d.state().voidOpenReceiptByHand();
            d.state().ringSaleByHand(700);
          });
        }},
       2, TFirstReceiptMatch::frmWholeFile, "jurnal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([](auto& d) {
      d.clearReplies();
      d.state().journalVoids = true;
    });
    const TFiscalLastReceiptInfo before = Counters();
    for (const auto& step : c.steps) step(*this);
    const TLastReceiptFacts facts = Facts(before, file_, c.salesSent);
    EXPECT_EQ(FirstName(facts.First), std::string(FirstName(c.first)));
    EXPECT_FALSE(facts.FirstDocumentVoided);
    EXPECT_TRUE(facts.FirstRead == TFirstReceiptRead::frdDone);
    EXPECT_TRUE(facts.Read.startsWith(QString::fromLatin1(c.readFrom))) << facts.Read.toStdString();
    ASSERT_TRUE(facts.FirstNumbers.has_value());
    // Its own numbers: the first receipt after the send, whatever came after.
    EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, before.LastReceiptNumber + 1);
    EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, before.TotalDocumentCounter + 1 + c.documentsBefore);
    EXPECT_EQ(facts.FirstNumbers->LastZReportNumber, before.LastZReportNumber);
  }
}

// A journal copy whose sale lines are printed otherwise than this program
// reads them tells its amount only: never "another" for want of sales read,
// and never the whole file by its amount alone (a hand receipt of the same
// total tells the same).
TEST_F(DatecsReceiptWitnessTest, FirstReceiptCopyWithoutReadableSalesCannotTell) {
  const TFiscalLastReceiptInfo before = Counters();
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print(file_, info).Success);
  Dev([](auto& d) {
    d.state().ringSaleByHand(700);
    for (auto& doc : d.state().journal) {
      if (doc.number != 4659) continue;
      for (QString& line : doc.lines) {
        if (line == QLatin1String("Apa 10.00 A")) line = QStringLiteral("A  Apa    10.00");
        if (line == QLatin1String("Paine 2.50 B")) line = QStringLiteral("B  Paine   2.50");
      }
    }
  });
  const TLastReceiptFacts facts = Facts(before, file_, 2);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell")) << facts.Read.toStdString();
  ASSERT_TRUE(facts.FirstNumbers.has_value());
  EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, 58);
}

// The file's own free text on its journal copy ("Promo 5.00 A" reads like
// a sale) is that text, not a sale: the copy confirms 76's whole file, and
// alone (a hand receipt after it) it is the whole file too. A copy whose
// count differs from 76's (the text printed otherwise than sent) does not
// make the receipt another's: 76 decides the count, and the names cannot
// tell.
TEST_F(DatecsReceiptWitnessTest, TheFilesOwnTextIsNoSaleAnd76DecidesTheCount) {
  const QString file =
      WriteFile("text.txt", {"S^Apa^500^2000^buc^A^1", "S^Paine^250^1000^buc^B^1", "TL^Promo 5.00 A", "P^1^1250"});
  struct Case {
    const char* name;
    std::function<void(DatecsDeviceState&)> after;
    const char* first;
    const char* readFrom;
  };
  const Case cases[] = {
      {"76, confirmed by the copy", [](DatecsDeviceState&) {}, "whole file", "76"},
      {"the copy alone, a hand receipt after it", [](DatecsDeviceState& s) { s.ringSaleByHand(1250); }, "whole file",
       "jurnal"},
      {"the text printed otherwise than sent",
       [](DatecsDeviceState& s) {
         for (auto& doc : s.journal)
           for (QString& line : doc.lines)
             if (line == QLatin1String("Promo 5.00 A")) line = QStringLiteral("Promo: 5.00 A");
       },
       "cannot tell", "76"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiscalLastReceiptInfo counters = Counters();
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(Print(file, info).Success);
    Dev([&](auto& d) { c.after(d.state()); });
    const TLastReceiptFacts facts = Facts(ReceiptCountersBefore(counters, info.OpenedReceipt), file, info.SalesSent);
    EXPECT_EQ(FirstName(facts.First), std::string(c.first)) << facts.Read.toStdString();
    EXPECT_TRUE(facts.Read.startsWith(QString::fromLatin1(c.readFrom))) << facts.Read.toStdString();
    EXPECT_TRUE(facts.FirstRead == TFirstReceiptRead::frdDone);
  }
}

// The journal read of the first receipt after the send, once per look:
// refused, it tells the register's error code; not answered, it says so;
// the check itself succeeds either way (the counters were read), and
// whose the receipt is cannot be told yet. Read at a later look, it tells.
TEST_F(DatecsReceiptWitnessTest, FirstReceiptTheJournalCannotGiveCannotTellAndSaysWhy) {
  TFiscalReceiptProcessInfo info;
  const TFiscalLastReceiptInfo before = Counters();
  ASSERT_TRUE(Print(file_, info).Success);
  Dev([](auto& d) { d.state().ringSaleByHand(700); });
  struct Case {
    const char* name;
    std::function<void(testsupport::DatecsDevice&)> fault;
    TFirstReceiptRead read;
    const char* refusal;
    int reads;  // 125 carried out: the select, and a line
  };
  const Case cases[] = {
      {"refused", [](auto& d) { d.setDefaultReply(125, DatecsReply::Error(QStringLiteral("-111018"))); },
       TFirstReceiptRead::frdRefused, "-111018", 1},
      {"a line of it refused",
       [](auto& d) { d.setDefaultReply(125, QStringLiteral("1"), DatecsReply::Error(QStringLiteral("-100001"))); },
       TFirstReceiptRead::frdRefused, "-100001", 2},
      {"not answered", [](auto& d) { d.setFaultAt(125, DatecsFault::CloseBeforeAnswer, -1); },
       TFirstReceiptRead::frdNoAnswer, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([&](auto& d) {
      d.clearRecords();
      c.fault(d);
    });
    TLastReceiptFacts facts = Facts(before, file_, 2);
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
    EXPECT_FALSE(facts.FirstNumbers.has_value());
    EXPECT_TRUE(facts.FirstRead == c.read);
    EXPECT_EQ(facts.FirstReadRefusal, QString::fromLatin1(c.refusal));
    EXPECT_FALSE(facts.FirstDocumentVoided);
    EXPECT_TRUE(facts.Read.contains(QStringLiteral("jurnal: documentul 4659 nu poate fi citit"))) << facts.Read.toStdString();
    // Read once in a look: the next look asks again.
    EXPECT_EQ(Executed(125), c.reads);
    emu_.clearFaults();
    Dev([](auto& d) { d.clearReplies(); });
    ASSERT_TRUE(device_->Connect(TcpSettings()).Success);
    facts = Facts(before, file_, 2);
    EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
    EXPECT_TRUE(facts.FirstRead == TFirstReceiptRead::frdDone);
  }
}

// The first document after the counters (raised to just below the
// program's receipt by its own numbers at the open) is a fiscal receipt
// voided: the program's own, voided before it closed. A receipt voided at
// the till before the open, or one voided after another receipt, is not;
// nor does a register whose voids take no document number tell one.
TEST_F(DatecsReceiptWitnessTest, TheFirstDocumentAfterTheOpenVoidedIsTold) {
  const auto voidedByHand = [](DatecsDeviceState& s) {
    s.openReceiptByHand();
    s.sellByHand(QStringLiteral("Paine"), 250);
    s.voidOpenReceiptByHand();
  };
  struct Case {
    const char* name;
    bool journalVoids;
    // The program's attempt: its first sale never carried out and its
    // cancel refused, its receipt then voided at the till (else printed
    // whole).
    bool programsVoided;
    std::function<void(DatecsDeviceState&)> before;  // at the till, after the counters' read
    std::function<void(DatecsDeviceState&)> after;   // at the till, after the attempt
    bool voided;
  };
  const auto nothing = [](DatecsDeviceState&) {};
  const auto handReceipt = [](DatecsDeviceState& s) { s.ringSaleByHand(700); };
  const Case cases[] = {
      {"the program's receipt voided", true, true, nothing, handReceipt, true},
      {"the program's receipt voided, voids taking no number", false, true, nothing, handReceipt, false},
      {"a receipt voided at the till before the open, then the file", true, false, voidedByHand, handReceipt,
       false},
      {"the file printed, then a receipt voided at the till", true, false, nothing,
       [=](DatecsDeviceState& s) {
         voidedByHand(s);
         s.ringSaleByHand(700);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([&](auto& d) {
      d.clearReplies();
      d.setOnReceived(nullptr);
      d.state().journalVoids = c.journalVoids;
    });
    const TFiscalLastReceiptInfo counters = Counters();
    // Between the counters' read and the open, at the till.
    auto once = std::make_shared<bool>(false);
    Dev([&](auto& d) {
      d.setOnReceived([once, c](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
        if (AFrame.cmd != 48 || *once) return;
        *once = true;
        c.before(ADevice.state());
      });
      if (c.programsVoided) d.setFaultAt(49, DatecsFault::Nak, -1);
      for (int i = 0; c.programsVoided && i < 2; ++i) d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
    });
    TFiscalReceiptProcessInfo info;
    Print(file_, info);
    emu_.clearFaults();
    Dev([&](auto& d) {
      d.setOnReceived(nullptr);
      if (c.programsVoided) {
        ASSERT_TRUE(d.state().voidOpenReceiptByHand());
      }
      c.after(d.state());
    });
    ASSERT_TRUE(device_->Connect(TcpSettings()).Success);
    ASSERT_TRUE(info.OpenedReceipt.has_value());
    const TFiscalLastReceiptInfo before = ReceiptCountersBefore(counters, info.OpenedReceipt);
    const TLastReceiptFacts facts = Facts(before, file_, info.SalesSent);
    EXPECT_EQ(facts.FirstDocumentVoided, c.voided) << facts.Read.toStdString();
    if (!c.programsVoided) {
      EXPECT_EQ(FirstName(facts.First), std::string("whole file")) << facts.Read.toStdString();
    }
  }
}

// The program's receipt voided at the till and no receipt closed since
// the send: where the register gives a void a document number, its journal
// shows the first document after the attempt's open a fiscal receipt
// voided (with the file's first sale on it, a void of the file's sales),
// a receipt of the cashier's open after it or not. Where voids take no
// number the journal keeps no trace: nothing is told.
TEST_F(DatecsReceiptWitnessTest, AVoidIsToldAlsoWhereNoReceiptClosedSinceTheSend) {
  struct Case {
    const char* name;
    bool journalVoids;
    int salesCarriedOut;  // of the file's, before the line stopped carrying them out
    bool hersOpen;        // she opens hers after the void
    bool voided;
    bool voidWithSales;
  };
  const Case cases[] = {
      {"empty, voided", true, 0, false, true, false},
      {"its first sale on it, voided", true, 1, false, true, true},
      {"its first sale on it, voided, hers opened after", true, 1, true, true, true},
      {"its first sale on it, voided, voids taking no number", false, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int carried = c.salesCarriedOut;
    auto sales = std::make_shared<int>(0);
    Dev([&](auto& d) {
      d.clearReplies();
      d.state().journalVoids = c.journalVoids;
      // The sales after those carried out never carried out, the program's
      // cancel refused: its receipt stays open.
      d.setOnReceived([sales, carried](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
        if (AFrame.cmd == 49 && ++*sales > carried) ADevice.setFault(DatecsFault::Nak, -1);
      });
      for (int i = 0; i < 2; ++i) d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
    });
    const TFiscalLastReceiptInfo counters = Counters();
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Print(file_, info).Success);
    emu_.clearFaults();
    Dev([&](auto& d) {
      d.setOnReceived(nullptr);
      d.clearReplies();
      ASSERT_TRUE(d.state().voidOpenReceiptByHand());
      if (c.hersOpen) {
        d.state().openReceiptByHand();
        d.state().sellByHand(QStringLiteral("Bere"), 450);
      }
    });
    ASSERT_TRUE(device_->Connect(TcpSettings()).Success);
    ASSERT_TRUE(info.OpenedReceipt.has_value());
    const TFiscalLastReceiptInfo before = ReceiptCountersBefore(counters, info.OpenedReceipt);
    const TLastReceiptFacts facts = Facts(before, file_, info.SalesSent);
    EXPECT_EQ(facts.Now.LastReceiptNumber, before.LastReceiptNumber);
    EXPECT_EQ(facts.ReceiptOpen, c.hersOpen);
    EXPECT_EQ(facts.FirstDocumentVoided, c.voided) << facts.Read.toStdString();
    EXPECT_EQ(facts.VoidWithFileSales, c.voidWithSales) << facts.Read.toStdString();
    EXPECT_EQ(static_cast<int>(facts.FirstRead), static_cast<int>(TFirstReceiptRead::frdDone));
    Dev([](auto& d) { d.state().voidOpenReceiptByHand(); });
  }
}

// Among the documents after the counters and before the first receipt
// closed, a fiscal receipt voided whose sales begin with the file's (one at
// least), wherever it stands: told, whatever the place of the attempt's
// open. An empty receipt voided, one beginning with another article, one
// whose second sale is another than the file's, one voided after the first
// receipt closed, or a register whose voids take no document number tell
// none.
TEST_F(DatecsReceiptWitnessTest, AVoidOfTheFilesSalesBeforeTheFirstReceiptIsTold) {
  using Sales = std::vector<std::pair<QString, qint64>>;
  const auto voided = [](const Sales& ASales) {
    return [ASales](DatecsDeviceState& s) {
      s.openReceiptByHand();
      for (const auto& [name, bani] : ASales) s.sellByHand(name, bani);
      s.voidOpenReceiptByHand();
    };
  };
  const auto theFilesGoods = [](DatecsDeviceState& s) {
    s.ringReceiptByHand(Sales{{QStringLiteral("Apa"), 1000}, {QStringLiteral("Paine"), 250}});
  };
  struct Case {
    const char* name;
    bool journalVoids;
    std::vector<std::function<void(DatecsDeviceState&)>> till;
    bool told;
  };
  const Case cases[] = {
      {"its first sale voided, its goods rung by hand", true,
       {voided(Sales{{QStringLiteral("Apa"), 1000}}), theFilesGoods}, true},
      {"its two sales and one more voided, after another receipt voided", true,
       {voided(Sales{{QStringLiteral("Bere"), 450}}),
        voided(Sales{{QStringLiteral("Apa"), 1000}, {QStringLiteral("Paine"), 250}, {QStringLiteral("Bere"), 450}}),
        theFilesGoods},
       true},
      {"an empty receipt voided", true, {voided(Sales{}), theFilesGoods}, false},
      {"its first sale voided with another after it", true,
       {voided(Sales{{QStringLiteral("Apa"), 1000}, {QStringLiteral("Bere"), 450}}), theFilesGoods}, false},
      {"a receipt of its second article voided", true, {voided(Sales{{QStringLiteral("Paine"), 250}}), theFilesGoods},
       false},
      {"its first sale voided after its goods were rung", true,
       {theFilesGoods, voided(Sales{{QStringLiteral("Apa"), 1000}}), theFilesGoods}, false},
      {"its first sale voided, voids taking no number", false,
       {voided(Sales{{QStringLiteral("Apa"), 1000}}), theFilesGoods}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([&](auto& d) { d.state().journalVoids = c.journalVoids; });
    const TFiscalLastReceiptInfo counters = Counters();
    Dev([&](auto& d) {
      for (const auto& act : c.till) act(d.state());
    });
    const TLastReceiptFacts facts = Facts(counters, file_, -1);
    EXPECT_EQ(facts.VoidWithFileSales, c.told) << facts.Read.toStdString();
    EXPECT_EQ(FirstName(facts.First), std::string("whole file")) << facts.Read.toStdString();
  }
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
// and amount are those of the file's receipt after one of the sales the
// attempt sent: the rest of the file not sent, or the last sale carried out
// with its answer lost (every sale sent but the last is on it). A receipt
// just opened, no sale on it yet, is the first step. The amount may differ by the device's rounding (0.01 per
// percent line, plus 0.01). An amount of such a step with another sales
// count cannot tell (the document counters decide): a count the register
// gives otherwise must not make the program's receipt someone else's for
// good. A receipt with more than the attempt sent is another's.
TEST_F(DatecsReceiptWitnessTest, OpenReceiptIsOwnWhenItsSalesAreTheFilesFirstSales) {
  const QString file = WriteFile("trepte.txt", kSteppedReceipt);
  constexpr auto kOwn = TOpenReceiptOwner::oroOwn;
  constexpr auto kOther = TOpenReceiptOwner::oroOther;
  constexpr auto kCannotTell = TOpenReceiptOwner::oroCannotTell;
  struct Case {
    int items;
    qint64 bani;
    int salesSent;  // -1: not known
    TOpenReceiptOwner owner;
  };
  const Case cases[] = {
      {0, 0, -1, kOwn},      {1, 1000, -1, kOwn},   {2, 1250, -1, kOwn},   {3, 1550, -1, kOwn},
      // No sale sent yet, or the one sent not carried out: the receipt just
      // opened. Two sent: the first is on it (the last may not be).
      {0, 0, 0, kOwn},       {0, 0, 1, kOwn},       {0, 0, 2, kOther},     {1, 1000, 2, kOwn},
      {1, 1000, 3, kOther},
      // The rounding: 0.01, plus 0.01 for the percent line of the third.
      {2, 1251, -1, kOwn},   {2, 1249, -1, kOwn},   {2, 1252, -1, kOther}, {3, 1552, -1, kOwn},
      {3, 1548, -1, kOwn},   {3, 1553, -1, kOther},
      // A step's amount, another count.
      {1, 1250, -1, kCannotTell}, {4, 1550, -1, kCannotTell}, {0, 1000, -1, kCannotTell},
      {1, 990, -1, kOther},
      // Only as far as the attempt got.
      {1, 1000, 1, kOwn},    {2, 1250, 2, kOwn},    {1, 1000, 0, kOther},  {2, 1250, 1, kOther},
      {3, 1550, 2, kOther},  {2, 1250, 5, kOwn},
  };
  const TFiscalLastReceiptInfo before = Counters();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " sales, " << c.bani << " bani, " << c.salesSent << " sent");
    Dev([&](auto& d) {
      d.state().fiscalReceiptOpen = true;
      d.state().receiptItems = c.items;
      d.state().receiptAmount = c.bani;
    });
    const TLastReceiptFacts facts = Facts(before, file, c.salesSent);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(OwnerName(facts.OpenOwner), std::string(OwnerName(c.owner)));
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  }
  // Its general document number one further than the next after the send:
  // opened after another document took a number (a receipt voided with a
  // number of its own), so not the program's, whatever its sales.
  for (const int further : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "document " << further << " after the last before the send");
    Dev([&](auto& d) {
      d.state().receiptItems = 1;
      d.state().receiptAmount = 1000;
      d.state().parameters[QStringLiteral("nBon")] = QString::number(before.TotalDocumentCounter + further);
    });
    EXPECT_EQ(OwnerName(Facts(before, file, -1).OpenOwner), std::string(OwnerName(further == 1 ? kOwn : kOther)));
  }
  Dev([&](auto& d) { d.state().parameters[QStringLiteral("nBon")] = QString::number(before.TotalDocumentCounter + 1); });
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

// 76's amount of the last closed receipt, of as many sales as the file,
// against the file's total: equal is this file's; a difference that the
// device's rounding of percent lines and of the VAT groups under a percent
// subtotal (0.01 each, plus 0.01) can explain cannot tell; more is another
// receipt; 0.00 is no figure (nor has its journal copy one).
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
    int sales;
    qint64 bani;
    TFirstReceiptMatch witness;
  };
  const Case cases[] = {
      {"percent lines, equal", &percentLines, 3, 928, TFirstReceiptMatch::frmWholeFile},
      {"percent lines, 0.03 more", &percentLines, 3, 931, TFirstReceiptMatch::frmCannotTell},
      {"percent lines, 0.03 less", &percentLines, 3, 925, TFirstReceiptMatch::frmCannotTell},
      {"percent lines, 0.04 more", &percentLines, 3, 932, TFirstReceiptMatch::frmAnother},
      {"subtotal, equal", &subtotal, 2, 1425, TFirstReceiptMatch::frmWholeFile},
      {"subtotal, 0.03 less", &subtotal, 2, 1422, TFirstReceiptMatch::frmCannotTell},
      {"subtotal, 0.04 less", &subtotal, 2, 1421, TFirstReceiptMatch::frmAnother},
      {"no percent, 0.01 more", &file_, 2, kReceiptBani + 1, TFirstReceiptMatch::frmCannotTell},
      {"no percent, 0.02 more", &file_, 2, kReceiptBani + 2, TFirstReceiptMatch::frmAnother},
      {"76 answering 0.00", &file_, 2, 0, TFirstReceiptMatch::frmCannotTell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiscalLastReceiptInfo before = Counters();
    // The file's sales by name, the last taking what the others leave.
    const QStringList names = {"Apa", "Paine", "Lapte"};
    const qint64 each = c.bani == 0 ? 0 : 100;
    std::vector<std::pair<QString, qint64>> sales;
    for (int i = 0; i < c.sales; ++i) sales.emplace_back(names[i], each);
    sales.back().second = c.bani - each * (c.sales - 1);
    Dev([&](auto& d) { d.state().ringReceiptByHand(sales); });
    EXPECT_EQ(Witness(before, *c.file), std::string(FirstName(c.witness)));
  }
}

// A register that applies a subtotal discount otherwise than the program
// reckons it (here: not at all): at the close the program's own check finds
// its receipt, at its place with nothing closed since, at another amount
// than the file's. It closes nothing; its own receipt is cancelled, the
// cancel answered (the file may go again), and the register's figures and
// the file's are told. Beyond what the file's discounts may account for,
// the receipt open is not taken for the program's, and never voided.
TEST_F(DatecsReceiptWitnessTest, TheProgramsOwnCheckTellsTheRegistersFiguresAndTheFiles) {
  struct Case {
    const char* name;
    QStringList lines;
    bool checkRefused;  // else: not the program's receipt
  };
  const Case cases[] = {
      {"a discount of 10% the register does not apply",
       {QStringLiteral("S^Apa^500^2000^buc^A^1"), QStringLiteral("S^Paine^333^1000^buc^B^1"), QStringLiteral("ST^"),
        QStringLiteral("DP^1000"), QStringLiteral("P^1^1200")},
       true},
      {"no discount, the register's amount far from the file's",
       {QStringLiteral("S^Apa^500^2000^buc^A^1"), QStringLiteral("S^Paine^333^1000^buc^B^1"),
        QStringLiteral("P^1^1333")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([&](auto& d) {
      d.clearRecords();
      d.state().voidOpenReceiptByHand();
      // 51 prints the subtotal and applies nothing; the second case's
      // receipt gets 1.33 more by hand at its payment.
      d.setHandler(51, [](const testsupport::DatecsFrame&, DatecsDeviceState& state) {
        return DatecsReply::Ok({QString::number(state.lastReceiptNumber + 1),
                                QString::number(state.receiptAmount / 100.0, 'f', 2)});
      });
      if (!c.checkRefused)
        d.setOnExecuted([](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADev) {
          if (AFrame.cmd == 53) ADev.state().sellByHand(QStringLiteral("Bere"), 133);
        });
    });
    const QString file = WriteFile("reducere.txt", c.lines);
    TFiscalReceiptProcessInfo info;
    Print(file, info);
    Dev([](auto& d) { d.setOnExecuted(nullptr); });
    EXPECT_FALSE(info.Ok);
    EXPECT_FALSE(info.RefusedForContent);
    EXPECT_EQ(Executed(56), 0);
    if (c.checkRefused) {
      ASSERT_TRUE(info.CheckRefused.has_value());
      EXPECT_EQ(ReceiptCheckRefusalText(*info.CheckRefused),
                QStringLiteral("casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 12.00"));
      EXPECT_TRUE(info.OwnCancelConfirmed);
      EXPECT_FALSE(info.CancelForRegisterState);
      EXPECT_EQ(Executed(60), 1);
      EXPECT_FALSE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));
    } else {
      EXPECT_FALSE(info.CheckRefused.has_value());
      EXPECT_FALSE(info.OwnCancelConfirmed);
      EXPECT_EQ(Executed(60), 0);
      EXPECT_TRUE(Dev([](auto& d) { return d.state().fiscalReceiptOpen; }));
    }
  }
  Dev([](auto& d) { d.state().voidOpenReceiptByHand(); });
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
