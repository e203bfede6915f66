// The sale wrapper of every card-terminal protocol, driven by a scripted
// protocol: the amount check, failures turned into the result, the unknown
// outcome once the sale reached the terminal, masking, the outcome log line,
// and the byte helpers over a recording channel and a pseudo-terminal.
#include "app/bankpos/bankpos_device.h"
#include "app/bankpos/bankpos_serial.h"

#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/scripted_pty_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;
using bankpostest::TLogLine;
using bankpostest::TLogRecord;
using bankpostest::TRecordingChannel;
using bankpostest::TScriptedDevice;
using testsupport::ScriptedPtyTerminal;

using testsupport::U;

const QString kUnknownPrefix = U(
    "REZULTAT NECUNOSCUT (suma a ajuns la terminal, fără răspuns final - verificați POS-ul): ");

TBankPosTerminalConfig Printec() {
  TBankPosTerminalConfig config;
  config.Id = 1;
  config.BankId = 1;
  config.Protocol = bppVerifonePrintec;
  config.SetParam("COM", "ttyUSB0");
  return config;
}

class BankPosDeviceTest : public testing::Test {
 protected:
  std::shared_ptr<TRecordingChannel> channel = std::make_shared<TRecordingChannel>();
  TLogRecord log;

  // Runs one sale with the body; returns the outcome code.
  int Run(std::int64_t AAmount, TScriptedDevice::TBody ABody, TBankPosSaleResult& AResult,
          std::shared_ptr<IBankPosChannel> AChannel = nullptr) {
    TScriptedDevice device(Printec(), AChannel ? AChannel : channel, std::move(ABody));
    device.SetOnLog(log.Proc());
    AResult.ErrorMessage = "stale";
    const bool approved = device.Sale(AAmount, AResult);
    EXPECT_EQ(approved, AResult.Approved);
    calls = device.Calls;
    return SaleResultOutcome(AResult);
  }
  int calls = 0;
};

const QString kSaleLine = U("Vânzare 10,50 lei pe Banca Transilvania Verifone - Printec");

TEST_F(BankPosDeviceTest, AnAmountOfZeroOrLessNeverReachesTheTerminal) {
  for (const std::int64_t amount : {0, -5}) {
    SCOPED_TRACE(amount);
    TLogRecord amountLog;
    TScriptedDevice device(Printec(), channel, [](TScriptedDevice& d, std::int64_t, auto&) {
      d.SendByte(0x05);
      return true;
    });
    device.SetOnLog(amountLog.Proc());
    TBankPosSaleResult r;
    EXPECT_FALSE(device.Sale(amount, r));
    EXPECT_EQ(device.Calls, 0);
    EXPECT_EQ(channel->Opens, 0);
    EXPECT_EQ(r.Amount, amount);
    const QString message = U("Suma %1 nu este validă.").arg(amount);
    EXPECT_EQ(r.ErrorMessage, message);
    EXPECT_EQ(SaleResultOutcome(r), 0);
    EXPECT_EQ(amountLog.Lines(),
              (std::vector<TLogLine>{
                  {U("Vânzare %1 pe Banca Transilvania Verifone - Printec").arg(FormatAmountLei(amount)), 0},
                  {U("Respins / eroare: ") + message + " ", 2}}));
  }
}

TEST_F(BankPosDeviceTest, FailuresAfterTheSaleWasSentAreUnknown) {
  TBankPosSaleResult r;
  EXPECT_EQ(Run(1050,
                [](TScriptedDevice& d, std::int64_t, TBankPosSaleResult& AResult) -> bool {
                  d.SendBytes(QByteArray("SALE", 4));
                  AResult.SaleSent = true;
                  throw EBankPosError("Timeout la citirea ACK");
                },
                r),
            -1);
  EXPECT_FALSE(r.Approved);
  EXPECT_TRUE(r.SaleSent);
  EXPECT_EQ(r.ErrorMessage, "Timeout la citirea ACK");
  EXPECT_EQ(log.Lines(), (std::vector<TLogLine>{{kSaleLine, 0},
                                                {">> 53 41 4C 45", 0},
                                                {kUnknownPrefix + "Timeout la citirea ACK ", 2}}));
  EXPECT_EQ(channel->Written, "SALE");
  EXPECT_FALSE(channel->IsOpen());
}

