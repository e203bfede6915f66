// The Verifone Printec protocol: frames, answer codes and receipt fields,
// and whole sales against the Printec terminal emulator on a
// pseudo-terminal: readiness, the sale frame and its acknowledgement, the
// confirmation with the login-and-resend, the result, broken frames, and
// the unknown outcome once the sale may have reached the terminal.
#include "app/bankpos/bankpos_printec.h"
#include "app/bankpos/bankpos_serial.h"

#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/printec_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;
using bankpostest::TLogLine;
using bankpostest::TLogRecord;
using testsupport::PrintecTerminal;
using Message = PrintecTerminal::Message;
using Bytes = PrintecTerminal::Bytes;

constexpr std::uint8_t ACK = PrintecTerminal::ACK, NAK = PrintecTerminal::NAK,
                       EOT = PrintecTerminal::EOT, FS = PrintecTerminal::FS;

using testsupport::U;

using bankpostest::Q;

const char* const kPan = "4111111111111111";

// The receipt data of a sale result, field by field.
struct TReceiptData {
  std::string Reference = "507312345678";
  std::string TerminalId = "T0000001";
  std::string Date = "250314103045";
  std::string Amount = "000000001050";
  std::string Currency = "946";
  std::string Auth = "A1B2C3";
  std::string Response = "0000";
  std::string ResponseText = "APROBAT";
  std::string Card = kPan;
  std::string Holder = "POPESCU ION";
  std::string Pin = "P";
  std::string ReceiptNo = "000123";

  Bytes Data() const {
    const std::string fs(1, static_cast<char>(FS));
    return PrintecTerminal::Text(Reference + TerminalId + Date + Amount + Currency + Auth +
                                 Response + ResponseText + fs + Card + fs + Holder + fs + Pin +
                                 ReceiptNo);
  }
};

Message Receipt(const TReceiptData& AData = {}) { return Message(0x06, 0x0F, AData.Data()); }
Message Confirmed() { return Message(0x80, 0x00); }

const QString kApprovedText =
    U("Reference number:507312345678\r\nTerminal Id:T0000001\r\nTransaction Date:250314103045\r\n"
      "Amount:000000001050\r\nCurrency:946\r\nAuthorization Code:A1B2C3\r\nResponse Code:0000\r\n"
      "Response Code Text:APROBAT\r\nCard No.:411111XXXXXX1111\r\nCard Holder Name:POPESCU ION\r\n"
      "Pin Identifier:P\r\nReceipt No:000123\r\n");

// The frame of a sale of 100 bani, byte for byte.
const QByteArray kSale100 = QByteArray::fromHex("10020601 15") + QByteArray(9, '0') + "100" +
                            QByteArray(9, '0') + QByteArray::fromHex("100323");
const QByteArray kLoginFrame = QByteArray::fromHex("1002060000100306");

TBankPosTerminalConfig PrintecConfig(const std::string& APort) {
  TBankPosTerminalConfig config;
  config.Id = 3;
  config.BankId = 3;
  config.Protocol = bppVerifonePrintec;
  config.SetParam("COM", QString::fromStdString(APort));
  return config;
}

// The pauses are recorded instead of slept, with the number of commands
// the emulator had taken when each began.
class TTestPrintec : public TPrintecDevice {
 public:
  TTestPrintec(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel,
               PrintecTerminal& ATerm)
      : TPrintecDevice(AConfig, std::move(AChannel)), FTerm(ATerm) {}
  std::vector<std::pair<std::uint32_t, std::size_t>> Pauses;

 protected:
  void Pause(std::uint32_t AMs) override { Pauses.emplace_back(AMs, FTerm.Commands().size()); }

 private:
  PrintecTerminal& FTerm;
};

// The waits of one sale. Those a case lets run out are shortened; the others
// stay long, so that a slow machine cannot turn an answer into a time-out.
struct TWaits {
  std::uint32_t PreCheck = TPrintecDevice::kPreCheckTimeoutMs;
  std::uint32_t Ack = TPrintecDevice::kAckTimeoutMs;
  std::uint32_t Confirmation = 10000;
  std::uint32_t Result = 10000;
  std::uint32_t Byte = TBankPosDevice::kExpectByteTimeoutMs;
};

