// The Asseco protocol against the terminal emulator on a pseudo-terminal:
// the request and its framing, the single resend after a NAK (and none
// after silence), intermediate, error and final messages, the result fields
// and receipt text, the message limit, and broken frames once the sale was
// taken (unknown outcome).
#include "app/bankpos/bankpos_asseco.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/bankpos/bankpos_serial.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"
#include "tests/support/asseco_terminal_emulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;
using bankpostest::TLogLine;
using bankpostest::TLogRecord;
using testsupport::TAssecoTerminalEmulator;
using TReply = testsupport::TStxFrameTerminal::TReply;
using TAwait = testsupport::TStxFrameTerminal::TAwait;
using TFault = testsupport::TStxFrameTerminal::TFault;

using testsupport::U;
const std::string kFs(1, '\x1C');
const std::string kCard = "4111111111111111";  // passes the Luhn check

std::string RequestText100() {
  return "000000000001100" + kFs + "0100" + kFs + kFs + "+0" + kFs + "946" + std::string(11, '\x1C') +
         "00" + kFs + kFs + kFs;
}

// A final message with every field the result reads.
TAssecoTerminalEmulator::TFinal FullFinal(const std::string& AFlag = "01") {
  TAssecoTerminalEmulator::TFinal f;
  f.Flag = AFlag;
  f.Fields = {"000000000100", " 12,50", "x2", "x3", "x4", "x5", kCard, "x7", "x8", "x9",
              "A1B2C3", "T0000042", "M000000777", "VISA CREDIT"};
  return f;
}

std::string Hex(const std::string& ABytes) {
  return BytesToHex(QByteArray::fromStdString(ABytes)).toStdString();
}

class AssecoTest : public testing::Test {
 protected:
  TAssecoTerminalEmulator pos;
  TLogRecord log;
  TBankPosSaleResult r;
  // Generous unless a case is about a time-out: a loaded machine never
  // turns a sound dialogue into one.
  std::uint32_t ackTimeoutMs = 3000;
  std::uint32_t messageTimeoutMs = 5000;

  // Plays the script against one sale; returns the outcome code.
  int Sale(std::int64_t AAmount = 100) {
    pos.Start();
    TBankPosTerminalConfig config;
    config.Id = 4;
    config.BankId = 8;
    config.Protocol = bppIngenicoAsseco;
    config.SetParam("COM", QString::fromStdString(pos.slavePath()));
    TAssecoDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                     QString::fromStdString(pos.slavePath()), 9600));
    device.SetOnLog(log.Proc());
    device.SetAckTimeoutMs(ackTimeoutMs);
    device.SetMessageTimeoutMs(messageTimeoutMs);
    device.Sale(AAmount, r);
    EXPECT_TRUE(pos.WaitDone());
    EXPECT_EQ(pos.Error(), "");
    return SaleResultOutcome(r);
  }

  std::vector<QString> LinesAt(int ALevel, const QString& APrefix) const {
    std::vector<QString> lines;
    for (const TLogLine& line : log.Lines())
      if (line.Level == ALevel && line.Text.startsWith(APrefix)) lines.push_back(line.Text);
    return lines;
  }
};

TEST(AssecoRequest, TextAndFrame) {
  const QString text = BuildAssecoRequest(100);
  EXPECT_EQ(text.size(), 44);
  EXPECT_EQ(text.toStdString(), RequestText100());
  const QByteArray frame = FrameAssecoRequest(text);
  EXPECT_EQ(frame.left(2), QByteArray("\x02\x02", 2));
  EXPECT_EQ(frame.mid(2, 44).toStdString(), RequestText100());
  EXPECT_EQ(frame.mid(46), QByteArray("\x03\x12", 2));
  EXPECT_EQ(BuildAssecoRequest(123456).mid(16, 7), "0123456");
}

TEST(AssecoFields, TakingFields) {
  QString data = "ab" + QString(QChar(0x1C)) + "cd";
  EXPECT_EQ(NextAssecoField(data, 1), "a");
  EXPECT_EQ(NextAssecoField(data), "b");
  EXPECT_EQ(data, "cd");
  EXPECT_EQ(NextAssecoField(data), "cd");  // no FS left: the rest, nothing removed
  EXPECT_EQ(data, "cd");
  EXPECT_EQ(NextAssecoField(data, 5), "cd");  // fewer than asked: what remains
  EXPECT_EQ(data, "");
  EXPECT_EQ(NextAssecoField(data, 2), "");
}

