// Receipt files printed by TCeldraFiscalDevice through the built library's
// receipt processor on the emulated device, on both links: the counters
// read before and after, what the device printed and counted, refusals,
// and a printed receipt whose counters cannot be read afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/program_folder.h"
#include "tests/devices/celdra/celdra_library/fiscal_device_celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraDeviceState;
using testsupport::CeldraFrame;
using testsupport::CeldraHandler;
using testsupport::CeldraRegisterModel;
using testsupport::Reply;

const std::string kSale = "S^PAINE^450^1000^buc^A^1\r\nP^1^450\r\n";

class CeldraDeviceReceipt : public testsupport::CeldraDeviceTest {
 protected:
  void SetUp() override {
    CeldraDeviceTest::SetUp();
    TheDaySoFar();
  }
  // The day so far: receipt 41 after Z 6, 130 documents in all.
  void TheDaySoFar() {
    WithState([](CeldraDeviceState& state) {
      state = CeldraDeviceState();
      state.lastReceiptNumber = 41;
      state.totalReceipts = 130;
      state.lastZNumber = 6;
    });
  }

  TFiscalOperationResult Process(const std::string& ABytes, TFiscalReceiptProcessInfo& AInfo) {
    const auto path = folder_.path() / "bon.txt";
    testsupport::WriteFileBytes(path, ABytes);
    return device->ProcessReceiptFile(QString::fromStdString(path.string()), AInfo);
  }

  CeldraDeviceState State() {
    return OnDevice([](CeldraDevice& device) { return device.state(); });
  }

 private:
  testsupport::TempDir folder_;
};
VORNAK_BOTH_TRANSPORTS(CeldraDeviceReceipt);

TEST_P(CeldraDeviceReceipt, PrintedReceiptGivesTheDevicesNewCounters) {
  // UTF-8 with Romanian letters: folded to plain ones before printing.
  TFiscalReceiptProcessInfo info;
  info.ErrorMessage = QStringLiteral("stale");
  const TFiscalOperationResult result =
      Process("S^P\xC3\x82INE \xC8\x98I LAPTE^450^1000^buc^A^1\r\nP^1^450\r\n", info);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  EXPECT_EQ(info.AfterBillCount, 131);
  EXPECT_EQ(info.ZNumber, 7);  // the day still open: last Z + 1
  EXPECT_EQ(info.ErrorMessage, QString());

  // The counters right before the receipt, the receipt (its own status
  // read first; the open, its place read right after its answer: the
  // counters and the status; sale, payment, the counters and the receipt
  // open read again, close). The receipt closed right after reads showing
  // it whole at its place, that place the counters before the call, takes
  // the numbers after them on their day: nothing read after.
  EXPECT_EQ(CommandLetters(), "qs 0q 15qr8");
  // A readiness ping (a '.') before each read of the device object and
  // before each command of the library, its reads included.
  std::string sequence;
  for (const CeldraFrame& frame : OnDevice([](CeldraDevice& d) { return d.frames(); })) {
    if (frame.kind == CeldraFrame::Kind::Ping) sequence.push_back('.');
    if (frame.kind == CeldraFrame::Kind::Frame) sequence.push_back(static_cast<char>(frame.cmd));
  }
  EXPECT_EQ(sequence, ".q.s. .0.q. .1.5.q.r.8");
  EXPECT_NE(LastData('1').find("PAINE SI LAPTE"), std::string::npos) << LastData('1');
  const CeldraDeviceState state = State();
  EXPECT_EQ(state.lastReceiptNumber, 42);
  EXPECT_FALSE(state.fiscalReceiptOpen);
  EXPECT_EQ(state.journal.back(), "CLOSE");
}