struct TRun {
  TBankPosSaleResult Result;
  TLogRecord Log;
  std::vector<std::pair<std::uint32_t, std::size_t>> Pauses;
  int Outcome = 0;

};

// Starts the emulator's script, runs one sale on its port and checks that
// the script played through.
void SaleOn(PrintecTerminal& ATerm, TRun& ARun, const TWaits& AWaits = {},
            std::int64_t AAmount = 100) {
  ATerm.Start();
  auto channel =
      std::make_shared<TBankPosSerialChannel>(QString::fromStdString(ATerm.slavePath()), 9600);
  TTestPrintec device(PrintecConfig(ATerm.slavePath()), channel, ATerm);
  device.SetPreCheckTimeoutMs(AWaits.PreCheck);
  device.SetAckTimeoutMs(AWaits.Ack);
  device.SetConfirmationTimeoutMs(AWaits.Confirmation);
  device.SetResultTimeoutMs(AWaits.Result);
  device.SetPollTimeoutMs(50);
  device.SetExpectByteTimeoutMs(AWaits.Byte);
  device.SetOnLog(ARun.Log.Proc());
  const bool approved = device.Sale(AAmount, ARun.Result);
  EXPECT_EQ(approved, ARun.Result.Approved);
  EXPECT_TRUE(ATerm.WaitDone());
  EXPECT_EQ(ATerm.Error(), "");
  ARun.Pauses = device.Pauses;
  ARun.Outcome = SaleResultOutcome(ARun.Result);
}

const QString kEnq = "05", kAck = "06", kEot = "04";
const QString kSaleHex = BytesToHex(kSale100);

// ---------------------------------------------------------------------------
// Frames, answers and receipt fields
// ---------------------------------------------------------------------------

TEST(PrintecFrames, TheSaleAndLoginFrames) {
  EXPECT_EQ(kSale100.size(), 29);
  EXPECT_EQ(BuildPrintecFrame(0x06, 0x01, AsciiBytes(PrintecSaleData(100))), kSale100);
  EXPECT_EQ(BuildPrintecFrame(0x06, 0x01, AsciiBytes(PrintecSaleData(1050))).back(), '\x26');
  EXPECT_EQ(BuildPrintecFrame(0x06, 0x00, QByteArray()), kLoginFrame);
  // The emulator builds the same bytes on its own.
  EXPECT_EQ(Q(PrintecTerminal::Frame(0x06, 0x01, PrintecTerminal::Sale(100).data)), kSale100);

  EXPECT_EQ(PrintecSaleData(100), "000000000100000000000");
  EXPECT_EQ(PrintecSaleData(1234567890123), "1234567890123000000000");
  // A DLE in the data goes out as it is.
  EXPECT_EQ(BuildPrintecFrame(0x06, 0x01, QByteArray("\x10", 1)),
            QByteArray::fromHex("100206010110100316"));
}

