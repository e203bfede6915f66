// The fiscal QR code of a Datecs receipt: its timing rules and texts alone,
// then prepared, printed and checked through the device on the emulator.
#include <algorithm>
#include <map>

#include "app/devices/datecs/datecs_fiscal_qr.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/manual_clock.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;

QDateTime At(int h, int mi, int s) { return QDateTime(QDate(2024, 3, 5), QTime(h, mi, s)); }

TEST(DatecsFiscalQRText, DelayGrowsWithTheLines) {
  const std::pair<int, int> rows[] = {{-3, 1000}, {0, 1000}, {5, 1000}, {10, 1000},
                                      {11, 1100}, {15, 1500}, {20, 2000}, {100, 10000}};
  for (const auto& [lines, ms] : rows) EXPECT_EQ(TDatecsFiscalQR::DelayForLines(lines), ms) << lines;
}

TEST(DatecsFiscalQRText, ClockTexts) {
  struct Row {
    const char* text;
    QDateTime value;  // invalid: the text does not read
  } rows[] = {
      {"05-03-24 14:07:09 DST", At(14, 7, 9)},
      {"  05-03-24 14:07:09  ", At(14, 7, 9)},
      {"05-03-24 14:07:09", At(14, 7, 9)},
      {"05-03-24 14:07", {}},     // too short
      {"31-02-24 14:07:09", {}},  // no such day
      {"05-13-24 14:07:09", {}},
      {"05-03-24 24:07:09", {}},
      {"05-03-24 14:60:09", {}},
      {"xx-03-24 14:07:09", {}},
      {"05-03-24 14:07:xx", {}},
      {"05-03-xx 14:07:09", {}},  // a year that is not a number
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    QDateTime value;
    EXPECT_EQ(TDatecsFiscalQR::TryParseClock(QString::fromLatin1(r.text), value), r.value.isValid());
    EXPECT_EQ(value, r.value);
  }
}