TEST(AssecoFields, AnswerTexts) {
  const struct {
    const char* Type;
    std::string Data;
    const char* Text;
  } rows[] = {
      {"20", TAssecoTerminalEmulator::FixedTextData("Introduceti cardul"), "Introduceti cardul"},
      {"22", TAssecoTerminalEmulator::FixedTextData("Card respins"), "Card respins"},
      {"25", TAssecoTerminalEmulator::FsTextData(" Asteptati PIN "), "Asteptati PIN"},
      {"26", TAssecoTerminalEmulator::FsTextData("Eroare comunicatie"), "Eroare comunicatie"},
      {"20", "000000" + std::string(30, 'Z'), "ZZZZZZZZZZZZZZZZZZZZZZZZZ"},  // 25 characters
      {"10", TAssecoTerminalEmulator::FixedTextData("x"), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Type);
    EXPECT_EQ(AssecoAnswerText({row.Type, QString::fromStdString(row.Data)}), row.Text);
  }
}

TEST_F(AssecoTest, AnApprovedSaleFillsTheResult) {
  pos.ExpectRequest().SendMessage("10", TAssecoTerminalEmulator::FinalData(FullFinal()));
  EXPECT_EQ(Sale(), 1);
  const auto received = pos.Received();
  // The request, then the ACK of the final message.
  const auto frame = FrameAssecoRequest(BuildAssecoRequest(100));
  ASSERT_EQ(received.size(), static_cast<std::size_t>(frame.size()) + 1);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), received.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(received.back(), 0x06);
  EXPECT_EQ(pos.Frames(), std::vector<std::string>{RequestText100()});

  EXPECT_TRUE(r.Approved);
  EXPECT_TRUE(r.SaleSent);
  EXPECT_TRUE(r.FinalAnswer);
  EXPECT_EQ(r.TransactionNo, "000123");
  EXPECT_EQ(r.BatchNo, "0007");
  EXPECT_EQ(r.TxDate, "14.03.2025");
  EXPECT_EQ(r.TxTime, "10:30:45");
  EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r.AuthCode, "A1B2C3");
  EXPECT_EQ(r.TerminalId, "T0000042");
  EXPECT_EQ(r.MerchantId, "M000000777");
  EXPECT_EQ(r.CardType, "VISA CREDIT");
  EXPECT_EQ(r.TextOutput,
            "Terminal Id:01\r\nTransaction flag:01\r\nTransaction number:000123\r\n"
            "Batch number:0007\r\nTransaction date:140325\r\n"
            "Transaction time:103045000000000100\r\nAmount:12,50\r\n");
  EXPECT_EQ(r.ErrorMessage, "");
}

TEST_F(AssecoTest, TheTransactionFlagDecides) {
  const struct {
    const char* Flag;
    bool Approved;
  } rows[] = {{"01", true}, {"02", true}, {"00", false}, {"05", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Flag);
    TAssecoTerminalEmulator term;
    term.ExpectRequest().SendMessage("10", TAssecoTerminalEmulator::FinalData(FullFinal(row.Flag)));
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppIngenicoAsseco;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TAssecoDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                     QString::fromStdString(term.slavePath()), 9600));
    TBankPosSaleResult result;
    EXPECT_EQ(device.Sale(100, result), row.Approved);
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_TRUE(result.FinalAnswer);
    EXPECT_EQ(SaleResultOutcome(result), row.Approved ? 1 : 0);
    EXPECT_EQ(result.ErrorMessage, row.Approved ? U("") : U("Tranzacția nu a fost aprobată."));
    EXPECT_EQ(result.TransactionNo, "000123");  // filled either way
  }
}

TEST_F(AssecoTest, AFinalMessageWithoutItsFlagIsUnknown) {
  // Cut before the transaction flag: nothing says the card was refused.
  for (const char* data : {"0100000000", "01000000000", "0100000000 1"}) {
    SCOPED_TRACE(data);
    TAssecoTerminalEmulator term;
    term.ExpectRequest().SendMessage("10", data);
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppIngenicoAsseco;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TAssecoDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                     QString::fromStdString(term.slavePath()), 9600));
    TBankPosSaleResult result;
    EXPECT_FALSE(device.Sale(100, result));
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_TRUE(result.SaleSent);
    EXPECT_FALSE(result.FinalAnswer);
    EXPECT_EQ(SaleResultOutcome(result), -1);
    EXPECT_EQ(result.ErrorMessage, U("Mesajul final al POS-ului nu are indicatorul tranzacției."));
  }
}

