#include "app/bankpos/bankpos_fiscalnet_file.h"
#include "app/bankpos/bankpos_types.h"


#include <gtest/gtest.h>

namespace {
namespace VORNAK_UNITY_ID {

const QDateTime kNow(QDate(2025, 3, 14), QTime(9, 5, 7));

TEST(SaleResult, OutcomeFollowsTheFlags) {
  TBankPosSaleResult r;
  r.Amount = 5;
  r.ErrorMessage = "x";
  ClearSaleResult(r);
  EXPECT_EQ(r.Amount, 0);
  EXPECT_TRUE(r.ErrorMessage.isEmpty());
  EXPECT_EQ(SaleResultOutcome(r), 0);
  r.SaleSent = true;
  EXPECT_EQ(SaleResultOutcome(r), -1);
  r.FinalAnswer = true;
  EXPECT_EQ(SaleResultOutcome(r), 0);
  r.SaleSent = r.FinalAnswer = false;
  r.Approved = true;
  EXPECT_EQ(SaleResultOutcome(r), 1);
}

TEST(SaleResult, AmountsInLei) {
  const struct {
    std::int64_t Amount;
    const char* Text;
  } rows[] = {{0, "0,00 lei"}, {5, "0,05 lei"}, {1050, "10,50 lei"}, {-5, "-0,05 lei"},
              {-1050, "-10,50 lei"}, {INT64_MIN, "-92233720368547758,08 lei"}};
  for (const auto& row : rows) EXPECT_EQ(FormatAmountLei(row.Amount), row.Text) << row.Amount;
}

TEST(PosCommand, FindsTheOnlyPosLine) {
  const struct {
    const char* Text;
    bool Found;
    const char* Args;
  } rows[] = {
      {"# plata\r\n\r\n   pos^1050  \r\n", true, "1050"},
      {"POS^ 1050 ", true, "1050"},
      {"\tPOS^\r\n# end", true, ""},
      {"POS^1050\r\nS^Paine^100^1000^buc^1^1\r\n", false, ""},
      {"# only comments\r\n\r\n", false, ""},
      {"", false, ""},
      {"S^Paine^100^1000^buc^1^1", false, ""},
      {"PO S^1050", false, ""},
      {"POS^10^20", true, "10^20"},
      {"POS^7\rPOS^8", false, ""},
      {"\r\r\n# plata\r\rPOS^5\r", true, "5"},
      {"POS^5\r\rS^Paine^100^1000^buc^1^1", false, ""},
  };
  for (const auto& row : rows) {
    QString args = "junk";
    EXPECT_EQ(FindPosCommand(QString::fromUtf8(row.Text), args), row.Found) << row.Text;
    EXPECT_EQ(args, QString::fromUtf8(row.Args)) << row.Text;
  }
}

TEST(PosCommand, AmountMustBeOneToTwelveDigitsAboveZero) {
  const struct {
    const char* Text;
    bool Ok;
    std::int64_t Amount;
  } rows[] = {{"1050", true, 1050},   {"1", true, 1},          {"999999999999", true, 999999999999},
              {"0001", true, 1},      {"", false, 0},          {"0", false, 0},
              {"1234567890123", false, 0}, {"10.50", false, 0}, {"10,50", false, 0},
              {"10^20", false, 0},    {"-5", false, 0},        {"٣", false, 0}};
  for (const auto& row : rows) {
    std::int64_t amount = 77;
    EXPECT_EQ(ParsePosAmount(QString::fromUtf8(row.Text), amount), row.Ok) << row.Text;
    EXPECT_EQ(amount, row.Amount) << row.Text;
  }
}

TEST(PosAnswers, FieldTextIsOneFoldedLine) {
  EXPECT_EQ(AnswerFieldText(" Plată\r\nrefuzată\nde\rbancă \t"), "Plata refuzata de banca");
}

TEST(PosAnswers, ApprovedWithoutTerminalDateUsesTheAnswerTime) {
  TBankPosSaleResult r;
  r.Approved = true;
  r.FinalAnswer = r.SaleSent = true;
  r.Amount = 1050;
  r.ResponseCode = "00";
  r.AuthCode = "A1";
  r.RRN = "123";
  r.CardNumber = "411111XXXXXX1111";
  r.CardType = "VISA";
  r.TerminalId = "T1";
  r.MerchantId = "M1";
  r.BatchNo = "B1";
  r.TransactionNo = "N1";
  QString ini, fn;
  WritePosIniAnswer(r, ini, kNow);
  WriteFiscalNetPosAnswer(r, fn, kNow);
  EXPECT_EQ(ini,
            "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=0\r\nPaymentStatus=1\r\n"
            "Amount=1050\r\nResponseCode=00\r\nAuthCode=A1\r\nRRN=123\r\n"
            "CardNumber=411111XXXXXX1111\r\nCardType=VISA\r\nTerminalId=T1\r\nMerchantId=M1\r\n"
            "BatchNo=B1\r\nTransactionNo=N1\r\nTransactionDate=14.03.2025\r\n"
            "TransactionTime=09:05:07\r\n");
  EXPECT_EQ(fn,
            "BONOK=1\r\nRaspunsTranzactie=00\r\nIdComerciant=M1\r\nIdTerminal=T1\r\n"
            "NrBatch=B1\r\nNrTranzactie=N1\r\nCodAutorizare=A1\r\nSuma=1050\r\n"
            "DataTranzactie=14.03.2025\r\nOraTranzactie=09:05:07\r\nTipCard=VISA");
}

TEST(PosAnswers, TerminalDateWithoutTimeDiffersBetweenTheTwoAnswers) {
  TBankPosSaleResult r;
  r.Approved = true;
  r.TxDate = "01.02.2025";
  QString ini, fn;
  WritePosIniAnswer(r, ini, kNow);
  WriteFiscalNetPosAnswer(r, fn, kNow);
  EXPECT_TRUE(ini.endsWith("TransactionDate=01.02.2025\r\nTransactionTime=\r\n")) << ini.toStdString();
  EXPECT_TRUE(fn.contains("DataTranzactie=14.03.2025\r\nOraTranzactie=09:05:07\r\n"));
}

TEST(PosAnswers, RefusalAndUnknownOutcome) {
  TBankPosSaleResult r;
  r.ErrorMessage = "Card\r\nrespins";
  r.Amount = 200;
  QString ini, fn;
  WritePosIniAnswer(r, ini, kNow);
  WriteFiscalNetPosAnswer(r, fn, kNow);
  EXPECT_EQ(ini,
            "[Answer]\r\nCommandName=bank_Pos_Sale\r\nErrorCode=1\r\nErrorMessage=Card respins\r\n"
            "PaymentStatus=0\r\nAmount=200\r\nResponseCode=\r\nAuthCode=\r\nRRN=\r\n"
            "CardNumber=\r\nCardType=\r\nTerminalId=\r\nMerchantId=\r\nBatchNo=\r\n"
            "TransactionNo=\r\n");
  EXPECT_EQ(fn, "BONOK=0\r\nERRCODE=\r\nERRINFO=Card respins");

  InterruptedCardPaymentResult(r);
  EXPECT_EQ(SaleResultOutcome(r), -1);
  EXPECT_EQ(r.Amount, 0);
  WriteFiscalNetPosAnswer(r, fn, kNow);
  EXPECT_EQ(fn,
            "BONOK=-1\r\nERRCODE=\r\nERRINFO=Rezultat necunoscut, verificati pe POS-ul bancar "
            "daca plata a trecut: Plata cu cardul a fost intrerupta (crash, cadere de tensiune "
            "sau oprire driver). Comanda NU a fost retrimisa.");
  WritePosIniAnswer(r, ini, kNow);
  EXPECT_TRUE(ini.contains("\r\nPaymentStatus=-1\r\n"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