TEST(PrintecFrames, InterpretAnswer) {
  const struct {
    std::uint8_t Kkrw, Aprw;
    bool Error;
    const char* Text;
  } rows[] = {
      {0x80, 0x00, false, ""},
      {0x80, 0x7F, false, ""},
      {0x05, 0x33, false, ""},
      {0x06, 0x0F, false, ""},
      {0x06, 0x1E, true, "Plata nu a putut fi procesata!"},
      {0x06, 0x00, true, "Mesaj neașteptat de la POS: 06 00"},
      {0x84, 0x00, false, ""},
      {0x84, 0x01, true, "Received response instead of a command"},
      {0x84, 0x02, true, "ECR has not executed login"},
      {0x84, 0x03, true, "Unknown command in INSTR field"},
      {0x84, 0x04, true, "Invalid packet"},
      {0x84, 0x05, true, "LRC Error"},
      {0x84, 0x06, true, "Unknown command in CLASS field"},
      {0x84, 0x07, true, "Batch empty"},
      {0x84, 0x08, true, "Invalid amount"},
      {0x84, 0x09, true, "Invalid code article"},
      {0x84, 0x0A, true, "Invalid quantity"},
      {0x84, 0x0B, true, "Invalid RRN"},
      {0x84, 0x0C, true, "Invalid receipt"},
      {0x84, 0x0D, true, "Unknown APRW code"},
      {0x84, 0xFF, true, "Unknown APRW code"},
      {0x07, 0x00, true, "Mesaj neașteptat de la POS: 07 00"},
      {0xA5, 0x1E, true, "Mesaj neașteptat de la POS: A5 1E"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(BytesToHex(QByteArray{static_cast<char>(row.Kkrw), static_cast<char>(row.Aprw)})
                     .toStdString());
    TPrintecAnswer answer;
    answer.KKRW = row.Kkrw;
    answer.APRW = row.Aprw;
    QString text = "stale";
    EXPECT_EQ(TPrintecDevice::InterpretAnswer(answer, text), row.Error);
    EXPECT_EQ(text, U(row.Text));
  }
}

TEST(PrintecFrames, NextReceiptField) {
  const QString fs(QChar(0x1C));
  const struct {
    const char* Name;
    QString Rest;
    int Width;
    QString Field, Left;
  } rows[] = {
      {"fixed width", "ABCDEF", 4, "ABCD", "EF"},
      {"fixed width, all that is left", "ABCD", 4, "ABCD", ""},
      {"fixed width, too few left", "ABC", 4, "", "ABC"},
      {"up to FS", "AB" + fs + "CD", kPrintecUpToFs, "AB", "CD"},
      {"empty up to FS", fs + "CD", kPrintecUpToFs, "", "CD"},
      {"no FS left", "ABCD", kPrintecUpToFs, "ABCD", "ABCD"},
      {"nothing left", "", kPrintecUpToFs, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    QString rest = row.Rest;
    EXPECT_EQ(NextReceiptField(rest, row.Width), row.Field);
    EXPECT_EQ(rest, row.Left);
  }
}

TEST(PrintecFrames, ReceiptFieldsAndText) {
  const TPrintecReceipt receipt = ParsePrintecReceipt(Q(TReceiptData().Data()));
  EXPECT_EQ(receipt.ReferenceNumber, "507312345678");
  EXPECT_EQ(receipt.TerminalId, "T0000001");
  EXPECT_EQ(receipt.TransactionDate, "250314103045");
  EXPECT_EQ(receipt.Amount, "000000001050");
  EXPECT_EQ(receipt.Currency, "946");
  EXPECT_EQ(receipt.AuthorizationCode, "A1B2C3");
  EXPECT_EQ(receipt.ResponseCode, "0000");
  EXPECT_EQ(receipt.ResponseText, "APROBAT");
  EXPECT_EQ(receipt.CardNumber, kPan);
  EXPECT_EQ(receipt.CardHolderName, "POPESCU ION");
  EXPECT_EQ(receipt.PinIdentifier, "P");
  EXPECT_EQ(receipt.ReceiptNo, "000123");
  EXPECT_EQ(PrintecReceiptText(receipt), kApprovedText);

  // Short data: the fixed fields that do not fit are empty, and the
  // FS-ended ones share what is left.
  const TPrintecReceipt shortOne = ParsePrintecReceipt("507312345678T0");
  EXPECT_EQ(shortOne.ReferenceNumber, "507312345678");
  for (const QString& field :
       {shortOne.TerminalId, shortOne.TransactionDate, shortOne.Amount, shortOne.Currency,
        shortOne.AuthorizationCode, shortOne.ResponseCode})
    EXPECT_EQ(field, "");
  EXPECT_EQ(shortOne.ResponseText, "T0");
  EXPECT_EQ(shortOne.CardNumber, "T0");
  EXPECT_EQ(shortOne.CardHolderName, "T0");
  EXPECT_EQ(shortOne.PinIdentifier, "T");
  EXPECT_EQ(shortOne.ReceiptNo, "");
}

TEST(PrintecFrames, WaitForExpectedByteTexts) {
  const struct {
    const char* Name;
    std::optional<std::uint8_t> Byte;
    bool Ok;
    int Received;
    const char* Error;
  } rows[] = {
      {"the byte", 0x06, true, 0x06, ""},
      {"nothing", std::nullopt, false, -1, "TimeOut: 1000"},
      {"NAK", 0x15, false, 0x15, "06 Expected but NAK found."},
      {"another byte", 0x41, false, 0x41, "06 Expected but 41 found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::uint32_t asked = 0;
    const auto read = [&](std::uint32_t AMs, std::uint8_t& AByte) {
      asked = AMs;
      AByte = row.Byte.value_or(0);
      return row.Byte.has_value();
    };
    QString error = "stale";
    int received = 99;
    EXPECT_EQ(WaitForExpectedByte(read, 0x06, 1000, error, &received), row.Ok);
    EXPECT_EQ(asked, 1000u);
    EXPECT_EQ(received, row.Received);
    EXPECT_EQ(error, row.Error);
  }
  QString error;
  EXPECT_FALSE(WaitForExpectedByte(
      [](std::uint32_t, std::uint8_t& AByte) {
        AByte = 0xAB;
        return true;
      },
      0x02, 120000, error));
  EXPECT_EQ(error, "02 Expected but AB found.");
}

// ---------------------------------------------------------------------------
// Whole sales on the emulator
// ---------------------------------------------------------------------------

class PrintecTest : public testing::Test {
 protected:
  PrintecTerminal term;
  TRun run;
  TWaits waits;

  void Sale(std::int64_t AAmount = 100) { SaleOn(term, run, waits, AAmount); }
  const TBankPosSaleResult& r() const { return run.Result; }
  std::size_t SaleFramesSent() const {
    const auto sent = run.Log.Sent();
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), kSaleHex));
  }
};

