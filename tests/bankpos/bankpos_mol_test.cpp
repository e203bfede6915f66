// The MOL protocol: message 12 parsed and turned into text, and whole sales
// against the terminal emulator on a pseudo-terminal (message 10, any
// messages, message 12, message 13), with refusals, broken frames, time-outs
// and hang-ups, and the card number kept out of the card-terminal log.
#include "app/bankpos/bankpos_mol.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/bankpos/bankpos_serial.h"
#include "app/foundation/u_event_store.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"
#include "tests/support/mol_terminal_emulator.h"
#include "tests/support/temp_dir.h"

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
using testsupport::TMolTerminalEmulator;
using TReply = testsupport::TStxFrameTerminal::TReply;
using TAwait = testsupport::TStxFrameTerminal::TAwait;
using TFault = testsupport::TStxFrameTerminal::TFault;
using Bytes = testsupport::TStxFrameTerminal::Bytes;

using testsupport::U;
const QString kFs(QChar(0x1C));
const std::string kCard = "4111111111111111";  // passes the Luhn check
const std::string kDetail = TMolTerminalEmulator::Detail("2712", "000042", "A1B2C3", "250314", "103045",
                                                         "VISA CLASSIC");

Bytes ToBytes(const QByteArray& AData) { return Bytes(AData.begin(), AData.end()); }
Bytes Concat(std::initializer_list<Bytes> AParts) {
  Bytes all;
  for (const Bytes& part : AParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
const Bytes kSale100 = ToBytes(FrameMolMessage(MolPayload(10, "000000000100")));
const Bytes kClose = ToBytes(FrameMolMessage(MolPayload(13, "")));
const Bytes kAck{0x06};

std::string Hex(const std::string& ABytes) {
  return BytesToHex(QByteArray::fromStdString(ABytes)).toStdString();
}

TEST(MolFrames, SaleAndCloseFrames) {
  EXPECT_EQ(BytesToHex(FrameMolMessage(MolPayload(10, ZeroPad(12, 100)))),
            "02 4D 4F 4C 31 30 2E 30 30 30 30 30 30 30 30 30 31 30 30 03 63");
  EXPECT_EQ(BytesToHex(FrameMolMessage(MolPayload(13, ""))), "02 4D 4F 4C 31 33 2E 03 61");
  EXPECT_EQ(MolPayload(113, "x"), "MOL13.x");
  EXPECT_EQ(MolPayload(7, ""), "MOL07.");
}

TEST(MolParse, Mol12Payloads) {
  const struct {
    const char* Name;
    QString Payload;
    TMol12 Expected;
  } rows[] = {
      {"full detail block",
       "MOL12.00" + QString::fromStdString(kCard) + kFs + QString::fromStdString(kDetail),
       {true, "00", QString::fromStdString(kCard), "2712", "000042", "A1B2C3", "250314", "103045",
        "VISA CLASSIC"}},
      {"a second FS ends the detail block",
       "MOL12.05" + QString::fromStdString(kCard) + kFs + QString::fromStdString(kDetail) + kFs + "rest",
       {true, "05", QString::fromStdString(kCard), "2712", "000042", "A1B2C3", "250314", "103045",
        "VISA CLASSIC"}},
      {"27 characters: issuer only", "MOL12.00123" + kFs + QString(27, 'M'),
       {true, "00", "123", "", "", "", "", "", QString(27, 'M')}},
      {"no FS: the rest is the card number", "MOL12.51 4111 ",
       {true, "51", "4111", "", "", "", "", "", ""}},
      {"NUL and blanks cleaned, the code as it stands",
       "MOL12. A" + QString(QChar(0)) + "  4111" + QString(QChar(0)) + kFs +
           "2712000042XXXXXX250314103045  MASTERCARD  ",
       {true, " A", "4111", "2712", "000042", "XXXXXX", "250314", "103045", "MASTERCARD"}},
      {"seven characters", "MOL12.0", {}},
      {"another message", "MOL11.00", {}},
      {"lower case", "mol12.00", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const TMol12 m = ParseMol12(row.Payload);
    EXPECT_EQ(m.Valid, row.Expected.Valid);
    EXPECT_EQ(m.Code, row.Expected.Code);
    EXPECT_EQ(m.Pan, row.Expected.Pan);
    EXPECT_EQ(m.Expiry, row.Expected.Expiry);
    EXPECT_EQ(m.ReceiptNo, row.Expected.ReceiptNo);
    EXPECT_EQ(m.ApprovalCode, row.Expected.ApprovalCode);
    EXPECT_EQ(m.Date, row.Expected.Date);
    EXPECT_EQ(m.Time, row.Expected.Time);
    EXPECT_EQ(m.Issuer, row.Expected.Issuer);
  }
}

TEST(MolParse, CodesAndBrands) {
  for (const char* code : {"00", "OK", "AP"}) EXPECT_TRUE(IsMolApproved(code)) << code;
  for (const char* code : {"05", "51", "ok", "0", ""}) EXPECT_FALSE(IsMolApproved(code)) << code;
  const std::pair<const char*, const char*> texts[] = {
      {"00", "Approved"},       {"05", "Do not honour"},
      {"04", "Card not valid"}, {"39", "Invalid transaction"},
      {"51", "Insufficient funds"}, {"54", "Expired card"},
      {"57", "Transaction not permitted"}, {"91", "Issuer or switch inoperative"},
      {"TO", "Timeout"},        {"CA", "Cancelled by cardholder"},
      {"OK", "Unknown response code"}, {"AP", "Unknown response code"},
  };
  for (const auto& [code, text] : texts) EXPECT_EQ(MolResponseText(code), text) << code;
  const std::pair<const char*, const char*> brands[] = {
      {"VISA ELECTRON", "VISA"},      {"MASTERCARD DEBIT", "MASTERCARD"},
      {"AMEX GOLD", "AMERICAN EXPRESS"}, {"DINERS", "DINERS CLUB"},
      {"DISCOVER", "DISCOVER"},       {"UNIONPAY", "UNIONPAY"},
      {"visa", "visa"},               {"MAESTRO", "MAESTRO"},
      {"", ""},
  };
  for (const auto& [issuer, brand] : brands) EXPECT_EQ(MolCardBrand(issuer), brand) << issuer;
}

TEST(MolParse, ReceiptTexts) {
  const QString card = QString::fromStdString(kCard);
  const QString detail = QString::fromStdString(kDetail);
  const struct {
    const char* Name;
    QString Payload;
    const char* Text;
  } rows[] = {
      {"approved", "MOL12.00" + card + kFs + detail,
       "Response code: 00 (Approved)\r\nCard Number: 411111XXXXXX1111\r\nCard Brand: VISA\r\n"
       "Date Time: 14-03-2025 10:30:45\r\nApproval Code: A1B2C3\r\nReceipt No: 000042"},
      {"refused", "MOL12.51" + card + kFs + detail,
       "Response code: 51 (Insufficient funds)\r\nCard Brand: VISA\r\nDate Time: 14-03-2025 10:30:45"},
      {"no values", "MOL12.AP" + card + kFs + "2712XXXXXXXXXXXX25031410304Z",
       "Response code: AP (Unknown response code)\r\nCard Number: 411111XXXXXX1111"},
      {"issuer only", "MOL12.00" + kFs + "AMEX",
       "Response code: 00 (Approved)\r\nCard Brand: AMERICAN EXPRESS"},
      {"invalid", "MOL12.0", "Invalid MOL12 payload"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(Mol12ReceiptText(ParseMol12(row.Payload)), row.Text);
  }
}

class MolTest : public testing::Test {
 protected:
  TMolTerminalEmulator pos;
  TLogRecord log;
  TBankPosSaleResult r;
  std::function<void(TMolDevice&)> tune;

  // Plays the script against one sale of 100 bani; returns the outcome.
  int Sale() {
    pos.Start();
    TBankPosTerminalConfig config;
    config.Id = 6;
    config.BankId = 9;
    config.Protocol = bppNewlandMol;
    config.SetParam("COM", QString::fromStdString(pos.slavePath()));
    TMolDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                  QString::fromStdString(pos.slavePath()), 9600));
    device.SetOnLog(log.Proc());
    device.SetAckTimeoutMs(3000);
    device.SetResultTimeoutMs(5000);
    if (tune) tune(device);
    device.Sale(100, r);
    EXPECT_TRUE(pos.WaitDone());
    EXPECT_EQ(pos.Error(), "");
    return SaleResultOutcome(r);
  }
};

TEST_F(MolTest, AnApprovedSale) {
  pos.ExpectSale(100)
      .SendFrame("MOL11.Introduceti cardul")
      .SendFrame("MOL20.")
      .SendResult("00", kCard, kDetail)
      .ExpectClose();
  EXPECT_EQ(Sale(), 1);
  // Message 10, one ACK per message received, message 13.
  EXPECT_EQ(pos.Received(), Concat({kSale100, kAck, kAck, kAck, kClose}));
  EXPECT_TRUE(r.FinalAnswer);
  EXPECT_EQ(r.ResponseCode, "00");
  EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r.AuthCode, "A1B2C3");
  EXPECT_EQ(r.TransactionNo, "000042");
  EXPECT_EQ(r.CardType, "VISA CLASSIC");
  EXPECT_EQ(r.TxDate, "14.03.2025");
  EXPECT_EQ(r.TxTime, "10:30:45");
  EXPECT_EQ(r.TextOutput,
            "Response code: 00 (Approved)\r\nCard Number: 411111XXXXXX1111\r\nCard Brand: VISA\r\n"
            "Date Time: 14-03-2025 10:30:45\r\nApproval Code: A1B2C3\r\nReceipt No: 000042");
}

TEST_F(MolTest, ResultsOfMessage12) {
  const struct {
    const char* Name;
    std::string Code;
    std::string Detail;
    int Outcome;
    const char* Message;
    const char* AuthCode;
    const char* TransactionNo;
    const char* CardType;
    const char* TxDate;
  } rows[] = {
      {"insufficient funds", "51", kDetail, 0, "Transaction failed with code: 51\nInsufficient funds", "",
       "000042", "VISA CLASSIC", "14.03.2025"},
      {"AP is approved", "AP", kDetail, 1, "", "A1B2C3", "000042", "VISA CLASSIC", "14.03.2025"},
      {"27-character detail", "00", std::string(27, 'I'), 1, "", "", "", "IIIIIIIIIIIIIIIIIIIIIIIIIII", ""},
      {"no approval code", "00",
       TMolTerminalEmulator::Detail("2712", "XXXXXX", "XXXXXX", "250314", "103045", "VISA"), 1, "", "",
       "", "VISA", "14.03.2025"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TMolTerminalEmulator term;
    term.ExpectSale(100).SendResult(row.Code, kCard, row.Detail).ExpectClose();
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppNewlandMol;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TMolDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                  QString::fromStdString(term.slavePath()), 9600));
    TBankPosSaleResult result;
    device.Sale(100, result);
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_EQ(SaleResultOutcome(result), row.Outcome);
    EXPECT_TRUE(result.FinalAnswer);
    EXPECT_EQ(result.ResponseCode, QString::fromStdString(row.Code));
    EXPECT_EQ(result.ErrorMessage, row.Message);
    EXPECT_EQ(result.AuthCode, row.AuthCode);
    EXPECT_EQ(result.TransactionNo, row.TransactionNo);
    EXPECT_EQ(result.CardType, row.CardType);
    EXPECT_EQ(result.TxDate, row.TxDate);
    EXPECT_EQ(result.CardNumber, "411111XXXXXX1111");
    if (row.Outcome == 0) {
      for (const char* line : {"Card Number", "Approval Code", "Receipt No"})
        EXPECT_FALSE(result.TextOutput.contains(line)) << line;
    }
    EXPECT_EQ(result.TextOutput.contains("Date Time"), row.TxDate[0] != 0);
  }
}