TEST(DatecsFiscalQRText, ReceiptDates) {
  struct Row {
    const char* text;
    QDateTime value;
  } rows[] = {
      {"05-03-2024 14:07:10", At(14, 7, 10)},
      {" 05-03-2024 14:07:10 ", At(14, 7, 10)},
      {"05-03-24 14:07:10", {}},  // two-digit year: too short
      {"30-02-2024 14:07:10", {}},
      {"05-03-2024 14:07:61", {}},
      {"05-03-yyyy 14:07:10", {}},
      {"", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    QDateTime value;
    EXPECT_EQ(TDatecsFiscalQR::TryParseReceiptDate(QString::fromLatin1(r.text), value), r.value.isValid());
    EXPECT_EQ(value, r.value);
  }
}

// A scripted device: answers by command, a clock read moves the injected
// clock on 10 ms.
struct ScriptedDevice {
  std::map<int, QStringList> answers = {
      {123, {"DT517985", "4000517985", "H1", "H2", "CIF: RO1"}},
      {76, {"1", "2", "813", "58", "0", "5.00", "0.00"}},
      {62, {"05-03-24 14:07:09"}},
  };
  std::map<int, QString> refusals;
  std::vector<int> sent;
  std::vector<std::uint32_t> sleeps;
  testsupport::ManualClock clock;
  std::function<void(int cmd)> before;  // runs before each answer

  TDatecsFiscalQR Make() {
    TDatecsQRTiming timing;
    timing.NowMs = [this] { return clock.nowMs(); };
    timing.SleepMs = [this](std::uint32_t ms) {
      sleeps.push_back(ms);
      clock.advance(ms);
    };
    return TDatecsFiscalQR(
        [this](int cmd, const QStringList&, QString& error, TDatecsAnswer& answer) {
          sent.push_back(cmd);
          if (before) before(cmd);
          if (cmd == 62) clock.advance(10);
          if (refusals.count(cmd)) {
            error = refusals[cmd];
            return false;
          }
          answer.ErrorCode = QStringLiteral("0");
          answer.DataFields = answers[cmd];
          return true;
        },
        timing);
  }
};

TEST(DatecsFiscalQRPrepare, FailuresBeforeThePause) {
  struct Row {
    int cmd;
    QStringList answer;  // replaces the command's answer
    QString refusal;     // or: the command fails with this
    const char* message;
  } rows[] = {
      {123, {"DT1", "400051798"}, {}, "NUI invalid (trebuie 10 cifre): \"400051798\""},
      {123, {"DT1", "40005A7985"}, {}, "NUI invalid (trebuie 10 cifre): \"40005A7985\""},
      {123, {"DT1"}, {}, "NUI invalid (trebuie 10 cifre): \"\""},
      {123, {}, "no link", "Comanda 123,1: no link"},
      {76, {"0", "0", "813", "57", "0", "0.00", "0.00"}, {}, "Nu există bon fiscal deschis."},
      {76, {"1", "2", "813"}, {}, "Răspuns invalid la comanda 76."},
      {76, {"1", "2", "10000", "58", "0", "5.00", "0.00"}, {}, "Număr Z / bon invalid la comanda 76: Z 10000, bon 58"},
      {76, {"1", "2", "813", "x", "0", "5.00", "0.00"}, {}, "Număr Z / bon invalid la comanda 76: Z 813, bon x"},
      {76, {}, "paper", "Comanda 76: paper"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    ScriptedDevice device;
    if (r.refusal.isEmpty())
      device.answers[r.cmd] = r.answer;
    else
      device.refusals[r.cmd] = r.refusal;
    TDatecsFiscalQRData data;
    data.NUI = QStringLiteral("stale");
    QString error;
    EXPECT_FALSE(device.Make().Prepare(3, data, error));
    EXPECT_EQ(error, QString::fromUtf8(r.message));
    EXPECT_TRUE(device.sleeps.empty());  // no pause taken
    EXPECT_EQ(device.clock.peekMs(), 0u);
    EXPECT_EQ(std::count(device.sent.begin(), device.sent.end(), 62), 0);
  }
}

TEST(DatecsFiscalQRPrepare, OffsetOfALeadingZero) {
  ScriptedDevice device;
  device.answers[123] = QStringList{"0", "DT517985", "4000517985", "H1", "H2", "CIF: RO1"};
  device.answers[76] = QStringList{"0", "1", "2", "813", "58", "0", "5.00", "0.00"};
  // The clock's second changes at the third read.
  device.before = [&](int cmd) {
    if (cmd == 62 && std::count(device.sent.begin(), device.sent.end(), 62) == 3)
      device.answers[62] = QStringList{"05-03-24 14:07:10 DST"};
  };
  TDatecsFiscalQRData data;
  QString error;
  ASSERT_TRUE(device.Make().Prepare(12, data, error)) << error.toStdString();
  EXPECT_EQ(data.NUI, QStringLiteral("4000517985"));
  EXPECT_EQ(data.ZNumber, 813);
  EXPECT_EQ(data.ReceiptNumber, 58);
  EXPECT_EQ(data.LineCount, 12);
  EXPECT_EQ(data.DelayMs, 1200);
  EXPECT_EQ(device.sleeps, std::vector<std::uint32_t>{1200});
  EXPECT_EQ(data.FirstRead, At(14, 7, 9));
  EXPECT_EQ(data.FiscalDateTime, At(14, 7, 10));
  EXPECT_EQ(data.TimeReads, 3);
  EXPECT_EQ(data.SyncMs, 30u);
  EXPECT_EQ(data.IdB, QStringLiteral("40005179852024030514071008130058"));
}

TEST(DatecsFiscalQRPrepare, ClockThatDoesNotChange) {
  ScriptedDevice device;
  TDatecsFiscalQRData data;
  QString error;
  EXPECT_FALSE(device.Make().Prepare(-4, data, error));
  EXPECT_EQ(error, QStringLiteral("Ora casei nu s-a schimbat în 2500 ms."));
  EXPECT_EQ(data.LineCount, 0);
  EXPECT_EQ(device.sleeps, std::vector<std::uint32_t>{1000});
  // Read without pause for 2500 ms (10 ms each), then given up.
  EXPECT_EQ(data.TimeReads, 251);
  EXPECT_EQ(data.FiscalDateTime, QDateTime());

  // A clock read that fails, or does not read, ends the polling at once.
  const std::pair<QStringList, const char*> answers[] = {
      {{}, "Comanda 62 nu a întors ora."},
      {{"14:07:09"}, "Oră invalidă la comanda 62: 14:07:09"},
  };
  for (const auto& [answer, message] : answers) {
    ScriptedDevice other;
    other.answers[62] = answer;
    EXPECT_FALSE(other.Make().Prepare(0, data, error));
    EXPECT_EQ(error, QString::fromUtf8(message));
  }
  ScriptedDevice refusing;
  refusing.refusals[62] = QStringLiteral("busy");
  EXPECT_FALSE(refusing.Make().Prepare(0, data, error));
  EXPECT_EQ(error, QStringLiteral("Comanda 62: busy"));
}

TEST(DatecsFiscalQRVerify, DifferenceInWholeSeconds) {
  struct Row {
    QStringList answer;
    bool ok;
    int delta;
    const char* dateText;
    const char* message;
  } rows[] = {
      {{"58", "05-03-2024 14:07:11", "812", "04-03-24 21:30:00"}, true, 1, "05-03-2024 14:07:11", ""},
      {{"58", "05-03-2024 14:07:09", "812", "04-03-24 21:30:00"}, true, -1, "05-03-2024 14:07:09", ""},
      {{"58", " 05-03-2024 14:07:10 ", "812", "x"}, true, 0, "05-03-2024 14:07:10", ""},
      {{"0", "58", "05-03-2024 14:09:10", "812", "x"}, true, 120, "05-03-2024 14:09:10", ""},
      {{"58", "05-03-24 14:07:11", "812", "x"}, false, 0, "05-03-24 14:07:11",
       "Data ultimului bon invalidă la comanda 123,3: \"05-03-24 14:07:11\""},
      {{"58"}, false, 0, "", "Data ultimului bon invalidă la comanda 123,3: \"\""},
  };
  TDatecsFiscalQRData data;
  data.FiscalDateTime = At(14, 7, 10);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dateText);
    ScriptedDevice device;
    device.answers[123] = r.answer;
    int delta = 99;
    QString dateText;
    QString error;
    EXPECT_EQ(device.Make().Verify(data, delta, dateText, error), r.ok);
    EXPECT_EQ(delta, r.delta);
    EXPECT_EQ(dateText, QString::fromUtf8(r.dateText));
    EXPECT_EQ(error, QString::fromUtf8(r.message));
  }
  ScriptedDevice refusing;
  refusing.refusals[123] = QStringLiteral("gone");
  int delta = 0;
  QString dateText;
  QString error;
  EXPECT_FALSE(refusing.Make().Verify(data, delta, dateText, error));
  EXPECT_EQ(error, QStringLiteral("Comanda 123,3: gone"));
}