TEST_F(PrintecTest, AnApprovedSale) {
  term.Accept().Play(Confirmed()).Play(Receipt());
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_TRUE(r().Approved);
  EXPECT_TRUE(r().SaleSent);
  EXPECT_TRUE(r().FinalAnswer);
  EXPECT_EQ(r().ErrorMessage, "");
  EXPECT_EQ(r().TextOutput, kApprovedText);
  EXPECT_EQ(r().RRN, "507312345678");
  EXPECT_EQ(r().TerminalId, "T0000001");
  EXPECT_EQ(r().AuthCode, "A1B2C3");
  EXPECT_EQ(r().ResponseCode, "0000");
  EXPECT_EQ(r().TransactionNo, "000123");
  EXPECT_EQ(r().CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r().TxDate, "14.03.2025");
  EXPECT_EQ(r().TxTime, "10:30:45");
  EXPECT_EQ(r().MerchantId, "");
  EXPECT_EQ(r().BatchNo, "");
  EXPECT_EQ(r().CardType, "");

  // ENQ, the frame, EOT after the ACK; then the program's side of two
  // messages: ACK for the ENQ, ACK for the frame.
  EXPECT_EQ(run.Log.Sent(), (std::vector<QString>{kEnq, kSaleHex, kEot, kAck, kAck, kAck, kAck}));
  ASSERT_EQ(term.CommandFrames().size(), 1u);
  EXPECT_EQ(Q(term.CommandFrames()[0]), kSale100);
  EXPECT_EQ(term.Replies(), (Bytes{ACK, ACK}));
  EXPECT_TRUE(run.Pauses.empty());

  // No card number reaches the log whole, the "<<" dump included.
  bool dumped = false;
  for (const TLogLine& line : run.Log.Lines()) {
    EXPECT_FALSE(line.Text.contains(kPan)) << line.Text.toStdString();
    EXPECT_FALSE(line.Text.contains(BytesToHex(kPan))) << line.Text.toStdString();
    dumped = dumped ||
             (line.Text.startsWith("<< ") && line.Text.contains(BytesToHex("411111XXXXXX1111")));
  }
  EXPECT_TRUE(dumped);
}

TEST_F(PrintecTest, TheSaleFrameFor1050Bani) {
  term.Accept().Play(Confirmed()).Play(Receipt());
  Sale(1050);
  EXPECT_EQ(run.Outcome, 1);
  ASSERT_EQ(term.Commands().size(), 1u);
  EXPECT_EQ(term.Commands()[0], PrintecTerminal::Sale(1050));
  EXPECT_EQ(term.CommandFrames()[0].back(), 0x26);
}

TEST_F(PrintecTest, EnqRefusedSixTimes) {
  for (int i = 0; i < 6; ++i) term.Enquiry(NAK);
  Sale();
  EXPECT_EQ(run.Outcome, 0);
  EXPECT_EQ(r().ErrorMessage, "PreCheck: Card POS did not answer or is busy.");
  EXPECT_FALSE(r().SaleSent);
  EXPECT_EQ(run.Log.Sent(), std::vector<QString>(6, kEnq));
}

