// The Ingenico SmartPay protocol: the frame, CRC and item helpers, and whole
// sales against the SmartPay terminal emulator on a pseudo-terminal:
// readiness, the request and its acknowledgement, answers good and bad, and
// the unknown outcome once the request may have reached the terminal.
#include "app/bankpos/bankpos_smartpay.h"
#include "app/bankpos/bankpos_serial.h"

#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/smartpay_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;
using bankpostest::TLogLine;
using bankpostest::TLogRecord;
using testsupport::SmartPayTerminal;
using Item = SmartPayTerminal::Item;
using Items = SmartPayTerminal::Items;
using Frame = SmartPayTerminal::Frame;
using CrcOrder = SmartPayTerminal::CrcOrder;

constexpr std::uint8_t ACK = SmartPayTerminal::ACK, NAK = SmartPayTerminal::NAK,
                       EOT = SmartPayTerminal::EOT;

using testsupport::U;

using bankpostest::Q;

const QByteArray kRequest1050 = QByteArray::fromHex(
    "02001FA0000102A0010C303030303030303031303530A00203524F4EA00303393436032019");

const char* const kPan = "4111111111111111";

Item A(std::uint16_t ATag, const std::string& AText) {
  return SmartPayTerminal::Ascii(ATag, AText);
}
Item H(std::uint16_t ATag, std::uint8_t AByte) { return {ATag, {AByte}}; }

// Every item of a sale answer, in reverse table order (the answer text puts
// them back in table order).
Items FullApproval() {
  Items items = {
      H(0xA100, 0),
      A(0xA103, "T0000001"),
      A(0xA104, "M00000000000001"),
      A(0xA105, "20250314103045"),
      A(0xA106, "000000001050"),
      A(0xA107, "00"),
      A(0xA108, "APROBAT"),
      A(0xA109, "000123"),
      A(0xA10A, "507312345678"),
      A(0xA10B, "A1B2C3"),
      A(0xA10C, kPan),
      A(0xA10D, "POPESCU ION"),
      A(0xA10F, "000007"),
      A(0xA113, "VISA CREDIT"),
      A(0xA114, "A0000000031010"),
      H(0xA116, 5),
      A(0xA117, "UTX0001"),
      A(0xA119, "0"),
      A(0xA11B, "RON"),
      A(0xA11C, "946"),
  };
  std::reverse(items.begin(), items.end());
  return items;
}

// A device with short waits where a test lets them run out, and the inner
// operations open to the tests.
class TTestSmartPay : public TSmartPayDevice {
 public:
  using TSmartPayDevice::DescribeItems;
  using TSmartPayDevice::FindItem;
  using TSmartPayDevice::ReceiveFrame;
  using TSmartPayDevice::TSmartPayDevice;
};

TBankPosTerminalConfig SmartPayConfig(const std::string& APort) {
  TBankPosTerminalConfig config;
  config.Id = 4;
  config.BankId = 6;
  config.Protocol = bppIngenicoSmartPay;
  config.SetParam("COM", QString::fromStdString(APort));
  return config;
}

// The waits of one sale. Those a case lets run out are shortened; the others
// stay long, so that a slow machine cannot turn an answer into a time-out.
struct TWaits {
  std::uint32_t PreCheck = TSmartPayDevice::kPreCheckTimeoutMs;
  std::uint32_t Ack = TSmartPayDevice::kAckTimeoutMs;
  std::uint32_t Answer = 10000;
  std::uint32_t Byte = TBankPosDevice::kExpectByteTimeoutMs;
};

