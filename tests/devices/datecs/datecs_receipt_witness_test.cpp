// What the Datecs device tells of its last receipt after an attempt whose
// outcome is not known, the cancel of a receipt left open, and the receipt a
// failed attempt leaves behind: voided by the program, never left for the
// cashier to print.
#include <functional>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using testsupport::DatecsDeviceState;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;

// Two sales and their cash payment: 12.50.
const QStringList kReceipt = {"S^Apa^500^2000^buc^A^1", "S^Paine^250^1000^buc^B^1", "P^1^1250"};
constexpr qint64 kReceiptBani = 1250;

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
  TLastReceiptMatch Check(const TFiscalLastReceiptInfo& ABefore, TFiscalLastReceiptInfo* ANow = nullptr,
                          const QString& AFile = QString()) {
    TLastReceiptMatch match = TLastReceiptMatch::lrmThisFile;
    TFiscalLastReceiptInfo now;
    const TFiscalOperationResult r = device_->CheckLastReceipt(AFile.isEmpty() ? file_ : AFile, ABefore, match, now);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    if (ANow) *ANow = now;
    return match;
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
    TLastReceiptMatch match;
    int receiptsMore;
  };
  const Case cases[] = {
      {"nothing since", [](DatecsReceiptWitnessTest&) {}, TLastReceiptMatch::lrmNoNewReceipt, 0},
      {"this file printed",
       [](DatecsReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(t.file_, info).Success);
       },
       TLastReceiptMatch::lrmThisFile, 1},
      {"a receipt open",
       [](DatecsReceiptWitnessTest& t) { t.Dev([](auto& d) { d.state().fiscalReceiptOpen = true; }); },
       TLastReceiptMatch::lrmReceiptOpen, 0},
      {"a sale rung by hand",
       [](DatecsReceiptWitnessTest& t) { t.Dev([](auto& d) { d.state().ringSaleByHand(990); }); },
       TLastReceiptMatch::lrmOtherReceipt, 1},
      {"this file and a sale by hand",
       [](DatecsReceiptWitnessTest& t) {
         TFiscalReceiptProcessInfo info;
         ASSERT_TRUE(t.Print(t.file_, info).Success);
         t.Dev([](auto& d) { d.state().ringSaleByHand(kReceiptBani); });
       },
       TLastReceiptMatch::lrmUnknown, 2},
      {"a non-fiscal document",
       [](DatecsReceiptWitnessTest& t) {
         t.Dev([](auto& d) {
           QString& next = d.state().parameters[QStringLiteral("nBon")];
           next = QString::number(next.toInt() + 1);
         });
       },
       TLastReceiptMatch::lrmUnknown, 0},
      {"a Z report between",
       [](DatecsReceiptWitnessTest& t) {
         t.Dev([](auto& d) {
           ++d.state().lastZNumber;
           d.state().lastReceiptNumber = 0;
           d.state().ringSaleByHand(kReceiptBani);
         });
       },
       TLastReceiptMatch::lrmUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev([](auto& d) { d.state().fiscalReceiptOpen = false; });
    const TFiscalLastReceiptInfo before = Counters();
    c.then(*this);
    TFiscalLastReceiptInfo now;
    const TLastReceiptMatch match = Check(before, &now);
    EXPECT_EQ(MatchName(match), std::string(MatchName(c.match)));
    const TFiscalLastReceiptInfo expected = Counters();
    EXPECT_EQ(now.LastReceiptNumber, expected.LastReceiptNumber);
    EXPECT_EQ(now.LastZReportNumber, expected.LastZReportNumber);
    if (before.LastZReportNumber == now.LastZReportNumber) {
      EXPECT_EQ(now.LastReceiptNumber, before.LastReceiptNumber + c.receiptsMore);
    }
  }
}

TEST_F(DatecsReceiptWitnessTest, FileThatCannotBeReadLeavesItUnknown) {
  const TFiscalLastReceiptInfo before = Counters();
  Dev([](auto& d) { d.state().ringSaleByHand(kReceiptBani); });
  EXPECT_EQ(MatchName(Check(before, nullptr, Q(files_.path() / "gone.txt"))), std::string("unknown"));
  const QString broken = WriteFile("broken.txt", {"S^Apa^abc^1000^buc^A^1"});
  EXPECT_EQ(MatchName(Check(before, nullptr, broken)), std::string("unknown"));
}

TEST_F(DatecsReceiptWitnessTest, DeviceThatCannotBeReadFailsTheCheck) {
  const TFiscalLastReceiptInfo before = Counters();
  emu_.setFault(DatecsFault::CloseBeforeAnswer, -1);
  TLastReceiptMatch match = TLastReceiptMatch::lrmThisFile;
  TFiscalLastReceiptInfo now;
  EXPECT_FALSE(device_->CheckLastReceipt(file_, before, match, now).Success);
  EXPECT_EQ(MatchName(match), std::string("unknown"));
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
  TFiscalLastReceiptInfo now;
  EXPECT_EQ(MatchName(Check(before, &now)), std::string("this file"));
  EXPECT_EQ(now.LastReceiptNumber, 58);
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
  TFiscalLastReceiptInfo now;
  EXPECT_EQ(MatchName(Check(before, &now)), std::string("this file"));
  EXPECT_EQ(now.LastReceiptNumber, 58);

  // The program's receipt whole on the device, its close never carried out.
  const TFiscalLastReceiptInfo again = Counters();
  Dev([](auto& d) {
    d.state().fiscalReceiptOpen = true;
    d.state().receiptAmount = kReceiptBani;
    d.state().receiptPaid = kReceiptBani;
  });
  EXPECT_EQ(MatchName(Check(again)), std::string("receipt open"));
  Dev([](auto& d) {
    ASSERT_TRUE(d.state().voidOpenReceiptByHand());
    d.state().ringSaleByHand(700);
  });
  EXPECT_EQ(MatchName(Check(again, &now)), std::string("other receipt"));
  EXPECT_EQ(now.LastReceiptNumber, 59);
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
    EXPECT_FALSE(info.OutcomeUnknown);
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

}  // namespace VORNAK_UNITY_ID
}  // namespace