TEST_F(PrintecTest, EnqAnsweredWithAnotherByte) {
  term.Enquiry(NAK).Enquiry(0x41);
  Sale();
  EXPECT_EQ(run.Outcome, 0);
  EXPECT_EQ(r().ErrorMessage, "PreCheck: ACK expected but received 41");
  EXPECT_EQ(run.Log.Sent(), (std::vector<QString>{kEnq, kEnq}));
}

TEST_F(PrintecTest, UnansweredEnqsAreTriedAgain) {
  // Two silent enquiries, then an answer that a loaded machine (or a
  // sanitizer build) may delay by far more than half a second.
  waits.PreCheck = 2000;
  term.Enquiry(std::nullopt).Enquiry(std::nullopt).Accept().Play(Confirmed()).Play(Receipt());
  Sale();
  EXPECT_EQ(run.Outcome, 1);
}

// ---------------------------------------------------------------------------
// The acknowledgement of the sale frame
// ---------------------------------------------------------------------------

TEST_F(PrintecTest, TheSaleFrameRefusedWithNak) {
  term.Enquiry(ACK).Command(NAK);
  Sale();
  EXPECT_EQ(run.Outcome, 0);
  EXPECT_EQ(r().ErrorMessage, "06 Expected but NAK found.");
  EXPECT_FALSE(r().SaleSent);
  EXPECT_EQ(run.Log.Sent(), (std::vector<QString>{kEnq, kSaleHex}));
}