// Starts the emulator's script, runs one sale of AAmount on its port and
// checks that the script played through; returns the outcome.
int SaleOn(SmartPayTerminal& ATerm, TBankPosSaleResult& AResult, TLogRecord& ALog,
           const TWaits& AWaits = {}, std::int64_t AAmount = 1050) {
  ATerm.Start();
  auto channel =
      std::make_shared<TBankPosSerialChannel>(QString::fromStdString(ATerm.slavePath()), 115200);
  TSmartPayDevice device(SmartPayConfig(ATerm.slavePath()), channel);
  device.SetPreCheckTimeoutMs(AWaits.PreCheck);
  device.SetAckTimeoutMs(AWaits.Ack);
  device.SetPollTimeoutMs(50);
  device.SetAnswerTimeoutMs(AWaits.Answer);
  device.SetExpectByteTimeoutMs(AWaits.Byte);
  device.SetOnLog(ALog.Proc());
  const bool approved = device.Sale(AAmount, AResult);
  EXPECT_EQ(approved, AResult.Approved);
  EXPECT_TRUE(ATerm.WaitDone());
  EXPECT_EQ(ATerm.Error(), "");
  return SaleResultOutcome(AResult);
}

class SmartPayTest : public testing::Test {
 protected:
  SmartPayTerminal term;
  TLogRecord log;
  TBankPosSaleResult r;
  TWaits waits;

  // The usual exchange up to the program's request, acknowledged.
  SmartPayTerminal& UpToRequest() { return term.Enquiry(ACK).Request(ACK); }

  int Sale(std::int64_t AAmount = 1050) { return SaleOn(term, r, log, waits, AAmount); }

  std::vector<QString> LinesStartingWith(const QString& APrefix) const {
    std::vector<QString> found;
    for (const TLogLine& line : log.Lines())
      if (line.Text.startsWith(APrefix)) found.push_back(line.Text);
    return found;
  }
};

const QString kEnq = "05";
const QString kRequestHex = BytesToHex(kRequest1050);

// ---------------------------------------------------------------------------
// Frame, CRC and item helpers
// ---------------------------------------------------------------------------

TEST(SmartPayFrames, TheCrcAndTheSaleRequestFrame) {
  EXPECT_EQ(SmartPayCrc("123456789"), 0xFEE8);
  EXPECT_EQ(SmartPayCrc(QByteArray()), 0);
  EXPECT_EQ(SmartPayCrc(kRequest1050.mid(3, 31)), 0x2019);
  // The emulator's own CRC agrees.
  EXPECT_EQ(SmartPayTerminal::Crc(SmartPayTerminal::Text("123456789")), 0xFEE8);

  const TSmartPayTags request = {
      {0xA000, QByteArray(1, 2)}, {0xA001, "000000001050"}, {0xA002, "RON"}, {0xA003, "946"}};
  EXPECT_EQ(BuildSmartPayFrame(request), kRequest1050);
  EXPECT_EQ(BuildSmartPayFrame({}), QByteArray::fromHex("0200000300"
                                                        "00"));
}