// The day a receipt is on: the last Z is read before a receipt, and before
// the next one only when the register no longer stands where the last one
// left it (a Z report closes a day with a document of its own) or the
// program sent anything but reads through the library since (its own Z
// report, a new connection). Either way the receipt is answered on its day.
TEST_P(CeldraDeviceReceipt, TheNextReceiptReadsTheLastZAgainOnlyWhenTheRegisterMayHaveMovedOn) {
  struct Case {
    const char* name;
    std::function<void()> between;  // after the first receipt
    bool zRead;                     // before the second
    int z;                          // the second's day
    int receipt;                    // and its numbers
    int document;
  };
  const Case cases[] = {
      {"nothing", [] {}, false, 7, 43, 132},
      {"a receipt at the till",
       [this] { WithState([](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, {{"CEAI", "7.70"}}); }); },
       true, 7, 44, 133},
      {"a Z report at the till",
       [this] { WithState([](CeldraDeviceState& s) { testsupport::PrintZReportAtTheTill(s); }); }, true, 8, 43, 133},
      {"the program's own Z report", [this] { EXPECT_TRUE(device->PrintZReport().Success); }, true, 8, 43, 132},
      {"a new connection",
       [this] {
         EXPECT_TRUE(device->Disconnect().Success);
         EXPECT_TRUE(device->Connect(SettingsFor(GetParam())).Success);
       },
       true, 7, 43, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheDaySoFar();
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
    TFiscalReceiptProcessInfo first;
    ASSERT_TRUE(Process(kSale, first).Success);
    EXPECT_EQ(first.ZNumber, 7);
    c.between();
    ClearFrames();
    TFiscalReceiptProcessInfo second;
    const TFiscalOperationResult result = Process(kSale, second);
    EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_TRUE(second.FiscalPrinted);
    EXPECT_EQ(second.ZNumber, c.z);
    EXPECT_EQ(second.AfterLastBillNumber, c.receipt);
    EXPECT_EQ(second.AfterBillCount, c.document);
    EXPECT_EQ(CommandLetters(), c.zRead ? "qs 0q 15qr8" : "q 0q 15qr8");
  }
}

// Where the attempt's receipt stands among the register's documents: the
// library reads the counters right after its open's answer, and the status
// right after them showing the receipt open (after it readied the register:
// a receipt found open voided, with a document of its own where the
// register's voids take one): the receipt takes the number and the
// document after them, whatever the cashier finished at the till before
// (her receipt open as the file came and closed just before the open).
// Nothing is told when the open never went out, nor when the status right
// after the counters cannot be read. The caller's own counters, read before
// all this, are never vouched for.
TEST_P(CeldraDeviceReceipt, TheAttemptsPlaceIsToldOnlyFromTheCountersRightAfterItsOpen) {
  struct Case {
    const char* name;
    std::function<void()> before;  // the device before the receipt
    bool placeKnown;
    int receipt;   // the receipt number it takes
    int document;  // and its document
  };
  const Case cases[] = {
      {"none open", [] {}, true, 42, 131},
      {"a receipt open, which the library voids before its open",
       [this] { WithState([](CeldraDeviceState& s) { testsupport::OpenFiscalReceipt(s, "AT THE TILL"); }); },
       true, 42, 131},
      {"a receipt open, which the library voids before its open, taking a document",
       [this] {
         WithState([](CeldraDeviceState& s) {
           s.voidsTakeDocument = true;
           testsupport::OpenFiscalReceipt(s, "AT THE TILL");
         });
       },
       true, 42, 132},
      {"a receipt opened at the till right after the counters, which the library voids",
       [this] {
         auto opened = std::make_shared<bool>(false);
         WrapHandler('q', [opened](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
           return [AOriginal, opened](const CeldraFrame& f, CeldraDeviceState& s) {
             const Reply reply = AOriginal(f, s);
             if (!*opened) testsupport::OpenFiscalReceipt(s, "AT THE TILL");
             *opened = true;
             return reply;
           };
         });
       },
       true, 42, 131},
      {"her receipt open as the file comes, closed at the till just before the open",
       [this] {
         WithState([](CeldraDeviceState& s) {
           testsupport::OpenFiscalReceipt(s, "AT THE TILL");
           testsupport::SellAtTheTill(s, "PAINE", "4.50");
         });
         // The library's status read as it readies the register: she closes
         // hers as that one comes.
         auto reads = std::make_shared<int>(0);
         WrapHandler(' ', [reads](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
           return [AOriginal, reads](const CeldraFrame& f, CeldraDeviceState& s) {
             if (++*reads == 1) testsupport::CloseFiscalReceipt(s, true);
             return AOriginal(f, s);
           };
         });
       },
       true, 43, 132},
      {"the status right after its counters unreadable",
       [this] {
         auto reads = std::make_shared<int>(0);
         WrapHandler(' ', [reads](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
           return [AOriginal, reads](const CeldraFrame& f, CeldraDeviceState& s) {
             Reply reply = AOriginal(f, s);
             reply.badChecksum = ++*reads == 2;
             return reply;
           };
         });
       },
       false, 0, 0},
      {"the receipt refused before anything was sent", [this] { WithModel([](CeldraRegisterModel& m) { m.status[1] = 0x01; }); },
       false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheDaySoFar();
    WithModel([](CeldraRegisterModel& m) { m.status[1] = 0; });
    c.before();
    TFiscalReceiptProcessInfo info;
    Process(kSale, info);
    Restore();
    EXPECT_FALSE(info.OpenFollowsCounters);
    ASSERT_EQ(info.OpenedReceipt.has_value(), c.placeKnown);
    if (c.placeKnown) {
      EXPECT_EQ(info.OpenedReceipt->LastReceiptNumber, c.receipt);
      EXPECT_EQ(info.OpenedReceipt->TotalDocumentCounter, c.document);
      EXPECT_EQ(info.OpenedReceipt->LastZReportNumber, 6);
    }
  }
}

// A Z report printed at the till right after the counters before the call
// (a document of its own): the receipt, closed right after reads showing
// it whole at its place, is answered with the numbers after that place, on
// the day after the new Z, read after the close.
TEST_P(CeldraDeviceReceipt, AZReportAtTheTillBeforeTheOpenPutsTheReceiptOnTheNewDay) {
  WrapHandler('s', [](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
    return [AOriginal](const CeldraFrame& AFrame, CeldraDeviceState& AState) {
      const Reply reply = AOriginal(AFrame, AState);
      if (AState.lastZNumber == 6) testsupport::PrintZReportAtTheTill(AState);
      return reply;
    };
  });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Process(kSale, info);
  Restore();
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  EXPECT_EQ(info.AfterBillCount, 132);  // after the Z report's document
  EXPECT_EQ(info.ZNumber, 8);           // the day after Z 7
  EXPECT_EQ(CommandLetters(), "qs 0q 15qr8s");
}

TEST_P(CeldraDeviceReceipt, FileEndingInAZReportIsNotAFiscalReceipt) {
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Process(kSale + "Z^\r\n", info);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.ZNumber, 7);  // the new last Z
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  EXPECT_EQ(info.AfterBillCount, 131);
  const CeldraDeviceState state = State();
  EXPECT_EQ(state.lastZNumber, 7);
  EXPECT_EQ(state.lastReceiptNumber, 42);
  EXPECT_EQ(LastData('|'), "Z;");
}