TEST_F(AssecoTest, AShortFinalMessageStillDecidesByItsFlag) {
  // 16 characters: the flag at 11-12, nothing from position 13 on but the
  // transaction number's first digits.
  pos.ExpectRequest().SendMessage("10", "0100000000" "01" "0001");
  EXPECT_EQ(Sale(), 1);
  EXPECT_TRUE(r.FinalAnswer);
  EXPECT_EQ(r.TextOutput,
            "Terminal Id:01\r\nTransaction flag:01\r\nTransaction number:0001\r\n"
            "Batch number:\r\nTransaction date:\r\nTransaction time:\r\nAmount:\r\n");
  for (const QString* field : {&r.TransactionNo, &r.BatchNo, &r.TxDate, &r.TxTime, &r.CardNumber,
                               &r.AuthCode, &r.TerminalId, &r.MerchantId, &r.CardType})
    EXPECT_EQ(*field, "");
}

TEST_F(AssecoTest, ANakLeadsToOneResend) {
  pos.ExpectRequest(TReply::Nak)
      .ExpectRequest()
      .SendMessage("10", TAssecoTerminalEmulator::FinalData(FullFinal()));
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(pos.Frames(), (std::vector<std::string>{RequestText100(), RequestText100()}));
  EXPECT_EQ(LinesAt(1, "Asseco: "),
            std::vector<QString>{"Asseco: 06 Expected but NAK found., se retrimite"});
}

TEST_F(AssecoTest, TwoNaksLeaveTheSaleUnsent) {
  pos.ExpectRequest(TReply::Nak).ExpectRequest(TReply::Nak).Silence(200ms);
  EXPECT_EQ(Sale(), 0);
  EXPECT_FALSE(r.SaleSent);
  EXPECT_EQ(r.ErrorMessage, "06 Expected but NAK found.");
  EXPECT_EQ(pos.Frames().size(), 2u);
  EXPECT_EQ(pos.Received().size(), 2u * 48u);
}

TEST_F(AssecoTest, ARequestWithoutAcknowledgementIsNeverResent) {
  // Only the silent terminal runs into the short wait; the other byte must
  // come within it, however loaded the machine.
  const struct {
    const char* Name;
    TReply Reply;
    std::uint32_t AckMs;
    const char* Message;
  } rows[] = {
      {"silence", TReply::Silence, 150, "TimeOut: 150"},
      {"another byte", TReply::Other, 3000, "06 Expected but 41 found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TAssecoTerminalEmulator term;
    term.ExpectRequest(row.Reply).Silence(400ms);
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppIngenicoAsseco;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TLogRecord lines;
    TAssecoDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                     QString::fromStdString(term.slavePath()), 9600));
    device.SetOnLog(lines.Proc());
    device.SetAckTimeoutMs(row.AckMs);
    TBankPosSaleResult result;
    EXPECT_FALSE(device.Sale(100, result));
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_EQ(SaleResultOutcome(result), -1);
    EXPECT_EQ(result.ErrorMessage, row.Message);
    EXPECT_EQ(term.Received().size(), 48u);  // one frame, nothing after it
    for (const TLogLine& line : lines.Lines()) EXPECT_FALSE(line.Text.contains("se retrimite"));
  }
}

TEST_F(AssecoTest, IntermediateMessagesAreLoggedAndAcknowledged) {
  pos.ExpectRequest()
      .SendMessage("20", TAssecoTerminalEmulator::FixedTextData("Introduceti cardul"))
      .SendMessage("25", TAssecoTerminalEmulator::FsTextData("Introduceti PIN"))
      .SendMessage("31", "000000ceva")  // an unknown type: skipped
      .SendMessage("10", TAssecoTerminalEmulator::FinalData(FullFinal()));
  EXPECT_EQ(Sale(), 1);
  EXPECT_EQ(LinesAt(0, "Asseco: "),
            (std::vector<QString>{"Asseco: Introduceti cardul", "Asseco: Introduceti PIN"}));
  // Request, then one ACK per message.
  EXPECT_EQ(pos.Received().size(), 48u + 4u);
}

TEST_F(AssecoTest, ErrorMessagesEndTheSaleRefused) {
  const struct {
    const char* Type;
    std::string Data;
    const char* Message;
  } rows[] = {
      {"22", TAssecoTerminalEmulator::FixedTextData(""), "POS-ul a raportat o eroare (22)."},
      {"26", TAssecoTerminalEmulator::FsTextData(""), "POS-ul a raportat o eroare (26)."},
      {"22", TAssecoTerminalEmulator::FixedTextData("Card blocat"), "Card blocat"},
      {"26", TAssecoTerminalEmulator::FsTextData("Anulat de client"), "Anulat de client"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Message);
    TAssecoTerminalEmulator term;
    term.ExpectRequest().SendMessage("20", TAssecoTerminalEmulator::FixedTextData("Asteptati"));
    term.SendMessage(row.Type, row.Data);
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppIngenicoAsseco;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TAssecoDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                     QString::fromStdString(term.slavePath()), 9600));
    TBankPosSaleResult result;
    EXPECT_FALSE(device.Sale(100, result));
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_TRUE(result.FinalAnswer);
    EXPECT_EQ(SaleResultOutcome(result), 0);
    EXPECT_EQ(result.ErrorMessage, row.Message);
    EXPECT_EQ(device.LastAnswer().MessageType, row.Type);
  }
}