TEST(SmartPayFrames, ParsingItems) {
  const struct {
    const char* Name;
    QByteArray Area;
    bool Ok;
    const char* Error;
    int Count;
  } rows[] = {
      {"empty", QByteArray(), false, "Output data is empty", 0},
      {"two items", QByteArray::fromHex("A10001 00 A10302 3132"), true, "", 2},
      {"an item without data", QByteArray::fromHex("A10600"), true, "", 1},
      {"two bytes left over", QByteArray::fromHex("A1000100A1"), true, "", 1},
      {"one item in all, cut", QByteArray::fromHex("A10C28 31323334"), false,
       "Tag A10C: lungime 40 peste sfârșitul datelor", 0},
      {"only one or two bytes", QByteArray::fromHex("A1"), true, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TSmartPayTags items{{1, "x"}};
    QString error = "stale";
    EXPECT_EQ(ParseSmartPayItems(row.Area, items, error), row.Ok);
    EXPECT_EQ(error, U(row.Error));
    EXPECT_EQ(static_cast<int>(items.size()), row.Count);
  }
  TSmartPayTags items;
  QString error;
  ASSERT_TRUE(ParseSmartPayItems(QByteArray::fromHex("A1000100A103023132"), items, error));
  EXPECT_EQ(items[0].Tag, 0xA100);
  EXPECT_EQ(items[0].Data, QByteArray(1, 0));
  EXPECT_EQ(items[1].Tag, 0xA103);
  EXPECT_EQ(items[1].Data, "12");
}

TEST(SmartPayFrames, AnswerCodeTextsAndApprovedHostCodes) {
  const char* const texts[] = {"Succes",
                               "Generic Error",
                               "Communication to Cards Host error",
                               "Out of range(transaction missing in current batch)",
                               "Invalid input parameters",
                               "Invalid POS terminal parameters",
                               "Missing PIN encryption key",
                               "Cash back service allowed",
                               "Cash back service not allowed",
                               "Cancel key pressed (cancel by user)"};
  for (int code = 0; code < 10; ++code) EXPECT_EQ(SmartPayResultText(code), texts[code]) << code;
  EXPECT_EQ(SmartPayResultText(10), "0xA100: out of range value:10");
  EXPECT_EQ(SmartPayResultText(255), "0xA100: out of range value:255");

  for (const char* code : {"00", "Y1", "Y3"}) EXPECT_TRUE(IsApprovedResponse(code)) << code;
  for (const char* code : {"", "0", "000", "05", "y1", "Z3", " 00"})
    EXPECT_FALSE(IsApprovedResponse(code)) << code;
}

TEST(SmartPayFrames, TheTables) {
  ASSERT_EQ(SmartPaySaleTags().size(), 20u);
  EXPECT_EQ(SmartPaySaleTags().front().Tag, 0xA100);
  EXPECT_EQ(SmartPaySaleTags().front().Format, stfHex);
  EXPECT_EQ(SmartPaySaleTags()[15].Name, "Transaction flags");
  EXPECT_EQ(SmartPaySaleTags()[15].Format, stfHex);
  EXPECT_EQ(SmartPaySaleTags().back().Name, "Currency code");
  ASSERT_EQ(SmartPayInfoTags().size(), 1u);
  EXPECT_EQ(SmartPayInfoTags()[0].Tag, 0xA111);
  EXPECT_EQ(SmartPayInfoTags()[0].Name, "Printer status");
  EXPECT_EQ(SmartPayInfoTags()[0].Format, stfHex);
}

// ---------------------------------------------------------------------------
// Request and readiness
// ---------------------------------------------------------------------------

TEST_F(SmartPayTest, ASaleSendsEnqThenExactlyTheRequestFrame) {
  UpToRequest().Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(1050), 1);
  EXPECT_EQ(log.Sent(), (std::vector<QString>{kEnq, kRequestHex, "06"}));
  ASSERT_EQ(term.RequestFrames().size(), 1u);
  EXPECT_EQ(Q(term.RequestFrames()[0]), kRequest1050);
  EXPECT_EQ(Q(term.Received()), QByteArray(1, 0x05) + kRequest1050 + QByteArray(1, ACK));
}

TEST_F(SmartPayTest, AnAmountOfMoreThanTwelveDigitsIsSentWhole) {
  UpToRequest().Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(1234567890123), 1);
  ASSERT_EQ(term.Requests().size(), 1u);
  EXPECT_EQ(term.Requests()[0][1], A(0xA001, "1234567890123"));
}

TEST_F(SmartPayTest, EnqAnsweredNakTwiceThenAckIsReady) {
  term.Enquiry(NAK).Enquiry(NAK).Enquiry(ACK).Request(ACK).Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(log.Sent(), (std::vector<QString>{kEnq, kEnq, kEnq, kRequestHex, "06"}));
}

TEST_F(SmartPayTest, EnqAnsweredWithAnotherByteFailsAtOnce) {
  term.Enquiry(0x41);
  EXPECT_EQ(Sale(), 0);
  EXPECT_EQ(r.ErrorMessage, "PreCheck: ACK expected but received 41");
  EXPECT_FALSE(r.SaleSent);
  EXPECT_EQ(log.Sent(), std::vector<QString>{kEnq});
}

TEST_F(SmartPayTest, ThreeUnansweredEnqsEndWithEot) {
  waits.PreCheck = 30;
  term.Enquiry(std::nullopt).Enquiry(std::nullopt).Enquiry(std::nullopt).Expect({EOT});
  EXPECT_EQ(Sale(), 0);
  EXPECT_EQ(r.ErrorMessage, "PreCheck: Card POS did not answer or is busy.");
  EXPECT_FALSE(r.SaleSent);
  EXPECT_EQ(log.Sent(), (std::vector<QString>{kEnq, kEnq, kEnq, "04"}));
}