// Through the device on the emulator, whose clock moves on 50 ms at every
// exchange.
class DatecsFiscalQRTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    device_ = Connected(DatecsTransport::Serial);
    emu_.withDevice([](auto& d) {
      d.state().fiscalReceiptOpen = true;
      d.state().exchangeStepMs = 50;
    });
  }
  TDatecsFiscalQR Make() {
    const TDatecsDeviceSeams seams = Seams();
    return TDatecsFiscalQR(
        [this](int cmd, const QStringList& params, QString& error, TDatecsAnswer& answer) {
          const TFiscalOperationResult r = device_->ExecuteCommand(cmd, params, answer);
          error = r.ErrorMessage;
          return r.Success;
        },
        TDatecsQRTiming{seams.NowMs, seams.SleepMs});
  }
  std::shared_ptr<TDatecsFiscalDevice> device_;
};

TEST_F(DatecsFiscalQRTest, PreparedPrintedAndChecked) {
  TDatecsFiscalQRData data;
  QString error;
  TDatecsFiscalQR qr = Make();
  ASSERT_TRUE(qr.Prepare(4, data, error)) << error.toStdString();
  // The clock stood at 14:07:09 + 1100 ms when first read after the pause.
  EXPECT_EQ(data.FirstRead, At(14, 7, 10));
  EXPECT_EQ(data.FiscalDateTime, At(14, 7, 11));
  EXPECT_EQ(data.IdB, QStringLiteral("40005179852024030514071108130058"));
  EXPECT_EQ(data.QRText, QStringLiteral(R"({"t":"2024-03-05T14:07:11","idB":"40005179852024030514071108130058",)"
                                        R"("sf":"4000517985"})"));
  EXPECT_EQ(Sleeps(), std::vector<std::uint32_t>{1000});
  ASSERT_TRUE(qr.Print(data, error)) << error.toStdString();
  const auto frames = Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().cmd, 84);
  EXPECT_EQ(frames.back().params, (QStringList{"4", data.QRText, "3"}));
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().qrTexts; }), QStringList{data.QRText});
  std::vector<int> order;
  for (const auto& f : frames) order.push_back(f.cmd);
  EXPECT_EQ(order.at(0), 123);
  EXPECT_EQ(order.at(1), 76);
  EXPECT_EQ(order.at(2), 62);

  // The device gave the receipt the next second: +1.
  emu_.withDevice([](auto& d) { d.state().lastReceiptTime = At(14, 7, 12); });
  int delta = 0;
  QString dateText;
  ASSERT_TRUE(Make().Verify(data, delta, dateText, error)) << error.toStdString();
  EXPECT_EQ(delta, 1);
  EXPECT_EQ(dateText, QStringLiteral("05-03-2024 14:07:12"));
}

TEST_F(DatecsFiscalQRTest, PrintRefused) {
  emu_.withDevice([](auto& d) { d.queueReply(84, DatecsReply::Error(QStringLiteral("-111018"))); });
  TDatecsFiscalQRData data;
  data.QRText = QStringLiteral("{}");
  QString error;
  EXPECT_FALSE(Make().Print(data, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Comanda 84: "))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("-111018"))) << error.toStdString();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