TEST_F(AssecoTest, AThousandMessagesWithoutAResultEndTheSaleUnknown) {
  pos.ExpectRequest();
  for (int i = 0; i < TAssecoDevice::kMessageLimit; ++i)
    pos.SendMessage("20", TAssecoTerminalEmulator::FixedTextData("Asteptati"));
  EXPECT_EQ(Sale(), -1);
  EXPECT_EQ(r.ErrorMessage, U("Prea multe mesaje de la POS fără rezultat final."));
  EXPECT_EQ(LinesAt(0, "Asseco: ").size(), 1000u);
}

TEST_F(AssecoTest, BrokenAnswersAfterTheSaleWasTakenLeaveTheOutcomeUnknown) {
  const std::string final = TAssecoTerminalEmulator::FinalData(FullFinal());
  // The wait for the answer: what the terminal sends must come within it,
  // however loaded the machine, so only the silent terminal has a short
  // one; a message cut short costs its whole wait.
  const struct {
    const char* Name;
    std::function<void(TAssecoTerminalEmulator&)> Script;
    std::uint32_t MessageMs;
    const char* Message;
  } rows[] = {
      {"wrong LRC",
       [&](TAssecoTerminalEmulator& t) { t.SendMessage("10", final, TAwait::Nothing, TFault::SpoilLrc); }, 5000,
       "Wrong CRC received from card terminal"},
      {"no ETX",
       [&](TAssecoTerminalEmulator& t) { t.SendMessage("10", final, TAwait::Nothing, TFault::CutShort); }, 2000,
       "Time out reading messages from card terminal"},
      {"a stray byte where STX belongs", [](TAssecoTerminalEmulator& t) { t.SendBytes({0x41}); }, 5000,
       "02 Expected but 41 found."},
      {"no message at all", [](TAssecoTerminalEmulator&) {}, 300, "TimeOut: 300"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TAssecoTerminalEmulator term;
    term.ExpectRequest();
    row.Script(term);
    term.Silence(500ms);
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppIngenicoAsseco;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TAssecoDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                     QString::fromStdString(term.slavePath()), 9600));
    device.SetMessageTimeoutMs(row.MessageMs);
    TBankPosSaleResult result;
    EXPECT_FALSE(device.Sale(100, result));
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_TRUE(result.SaleSent);
    EXPECT_FALSE(result.FinalAnswer);
    EXPECT_EQ(SaleResultOutcome(result), -1);
    EXPECT_EQ(result.ErrorMessage, row.Message);
    EXPECT_EQ(term.Received().size(), 48u);  // nothing acknowledged
  }
}

TEST_F(AssecoTest, AHangUpWhileTheResultIsAwaitedIsUnknown) {
  pos.ExpectRequest().HangUp();
  EXPECT_EQ(Sale(), -1);
  EXPECT_TRUE(r.ErrorMessage.contains(U("legătura cu POS-ul s-a întrerupt"))) << r.ErrorMessage.toStdString();
}

TEST_F(AssecoTest, TheCardNumberNeverReachesTheLogWhole) {
  pos.ExpectRequest().SendMessage("10", TAssecoTerminalEmulator::FinalData(FullFinal()));
  EXPECT_EQ(Sale(), 1);
  const std::string masked = Hex("411111XXXXXX1111");
  bool dumped = false;
  for (const TLogLine& line : log.Lines()) {
    const std::string text = line.Text.toStdString();
    EXPECT_EQ(text.find(Hex(kCard)), std::string::npos) << text;
    EXPECT_EQ(text.find(kCard), std::string::npos) << text;
    if (text.rfind("<< 02 31 30", 0) == 0) dumped = text.find(masked) != std::string::npos;
  }
  EXPECT_TRUE(dumped);
}

TEST(AssecoRegistration, TheManagerMakesAssecoDevices) {
  TBankPosManager::SetDeviceClassLookup(nullptr);
  const TBankPosDeviceClass make = TBankPosManager::DeviceClassFor(bppIngenicoAsseco);
  ASSERT_TRUE(make);
  TBankPosTerminalConfig config;
  config.Protocol = bppIngenicoAsseco;
  EXPECT_NE(dynamic_cast<TAssecoDevice*>(make(config, nullptr).get()), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