TEST_F(BankPosDeviceTest, FailureMessagesAndTheirLogLevels) {
  const struct {
    const char* Name;
    TScriptedDevice::TBody Body;
    int Outcome;
    const char* Message;
    int Level;
  } rows[] = {
      {"message, then an exception",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) -> bool {
         R.ErrorMessage = "Card refuzat";
         throw EBankPosError("Timeout la citirea LRC");
       },
       0, "Card refuzat / Timeout la citirea LRC", 2},
      {"another exception",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult&) -> bool {
         throw std::runtime_error("bad frame");
       },
       0, "bad frame", 2},
      {"not an exception object",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) -> bool {
         R.SaleSent = true;
         throw 42;
       },
       -1, "Eroare neașteptată în dialogul cu terminalul.", 2},
      {"empty refusal", [](TScriptedDevice&, std::int64_t, TBankPosSaleResult&) { return false; }, 0,
       "Plata nu a fost aprobată.", 2},
      {"refusal with a final answer",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
         R.SaleSent = R.FinalAnswer = true;
         R.ErrorMessage = "51 Fonduri insuficiente";
         return false;
       },
       0, "51 Fonduri insuficiente", 1},
      {"empty final refusal",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
         R.SaleSent = R.FinalAnswer = true;
         return false;
       },
       0, "Plata nu a fost aprobată.", 1},
      {"unknown without a message",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
         R.SaleSent = true;
         return false;
       },
       -1, "Terminalul nu a dat un răspuns final.", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TLogRecord rowLog;
    TScriptedDevice device(Printec(), channel, row.Body);
    device.SetOnLog(rowLog.Proc());
    TBankPosSaleResult r;
    EXPECT_FALSE(device.Sale(1050, r));
    EXPECT_EQ(SaleResultOutcome(r), row.Outcome);
    EXPECT_EQ(r.ErrorMessage, U(row.Message));
    const QString prefix = row.Outcome == -1 ? kUnknownPrefix : U("Respins / eroare: ");
    EXPECT_EQ(rowLog.Lines().back(), (TLogLine{prefix + U(row.Message) + " ", row.Level}));
  }
}

TEST_F(BankPosDeviceTest, AnApprovalLogsTheAnswerOnOneLine) {
  TBankPosSaleResult r;
  EXPECT_EQ(Run(1050,
                [](TScriptedDevice&, std::int64_t AAmount, TBankPosSaleResult& R) {
                  R.SaleSent = R.FinalAnswer = true;
                  R.AuthCode = "A1B2C3";
                  R.TextOutput = "Aprobat\r\nCod: A1B2C3\nSuma: " + QString::number(AAmount);
                  return true;
                },
                r),
            1);
  EXPECT_TRUE(r.Approved);
  EXPECT_TRUE(r.ErrorMessage.isEmpty());
  EXPECT_EQ(r.Amount, 1050);
  EXPECT_EQ(log.Lines().back(), (TLogLine{"Aprobat. Aprobat | Cod: A1B2C3 | Suma: 1050", 0}));
}

TEST_F(BankPosDeviceTest, CardNumbersAreMaskedInTheResultAndEveryLogLine) {
  TBankPosSaleResult r;
  channel->Incoming = QByteArray("\x02" "514111111111111111\x03", 20);
  Run(1050,
      [](TScriptedDevice& d, std::int64_t, TBankPosSaleResult& R) {
        R.SaleSent = true;
        QByteArray frame;
        std::uint8_t byte = 0;
        while (d.TryReadByte(0, byte)) frame.append(static_cast<char>(byte));
        d.LogBytes("<<", frame);
        d.Log("Card 5555555555554444 citit", 0);
        R.CardNumber = "4111111111111111";
        R.TextOutput = "PAN 4111111111111111\r\nRRN 123456789015";
        R.ErrorMessage = "Card 4111111111111111 refuzat";
        R.FinalAnswer = true;
        return false;
      },
      r);
  EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r.TextOutput, "PAN 411111XXXXXX1111\r\nRRN 123456789015");
  EXPECT_EQ(r.ErrorMessage, "Card 411111XXXXXX1111 refuzat");
  const std::vector<TLogLine> lines = log.Lines();
  // "51" and the card number in one run: 18 digits, masked without a check.
  EXPECT_EQ(lines[1].Text, "<< " + BytesToHex(QByteArray("\x02" "514111XXXXXXXX1111\x03", 20)));
  EXPECT_EQ(lines[2].Text, "Card 555555XXXXXX4444 citit");
  EXPECT_EQ(lines[3],
            (TLogLine{"Respins / eroare: Card 411111XXXXXX1111 refuzat PAN 411111XXXXXX1111 | "
                      "RRN 123456789015",
                      1}));
  for (const TLogLine& line : lines) {
    EXPECT_FALSE(line.Text.contains("4111111111111111")) << line.Text.toStdString();
    EXPECT_FALSE(line.Text.contains("34 31 31 31 31 31 31 31")) << line.Text.toStdString();
  }
}