TEST_F(PrintecTest, NoAcknowledgementOfTheSaleFrameIsUnknown) {
  const struct {
    const char* Name;
    std::optional<std::uint8_t> Reply;
    const char* Error;
  } rows[] = {
      {"silence", std::nullopt, "TimeOut: 40"},
      {"another byte", 0x41, "06 Expected but 41 found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    PrintecTerminal rowTerm;
    rowTerm.Enquiry(ACK).Command(row.Reply);
    TRun rowRun;
    SaleOn(rowTerm, rowRun, {.Ack = 40});
    EXPECT_EQ(rowRun.Outcome, -1);
    EXPECT_EQ(rowRun.Result.ErrorMessage, row.Error);
    EXPECT_TRUE(rowRun.Result.SaleSent);
    // Not sent again, and no EOT after a missing ACK.
    EXPECT_EQ(rowRun.Log.Sent(), (std::vector<QString>{kEnq, kSaleHex}));
  }
}

TEST_F(PrintecTest, AHangUpRightAfterTheSaleFrameIsUnknown) {
  term.Enquiry(ACK).Command(std::nullopt).HangUp();
  Sale();
  EXPECT_EQ(run.Outcome, -1);
  EXPECT_EQ(r().ErrorMessage, QString::fromStdString(term.slavePath()) +
                                  U(": legătura cu POS-ul s-a întrerupt (5)."));
}

// ---------------------------------------------------------------------------
// The confirmation
// ---------------------------------------------------------------------------

TEST_F(PrintecTest, ConfirmationsThatLeadOnToTheResult) {
  const struct {
    const char* Name;
    std::vector<Message> Before;
  } rows[] = {
      {"0x80", {Message(0x80, 0x00)}},
      {"0x05", {Message(0x05, 0x01)}},
      {"0x84/0x00", {Message(0x84, 0x00)}},
      {"answers skipped before the result",
       {Message(0x80, 0x00), Message(0x05, 0x00), Message(0x84, 0x00), Message(0x80, 0x01)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    PrintecTerminal rowTerm;
    rowTerm.Accept();
    for (const Message& m : row.Before) rowTerm.Play(m);
    rowTerm.Play(Receipt());
    TRun rowRun;
    SaleOn(rowTerm, rowRun);
    EXPECT_EQ(rowRun.Outcome, 1);
    EXPECT_EQ(rowTerm.Replies(), Bytes(row.Before.size() + 1, ACK));
  }
}

TEST_F(PrintecTest, NoLoginLogsInAndSendsTheSaleAgainOnce) {
  term.Accept()
      .Play(Message(0x84, 0x02))
      .Accept()
      .Play(Message(0x84, 0x00))
      .Accept()
      .Play(Confirmed())
      .Play(Receipt());
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_EQ(term.Commands(),
            (std::vector<PrintecTerminal::EcrCommand>{
                PrintecTerminal::Sale(100), PrintecTerminal::Login(), PrintecTerminal::Sale(100)}));
  EXPECT_EQ(Q(term.CommandFrames()[1]), kLoginFrame);
  // The pause before the login, then the one before the resend.
  EXPECT_EQ(run.Pauses, (std::vector<std::pair<std::uint32_t, std::size_t>>{{2000, 1}, {1000, 2}}));
  EXPECT_TRUE(run.Log.Has(U("Printec: fără login, se face login"), 0));
  const QString login = BytesToHex(kLoginFrame);
  EXPECT_EQ(run.Log.Sent(),
            (std::vector<QString>{kEnq, kSaleHex, kEot, kAck, kAck,  // refused: no login
                                  kEnq, login, kEot, kAck, kAck,     // login and its answer
                                  kEnq, kSaleHex, kEot, kAck, kAck, kAck, kAck}));
}

TEST_F(PrintecTest, ASecondNoLoginEndsTheSaleRefused) {
  term.Accept()
      .Play(Message(0x84, 0x02))
      .Accept()
      .Play(Message(0x84, 0x00))
      .Accept()
      .Play(Message(0x84, 0x02))
      .Accept()
      .Play(Message(0x84, 0x00));
  Sale();
  EXPECT_EQ(run.Outcome, 0);
  EXPECT_EQ(r().ErrorMessage, U("Plata nu a fost aprobată."));
  EXPECT_FALSE(r().SaleSent);
  EXPECT_EQ(term.Commands(), (std::vector<PrintecTerminal::EcrCommand>{
                                 PrintecTerminal::Sale(100), PrintecTerminal::Login(),
                                 PrintecTerminal::Sale(100), PrintecTerminal::Login()}));
  EXPECT_EQ(SaleFramesSent(), 2u);
  EXPECT_EQ(run.Log.Sent().back(), kAck);  // the last login answer's frame
  EXPECT_EQ(run.Pauses,
            (std::vector<std::pair<std::uint32_t, std::size_t>>{{2000, 1}, {1000, 2}, {2000, 3}}));
}

TEST_F(PrintecTest, ALoginThatFailsEndsTheSaleUnsent) {
  waits.PreCheck = 20;
  term.Accept().Play(Message(0x84, 0x02));
  for (int i = 0; i < 6; ++i) term.Enquiry(NAK);
  Sale();
  EXPECT_EQ(run.Outcome, 0);
  EXPECT_EQ(r().ErrorMessage, "PreCheck: Card POS did not answer or is busy.");
  EXPECT_EQ(SaleFramesSent(), 1u);
}

TEST_F(PrintecTest, ALoginTheTerminalRefusesEndsTheSaleUnsent) {
  term.Accept().Play(Message(0x84, 0x02)).Accept().Play(Message(0x84, 0x04));
  Sale();
  EXPECT_EQ(run.Outcome, 0);
  EXPECT_EQ(r().ErrorMessage, "Invalid packet");
  EXPECT_EQ(SaleFramesSent(), 1u);
}

TEST_F(PrintecTest, AConfirmationRefusedForTheAmountStillAwaitsTheResult) {
  const struct {
    const char* Name;
    std::vector<Message> After;
    int Outcome;
    const char* Error;
  } rows[] = {
      {"nothing more", {}, 0, "TimeOut: 300"},
      {"a result with a wrong LRC",
       {[] {
         Message m = Receipt();
         m.spoilLrc = true;
         return m;
       }()},
       -1,
       "CRC Error BankPOS<>Calculated CRC"},
      {"an approval after all", {Receipt()}, 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    PrintecTerminal rowTerm;
    rowTerm.Accept().Play(Message(0x84, 0x08));
    for (const Message& m : row.After) rowTerm.Play(m);
    TRun rowRun;
    SaleOn(rowTerm, rowRun, {.Result = 300});
    EXPECT_EQ(rowRun.Outcome, row.Outcome);
    EXPECT_EQ(rowRun.Result.ErrorMessage, row.Error);
    EXPECT_TRUE(rowRun.Log.Has(U("Printec: confirmarea vânzării: Invalid amount"), 2));
    EXPECT_EQ(rowRun.Result.SaleSent, !row.After.empty());
  }
}

TEST_F(PrintecTest, NoConfirmationStillAwaitsTheResult) {
  // The terminal's silence outlasts the confirmation's wait by far, so the
  // receipt never comes within it, however late the device gets to wait.
  waits.Confirmation = 100;
  term.Accept().Silence(2000ms).Play(Receipt());
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_TRUE(run.Log.Has(U("Printec: confirmarea vânzării: TimeOut: 100"), 2));
}

// ---------------------------------------------------------------------------
// The result
// ---------------------------------------------------------------------------

TEST_F(PrintecTest, ResultAnswers) {
  const struct {
    const char* Name;
    Message Result;
    int Outcome;
    bool Final;
    const char* Error;
  } rows[] = {
      {"a refusal", Message(0x06, 0x1E), 0, true, "Plata nu a putut fi procesata!"},
      {"an unexpected message", Message(0x07, 0x00), -1, false,
       "Mesaj neașteptat de la POS: 07 00"},
      {"an unknown refusal code", Message(0x84, 0x0D), 0, true, "Unknown APRW code"},
      // A result code the program does not know may stand for a payment
      // that went through: the sales program must not take another one.
      {"an unknown result code", Message(0x06, 0x25), -1, false,
       "Mesaj neașteptat de la POS: 06 25"},
      {"a result code of the sale frame's own", Message(0x06, 0x01), -1, false,
       "Mesaj neașteptat de la POS: 06 01"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    PrintecTerminal rowTerm;
    rowTerm.Accept().Play(Confirmed()).Play(row.Result);
    TRun rowRun;
    SaleOn(rowTerm, rowRun);
    EXPECT_EQ(rowRun.Outcome, row.Outcome);
    EXPECT_EQ(rowRun.Result.FinalAnswer, row.Final);
    EXPECT_TRUE(rowRun.Result.SaleSent);
    EXPECT_EQ(rowRun.Result.ErrorMessage, U(row.Error));
    EXPECT_EQ(rowTerm.Replies(), (Bytes{ACK, ACK}));
  }
}

TEST_F(PrintecTest, ADateOfTheWrongLengthLeavesDateAndTimeEmpty) {
  // The fields are of fixed width: a date field falls short only where the
  // data ends within it.
  term.Accept()
      .Play(Confirmed())
      .Play(Message(0x06, 0x0F,
                    PrintecTerminal::Text("507312345678T0000001"
                                          "25031410304")));
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_EQ(r().RRN, "507312345678");
  EXPECT_EQ(r().TerminalId, "T0000001");
  EXPECT_EQ(r().TxDate, "");
  EXPECT_EQ(r().TxTime, "");
  EXPECT_TRUE(r().TextOutput.contains("Transaction Date:\r\n"));
}

TEST_F(PrintecTest, DleBytesInTheDataAreData) {
  TReceiptData data;
  data.ResponseText = "OK\x10\x03\x10\x02";
  term.Accept().Play(Confirmed()).Play(Receipt(data));
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_TRUE(r().TextOutput.contains(QString("Response Code Text:OK\x10\x03\x10\x02\r\n")));
  EXPECT_EQ(r().TransactionNo, "000123");
}

TEST_F(PrintecTest, NoFsAfterTheCardNumber) {
  const std::string fs(1, static_cast<char>(FS));
  Message result(0x06, 0x0F,
                 PrintecTerminal::Text("507312345678T0000001250314103045000000001050946A1B2C3"
                                       "0000APROBAT" +
                                       fs + kPan));
  term.Accept().Play(Confirmed()).Play(result);
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_EQ(r().CardNumber, "411111XXXXXX1111");
  EXPECT_TRUE(
      r().TextOutput.contains("Card No.:411111XXXXXX1111\r\n"
                              "Card Holder Name:411111XXXXXX1111\r\n"
                              "Pin Identifier:4\r\n"
                              "Receipt No:111111\r\n"));
}

// ---------------------------------------------------------------------------
// Frame errors while the result is awaited
// ---------------------------------------------------------------------------

TEST_F(PrintecTest, BrokenResultFramesAreUnknown) {
  const auto spoiled = [](auto AChange) {
    Message m = Receipt();
    AChange(m);
    return m;
  };
  const struct {
    const char* Name;
    Message Result;
    const char* Error;
    Bytes Replies;
  } rows[] = {
      {"wrong LRC",
       spoiled([](Message& m) { m.spoilLrc = true; }),
       "CRC Error BankPOS<>Calculated CRC",
       {ACK, NAK}},
      {"DLE left out",
       spoiled([](Message& m) { m.leaveOutDle = true; }),
       "WaitAndReadMessageFromPOS: DLE Expected not found",
       {ACK}},
      {"ETX left out",
       spoiled([](Message& m) { m.leaveOutEtx = true; }),
       "WaitAndReadMessageFromPOS: ETX Expected not found",
       {ACK}},
      {"another byte for EOT",
       spoiled([](Message& m) { m.eot = 0x05; }),
       "WaitAndReadMessageFromPOS: EOT Expected not found",
       {ACK, ACK}},
      {"EOT left out",
       spoiled([](Message& m) { m.eot.reset(); }),
       "Timeout la citirea EOT",
       {ACK, ACK}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // A frame left without its ETX must not end in a 0x03 LRC by chance.
    ASSERT_NE(PrintecTerminal::Frame(0x06, 0x0F, row.Result.data).back(), 0x03);
    PrintecTerminal rowTerm;
    rowTerm.Accept().Play(Confirmed()).Play(row.Result);
    TRun rowRun;
    SaleOn(rowTerm, rowRun, {.Byte = 100});
    EXPECT_EQ(rowRun.Outcome, -1);
    EXPECT_TRUE(rowRun.Result.SaleSent);
    EXPECT_FALSE(rowRun.Result.FinalAnswer);
    EXPECT_EQ(rowRun.Result.ErrorMessage, row.Error);
    EXPECT_EQ(rowTerm.Replies(), row.Replies);
    // The frame reached the log, masked, before the failure.
    bool dumped = false;
    for (const TLogLine& line : rowRun.Log.Lines())
      dumped = dumped || (line.Text.startsWith("<< 10 02 06 0F") &&
                          line.Text.contains(BytesToHex("411111XXXXXX1111")));
    EXPECT_TRUE(dumped);
  }
}

TEST_F(PrintecTest, AFrameCutShortIsUnknown) {
  waits.Byte = 100;
  term.Accept()
      .Play(Confirmed())
      .Send({PrintecTerminal::ENQ})
      .Expect({ACK})
      .Send({0x10, 0x02, 0x06, 0x0F, 0x20, 0x31, 0x32});
  Sale();
  EXPECT_EQ(run.Outcome, -1);
  EXPECT_EQ(r().ErrorMessage, "Timeout la citirea mesajului");
}

TEST_F(PrintecTest, NoResultIsUnknown) {
  waits.Result = 200;
  term.Accept().Play(Confirmed());
  Sale();
  EXPECT_EQ(run.Outcome, -1);
  EXPECT_EQ(r().ErrorMessage, "TimeOut: 200");
  EXPECT_TRUE(r().SaleSent);
  EXPECT_FALSE(r().FinalAnswer);
}

TEST_F(PrintecTest, AnEnqWithoutAFrameIsUnknown) {
  // The enquiry must come within the wait, however loaded the machine.
  waits.Result = 2000;
  term.Accept().Play(Confirmed()).Send({PrintecTerminal::ENQ}).Expect({ACK}).Send({0x10, 0x10});
  Sale();
  EXPECT_EQ(run.Outcome, -1);
  EXPECT_EQ(r().ErrorMessage, "TimeOut: 2000");
}

// ---------------------------------------------------------------------------
// The terminal that wants a login first
// ---------------------------------------------------------------------------

TEST_F(PrintecTest, ATerminalThatRefusesSalesUntilALogin) {
  term.RequireLogin().Serve(Confirmed(), {Message(0x80, 0x00), Receipt()});
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_EQ(term.Commands(),
            (std::vector<PrintecTerminal::EcrCommand>{
                PrintecTerminal::Sale(100), PrintecTerminal::Login(), PrintecTerminal::Sale(100)}));
}

TEST_F(PrintecTest, ATerminalAlreadyLoggedIn) {
  term.Serve(Confirmed(), {Receipt()});
  Sale();
  EXPECT_EQ(run.Outcome, 1);
  EXPECT_EQ(term.Commands(), std::vector<PrintecTerminal::EcrCommand>{PrintecTerminal::Sale(100)});
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
