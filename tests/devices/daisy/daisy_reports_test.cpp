// Daisy reports against the register emulator: daily reports, the
// fiscal-memory reports printed or read as text, Z numbers of a date range,
// and electronic-journal documents.
#include "tests/devices/daisy/daisy_device_fixture.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

class DaisyReportsTest : public DaisyDeviceTest {
 protected:
  DaisyReportsTest() {
    State([](DaisyDeviceState& s) {
      s.zHistory = {{11, "28-02-2024", "10.00"}, {12, "01-03-2024", "12.00"},
                    {13, "05-03-2024", "13.00"}, {15, "31-03-2024", "15.00"},
                    {16, "01-04-2024", "16.00"}};
      s.journalHeader = {"SC TEST SRL", "CIF RO123456"};
      s.journal = {
          {7, 5, "01-03-2024 10:00:00", {"BON FISCAL", "APA   5.00", "TOTAL 5.00"}},
          {8, 5, "01-03-2024 11:00:00", {"BON FISCAL", "CIF CLIENT: RO99", "TOTAL 9.00"}},
          {9, 5, "01-03-2024 23:00:00", {"CIF CLIENT:", "RAPORT FISCAL ZILNIC Z", "Z 5"}},
          {10, 6, "02-03-2024 09:00:00", {"BON FISCAL", "cif client: ro1", "TOTAL 1.00"}},
          {11, 6, "02-04-2024 09:00:00", {"RAPORT FISCAL ZILNIC Z", "Z 6"}},
      };
    });
  }
  static QDateTime Day(int ADay, int AMonth) { return QDateTime(QDate(2024, AMonth, ADay), QTime(0, 0)); }
};

TEST_F(DaisyReportsTest, DailyReportsWaitForOpenReceipts) {
  Connect();
  State([](DaisyDeviceState& s) { s.fiscalReceiptOpen = true; });
  TFiscalOperationResult result = FDevice.PrintZReport();
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Raportul Z nu se poate tipări cu un bon fiscal deschis."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("Z"));
  State([](DaisyDeviceState& s) {
    s.fiscalReceiptOpen = false;
    s.nonFiscalReceiptOpen = true;
  });
  result = FDevice.PrintZReport();
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Raportul Z nu se poate tipări cu un bon nefiscal deschis."));
  result = FDevice.PrintXReport();
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Raportul X nu se poate tipări cu un bon nefiscal deschis."));
  EXPECT_EQ(FEmulator.executions(69), 0);

  State([](DaisyDeviceState& s) { s.nonFiscalReceiptOpen = false; });
  ASSERT_TRUE(FDevice.PrintXReport().Success);
  ASSERT_TRUE(FDevice.PrintZReport().Success);
  State([](DaisyDeviceState& s) {
    EXPECT_EQ(s.lastZ, 1);
    EXPECT_EQ(s.printedReports, (std::vector<std::string>{"69 3", "69 1N"}));
  });
}

TEST_F(DaisyReportsTest, FiscalMemoryReportsReadAsText) {
  Connect();
  QString text;
  TFiscalOperationResult result = FDevice.ReportVATByZNum(7, 12, true, false, text);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"153 ", "73 0007,0012"}));
  EXPECT_EQ(text, QStringLiteral("0011   28-02-2024   10.00\r\n  TOTAL 10.00\r\n"
                                 "0012   01-03-2024   12.00\r\n  TOTAL 12.00"));

  FEmulator.clearLog();
  ASSERT_TRUE(FDevice.ReportVATByDate(Day(1, 3), Day(31, 3), true, false, text).Success);
  ASSERT_TRUE(FDevice.ReportVATByDate(Day(1, 3), Day(31, 3), false, false, text).Success);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"153 ", "94 010324,310324", "153 ", "79 010324,310324"}));
  EXPECT_EQ(text, QStringLiteral("0012   01-03-2024   12.00\r\n0013   05-03-2024   13.00\r\n"
                                 "0015   31-03-2024   15.00"));

  FEmulator.clearLog();
  ASSERT_TRUE(FDevice.SimpleGetZReport(13, text).Success);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"153 ", "95 0013,0013"}));
  EXPECT_EQ(text, QStringLiteral("0013   05-03-2024   13.00"));

  // Nothing before the end line.
  result = FDevice.SimpleGetZReport(99, text);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Casa nu a trimis niciun rând pentru raport."));
}

TEST_F(DaisyReportsTest, FiscalMemoryReportsPrinted) {
  Connect();
  QString text = QStringLiteral("old");
  ASSERT_TRUE(FDevice.ReportVATByZNum(7, 12, true, true, text).Success);
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(Sent(), (std::vector<std::string>{"73 0007,0012"}));
  FEmulator.scriptAnswers(95, {DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError())});
  const TFiscalOperationResult result = FDevice.ReportVATByZNum(7, 12, false, true, text);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("Raport memorie fiscală: ")));
}

