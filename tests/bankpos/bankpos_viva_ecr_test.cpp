// The Viva Wallet ECR protocol against a fake terminal on loopback TCP: the
// sale message with the partner's credentials (the secret never logged),
// the reply's fields, and failures before and after the sale was sent.
#include "app/bankpos/bankpos_viva_ecr.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_settings.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"
#include "tests/support/fake_viva_ecr_terminal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using bankpostest::TLogLine;
using bankpostest::TLogRecord;
using testsupport::TFakeVivaEcrOptions;
using testsupport::TFakeVivaEcrTerminal;
using TAfter = TFakeVivaEcrOptions::TAfterMessage;

using testsupport::U;
const std::string kCard = "4111111111111111";  // passes the Luhn check

// A framed reply whose fields 1 to 38 are given (field 0 is the prefix).
std::string Reply(const std::vector<std::pair<int, std::string>>& AFields, int ACount = 39) {
  std::vector<std::string> fields(static_cast<std::size_t>(ACount));
  for (const auto& [index, value] : AFields) fields[static_cast<std::size_t>(index)] = value;
  std::string body;
  for (int i = 1; i < ACount; ++i) body += "|" + fields[static_cast<std::size_t>(i)];
  return TFakeVivaEcrOptions::Framed(body);
}

std::string ApprovedReply(const std::string& ACode = "00", const std::string& AMessage = "APPROVED") {
  return Reply({{1, "000001"}, {2, "210"}, {3, "00"}, {4, ACode}, {5, AMessage}, {6, "VISA"},
                {7, kCard}, {8, "509912345678"}, {9, "A1B2C3"}, {11, "1.00"}, {19, "16009999"},
                {22, kCard}, {30, "2025-03-14T10:30:45"}, {38, "2025-03-14T10:30:46"}});
}

class VivaEcrTest : public testing::Test {
 protected:
  testsupport::ScopedProgramFolder program;
  TLogRecord log;
  TBankPosSaleResult r;

  void SetUp() override { Configure("cid", "sec"); }

  void Configure(const std::string& AId, const std::string& ASecret) {
    const std::string text = "\xEF\xBB\xBF[General]\r\nVivaIsvClientId=" + AId + "\r\nVivaIsvClientSecret=" +
                             ASecret + "\r\nVivaDemoIsvClientId=dcid\r\nVivaDemoIsvClientSecret=dsec\r\n";
    testsupport::WriteFileBytes(program.path() / "settings.ini", text);
    LoadSettings(QString::fromStdString((program.path() / "settings.ini").string()));
  }

  static TBankPosTerminalConfig Terminal(std::uint16_t APort, const QString& ADemo = "0") {
    TBankPosTerminalConfig config;
    config.Id = 3;
    config.BankId = 2;
    config.Protocol = bppVivaEcr;
    config.SetParam("TerminalIP", "127.0.0.1");
    config.SetParam("TerminalPort", QString::number(APort));
    config.SetParam("StoreID", "S1");
    config.SetParam("Demo", ADemo);
    return config;
  }

  // A terminal that greets does so at once, so the wait for the greeting
  // costs nothing unless it is silent; a loaded machine may take far longer
  // than a few hundred milliseconds to run the terminal's thread.
  static constexpr std::uint32_t kGreetingMs = 5000;
  static constexpr std::uint32_t kSilentGreetingMs = 300;

  int Sale(std::uint16_t APort, std::int64_t AAmount = 100, const QString& ADemo = "0",
           std::uint32_t AGreetingMs = kGreetingMs) {
    TVivaEcrDevice device(Terminal(APort, ADemo), nullptr);
    device.SetOnLog(log.Proc());
    device.SetGreetingTimeoutMs(AGreetingMs);
    device.SetReplyTimeoutMs(3000);
    device.Sale(AAmount, r);
    return SaleResultOutcome(r);
  }

  // The body of the program's message as the terminal received it.
  static std::string Message(const TFakeVivaEcrTerminal& ATerminal) {
    EXPECT_TRUE(ATerminal.WaitIdle());
    return ATerminal.Received();
  }
};