TEST_F(BankPosDeviceTest, BytesSentAreLoggedAsTheyAre) {
  TBankPosSaleResult r;
  Run(1050,
      [](TScriptedDevice& d, std::int64_t, TBankPosSaleResult&) {
        d.SendBytes(QByteArray("00000000001050", 14));
        d.SendByte(0x06);
        return false;
      },
      r);
  // Fourteen digits in a row, shown whole: what is sent carries amounts.
  EXPECT_EQ(log.Lines()[1].Text, ">> 30 30 30 30 30 30 30 30 30 30 31 30 35 30");
  EXPECT_EQ(log.Lines()[2].Text, ">> 06");
  EXPECT_EQ(channel->Written, QByteArray("00000000001050\x06", 15));
}

TEST_F(BankPosDeviceTest, WithoutAChannelEveryHelperFails) {
  const std::function<void(TScriptedDevice&)> helpers[] = {
      [](TScriptedDevice& d) { d.EnsureOpen(); },
      [](TScriptedDevice& d) { d.SendByte(0x05); },
      [](TScriptedDevice& d) { d.SendBytes("x"); },
      [](TScriptedDevice& d) {
        std::uint8_t b;
        d.TryReadByte(0, b);
      },
      [](TScriptedDevice& d) { d.ExpectByte("ACK"); },
      [](TScriptedDevice& d) { d.ClearInput(); },
  };
  for (const auto& helper : helpers) {
    TBankPosSaleResult r;
    TScriptedDevice device(Printec(), nullptr, [&](TScriptedDevice& d, std::int64_t, auto&) {
      helper(d);
      return true;
    });
    EXPECT_FALSE(device.Sale(1050, r));
    EXPECT_EQ(r.ErrorMessage, "Terminalul nu are canal de comunicare.");
    EXPECT_EQ(SaleResultOutcome(r), 0);
  }
}

TEST_F(BankPosDeviceTest, TheChannelIsOpenedOnDemandAndClosedAfterEverySale) {
  for (int sale = 1; sale <= 2; ++sale) {
    TBankPosSaleResult r;
    Run(1050,
        [](TScriptedDevice& d, std::int64_t, TBankPosSaleResult&) {
          d.ClearInput();
          d.SendByte(0x05);
          return true;
        },
        r);
    EXPECT_EQ(channel->Opens, sale);
    EXPECT_EQ(channel->Closes, sale);
  }
  // A sale that fails before opening closes nothing it did not open, and
  // a device going away closes a channel left open.
  {
    TScriptedDevice device(Printec(), channel, nullptr);
    device.EnsureOpen();
    EXPECT_TRUE(channel->IsOpen());
  }
  EXPECT_FALSE(channel->IsOpen());
}

TEST_F(BankPosDeviceTest, ExpectByteTimesOutWithItsText) {
  TBankPosSaleResult r;
  TScriptedDevice device(Printec(), channel, [](TScriptedDevice& d, std::int64_t, auto& R) {
    d.SendByte(0x05);
    R.SaleSent = true;
    d.ExpectByte("ACK");
    return true;
  });
  EXPECT_EQ(device.ExpectByteTimeoutMs(), 2000u);
  device.SetExpectByteTimeoutMs(0);
  EXPECT_FALSE(device.Sale(1050, r));
  EXPECT_EQ(r.ErrorMessage, "Timeout la citirea ACK");
  EXPECT_EQ(SaleResultOutcome(r), -1);
}

TEST(BankPosDevice, CalcLrc) {
  const QByteArray frame("\x02" "AB\x03\x7f", 5);
  EXPECT_EQ(TBankPosDevice::CalcLrc(frame, 0, 0), 0);
  EXPECT_EQ(TBankPosDevice::CalcLrc(frame, 2, -3), 0);
  EXPECT_EQ(TBankPosDevice::CalcLrc(frame, 1, 3), 'A' ^ 'B' ^ 0x03);
  EXPECT_EQ(TBankPosDevice::CalcLrc(frame, 4, 1), 0x7f);
}

// ---------------------------------------------------------------------------
// On a pseudo-terminal: a small dialogue of the kind the serial protocols
// have (enquiry, acknowledgement, a framed request and a framed answer).
// ---------------------------------------------------------------------------

constexpr std::uint8_t STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06;

QByteArray Framed(const QByteArray& ABody) {
  QByteArray frame = QByteArray(1, STX) + ABody + QByteArray(1, ETX);
  frame.append(static_cast<char>(TBankPosDevice::CalcLrc(frame, 1, frame.size() - 1)));
  return frame;
}

ScriptedPtyTerminal::Bytes Bytes(const QByteArray& AData) {
  return ScriptedPtyTerminal::Bytes(AData.begin(), AData.end());
}