TEST_P(CeldraDeviceReceipt, NonFiscalDocumentLeavesTheReceiptNumber) {
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Process("X^\r\n", info);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.ZNumber, 7);
  EXPECT_EQ(info.AfterLastBillNumber, 41);
  EXPECT_EQ(info.AfterBillCount, 130);
  EXPECT_EQ(State().journal.back(), "RAPORT X");
}

// The counters before the receipt cannot be read: that failure is the
// result, and no receipt command reaches the device.
TEST_P(CeldraDeviceReceipt, FailingBeforeReadSendsNothing) {
  struct Case {
    char refused;
    const char* commands;  // what the device received
    const char* prefix;    // of the message
  };
  const Case cases[] = {{'q', "q", ""}, {'s', "qs", "ReadLastZInfo failed. "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.refused));
    ClearFrames();
    Refuse(static_cast<std::uint8_t>(c.refused));
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = Process(kSale, info);
    Restore();  // the handler back for the next case
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.RawRequest, QStringLiteral("GetLastReceiptAndZNumber"));
    EXPECT_TRUE(result.ErrorMessage.startsWith(QString::fromLatin1(c.prefix)))
        << result.ErrorMessage.toStdString();
    EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("Illegal command")))
        << result.ErrorMessage.toStdString();
    EXPECT_FALSE(info.Ok);
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_EQ(info.ErrorMessage, result.ErrorMessage);
    EXPECT_EQ(CommandLetters(), c.commands);
    const CeldraDeviceState state = State();
    EXPECT_EQ(state.lastReceiptNumber, 41);
    EXPECT_TRUE(state.journal.empty());
  }
}

