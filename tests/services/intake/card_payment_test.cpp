// Card payments from the scan folder, end to end: a "POS^" file taken by the
// folder-scan thread runs a sale on the first terminal of "settings.ini"
// through the terminal manager and a scripted protocol, and the real answer
// writer puts both answers beside the receipt answers. Nothing reaches the
// fiscal device or its lock.
#include "app/bankpos/bankpos_manager.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/card_scan_fixture.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bankpostest::TScriptedClasses;
using bankpostest::TScriptedDevice;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

using cardtest::kFileName;

class CardPaymentTest : public cardtest::CardScanFixture {
 protected:
  CardPaymentTest() {
    WriteFileBytes(prog / "settings.ini",
                   "\xEF\xBB\xBF[BankPos_3]\r\nProtocol=4\r\nBank=1\r\nCOM=ttyS3\r\n"
                   "[BankPos_1]\r\nProtocol=4\r\nBank=1\r\nCOM=ttyS1\r\n");
  }
  // The thread goes before the scripted classes it may still use.
  ~CardPaymentTest() override { thread.reset(); }
  // Drops the request, runs passes, and notes the time around them.
  void Pay(const std::string& AContent = "POS^1050\r\n") {
    WriteFileBytes(scan / kFileName, AContent);
    before = QDateTime::currentDateTime();
    Passes(2);
    after = QDateTime::currentDateTime();
  }
  std::string Compatible() const {
    const std::string text = ReadFileBytes(prog / "Raspuns" / kFileName);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / kFileName), text);
    return text;
  }
  // The expected text for each second the passes ran in, with "{date}" and
  // "{time}" filled.
  std::vector<std::string> AtAnswerTime(const std::string& ATemplate) const {
    std::vector<std::string> texts;
    for (QDateTime t = before; t.toSecsSinceEpoch() <= after.toSecsSinceEpoch(); t = t.addSecs(1)) {
      QString text = QString::fromStdString(ATemplate);
      text.replace("{date}", t.toString("dd.MM.yyyy"));
      text.replace("{time}", t.toString("hh:mm:ss"));
      texts.push_back(text.toStdString());
    }
    return texts;
  }
  // True when the device lock could be taken from another thread.
  bool LockFree() {
    bool got = false;
    std::thread([&] {
      got = lock.TryAcquire();
      if (got) lock.Release();
    }).join();
    return got;
  }

  TScriptedClasses classes;
  QDateTime before, after;
};

// An approval with everything a terminal reports; the card number comes
// whole from the terminal.
bool FullApproval(TScriptedDevice&, std::int64_t, TBankPosSaleResult& R, bool AWithDate) {
  R.SaleSent = R.FinalAnswer = true;
  R.ResponseCode = "00";
  R.AuthCode = "A1B2C3";
  R.RRN = "123456789012";
  R.CardNumber = "4111111111111111";
  R.CardType = "VISA";
  R.TerminalId = "T1";
  R.MerchantId = "M1";
  R.BatchNo = "001";
  R.TransactionNo = "000123";
  if (AWithDate) {
    R.TxDate = "14.03.2025";
    R.TxTime = "12:30:05";
  }
  return true;
}

const std::string kApprovedAnswer =
    "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=0\r\nPaymentStatus=1\r\nAmount=1050\r\n"
    "ResponseCode=00\r\nAuthCode=A1B2C3\r\nRRN=123456789012\r\nCardNumber=411111XXXXXX1111\r\n"
    "CardType=VISA\r\nTerminalId=T1\r\nMerchantId=M1\r\nBatchNo=001\r\nTransactionNo=000123\r\n"
    "TransactionDate={date}\r\nTransactionTime={time}\r\n";
const std::string kApprovedCompatible =
    "BONOK=1\r\nRaspunsTranzactie=00\r\nIdComerciant=M1\r\nIdTerminal=T1\r\nNrBatch=001\r\n"
    "NrTranzactie=000123\r\nCodAutorizare=A1B2C3\r\nSuma=1050\r\nDataTranzactie={date}\r\n"
    "OraTranzactie={time}\r\nTipCard=VISA";

std::string Filled(std::string AText, const std::string& ADate, const std::string& ATime) {
  AText.replace(AText.find("{date}"), 6, ADate);
  AText.replace(AText.find("{time}"), 6, ATime);
  return AText;
}

TEST_F(CardPaymentTest, AnApprovalWithTheTerminalsDateAndTime) {
  bool lockFree = false;
  classes.Bodies[bppVerifonePrintec] = [&](TScriptedDevice& d, std::int64_t a, TBankPosSaleResult& R) {
    lockFree = LockFree();
    return FullApproval(d, a, R, true);
  };
  Start();
  Pay();
  ASSERT_EQ(classes.Made().size(), 1u);
  EXPECT_EQ(classes.Made()[0].Config.Id, 1);
  EXPECT_TRUE(lockFree);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(Answer(), Filled(kApprovedAnswer, "14.03.2025", "12:30:05"));
  EXPECT_EQ(Compatible(), Filled(kApprovedCompatible, "14.03.2025", "12:30:05"));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / kFileName));
  EXPECT_FALSE(fs::exists(scan / kFileName));
}