TEST_F(SmartPayTest, ThreeNaksForTheFrameAreARefusal) {
  term.Enquiry(ACK).Request(NAK).Request(NAK).Request(NAK).Expect({EOT});
  EXPECT_EQ(Sale(), 0);
  EXPECT_EQ(r.ErrorMessage, "POS-ul a refuzat comanda (NAK de 3 ori).");
  EXPECT_FALSE(r.SaleSent);
  EXPECT_FALSE(r.FinalAnswer);
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(log.Has(U("SmartPay: NAK la comandă (%1/3)").arg(i), 1)) << i;
  EXPECT_EQ(log.Sent(), (std::vector<QString>{kEnq, kRequestHex, kRequestHex, kRequestHex, "04"}));
  EXPECT_EQ(term.Requests().size(), 3u);
}

TEST_F(SmartPayTest, ANakThenAnAckGoesOn) {
  term.Enquiry(ACK).Request(NAK).Request(ACK).Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(LinesStartingWith("SmartPay: NAK"),
            std::vector<QString>{U("SmartPay: NAK la comandă (1/3)")});
}

TEST_F(SmartPayTest, ATerminalThatAnswersWithoutAcknowledgingTheFrame) {
  term.Enquiry(ACK).Request(std::nullopt).Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(r.AuthCode, "A1B2C3");
  EXPECT_EQ(term.Replies(), SmartPayTerminal::Bytes{ACK});
}

TEST_F(SmartPayTest, ATerminalThatNeitherAcknowledgesNorAnswersAtOnce) {
  // The acknowledgement's wait runs out: the frame counts as accepted and
  // the answer that comes later is taken.
  // The terminal's silence outlasts that wait by far, so the answer never
  // comes within it, however late the device gets to wait.
  waits.Ack = 20;
  term.Enquiry(ACK).Request(std::nullopt).Silence(2000ms).Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(log.Sent(), (std::vector<QString>{kEnq, kRequestHex, "06"}));
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

TEST_F(SmartPayTest, AnApprovedAnswerFillsTheResult) {
  UpToRequest().Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_TRUE(r.Approved);
  EXPECT_TRUE(r.SaleSent);
  EXPECT_TRUE(r.FinalAnswer);
  EXPECT_EQ(r.ErrorMessage, "");
  EXPECT_EQ(r.TerminalId, "T0000001");
  EXPECT_EQ(r.MerchantId, "M00000000000001");
  EXPECT_EQ(r.ResponseCode, "00");
  EXPECT_EQ(r.RRN, "507312345678");
  EXPECT_EQ(r.AuthCode, "A1B2C3");
  EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r.TransactionNo, "000123");
  EXPECT_EQ(r.BatchNo, "000007");
  EXPECT_EQ(r.CardType, "VISA CREDIT");
  EXPECT_EQ(r.TxDate, "14.03.2025");
  EXPECT_EQ(r.TxTime, "10:30:45");
  EXPECT_EQ(r.TextOutput,
            "Answer: Succes\n"
            "Terminal ID: T0000001\n"
            "Merchant ID: M00000000000001\n"
            "Payment date: 20250314103045\n"
            "Approved amount: 000000001050\n"
            "Response code by card host: 00\n"
            "Response text by card host: APROBAT\n"
            "STAN: 000123\n"
            "RRN: 507312345678\n"
            "Authorization code: A1B2C3\n"
            "PAN: 411111XXXXXX1111\n"
            "Card holder name: POPESCU ION\n"
            "Batch number: 000007\n"
            "EMV application label: VISA CREDIT\n"
            "EMV application ID: A0000000031010\n"
            "Transaction flags: 5\n"
            "Unique transaction ID: UTX0001\n"
            "Available offline spending amount: 0\n"
            "Currency name: RON\n"
            "Currency code: 946");
  EXPECT_EQ(term.Replies(), SmartPayTerminal::Bytes{ACK});

  // No card number reaches the log whole, the "<<" dump included.
  const std::vector<QString> dump = LinesStartingWith("<< ");
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_TRUE(dump[0].contains(BytesToHex("411111XXXXXX1111")));
  for (const TLogLine& line : log.Lines()) {
    EXPECT_FALSE(line.Text.contains(kPan)) << line.Text.toStdString();
    EXPECT_FALSE(line.Text.contains(BytesToHex(kPan))) << line.Text.toStdString();
  }
}

