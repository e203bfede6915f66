// Card payments from the scan folder on real protocol classes: a "POS^"
// file taken by the folder-scan thread runs a sale through the terminal
// manager on a terminal configured in "settings.ini" on the port of a
// terminal emulator, and both answers come back beside the receipt answers.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/card_scan_fixture.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/printec_terminal.h"
#include "tests/support/smartpay_terminal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

using cardtest::kFileName;

class CardTerminalE2eTest : public cardtest::CardScanFixture {
 protected:
  // One terminal of that protocol on the emulator's port.
  void Configure(int AProtocol, const std::string& APort) {
    WriteFileBytes(prog / "settings.ini", "[BankPos_2]\r\nProtocol=" + std::to_string(AProtocol) +
                                              "\r\nBank=1\r\nCOM=" + APort + "\r\n");
  }
  // Drops the request and runs the scan thread's passes over it.
  void Pay(const std::string& AContent) {
    Start();
    WriteFileBytes(scan / kFileName, AContent);
    Passes(2);
  }
  std::string Compatible() const { return ReadFileBytes(prog / "Raspuns" / kFileName); }
};

TEST_F(CardTerminalE2eTest, ASmartPayTerminalApprovesAPaymentRequest) {
  using testsupport::SmartPayTerminal;
  SmartPayTerminal term;
  const SmartPayTerminal::Items approval = {
      {0xA100, {0}},
      SmartPayTerminal::Ascii(0xA103, "T0000001"),
      SmartPayTerminal::Ascii(0xA104, "M00000000000001"),
      SmartPayTerminal::Ascii(0xA105, "20250314103045"),
      SmartPayTerminal::Ascii(0xA107, "00"),
      SmartPayTerminal::Ascii(0xA109, "000123"),
      SmartPayTerminal::Ascii(0xA10A, "507312345678"),
      SmartPayTerminal::Ascii(0xA10B, "A1B2C3"),
      SmartPayTerminal::Ascii(0xA10C, "4111111111111111"),
      SmartPayTerminal::Ascii(0xA10F, "000007"),
      SmartPayTerminal::Ascii(0xA113, "VISA CREDIT"),
  };
  term.Enquiry(SmartPayTerminal::ACK).Request(SmartPayTerminal::ACK).Answer({approval}).Reply();
  term.Start();
  Configure(1, term.slavePath());

  Pay("POS^1050\r\n");
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  ASSERT_EQ(term.Requests().size(), 1u);
  EXPECT_EQ(term.Requests()[0][1], SmartPayTerminal::Ascii(0xA001, "000000001050"));
  EXPECT_EQ(term.Replies(), SmartPayTerminal::Bytes{SmartPayTerminal::ACK});
  EXPECT_TRUE(device->Prints.empty());

  EXPECT_EQ(
      Answer(),
      "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=0\r\nPaymentStatus=1\r\nAmount=1050\r\n"
      "ResponseCode=00\r\nAuthCode=A1B2C3\r\nRRN=507312345678\r\nCardNumber=411111XXXXXX1111\r\n"
      "CardType=VISA CREDIT\r\nTerminalId=T0000001\r\nMerchantId=M00000000000001\r\n"
      "BatchNo=000007\r\nTransactionNo=000123\r\nTransactionDate=14.03.2025\r\n"
      "TransactionTime=10:30:45\r\n");
  EXPECT_EQ(
      Compatible(),
      "BONOK=1\r\nRaspunsTranzactie=00\r\nIdComerciant=M00000000000001\r\nIdTerminal=T0000001\r\n"
      "NrBatch=000007\r\nNrTranzactie=000123\r\nCodAutorizare=A1B2C3\r\nSuma=1050\r\n"
      "DataTranzactie=14.03.2025\r\nOraTranzactie=10:30:45\r\nTipCard=VISA CREDIT");
  EXPECT_TRUE(fs::exists(scan / "BonOK" / kFileName));

  // The card-terminal log has the whole dialogue, and no card number whole.
  const std::string posLog = ReadFileBytes(prog / "POSBancar.txt");
  EXPECT_NE(posLog.find("[2] >> 05"), std::string::npos);
  EXPECT_NE(posLog.find("[2] Aprobat. Answer: Succes"), std::string::npos);
  EXPECT_NE(posLog.find("PAN: 411111XXXXXX1111"), std::string::npos);
  EXPECT_EQ(posLog.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(posLog.find("34 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31"), std::string::npos);
}

TEST_F(CardTerminalE2eTest, ASmartPayTerminalLostAfterTheRequestIsAnsweredUnknown) {
  using testsupport::SmartPayTerminal;
  SmartPayTerminal term;
  term.Enquiry(SmartPayTerminal::ACK).Request(std::nullopt).HangUp();
  term.Start();
  Configure(1, term.slavePath());

  Pay("POS^1050\r\n");
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  const std::string message =
      "Rezultat necunoscut, verificati pe POS-ul bancar daca plata a trecut: " + term.slavePath() +
      ": legatura cu POS-ul s-a intrerupt (5).";
  EXPECT_EQ(Compatible(), "BONOK=-1\r\nERRCODE=\r\nERRINFO=" + message);
  EXPECT_NE(Answer().find("\r\nPaymentStatus=-1\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(scan / "BonERR" / kFileName));
  // Never sent again.
  Passes(2);
  EXPECT_EQ(term.Requests().size(), 1u);
}

TEST_F(CardTerminalE2eTest, APrintecTerminalApprovesAPaymentRequest) {
  using testsupport::PrintecTerminal;
  PrintecTerminal term;
  const std::string sep(1, static_cast<char>(PrintecTerminal::FS));
  const PrintecTerminal::Message receipt(
      0x06, 0x0F,
      PrintecTerminal::Text("507312345678T0000001250314103045000000001050946A1B2C30000APROBAT" +
                            sep + "4111111111111111" + sep + "POPESCU ION" + sep + "P000123"));
  term.Serve(PrintecTerminal::Message(0x80, 0x00), {receipt});
  term.Start();
  Configure(4, term.slavePath());

  Pay("POS^1050\r\n");
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  EXPECT_EQ(term.Commands(), std::vector<PrintecTerminal::EcrCommand>{PrintecTerminal::Sale(1050)});
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(
      Answer(),
      "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=0\r\nPaymentStatus=1\r\nAmount=1050\r\n"
      "ResponseCode=0000\r\nAuthCode=A1B2C3\r\nRRN=507312345678\r\nCardNumber=411111XXXXXX1111\r\n"
      "CardType=\r\nTerminalId=T0000001\r\nMerchantId=\r\nBatchNo=\r\nTransactionNo=000123\r\n"
      "TransactionDate=14.03.2025\r\nTransactionTime=10:30:45\r\n");
  EXPECT_EQ(Compatible(),
            "BONOK=1\r\nRaspunsTranzactie=0000\r\nIdComerciant=\r\nIdTerminal=T0000001\r\n"
            "NrBatch=\r\nNrTranzactie=000123\r\nCodAutorizare=A1B2C3\r\nSuma=1050\r\n"
            "DataTranzactie=14.03.2025\r\nOraTranzactie=10:30:45\r\nTipCard=");
  EXPECT_TRUE(fs::exists(scan / "BonOK" / kFileName));
  EXPECT_EQ(ReadFileBytes(prog / "POSBancar.txt").find("4111111111111111"), std::string::npos);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