TEST_F(CardPaymentTest, AnApprovalWithoutTheTerminalsDateTakesTheAnswerTime) {
  classes.Bodies[bppVerifonePrintec] = [](TScriptedDevice& d, std::int64_t a, TBankPosSaleResult& R) {
    return FullApproval(d, a, R, false);
  };
  Start();
  Pay();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_THAT(AtAnswerTime(kApprovedAnswer), testing::Contains(Answer()));
  EXPECT_THAT(AtAnswerTime(kApprovedCompatible), testing::Contains(Compatible()));
}

TEST_F(CardPaymentTest, ARefusalWithAResponseCode) {
  classes.Bodies[bppVerifonePrintec] = [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
    R.SaleSent = R.FinalAnswer = true;
    R.ResponseCode = "51";
    R.ErrorMessage = QString::fromUtf8("Tranzacție refuzată:\r\nfonduri insuficiente");
    return false;
  };
  Start();
  Pay();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(Answer(),
            "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=1\r\nErrorMessage=Tranzactie "
            "refuzata: fonduri insuficiente\r\nPaymentStatus=0\r\nAmount=1050\r\nResponseCode=51\r\n"
            "AuthCode=\r\nRRN=\r\nCardNumber=\r\nCardType=\r\nTerminalId=\r\nMerchantId=\r\n"
            "BatchNo=\r\nTransactionNo=\r\n");
  EXPECT_EQ(Compatible(),
            "BONOK=0\r\nERRCODE=51\r\nERRINFO=Tranzactie refuzata: fonduri insuficiente");
  EXPECT_TRUE(fs::exists(scan / "BonERR" / kFileName));
}

const std::string kUnknownMessage =
    "Rezultat necunoscut, verificati pe POS-ul bancar daca plata a trecut: Timeout la citirea "
    "raspuns";

TEST_F(CardPaymentTest, AnUnknownOutcome) {
  classes.Bodies[bppVerifonePrintec] = [](TScriptedDevice&, std::int64_t,
                                          TBankPosSaleResult& R) -> bool {
    R.SaleSent = true;
    throw EBankPosError("Timeout la citirea raspuns");
  };
  Start();
  Pay();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(Answer(), "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=1\r\nErrorMessage=" +
                          kUnknownMessage +
                          "\r\nPaymentStatus=-1\r\nAmount=1050\r\nResponseCode=\r\nAuthCode=\r\n"
                          "RRN=\r\nCardNumber=\r\nCardType=\r\nTerminalId=\r\nMerchantId=\r\n"
                          "BatchNo=\r\nTransactionNo=\r\n");
  EXPECT_EQ(Compatible(), "BONOK=-1\r\nERRCODE=\r\nERRINFO=" + kUnknownMessage);
  EXPECT_TRUE(fs::exists(scan / "BonERR" / kFileName));
  // Not sent again by later passes.
  Passes(2);
  EXPECT_EQ(classes.Made().size(), 1u);
}

TEST_F(CardPaymentTest, TheFirstTerminalBusyWithAnotherSale) {
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  classes.Bodies[bppVerifonePrintec] = [&, released](TScriptedDevice& d, std::int64_t a,
                                                     TBankPosSaleResult& R) {
    started.set_value();
    released.wait();
    return FullApproval(d, a, R, true);
  };
  TBankPosSaleResult first;
  auto other = std::async(std::launch::async, [&] { return TBankPosManager::Sale(1, 700, first); });
  started.get_future().wait();

  Start();
  Pay();
  release.set_value();
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(other.get());

  EXPECT_EQ(classes.Made().size(), 1u);
  EXPECT_EQ(Answer(),
            "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=1\r\nErrorMessage=Pe acest POS "
            "bancar este o tranzactie in curs.\r\nPaymentStatus=0\r\nAmount=1050\r\n"
            "ResponseCode=\r\nAuthCode=\r\nRRN=\r\nCardNumber=\r\nCardType=\r\nTerminalId=\r\n"
            "MerchantId=\r\nBatchNo=\r\nTransactionNo=\r\n");
  EXPECT_EQ(Compatible(),
            "BONOK=0\r\nERRCODE=\r\nERRINFO=Pe acest POS bancar este o tranzactie in curs.");
}

TEST_F(CardPaymentTest, APaymentCutShortIsAnsweredUnknownWithoutASale) {
  classes.Bodies[bppVerifonePrintec] = [](TScriptedDevice& d, std::int64_t a, TBankPosSaleResult& R) {
    return FullApproval(d, a, R, true);
  };
  WriteFileBytes(scan / kFileName, "POS^1050\r\n");
  intaketest::SeedJournal(prog, scan / kFileName, TSentReceiptState::srsSent);
  Start();
  Passes(2);
  EXPECT_TRUE(classes.Made().empty());
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(Compatible(),
            "BONOK=-1\r\nERRCODE=\r\nERRINFO=Rezultat necunoscut, verificati pe POS-ul bancar "
            "daca plata a trecut: Plata cu cardul a fost intrerupta (crash, cadere de tensiune "
            "sau oprire driver). Comanda NU a fost retrimisa.");
  EXPECT_NE(Answer().find("\r\nPaymentStatus=-1\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(scan / "BonERR" / kFileName));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