TEST_F(SmartPayTest, ACrcSentHighByteFirstIsAccepted) {
  UpToRequest().Answer({FullApproval(), CrcOrder::HighFirst}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_TRUE(log.Has("SmartPay: CRC primit big endian", 0));
  EXPECT_EQ(term.Replies(), SmartPayTerminal::Bytes{ACK});
}

TEST_F(SmartPayTest, TwoBadCrcsThenAGoodFrame) {
  UpToRequest()
      .Answer({FullApproval(), CrcOrder::Spoiled})
      .Reply()
      .Answer({FullApproval(), CrcOrder::Spoiled})
      .Reply()
      .Answer({FullApproval()})
      .Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(
      LinesStartingWith("SmartPay: CRC Error"),
      (std::vector<QString>{"SmartPay: CRC Error, NAK (1/3)", "SmartPay: CRC Error, NAK (2/3)"}));
  EXPECT_TRUE(log.Has("SmartPay: CRC Error, NAK (1/3)", 1));
  EXPECT_EQ(term.Replies(), (SmartPayTerminal::Bytes{NAK, NAK, ACK}));
  EXPECT_FALSE(log.Has("SmartPay: CRC primit big endian", 0));
}

TEST_F(SmartPayTest, ThreeBadFramesEndTheSaleUnknown) {
  const struct {
    const char* Name;
    Frame Bad;
    const char* Error;
  } rows[] = {
      {"CRC", {FullApproval(), CrcOrder::Spoiled}, "CRC Error"},
      {"ETX", {FullApproval(), CrcOrder::LowFirst, 0x13}, "ETX Expected but not found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    SmartPayTerminal rowTerm;
    rowTerm.Enquiry(ACK).Request(ACK);
    for (int i = 0; i < 3; ++i) rowTerm.Answer(row.Bad).Reply();
    TLogRecord rowLog;
    TBankPosSaleResult rr;
    EXPECT_EQ(SaleOn(rowTerm, rr, rowLog), -1);
    EXPECT_EQ(rr.ErrorMessage, row.Error);
    EXPECT_EQ(rowTerm.Replies(), (SmartPayTerminal::Bytes{NAK, NAK, EOT}));
    const auto lines = rowLog.Lines();
    EXPECT_TRUE(rowLog.Has(QString("SmartPay: %1, NAK (2/3)").arg(row.Error), 1));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const TLogLine& l) {
                              return l.Text.startsWith("SmartPay: ") && l.Level == 1;
                            }),
              2);
  }
}