TEST_F(DaisyReportsTest, ZNumbersOfADateRange) {
  Connect();
  TFiscalZRange range;
  ASSERT_TRUE(FDevice.GetFirstLastZForStartStopDate(Day(1, 3), Day(31, 3), range).Success);
  EXPECT_EQ(range.StartZ, 12);
  EXPECT_EQ(range.StopZ, 15);
  // A report with lines but no Z among them.
  State([](DaisyDeviceState& s) { s.reportLines = {"1\tR\tNICIUN RAPORT Z", "2\tE\t"}; });
  range = TFiscalZRange{3, 4};
  ASSERT_TRUE(FDevice.GetFirstLastZForStartStopDate(Day(1, 5), Day(31, 5), range).Success);
  EXPECT_EQ(range.StartZ, 0);
  EXPECT_EQ(range.StopZ, 0);
}

TEST_F(DaisyReportsTest, JournalDocuments) {
  Connect();
  QString text;
  TFiscalOperationResult result = FDevice.ReportEJByZNum(5, 6, true, true, true, false, text);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"195 R2,5,6,1"}));
  EXPECT_EQ(result.RawResponse, QStringLiteral("5 documente"));
  EXPECT_TRUE(text.startsWith(QStringLiteral("SC TEST SRL\r\nCIF RO123456\r\n\r\nBON FISCAL\r\nAPA   5.00")));
  EXPECT_FALSE(text.contains(QStringLiteral("\tT")));

  // The Z reports only: the header, then each Z document.
  ASSERT_TRUE(FDevice.ReportEJByZNum(5, 6, true, false, false, false, text).Success);
  EXPECT_EQ(text, QStringLiteral("SC TEST SRL\r\nCIF RO123456\r\n\r\nCIF CLIENT:\r\nRAPORT FISCAL ZILNIC Z\r\nZ 5"
                                 "\r\n\r\nRAPORT FISCAL ZILNIC Z\r\nZ 6"));

  FEmulator.clearLog();
  ASSERT_TRUE(FDevice.ReportEJByDate(Day(1, 3), Day(31, 3), true, true, true, false, text).Success);
  ASSERT_TRUE(FDevice.ReportEJByZBillNum(7, 8, true, true, true, false, text).Success);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"195 R3,010324,310324,1", "195 R1,7,8,1"}));
}

TEST_F(DaisyReportsTest, DocumentCopiesAndTheirKinds) {
  Connect();
  struct Case {
    int number;
    const char* kind;
  };
  for (const Case& c : {Case{7, "fiscal"}, Case{8, "fiscal_cif"}, Case{9, "z_report"}, Case{10, "fiscal_cif"}}) {
    TFiscalDocumentCopy copy;
    const TFiscalOperationResult result = FDevice.GetDocumentCopy(c.number, copy);
    ASSERT_TRUE(result.Success) << c.number;
    EXPECT_EQ(copy.DocNumber, c.number);
    EXPECT_EQ(copy.Kind, QString::fromLatin1(c.kind));
    EXPECT_EQ(result.RawResponse, QString::fromLatin1(c.kind));
    EXPECT_EQ(result.RawRequest, QStringLiteral("GetDocumentCopy"));
  }
  TFiscalDocumentCopy copy;
  ASSERT_TRUE(FDevice.GetDocumentCopy(7, copy).Success);
  EXPECT_EQ(copy.Text, QStringLiteral("BON FISCAL\r\nAPA   5.00\r\nTOTAL 5.00"));
  const TFiscalOperationResult missing = FDevice.GetDocumentCopy(99, copy);
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_EQ(missing.ErrorMessage, QStringLiteral("Documentul 99 nu este în jurnalul electronic."));
}

TEST_F(DaisyReportsTest, AReceiptAndAZReportReachTheJournal) {
  Connect();
  State([](DaisyDeviceState& s) {
    s.journal.clear();
    s.documents = 20;
  });
  ASSERT_TRUE(FDevice.PrintZReport().Success);
  TFiscalDocumentCopy copy;
  ASSERT_TRUE(FDevice.GetDocumentCopy(21, copy).Success);
  EXPECT_EQ(copy.Kind, QStringLiteral("z_report"));
}

TEST_F(DaisyReportsTest, WhatDaisyRegistersCannotDo) {
  Connect();
  QString text = QStringLiteral("old");
  const QDateTime day = Day(1, 3);
  const std::pair<QString, TFiscalOperationResult> calls[] = {
      {QStringLiteral("raport încasări"), FDevice.PrintPaymentReportByZNum(1, 2, true)},
      {QStringLiteral("raport încasări"), FDevice.PrintPaymentReportByDate(day, day, true)},
      {QStringLiteral("tipărire jurnal electronic"), FDevice.ReportEJByZNum(1, 2, true, true, true, true, text)},
      {QStringLiteral("tipărire jurnal electronic"), FDevice.ReportEJByDate(day, day, true, true, true, true, text)},
  };
  for (const auto& [name, result] : calls) {
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, QStringLiteral("NOT_IMPLEMENTED"));
    EXPECT_EQ(result.ErrorMessage,
              QStringLiteral("Operația nu este încă disponibilă pentru casele Daisy (%1).").arg(name));
  }
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(FEmulator.log().empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