// The device refuses the receipt: its text is the result, and the catalogue
// recognises what the operator can fix. Refused before any command of it
// was sent (the device's status), or cancelled by the library with the
// cancel confirmed, it was not issued: the counters are not read again.
TEST_P(CeldraDeviceReceipt, RefusedReceiptGivesTheDevicesText) {
  struct Case {
    const char* name;
    std::uint8_t statusByte1;  // status byte 1 of the device
    bool refuseSale;
    QString error;
    QString title;  // of the matched catalogue entry; empty: none
    // The commands: the counters, then the library's (its status, the
    // open, its place read (the counters and the status), the receipt, the
    // register read after the refusal: the status, the counters, the
    // receipt open; the cancel, the status after it), and no counters read
    // again after it.
    const char* letters;
  };
  const Case cases[] = {
      {"no paper", 0x01, false,
       QStringLiteral("Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: Printer not "
                      "ready or no paper."),
       QStringLiteral("Lipsă hârtie"), "qs "},
      {"24 hours", 0x04, false,
       QStringLiteral("Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: Blocking "
                      "after 24 hours."),
       QStringLiteral("Raport Z necesar"), "qs "},
      {"sale refused", 0, true,
       QStringLiteral("Command Comanda Vanzare failed:\r\nEroare raportata de catre casa de "
                      "marcat, la procesarea comenzii: \r\nSTE1 (0x30) Command OK\r\n"
                      "STE2 (0x32) Illegal command\r\nBonul a fost anulat!"),
       QString(), "qs 0q 1 qr9 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFrames();
    WithModel([&](CeldraRegisterModel& model) { model.status[1] = c.statusByte1; });
    if (c.refuseSale) Refuse('1');
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = Process(kSale, info);
    Restore();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
    EXPECT_EQ(result.ErrorMessage, c.error);
    EXPECT_EQ(info.ErrorMessage, c.error);
    EXPECT_FALSE(info.Ok);
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_EQ(info.ZNumber, 0);
    EXPECT_EQ(CommandLetters(), c.letters);
    EXPECT_TRUE(info.NotIssued);
    EXPECT_EQ(State().lastReceiptNumber, 41);

    TFiscalUserFixableError fixable;
    EXPECT_TRUE(device->UserFixableError(result.ErrorMessage, fixable).Success);
    EXPECT_EQ(fixable.Matched, !c.title.isEmpty());
    EXPECT_EQ(fixable.Title, c.title);
  }
}

// The receipt is printed, then the counters cannot be read: the roll runs
// out on this very receipt, or the device refuses the reads (the last Z
// and the counters), read since a receipt rung at the till right after the
// counters before the call leaves the day to be read. The receipt is
// reported printed with unknown counters, never as a failure the caller
// would print again.
TEST_P(CeldraDeviceReceipt, CountersUnreadableAfterThePrintedReceipt) {
  struct Case {
    const char* name;
    bool paperRunsOut;
    QString error;  // the read's message, trimmed
    bool fixable;   // what the operator would be asked to fix
  };
  const Case cases[] = {
      {"paper runs out", true, QStringLiteral("Casa de marcat nu mai are hartie!"), true},
      {"read refused", false,
       QStringLiteral("Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\nSTE1 "
                      "(0x30) Command OK\r\nSTE2 (0x32) Illegal command"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFrames();
    WithState([](CeldraDeviceState& state) { state.lastReceiptNumber = 41; });
    // Once the receipt is closed, the device has no paper, or refuses the
    // counters.
    const auto closed = std::make_shared<bool>(false);
    WrapHandler('8', [&](CeldraHandler AOriginal, CeldraDevice* ADevice) -> CeldraHandler {
      return [=, paper = c.paperRunsOut](const CeldraFrame& AFrame, CeldraDeviceState& AState) {
        Reply reply = AOriginal(AFrame, AState);
        if (!AState.fiscalReceiptOpen) {
          *closed = true;
          if (paper) ADevice->setPingStatus('B');
        }
        return reply;
      };
    });
    for (const std::uint8_t read : {'q', 's'})
      WrapHandler(read, [&](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
        return [=](const CeldraFrame& AFrame, CeldraDeviceState& AState) {
          if (*closed) return Reply::Ack('0', '2');
          const Reply reply = AOriginal(AFrame, AState);
          // Right after the counters before the call (the last Z read with
          // them), a receipt rung at the till.
          if (AFrame.cmd == 's' && AState.lastReceiptNumber == 41)
            testsupport::RingReceiptAtTheTill(AState, {{"APA", "1.10"}});
          return reply;
        };
      });

    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = Process(kSale, info);
    Restore();
    EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_TRUE(info.Ok);
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_EQ(info.AfterLastBillNumber, 0);
    EXPECT_EQ(info.AfterBillCount, 0);
    EXPECT_EQ(info.ZNumber, 0);
    EXPECT_EQ(info.ErrorMessage.trimmed(), c.error);
    // Had this been a failure, a paper change would have printed the
    // receipt a second time.
    TFiscalUserFixableError fixable;
    EXPECT_TRUE(device->UserFixableError(info.ErrorMessage, fixable).Success);
    EXPECT_EQ(fixable.Matched, c.fixable);
    EXPECT_EQ(State().lastReceiptNumber, 43);  // hers, then the file's once
    const std::string log =
        testsupport::ReadFileBytes(platform::ProgramFolder() / "GeneralLog.txt");
    EXPECT_NE(log.find("Bon tiparit; contoarele nu au putut fi citite: " +
                       info.ErrorMessage.toStdString()),
              std::string::npos)
        << log;
  }
}

// How far each receipt got on the device, as the device object tells it
// after ProcessReceiptFile, and the library's own cancel: sent after a
// failed line (not issued once the device confirms it), and after a close
// the device refused, once the library read the receipt open at its place
// as sent; never when the close's answer was lost and the device closed
// the receipt. Each attempt tells of itself only.
TEST_P(CeldraDeviceReceipt, TheLastReceiptAttemptTellsHowFarItGot) {
  // A device that carries the command out and whose answer is lost on the
  // line: it arrives garbled (the link takes it for no answer at once,
  // where a silent device would cost the program's ten-second time-out).
  const auto lost = [](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
    return [AOriginal](const CeldraFrame& AFrame, CeldraDeviceState& AState) {
      Reply reply = AOriginal(AFrame, AState);
      reply.badChecksum = true;
      return reply;
    };
  };
  // The cancel is carried out, but a receipt is open right after it (the
  // cashier began one).
  const auto cancelThenOpen = [](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
    return [AOriginal](const CeldraFrame& AFrame, CeldraDeviceState& AState) {
      const Reply reply = AOriginal(AFrame, AState);
      AState.fiscalReceiptOpen = true;
      return reply;
    };
  };
  struct Case {
    const char* name;
    std::function<void()> script;
    TReceiptAttemptStage stage;
    bool ownCancelConfirmed;
    bool cancelSent;  // a cancel ('9') reached the device
    int lastReceipt;  // the device's last receipt number afterwards
    bool leftOpen;    // a receipt open on the device afterwards
  };
  const Case cases[] = {
      {"printed", [] {}, TReceiptAttemptStage::rasCloseAnswered, false, false, 42, false},
      {"close answer lost", [&] { WrapHandler('8', lost); }, TReceiptAttemptStage::rasCloseSent,
       false, false, 42, false},
      {"counters unreadable before", [&] { Refuse('q'); }, TReceiptAttemptStage::rasNothing, false,
       false, 41, false},
      {"close refused", [&] { Refuse('8'); }, TReceiptAttemptStage::rasCloseRefused, true, true,
       41, false},
      {"sale refused", [&] { Refuse('1'); }, TReceiptAttemptStage::rasSale, true, true, 41, false},
      {"sale refused, a receipt open after the cancel",
       [&] {
         Refuse('1');
         WrapHandler('9', cancelThenOpen);
       },
       TReceiptAttemptStage::rasSale, false, true, 41, true},
      {"open refused", [&] { Refuse('0'); }, TReceiptAttemptStage::rasOpenRefused, false, false, 41, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithState([](CeldraDeviceState& AState) {
      AState.fiscalReceiptOpen = false;
      AState.paymentStarted = false;
      AState.lastReceiptNumber = 41;
      AState.totalReceipts = 130;
    });
    ClearFrames();
    c.script();
    TFiscalReceiptProcessInfo info;
    Process(kSale, info);
    Restore();
    EXPECT_EQ(info.Stage, c.stage);
    EXPECT_EQ(info.OwnCancelConfirmed, c.ownCancelConfirmed);
    EXPECT_EQ(CommandLetters().find('9') != std::string::npos, c.cancelSent) << CommandLetters();
    // Only a confirmed cancel of its own marks the receipt not issued at
    // once, without reading the counters again.
    if (c.ownCancelConfirmed) {
      EXPECT_TRUE(info.NotIssued);
    }
    EXPECT_EQ(State().lastReceiptNumber, c.lastReceipt);
    EXPECT_EQ(State().cancelledReceipts, c.cancelSent ? 1 : 0);
    EXPECT_EQ(State().fiscalReceiptOpen, c.leftOpen);
    WithState([](CeldraDeviceState& AState) { AState.cancelledReceipts = 0; });
  }
}

// The library's own cancel of its receipt, confirmed, is the program's own
// cancel, told with why it came: after a refusal for the file's content
// (failed), after a refusal for the register's state (paper out at the
// close: held, sent again once fixed), or after its own check before the
// close refused the receipt, with the register's figures and the file's.
TEST_P(CeldraDeviceReceipt, TheLibrarysOwnCancelIsToldWithWhatCameBeforeIt) {
  struct Case {
    const char* name;
    std::function<void()> script;
    TReceiptAttemptStage stage;
    bool content;     // RefusedForContent
    bool forState;    // CancelForRegisterState
    QString figures;  // the refused check, as a reason reads it
  };
  const Case cases[] = {
      {"its read of the receipt open answers zeros",
       [this] {
         WrapHandler('r', [](CeldraHandler, CeldraDevice*) -> CeldraHandler {
           return [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Fields(std::vector<std::string>(17, "0")); };
         });
       },
       TReceiptAttemptStage::rasSale, false, false,
       QStringLiteral("casa arata 0 vanzari, 0.00, fisierul 1 vanzari, 4.50")},
      {"paper out at the close",
       [this] {
         WrapHandler('8', [](CeldraHandler, CeldraDevice*) -> CeldraHandler {
           return [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('1', '0'); };
         });
       },
       TReceiptAttemptStage::rasCloseRefused, false, true, QString()},
      {"close refused", [this] { Refuse('8'); }, TReceiptAttemptStage::rasCloseRefused, true, false, QString()},
      {"sale refused", [this] { Refuse('1'); }, TReceiptAttemptStage::rasSale, true, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheDaySoFar();
    c.script();
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = Process(kSale, info);
    Restore();
    EXPECT_FALSE(result.Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.Stage, c.stage);
    EXPECT_TRUE(info.OwnCancelConfirmed);
    EXPECT_TRUE(info.NotIssued);
    EXPECT_TRUE(info.LeftNothingOpen);
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_EQ(info.RefusedForContent, c.content);
    EXPECT_EQ(info.CancelForRegisterState, c.forState);
    EXPECT_EQ(info.CheckRefused ? ReceiptCheckRefusalText(*info.CheckRefused) : QString(), c.figures);
    const CeldraDeviceState state = State();
    EXPECT_FALSE(state.fiscalReceiptOpen);
    EXPECT_EQ(state.cancelledReceipts, 1);
    EXPECT_EQ(state.lastReceiptNumber, 41);
  }
}

// The program's receipt voided at the till as its close comes (no document
// for the void), an X report printed, and the file's very goods rung on a
// receipt of hers: the close is refused, and the first fiscal receipt after
// the attempt's place holds the whole file, but stands past the place (a
// document before it). It is not the attempt's receipt: never answered
// printed with her number; the outcome is left to the held-back check.
TEST_P(CeldraDeviceReceipt, AWholeFileReceiptPastThePlaceIsNotTheFiles) {
  WrapHandler('8', [](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
    return [AOriginal](const CeldraFrame& AFrame, CeldraDeviceState& AState) {
      if (AState.fiscalReceiptOpen && AState.lastReceiptNumber == 41) {
        testsupport::CancelFiscalReceipt(AState);
        testsupport::PrintXReportAtTheTill(AState);
        testsupport::RingReceiptAtTheTill(AState, {{"PAINE", "4.50"}});
      }
      return AOriginal(AFrame, AState);
    };
  });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Process(kSale, info);
  Restore();
  EXPECT_FALSE(result.Success);
  EXPECT_FALSE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 0);
  EXPECT_TRUE(info.OutcomeUnknown);
  EXPECT_FALSE(info.NotIssued);
  ASSERT_TRUE(info.OpenedReceipt.has_value());
  EXPECT_EQ(info.OpenedReceipt->LastReceiptNumber, 42);
  EXPECT_EQ(info.OpenedReceipt->TotalDocumentCounter, 131);
  const CeldraDeviceState state = State();
  EXPECT_EQ(state.lastReceiptNumber, 42);  // hers
  EXPECT_EQ(state.totalReceipts, 132);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