TEST_F(SmartPayTest, WhatTheAnswerCodeAndTheHostCodeDecide) {
  const struct {
    const char* Name;
    Items Answer;
    int Outcome;
    bool Final;
    const char* Error;
  } rows[] = {
      {"host code 05 with a text",
       {H(0xA100, 0), A(0xA107, "05"), A(0xA108, " NU ONORATI ")},
       0,
       true,
       "Respins de bancă, cod 05: NU ONORATI"},
      {"host code 51 without a text",
       {H(0xA100, 0), A(0xA107, " 51 ")},
       0,
       true,
       "Respins de bancă, cod 51"},
      {"host code Y1", {H(0xA100, 0), A(0xA107, "Y1")}, 1, true, ""},
      {"host code Y3", {H(0xA100, 0), A(0xA107, "Y3")}, 1, true, ""},
      {"no host code", {H(0xA100, 0), A(0xA109, "000124")}, 1, true, ""},
      {"cancelled with a text",
       {H(0xA100, 9), A(0xA108, "ANULAT ")},
       0,
       true,
       "Cancel key pressed (cancel by user) ANULAT "},
      {"cancelled without a text", {H(0xA100, 9)}, 0, true, "Cancel key pressed (cancel by user)"},
      {"host error", {H(0xA100, 2), A(0xA107, "00")}, 0, true, "Communication to Cards Host error"},
      {"code 12", {H(0xA100, 12)}, 0, true, "0xA100: out of range value:12"},
      {"no answer code",
       {A(0xA107, "00"), A(0xA10B, "A1B2C3")},
       -1,
       false,
       "Tag: 0xA100 was not set"},
      {"an empty answer code",
       {{0xA100, {}}, A(0xA107, "00")},
       -1,
       false,
       "Tag: 0xA100 was not set"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    SmartPayTerminal rowTerm;
    rowTerm.Enquiry(ACK).Request(ACK).Answer({row.Answer}).Reply();
    TLogRecord rowLog;
    TBankPosSaleResult rr;
    EXPECT_EQ(SaleOn(rowTerm, rr, rowLog), row.Outcome);
    EXPECT_TRUE(rr.SaleSent);
    EXPECT_EQ(rr.FinalAnswer, row.Final);
    EXPECT_EQ(rr.ErrorMessage, U(row.Error));
    EXPECT_EQ(rowTerm.Replies(), SmartPayTerminal::Bytes{ACK});
  }
}

TEST_F(SmartPayTest, PaymentDatesOfTheWrongLengthLeaveDateAndTimeEmpty) {
  for (const char* date : {"2025031410304", "202503141030455", ""}) {
    SCOPED_TRACE(date);
    SmartPayTerminal rowTerm;
    rowTerm.Enquiry(ACK).Request(ACK).Answer({{H(0xA100, 0), A(0xA105, date)}}).Reply();
    TLogRecord rowLog;
    TBankPosSaleResult rr;
    EXPECT_EQ(SaleOn(rowTerm, rr, rowLog), 1);
    EXPECT_EQ(rr.TxDate, "");
    EXPECT_EQ(rr.TxTime, "");
    // The whole text loses blanks at its end, the one after an empty value too.
    EXPECT_EQ(rr.TextOutput, (QString("Answer: Succes\nPayment date: ") + date).trimmed());
  }
}

TEST_F(SmartPayTest, AnUnknownItemIsOnlyLogged) {
  Items items = {H(0xA100, 0), {0xA1FF, {0x01, 0xAB}}, A(0xA10B, "A1B2C3")};
  UpToRequest().Answer({items}).Reply();
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(r.TextOutput, "Answer: Succes\nAuthorization code: A1B2C3");
  EXPECT_TRUE(log.Has("SmartPay: tag necunoscut A1FF = 01 AB", 0));
}

TEST_F(SmartPayTest, AnItemLongerThanItsFrameIsAcknowledgedThenFails) {
  Frame bad{{H(0xA100, 0), A(0xA10C, "41111111")}};
  bad.claimedLength = {{1, 40}};
  UpToRequest().Answer(bad).Reply();
  EXPECT_EQ(Sale(), -1);
  EXPECT_EQ(r.ErrorMessage, U("Tag A10C: lungime 40 peste sfârșitul datelor"));
  EXPECT_EQ(term.Replies(), SmartPayTerminal::Bytes{ACK});
}

TEST_F(SmartPayTest, AnEmptyAnswerFrame) {
  UpToRequest().Answer({Items{}}).Reply();
  EXPECT_EQ(Sale(), -1);
  EXPECT_EQ(r.ErrorMessage, "Output data is empty");
  EXPECT_EQ(term.Replies(), SmartPayTerminal::Bytes{ACK});
}

TEST_F(SmartPayTest, StrayBytesBeforeTheAnswerAreDropped) {
  UpToRequest().Send({0x00, 0xFF, 0x06}).Answer({FullApproval()}).Reply();
  EXPECT_EQ(Sale(), 1);
}

// ---------------------------------------------------------------------------
// Failures while the answer is awaited
// ---------------------------------------------------------------------------

TEST_F(SmartPayTest, NoAnswerIsAnUnknownOutcome) {
  waits.Answer = 150;
  UpToRequest();
  EXPECT_EQ(Sale(), -1);
  EXPECT_EQ(r.ErrorMessage, "TimeOut: 150");
  EXPECT_TRUE(r.SaleSent);
  EXPECT_FALSE(r.FinalAnswer);
  EXPECT_EQ(log.Sent(), (std::vector<QString>{kEnq, kRequestHex}));
}

TEST_F(SmartPayTest, AFrameCutShortIsAnUnknownOutcome) {
  waits.Byte = 100;
  Frame cut{FullApproval()};
  cut.cutAfter = 20;
  UpToRequest().Answer(cut);
  EXPECT_EQ(Sale(), -1);
  EXPECT_EQ(r.ErrorMessage, "Timeout la citirea datelor");
}

TEST_F(SmartPayTest, AFrameWithoutItsCrcIsAnUnknownOutcome) {
  waits.Byte = 100;
  Frame cut{FullApproval()};
  cut.cutAfter = SmartPayTerminal::Build({FullApproval()}).size() - 1;
  UpToRequest().Answer(cut);
  EXPECT_EQ(Sale(), -1);
  EXPECT_EQ(r.ErrorMessage, "Timeout la citirea CRC");
}

TEST_F(SmartPayTest, AHangUpRightAfterTheRequestIsAnUnknownOutcome) {
  term.Enquiry(ACK).Request(std::nullopt).HangUp();
  EXPECT_EQ(Sale(), -1);
  EXPECT_TRUE(r.SaleSent);
  EXPECT_EQ(r.ErrorMessage, QString::fromStdString(term.slavePath()) +
                                U(": legătura cu POS-ul s-a întrerupt (5)."));
}

TEST_F(SmartPayTest, AHangUpBeforeTheRequestIsNotSent) {
  term.Expect({0x05}).HangUp();
  EXPECT_EQ(Sale(), 0);
  EXPECT_FALSE(r.SaleSent);
  EXPECT_EQ(r.ErrorMessage, QString::fromStdString(term.slavePath()) +
                                U(": legătura cu POS-ul s-a întrerupt (5)."));
}

TEST_F(SmartPayTest, AHangUpInsideTheAnswerIsAnUnknownOutcome) {
  Frame cut{FullApproval()};
  cut.cutAfter = 12;
  UpToRequest().Answer(cut).HangUp();
  EXPECT_EQ(Sale(), -1);
  EXPECT_TRUE(r.SaleSent);
}

// ---------------------------------------------------------------------------
// The information table
// ---------------------------------------------------------------------------

TEST(SmartPayItems, DescribeItemsTakesEitherTable) {
  SmartPayTerminal term;
  term.Answer({{{0xA111, {0x02}}, SmartPayTerminal::Ascii(0xA103, "T1")}}).Reply();
  auto channel =
      std::make_shared<TBankPosSerialChannel>(QString::fromStdString(term.slavePath()), 115200);
  // Opening flushes the line: the port is open before the answer is sent.
  channel->Open();
  term.Start();
  TTestSmartPay device(SmartPayConfig(term.slavePath()), channel);
  TLogRecord log;
  device.SetOnLog(log.Proc());
  QString error;
  ASSERT_TRUE(device.ReceiveFrame(10000, error)) << error.toStdString();
  EXPECT_TRUE(term.WaitDone());

  QByteArray data;
  EXPECT_TRUE(device.FindItem(0xA111, data));
  EXPECT_EQ(data, QByteArray(1, 2));
  EXPECT_FALSE(device.FindItem(0xA100, data));
  EXPECT_EQ(data, QByteArray());

  EXPECT_EQ(device.DescribeItems(SmartPayInfoTags()), "Printer status: 2");
  EXPECT_EQ(device.DescribeItems(SmartPaySaleTags()), "Terminal ID: T1");
  const std::vector<TLogLine> unknown = {{"SmartPay: tag necunoscut A103 = 54 31", 0},
                                         {"SmartPay: tag necunoscut A111 = 02", 0}};
  for (const TLogLine& line : unknown)
    EXPECT_TRUE(log.Has(line.Text, line.Level)) << line.Text.toStdString();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