TEST_F(VivaEcrTest, TheSaleMessage) {
  TFakeVivaEcrTerminal pos({TFakeVivaEcrOptions::Framed("WELCOME"), TAfter::Reply, ApprovedReply()});
  EXPECT_EQ(Sale(pos.Port()), 1);
  EXPECT_EQ(Message(pos), "0045|000001|200|00||1.00|0000|||||0.00|cid|sec|S1");
  EXPECT_EQ(log.Lines().at(1), (TLogLine{"<< 0007WELCOME", 0}));
  EXPECT_EQ(log.Lines().at(2), (TLogLine{">> 0045|000001|200|00||1.00|0000|||||0.00|cid|***|S1", 0}));
  for (const TLogLine& line : log.Lines()) EXPECT_FALSE(line.Text.contains("sec")) << line.Text.toStdString();
}

TEST_F(VivaEcrTest, AmountsAndTheDemoCredentials) {
  TFakeVivaEcrTerminal pos({TFakeVivaEcrOptions::Framed("WELCOME"), TAfter::Reply, ApprovedReply()});
  EXPECT_EQ(Sale(pos.Port(), 123456), 1);
  EXPECT_EQ(Message(pos), "0048|000001|200|00||1234.56|0000|||||1.23|cid|sec|S1");
  EXPECT_EQ(VivaEcrAmount(5), "0.05");

  TFakeVivaEcrTerminal demo({TFakeVivaEcrOptions::Framed("WELCOME"), TAfter::Reply, ApprovedReply()});
  r = TBankPosSaleResult();
  EXPECT_EQ(Sale(demo.Port(), 100, "1"), 1);
  EXPECT_EQ(Message(demo), "0047|000001|200|00||1.00|0000|||||0.00|dcid|dsec|S1");
}

TEST_F(VivaEcrTest, AnApprovedReply) {
  TFakeVivaEcrTerminal pos({TFakeVivaEcrOptions::Framed("WELCOME"), TAfter::Reply, ApprovedReply()});
  EXPECT_EQ(Sale(pos.Port()), 1);
  EXPECT_TRUE(r.SaleSent);
  EXPECT_TRUE(r.FinalAnswer);
  EXPECT_EQ(r.ResponseCode, "00");
  EXPECT_EQ(r.CardNumber, "411111XXXXXX1111");
  EXPECT_EQ(r.RRN, "509912345678");
  EXPECT_EQ(r.AuthCode, "A1B2C3");
  EXPECT_EQ(r.TerminalId, "16009999");
  const QStringList lines = r.TextOutput.split('\n');
  ASSERT_EQ(lines.size(), 39);
  EXPECT_EQ(lines[0], "msgLength:" + QString::fromStdString(ApprovedReply().substr(0, 4)));
  EXPECT_EQ(lines[7], "accNumberResp:411111XXXXXX1111");
  EXPECT_EQ(lines[16], "exchangeRageInclMarkupResp:");
  EXPECT_EQ(lines[17], "dccMarkcupPercentage:");
  EXPECT_EQ(lines[22], "MerchantReceiptPAN:411111XXXXXX1111");
  EXPECT_EQ(lines[30], "transactionDateTime:2025-03-14T10:30:45");
  EXPECT_EQ(lines[38], "transactionDateTime:2025-03-14T10:30:46");
  EXPECT_EQ(VivaEcrFieldNames().size(), 39);
  bool logged = false;
  for (const TLogLine& line : log.Lines()) {
    EXPECT_FALSE(line.Text.contains(QString::fromStdString(kCard)));
    logged = logged || line.Text.startsWith("<< msgLength:");
  }
  EXPECT_TRUE(logged);
}

