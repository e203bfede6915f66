// Reports, journal reads, signed files, VAT rates, departments, cash and Z
// numbers, against the recording stand-in of the library.
#include <gtest/gtest.h>

#include <functional>

#include "app/devices/celdra/celdra_cash_register.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/fresh_file_blocker.h"

namespace {
namespace VORNAK_UNITY_ID {

using Lines = std::vector<std::string>;
using CeldraReports = testsupport::FakeLibraryTest;
using R = TCeldraCashRegister;

const QDate kStart(2024, 3, 5);
const QDate kStop(2024, 12, 31);

// ---- each failing export without a message gives its method's own text ----

struct FallbackCase {
  const char* name;
  const char* failing;
  std::function<bool(QString&)> call;
  const char* fallback;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class CeldraFallback : public testsupport::FakeLibraryTest,
                       public testing::WithParamInterface<FallbackCase> {};

TEST_P(CeldraFallback, NullMessageGivesFixedTextAndMessageWins) {
  const FallbackCase& c = GetParam();
  QString ignored;
  ASSERT_TRUE(R::SetOperatorPassword(QStringLiteral("0000"), ignored));
  Fake().Set(std::string(c.failing) + ".ok", "0");
  QString error;
  EXPECT_FALSE(c.call(error));
  EXPECT_EQ(error, QString::fromUtf8(c.fallback));

  Fake().Set(std::string(c.failing) + ".msg", "Eroare raportata de casa");
  error.clear();
  EXPECT_FALSE(c.call(error));
  EXPECT_EQ(error, QStringLiteral("Eroare raportata de casa"));
}

QString Scratch;

INSTANTIATE_TEST_SUITE_P(
    Methods, CeldraFallback,
    testing::Values(
        FallbackCase{"Cash", "IFD1",
                     [](QString& e) {
                       TCurrency c;
                       return R::GetAvailableCashInRegister(c, e);
                     },
                     "ReadDailyAvailableAmounts failed (no error provided)."},
        FallbackCase{"CashInOut", "IFD16",
                     [](QString& e) {
                       return R::AddRemoveCashFromCashRegister(TCurrency::FromInteger(5), e);
                     },
                     "ReceivedOnAccount_PaidOut failed."},
        FallbackCase{"LastZ", "IFD84",
                     [](QString& e) {
                       int z;
                       return R::GetLastZNumber(z, e);
                     },
                     "ReadLastZInfo failed."},
        FallbackCase{"LastReceipt", "IFD81",
                     [](QString& e) {
                       int a, b, c;
                       return R::GetLastReceiptAndZNumber(a, b, c, e);
                     },
                     "ReadLastAndTotalReceiptNum failed."},
        FallbackCase{"FmByZ", "IFD17",
                     [](QString& e) { return R::ReportVATByZNum(1, 2, true, false, Scratch, e); },
                     "Unknown error while reading FM report."},
        FallbackCase{"FmPrintByDate", "IFD89",
                     [](QString& e) {
                       return R::ReportVATByDate(kStart, kStop, false, true, Scratch, e);
                     },
                     "Unknown error while reading FM report."},
        FallbackCase{"PaymentsByZ", "IFD92",
                     [](QString& e) { return R::PrintPaymentReportByZNum(1, 2, false, e); },
                     "Unknown error while reading FM report."},
        FallbackCase{"PaymentsByDate", "IFD91",
                     [](QString& e) { return R::PrintPaymentReportByDate(kStart, kStop, true, e); },
                     "Unknown error while reading FM report."},
        FallbackCase{"Journal", "IFD96",
                     [](QString& e) {
                       return R::ReportEJByZBillNum(1, 9, true, true, true, false, Scratch, e);
                     },
                     "Unknown error while reading FM report."},
        FallbackCase{"FirstZ", "IFD21",
                     [](QString& e) {
                       int z;
                       return R::GetFirstZFromDate(kStart, z, e);
                     },
                     "ReadFirstZReportNumFromDate failed."},
        FallbackCase{"LastZByDate", "IFD68",
                     [](QString& e) {
                       int z;
                       return R::GetLastZFromDate(kStart, z, e);
                     },
                     "ReadLastZReportNumFromDate failed."},
        FallbackCase{"XmlZ", "IFD11",
                     [](QString& e) {
                       return R::GetXMLForZNumber(QStringLiteral("/nonexistent/z.p7b"), 3, e);
                     },
                     "Anaf_Z_Unic failed (no error message)."},
        FallbackCase{"XmlRange", "IFD10",
                     [](QString& e) {
                       return R::GetXMLCentralizatorForZNumbers(QStringLiteral("/nonexistent/p"),
                                                                1, 3, e);
                     },
                     "Anaf_Z_Centralizatoe (no error message)."},
        FallbackCase{"VatRead", "IFD22",
                     [](QString& e) {
                       IFiscalDeviceBinding::VATratesRes r;
                       return R::GetVATrates(r, e);
                     },
                     "Read VAT Rates (no error message)."},
        FallbackCase{"VatWrite", "IFD60",
                     [](QString& e) { return R::SetVATrates(QStringLiteral("9"), 19, 9, 5, 0, e); },
                     "Programarea cotelor TVA a esuat (fara mesaj de eroare)."},
        FallbackCase{"DepartmentRead", "IFD97",
                     [](QString& e) {
                       TCeldraDepartment d;
                       return R::GetDepartmentInfo(12, d, e);
                     },
                     "Error reading department 12 (no error message)."},
        FallbackCase{"DepartmentWrite", "IFD62",
                     [](QString& e) { return R::SetDepartmentName(3, QStringLiteral("X"), e); },
                     "Error reading department 3 (no error message)."},
        FallbackCase{"OperatorPassword", "IFD82",
                     [](QString& e) { return R::ReadOperatorPassword(e); },
                     "ReadOperatorNamePassword failed (no error provided)."}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(CeldraReports, DailyReportWithoutMessageGivesEmptyText) {
  QString error = QStringLiteral("old");
  EXPECT_TRUE(R::RaportZilnic(true, error));
  Fake().Set("IFD65.ok", "0");
  EXPECT_FALSE(R::RaportZilnic(false, error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(Calls(), (Lines{"IFD65('Z')", "IFD65('X')"}));
}

// ---- fiscal-memory reports ----

TEST_F(CeldraReports, FiscalMemoryReportPicksTheExportByCase) {
  Fake().Set("IFD17.block", "DETALIAT\r\nZ 1");
  Fake().Set("IFD42.block", "SUMAR");
  Fake().Set("IFD78.block", "DETALIAT DATA");
  Fake().Set("IFD77.block", "SUMAR DATA \xE3");
  QString text, error;
  EXPECT_TRUE(R::ReportVATByZNum(1, 7, true, false, text, error));
  EXPECT_EQ(text, QStringLiteral("DETALIAT\r\nZ 1"));
  EXPECT_TRUE(R::ReportVATByZNum(1, 7, false, false, text, error));
  EXPECT_EQ(text, QStringLiteral("SUMAR"));
  EXPECT_TRUE(R::ReportVATByZNum(1, 7, true, true, text, error));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(R::ReportVATByZNum(1, 7, false, true, text, error));
  EXPECT_TRUE(R::ReportVATByDate(kStart, kStop, true, false, text, error));
  EXPECT_EQ(text, QStringLiteral("DETALIAT DATA"));
  EXPECT_TRUE(R::ReportVATByDate(kStart, kStop, false, false, text, error));
  EXPECT_EQ(text, QStringLiteral("SUMAR DATA ă"));
  EXPECT_TRUE(R::ReportVATByDate(kStart, kStop, true, true, text, error));
  EXPECT_TRUE(R::ReportVATByDate(kStart, kStop, false, true, text, error));
  EXPECT_TRUE(R::PrintPaymentReportByZNum(2, 4, true, error));
  EXPECT_TRUE(R::PrintPaymentReportByZNum(2, 4, false, error));
  EXPECT_TRUE(R::PrintPaymentReportByDate(kStart, kStop, true, error));
  EXPECT_TRUE(R::PrintPaymentReportByDate(kStart, kStop, false, error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(Calls(), (Lines{"IFD17(1,7)", "IFD42(1,7)", "IFD86(1,7)", "IFD88(1,7)",
                            "IFD78(\"050324\",\"311224\")", "IFD77(\"050324\",\"311224\")",
                            "IFD87(\"050324\",\"311224\")", "IFD89(\"050324\",\"311224\")",
                            "IFD90(2,4)", "IFD92(2,4)", "IFD91(\"050324\",\"311224\")",
                            "IFD93(\"050324\",\"311224\")"}));
}

// ---- electronic journal: selector and flag bytes ----

TEST_F(CeldraReports, JournalSelectorAndFlagBytes) {
  Fake().Set("IFD94.block", "Z JOURNAL");
  Fake().Set("IFD95.block", "DATE JOURNAL");
  Fake().Set("IFD96.block", "DOC JOURNAL");
  QString text, error;
  EXPECT_TRUE(R::ReportEJByZNum(3, 5, true, true, false, false, text, error));
  EXPECT_EQ(text, QStringLiteral("Z JOURNAL"));
  EXPECT_TRUE(R::ReportEJByZNum(3, 5, false, false, true, true, text, error));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(R::ReportEJByDate(kStart, kStop, true, false, false, false, text, error));
  EXPECT_EQ(text, QStringLiteral("DATE JOURNAL"));
  EXPECT_TRUE(R::ReportEJByDate(kStart, kStop, false, true, true, true, text, error));
  EXPECT_TRUE(R::ReportEJByZBillNum(10, 45, true, false, false, false, text, error));
  EXPECT_EQ(text, QStringLiteral("DOC JOURNAL"));
  EXPECT_TRUE(R::ReportEJByZBillNum(10, 45, false, true, false, true, text, error));
  EXPECT_TRUE(R::SimpleGetZReport(8, text, error));
  EXPECT_EQ(Calls(), (Lines{"IFD94('j0',0x43,0x42,3,5)", "IFD94('j1',0x40,0x40,3,5)",
                            "IFD95('j0',0x40,0x42,\"050324\",\"311224\")",
                            "IFD95('j1',0x43,0x40,\"050324\",\"311224\")",
                            "IFD96('j0',0x40,0x4B,10,45)", "IFD96('j1',0x43,0x40,10,45)",
                            "IFD94('j0',0x40,0x42,8,8)"}));
}

// ---- signed files ----

class CeldraSignedFile : public testsupport::FakeLibraryTest {
 protected:
  testsupport::TempDir dir_;
  QString Path(const char* AName) const { return QString::fromStdString((dir_ / AName).string()); }
};

TEST_F(CeldraSignedFile, BlockIsWrittenWhole) {
  const std::string block("\x30\x82\x00\x03\x01\x00\xFF", 7);
  Fake().Set("IFD11.block", block);
  QString error = QStringLiteral("old");
  ASSERT_TRUE(R::GetXMLForZNumber(Path("Z0007.p7b"), 7, error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "Z0007.p7b"), block);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Z0007.p7b.tmp"));
  EXPECT_EQ(Calls(), (Lines{"IFD11(7)"}));
}

TEST_F(CeldraSignedFile, NewBlockReplacesAnEarlierFile) {
  testsupport::WriteFileBytes(dir_ / "p.p7b", "an older and longer period file");
  Fake().Set("IFD10.block", "NEW");
  QString error;
  ASSERT_TRUE(R::GetXMLCentralizatorForZNumbers(Path("p.p7b"), 1, 9, error));
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "p.p7b"), "NEW");
  EXPECT_EQ(Calls(), (Lines{"IFD10(1,9)"}));
}

TEST_F(CeldraSignedFile, EmptyBlockLeavesNoFile) {
  QString error;
  EXPECT_FALSE(R::GetXMLForZNumber(Path("Z0012.p7b"), 12, error));
  EXPECT_EQ(error, QStringLiteral("Casa de marcat nu a putut returna reportul XML pentru Z:12"));
  Fake().Set("IFD10.block", "");
  EXPECT_FALSE(R::GetXMLCentralizatorForZNumbers(Path("p.p7b"), 4, 6, error));
  EXPECT_EQ(error, QStringLiteral(
                       "Casa de marcat nu a putut returna reportul XML centralizat interval Z ( 4 - 6 )"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(CeldraSignedFile, FailedWriteKeepsTheEarlierFile) {
  testsupport::WriteFileBytes(dir_ / "Z0007.p7b", "EARLIER");
  testsupport::TFreshFileBlocker blocker(dir_.path());  // no file can be made there
  Fake().Set("IFD11.block", "LATER");
  QString error;
  EXPECT_FALSE(R::GetXMLForZNumber(Path("Z0007.p7b"), 7, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to save XML file: "))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("Z0007.p7b.tmp"))) << error.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "Z0007.p7b"), "EARLIER");
}

TEST_F(CeldraSignedFile, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty directory where the file goes: the rename onto it fails.
  std::filesystem::create_directories(dir_ / "Z0001.p7b" / "inside");
  Fake().Set("IFD11.block", "DATA");
  QString error;
  EXPECT_FALSE(R::GetXMLForZNumber(Path("Z0001.p7b"), 1, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to save XML file: "))) << error.toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Z0001.p7b.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Z0001.p7b" / "inside"));
}

// ---- VAT rates and departments ----

TEST_F(CeldraReports, VatRatesReadAndWritten) {
  for (int i = 0; i < 6; ++i)
    Fake().Set("IFD22.rate" + std::to_string(i), std::to_string(21 - 3 * i) + ".5");
  IFiscalDeviceBinding::VATratesRes rates{};
  QString error;
  ASSERT_TRUE(R::GetVATrates(rates, error));
  EXPECT_DOUBLE_EQ(rates.vATrateA, 21.5);
  EXPECT_DOUBLE_EQ(rates.vATrateB, 18.5);
  EXPECT_DOUBLE_EQ(rates.vATrateC, 15.5);
  EXPECT_DOUBLE_EQ(rates.vATrateD, 12.5);
  EXPECT_DOUBLE_EQ(rates.vATrateE, 9.5);
  EXPECT_DOUBLE_EQ(rates.alteTaxeF, 6.5);
  EXPECT_TRUE(R::SetVATrates(QStringLiteral("123456"), 21, 11, 5, 0, error));
  EXPECT_EQ(Calls(), (Lines{"IFD22()", "IFD60(\"123456\",21,11,5,0)"}));
}

TEST_F(CeldraReports, DepartmentReadFieldByField) {
  Fake().Set("IFD97.depNum", "7");
  Fake().Set("IFD97.depName", "P\xC2INE ALB\xC3");
  Fake().Set("IFD97.optionVATClass", std::to_string('B'));
  Fake().Set("IFD97.turnover", "1234.56");
  Fake().Set("IFD97.soldQuantity", "78.125");
  Fake().Set("IFD97.lastZReportNumber", "42");
  Fake().Set("IFD97.lastZReportDate", "05-03-24");
  Fake().Set("IFD97.price", "3.75");
  Fake().Set("IFD97.optionDepPrice", std::to_string('2'));
  Fake().Set("IFD97.category", "9");
  TCeldraDepartment d;
  QString error;
  ASSERT_TRUE(R::GetDepartmentInfo(7, d, error));
  // The texts were copied: later library values do not reach them.
  Fake().Set("IFD97.depName", "XXXXXXXXXXXX");
  Fake().Set("IFD97.lastZReportDate", "XXXXXXXX");
  EXPECT_DOUBLE_EQ(d.depNum, 7);
  EXPECT_EQ(d.depName, QStringLiteral("PÂINE ALBĂ"));
  EXPECT_EQ(d.optionVATClass, static_cast<std::uint32_t>('B'));
  EXPECT_DOUBLE_EQ(d.turnover, 1234.56);
  EXPECT_DOUBLE_EQ(d.soldQuantity, 78.125);
  EXPECT_DOUBLE_EQ(d.lastZReportNumber, 42);
  EXPECT_EQ(d.lastZReportDate, QStringLiteral("05-03-24"));
  EXPECT_DOUBLE_EQ(d.price, 3.75);
  EXPECT_EQ(d.optionDepPrice, static_cast<std::uint32_t>('2'));
  EXPECT_DOUBLE_EQ(d.category, 9);

  EXPECT_TRUE(R::SetDepartmentName(7, QStringLiteral("Pâine"), error));
  EXPECT_EQ(Calls(), (Lines{"IFD97(7)", "IFD62(7,\"Pâine\",'A',null,null,null,null)"}));
}

// ---- cash and counters ----

TEST_F(CeldraReports, CashInDrawerInFourDecimals) {
  Fake().Set("IFD1.amount1", "1234.5678");
  Fake().Set("IFD1.amount2", "99");
  TCurrency cash = TCurrency::FromInteger(1);
  QString error;
  ASSERT_TRUE(R::GetAvailableCashInRegister(cash, error));
  EXPECT_EQ(cash, TCurrency::FromUnits(12345678));
  Fake().Set("IFD1.ok", "0");
  EXPECT_FALSE(R::GetAvailableCashInRegister(cash, error));
  EXPECT_EQ(cash, TCurrency());
}

TEST_F(CeldraReports, CashInAndOutReadThePasswordFirstWhenNoneIsKnown) {
  QString error;
  Fake().Set("IRC51.result", "1");
  R::SetOperatorPassword(QString(), error);
  Fake().Reset();
  Fake().Set("IFD82.pass", "4321");
  ASSERT_TRUE(R::AddRemoveCashFromCashRegister(TCurrency::FromUnits(-125000), error));
  EXPECT_TRUE(R::AddRemoveCashFromCashRegister(TCurrency::FromUnits(5000), error));
  EXPECT_EQ(Calls(), (Lines{"IFD82(1)", "IRC3()", "IRC51(\"4321\")",
                            "IFD16(1,\"4321\",-12.5,null)", "IFD16(1,\"4321\",0.5,null)"}));
}

TEST_F(CeldraReports, LastReceiptAndZNumbersRoundedDown) {
  Fake().Set("IFD81.last", "152.9");
  Fake().Set("IFD81.total", "3001");
  Fake().Set("IFD84.z", "41.99");
  int last = -1, total = -1, z = -1;
  QString error;
  ASSERT_TRUE(R::GetLastReceiptAndZNumber(last, total, z, error));
  EXPECT_EQ(last, 152);
  EXPECT_EQ(total, 3001);
  EXPECT_EQ(z, 41);

  Fake().Set("IFD84.ok", "0");
  Fake().Set("IFD84.msg", "Eroare Z");
  EXPECT_FALSE(R::GetLastReceiptAndZNumber(last, total, z, error));
  EXPECT_EQ(error, QStringLiteral("ReadLastZInfo failed. Eroare Z"));
  EXPECT_EQ(z, 0);
}

// ---- Z numbers by date ----

TEST_F(CeldraReports, FirstAndLastZOfADateRange) {
  Fake().Set("IFD21.z", "-1");
  Fake().Set("IFD68.z", "57");
  int start = -5, stop = -5;
  QString error;
  ASSERT_TRUE(R::GetFirstLastZForStartStopDate(kStart, kStop, start, stop, error));
  EXPECT_EQ(start, 0);  // a day before the first Z
  EXPECT_EQ(stop, 57);
  EXPECT_EQ(Calls(), (Lines{"IFD21(\"050324\")", "IFD68(\"311224\")"}));

  Fake().Reset();
  Fake().Set("IFD21.ok", "0");
  EXPECT_FALSE(R::GetFirstLastZForStartStopDate(kStart, kStop, start, stop, error));
  EXPECT_EQ(Calls(), (Lines{"IFD21(\"050324\")"}));
}

TEST_F(CeldraReports, DateMessagesAreReadAsUtf8First) {
  Fake().Set("IFD21.ok", "0");
  Fake().Set("IFD21.msg", "Dat\xC4\x83 invalid\xC4\x83");
  int z;
  QString error;
  EXPECT_FALSE(R::GetFirstZFromDate(kStart, z, error));
  EXPECT_EQ(error, QStringLiteral("Dată invalidă"));
  Fake().Set("IFD68.ok", "0");
  Fake().Set("IFD68.msg", "Dat\xE3 invalid\xE3");
  EXPECT_FALSE(R::GetLastZFromDate(kStart, z, error));
  EXPECT_EQ(error, QStringLiteral("Dată invalidă"));
}

TEST_F(CeldraReports, UserFixableErrorSearchesTheCatalogue) {
  std::shared_ptr<const TCashRegisterError> match;
  EXPECT_TRUE(R::UserFixableError(QStringLiteral("Casa de marcat nu mai are hartie!"), match));
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match->ErrorTitle, QStringLiteral("Lipsă hârtie"));
  EXPECT_FALSE(R::UserFixableError(QString(), match));
  EXPECT_EQ(match, nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