// Sends ENQ, waits for ACK, sends the amount framed, reads a framed answer
// of a response code and a card number.
bool FramedSale(TScriptedDevice& d, std::int64_t AAmount, TBankPosSaleResult& R) {
  d.ClearInput();
  d.SendByte(ENQ);
  if (d.ExpectByte("ACK") != ACK) throw EBankPosError("no ACK");
  d.SendBytes(Framed(AsciiBytes(ZeroPad(12, AAmount))));
  R.SaleSent = true;
  QByteArray answer;
  while (answer.isEmpty() || answer.back() != ETX)
    answer.append(static_cast<char>(d.ExpectByte("raspuns")));
  answer.append(static_cast<char>(d.ExpectByte("LRC")));
  d.LogBytes("<<", answer);
  d.SendByte(ACK);
  R.FinalAnswer = true;
  R.ResponseCode = BytesToText(answer.mid(1, 2));
  R.CardNumber = BytesToText(answer.mid(3, 16));
  return R.ResponseCode == "00";
}

TEST(BankPosDeviceOnPty, ADialogueSaleAfterSale) {
  ScriptedPtyTerminal term;
  const QByteArray request = Framed("000000001050");
  const QByteArray answer = Framed("004111111111111111");
  for (int sale = 0; sale < 2; ++sale)
    term.Expect({ENQ}).Send({ACK}).Expect(Bytes(request)).Send(Bytes(answer)).Expect({ACK});
  term.Start();

  auto channel = std::make_shared<TBankPosSerialChannel>(QString::fromStdString(term.slavePath()), 9600);
  for (int sale = 0; sale < 2; ++sale) {
    SCOPED_TRACE(sale);
    TLogRecord log;
    TScriptedDevice device(Printec(), channel, FramedSale);
    device.SetOnLog(log.Proc());
    TBankPosSaleResult r;
    EXPECT_TRUE(device.Sale(1050, r));
    EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
    EXPECT_FALSE(channel->IsOpen());
    const std::vector<TLogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].Text, ">> 05");
    EXPECT_EQ(lines[2].Text, ">> " + BytesToHex(request));
    EXPECT_EQ(lines[3].Text,
              "<< " + BytesToHex(QByteArray("\x02" "004111XXXXXXXX1111\x03", 20) + answer.right(1)));
    EXPECT_EQ(lines[4].Text, ">> 06");
    EXPECT_EQ(lines[5], (TLogLine{"Aprobat. ", 0}));
    // Opening the port again flushes both directions, which on a
    // pseudo-terminal reaches bytes the terminal has not read yet.
    ASSERT_TRUE(term.WaitReceived(static_cast<std::size_t>(sale + 1) * 17));
  }
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  QByteArray wanted = QByteArray(1, ENQ) + request + QByteArray(1, ACK);
  wanted += wanted;
  EXPECT_EQ(term.Received(), Bytes(wanted));
}

TEST(BankPosDeviceOnPty, ASilentTerminalAfterTheRequestLeavesTheOutcomeUnknown) {
  ScriptedPtyTerminal term;
  term.Expect({ENQ}).Send({ACK}).ExpectAny(15);  // then silent
  term.Start();
  auto channel = std::make_shared<TBankPosSerialChannel>(QString::fromStdString(term.slavePath()), 9600);
  TScriptedDevice device(Printec(), channel, FramedSale);
  // Long enough for the terminal's ACK on a loaded machine; only the
  // answer's wait runs out.
  device.SetExpectByteTimeoutMs(1000);
  TBankPosSaleResult r;
  EXPECT_FALSE(device.Sale(1050, r));
  EXPECT_EQ(r.ErrorMessage, "Timeout la citirea raspuns");
  EXPECT_EQ(SaleResultOutcome(r), -1);
  EXPECT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
}

TEST(BankPosDeviceOnPty, ATerminalThatNeverAcknowledgesIsRefusedBeforeTheSale) {
  ScriptedPtyTerminal term;
  term.Expect({ENQ});  // then silent
  term.Start();
  auto channel = std::make_shared<TBankPosSerialChannel>(QString::fromStdString(term.slavePath()), 9600);
  TScriptedDevice device(Printec(), channel, FramedSale);
  device.SetExpectByteTimeoutMs(50);
  TBankPosSaleResult r;
  EXPECT_FALSE(device.Sale(1050, r));
  EXPECT_EQ(r.ErrorMessage, "Timeout la citirea ACK");
  EXPECT_EQ(SaleResultOutcome(r), 0);
}

TEST(BankPosDeviceOnPty, AHangUpAfterTheRequestLeavesTheOutcomeUnknown) {
  ScriptedPtyTerminal term;
  term.Expect({ENQ}).Send({ACK}).ExpectAny(15).HangUp();
  term.Start();
  const QString port = QString::fromStdString(term.slavePath());
  auto channel = std::make_shared<TBankPosSerialChannel>(port, 9600);
  TScriptedDevice device(Printec(), channel, FramedSale);
  TBankPosSaleResult r;
  EXPECT_FALSE(device.Sale(1050, r));
  EXPECT_EQ(r.ErrorMessage, port + U(": legătura cu POS-ul s-a întrerupt (5)."));
  EXPECT_EQ(SaleResultOutcome(r), -1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