TEST_F(VivaEcrTest, RepliesWithoutApproval) {
  const struct {
    const char* Name;
    TFakeVivaEcrOptions Options;
    std::uint32_t ReplyMs;
    int Outcome;
    bool Final;
    QString Message;
  } rows[] = {
      // The reply (or its first part) must come within the wait, however
      // loaded the machine; a reply cut short costs its whole wait.
      {"refused", {TFakeVivaEcrOptions::Framed("HI"), TAfter::Reply, ApprovedReply("05", "DECLINED")}, 5000, 0,
       true, "DECLINED"},
      {"three fields", {TFakeVivaEcrOptions::Framed("HI"), TAfter::Reply, TFakeVivaEcrOptions::Framed("|1|2")},
       5000, -1, false, U("Terminalul nu a dat un răspuns final.")},
      {"a length that is no number", {TFakeVivaEcrOptions::Framed("HI"), TAfter::Reply, "abcd|1|2|3|00"}, 5000, -1,
       false, "ReadMessage: Lenght not integer: abcd"},
      {"closed after the message", {TFakeVivaEcrOptions::Framed("HI"), TAfter::Close, ""}, 5000, -1, false,
       "ReadMessage Error: Reading message length: Connection Closed Gracefully."},
      {"a reply cut short", {TFakeVivaEcrOptions::Framed("HI"), TAfter::Reply, "0100|1|2"}, 2000, -1, false,
       "ReadMessage Error: Read timed out."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    r = TBankPosSaleResult();
    TFakeVivaEcrTerminal pos(row.Options);
    TVivaEcrDevice device(Terminal(pos.Port()), nullptr);
    device.SetGreetingTimeoutMs(kGreetingMs);
    device.SetReplyTimeoutMs(row.ReplyMs);
    device.Sale(100, r);
    EXPECT_EQ(SaleResultOutcome(r), row.Outcome);
    EXPECT_TRUE(r.SaleSent);
    EXPECT_EQ(r.FinalAnswer, row.Final);
    EXPECT_EQ(r.ErrorMessage, row.Message);
    EXPECT_TRUE(pos.WaitIdle());  // the connection was closed
  }
}

TEST_F(VivaEcrTest, NothingSentBeforeTheGreeting) {
  const std::uint16_t closed = TFakeVivaEcrTerminal::ClosedPort();
  EXPECT_EQ(Sale(closed), 0);
  EXPECT_EQ(r.ErrorMessage, U("Nu mă pot conecta la terminalul Viva 127.0.0.1:%1: Socket Error # 10061 - "
                              "Connection refused")
                                .arg(closed));

  TFakeVivaEcrTerminal silent({std::nullopt, TAfter::Reply, ApprovedReply()});
  r = TBankPosSaleResult();
  EXPECT_EQ(Sale(silent.Port(), 100, "0", kSilentGreetingMs), 0);
  EXPECT_FALSE(r.SaleSent);
  EXPECT_EQ(r.ErrorMessage, "ReadMessage Error: Reading message length: Read timed out.");
  EXPECT_TRUE(silent.WaitIdle());
  EXPECT_EQ(silent.Received(), "");
}

TEST_F(VivaEcrTest, MissingCredentialsConnectNowhere) {
  Configure("cid", "");
  TFakeVivaEcrTerminal pos({TFakeVivaEcrOptions::Framed("WELCOME"), TAfter::Reply, ApprovedReply()});
  EXPECT_EQ(Sale(pos.Port()), 0);
  EXPECT_EQ(r.ErrorMessage,
            U("Lipsesc datele de integrare Viva: completați „VivaIsvClientId” și „VivaIsvClientSecret” în "
              "settings.ini."));
  EXPECT_EQ(pos.Connections(), 0);
}

TEST(VivaEcrRegistration, TheManagerMakesEcrDevices) {
  TBankPosManager::SetDeviceClassLookup(nullptr);
  const TBankPosDeviceClass make = TBankPosManager::DeviceClassFor(bppVivaEcr);
  ASSERT_TRUE(make);
  TBankPosTerminalConfig config;
  config.Protocol = bppVivaEcr;
  EXPECT_NE(dynamic_cast<TVivaEcrDevice*>(make(config, nullptr).get()), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