TEST_F(MolTest, NoResultMessage) {
  const struct {
    const char* Name;
    std::function<void(TMolTerminalEmulator&)> Script;
    std::uint32_t ResultMs;
    const char* Message;
  } rows[] = {
      // Only the silent terminal has a short wait for the result; what the
      // others send must come within theirs, however loaded the machine.
      {"silence", [](TMolTerminalEmulator&) {}, 200, "Timeout waiting for STX"},
      {"other messages until the time is up",
       [](TMolTerminalEmulator& t) {
         // The LRC comes late, after the result's time has run out: the
         // wait below starts after the sale went out.
         Bytes frame = TMolTerminalEmulator::Frame("MOL11.Asteptati");
         const std::uint8_t lrc = frame.back();
         frame.pop_back();
         t.SendBytes(frame).Wait(2500ms).SendBytes({lrc}).ExpectBytes({0x06});
       },
       2000, "Timeout waiting for MOL12 result"},
      {"a malformed result", [](TMolTerminalEmulator& t) { t.SendFrame("MOL12.0"); }, 5000,
       "Malformed MOL12 payload"},
      {"a wrong LRC",
       [](TMolTerminalEmulator& t) {
         t.SendResult("00", kCard, &kDetail, TAwait::Nak, TFault::SpoilLrc);
       },
       5000, "LRC check failed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TMolTerminalEmulator term;
    term.ExpectSale(100);
    row.Script(term);
    term.ExpectClose();
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppNewlandMol;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TMolDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                  QString::fromStdString(term.slavePath()), 9600));
    device.SetResultTimeoutMs(row.ResultMs);
    device.SetByteTimeoutMs(5000);
    TBankPosSaleResult result;
    EXPECT_FALSE(device.Sale(100, result));
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");  // message 13 came
    EXPECT_EQ(SaleResultOutcome(result), -1);
    EXPECT_FALSE(result.FinalAnswer);
    EXPECT_EQ(result.ErrorMessage, row.Message);
  }
}

TEST_F(MolTest, AFailedMessage13IsOnlyLogged) {
  pos.ExpectSale(100).SendResult("00", kCard, kDetail).ExpectClose(TReply::Nak);
  EXPECT_EQ(Sale(), 1);
  std::vector<TLogLine> warnings;
  for (const TLogLine& line : log.Lines())
    if (line.Level == 1) warnings.push_back(line);
  EXPECT_EQ(warnings, (std::vector<TLogLine>{{"MOL13: 06 Expected but NAK found.", 1}}));
}

TEST_F(MolTest, AHangUpWhileTheResultIsAwaitedSendsNoMessage13) {
  pos.ExpectSale(100).HangUp();
  EXPECT_EQ(Sale(), -1);
  EXPECT_TRUE(r.ErrorMessage.contains(U("legătura cu POS-ul s-a întrerupt"))) << r.ErrorMessage.toStdString();
  EXPECT_EQ(pos.Received(), kSale100);
  for (const TLogLine& line : log.Lines()) EXPECT_FALSE(line.Text.startsWith("MOL13")) << line.Text.toStdString();
}

TEST_F(MolTest, Message10WithoutAcknowledgement) {
  const struct {
    const char* Name;
    TReply Reply;
    std::uint32_t AckMs;
    int Outcome;
    const char* Message;
  } rows[] = {
      // Only the silent terminal has a short wait; the others' answers must
      // come within theirs, however loaded the machine.
      {"NAK: not taken", TReply::Nak, 3000, 0, "06 Expected but NAK found."},
      {"silence: maybe taken", TReply::Silence, 150, -1, "TimeOut: 150"},
      {"another byte: maybe taken", TReply::Other, 3000, -1, "06 Expected but 41 found."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TMolTerminalEmulator term;
    term.ExpectSale(100, row.Reply).Silence(400ms);
    term.Start();
    TBankPosTerminalConfig config;
    config.Protocol = bppNewlandMol;
    config.SetParam("COM", QString::fromStdString(term.slavePath()));
    TMolDevice device(config, std::make_shared<TBankPosSerialChannel>(
                                  QString::fromStdString(term.slavePath()), 9600));
    device.SetAckTimeoutMs(row.AckMs);
    TBankPosSaleResult result;
    EXPECT_FALSE(device.Sale(100, result));
    EXPECT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_EQ(SaleResultOutcome(result), row.Outcome);
    EXPECT_EQ(result.ErrorMessage, row.Message);
    EXPECT_EQ(term.Received(), kSale100);  // never resent, no message 13
  }
}

TEST(MolCardTerminalLog, TheCardNumberNeverReachesTheLogWhole) {
  const std::string card = "4012888888881881";  // passes the Luhn check
  testsupport::ScopedProgramFolder program;
  ResetEventStoreForTesting();
  TMolTerminalEmulator pos;
  // The card number follows the response code without a break.
  pos.ExpectSale(100).SendResult("51", card, kDetail).ExpectClose();
  pos.Start();
  testsupport::WriteFileBytes(program.path() / "settings.ini",
                              "\xEF\xBB\xBF[BankPos_1]\r\nProtocol=6\r\nBank=9\r\nCOM=" + pos.slavePath() +
                                  "\r\n");
  TBankPosManager::SetDeviceClassLookup(nullptr);
  TBankPosSaleResult r;
  EXPECT_FALSE(TBankPosManager::Sale(1, 100, r));
  EXPECT_TRUE(pos.WaitDone());
  EXPECT_EQ(pos.Error(), "");
  EXPECT_EQ(SaleResultOutcome(r), 0);
  EXPECT_EQ(r.CardNumber, "401288XXXXXX1881");
  ResetEventStoreForTesting();

  const std::string text = testsupport::ReadFileBytes(program.path() / "POSBancar.txt");
  EXPECT_NE(text.find("[1] << 02 4D 4F 4C 31 32 2E " + Hex("514012XXXXXXXX1881")), std::string::npos)
      << text;
  EXPECT_EQ(text.find(card), std::string::npos);
  EXPECT_EQ(text.find(Hex(card)), std::string::npos);
  EXPECT_EQ(text.find("888888"), std::string::npos);  // the hidden digits, as text
  EXPECT_EQ(text.find(Hex("888888")), std::string::npos);  // and in a dump
}

TEST(MolRegistration, TheManagerMakesMolDevices) {
  TBankPosManager::SetDeviceClassLookup(nullptr);
  const TBankPosDeviceClass make = TBankPosManager::DeviceClassFor(bppNewlandMol);
  ASSERT_TRUE(make);
  TBankPosTerminalConfig config;
  config.Protocol = bppNewlandMol;
  EXPECT_NE(dynamic_cast<TMolDevice*>(make(config, nullptr).get()), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
