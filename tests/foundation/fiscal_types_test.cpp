#include "app/foundation/fiscal_types.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace {
namespace VORNAK_UNITY_ID {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ---------------------------------------------------------------------------
// Money
// ---------------------------------------------------------------------------

TEST(Currency, FreshAmountIsZero) {
  TCurrency c;
  EXPECT_EQ(c.Units(), 0);
  EXPECT_TRUE(c.IsZero());
  EXPECT_EQ(c.ToText(), "0.0000");
}

TEST(Currency, KeepsFourDecimalsExactly) {
  // 0.1 + 0.2 is not 0.3 in doubles; it must be in money.
  TCurrency sum = TCurrency::FromDouble(0.1) + TCurrency::FromDouble(0.2);
  EXPECT_EQ(sum, TCurrency::FromUnits(3000));
  EXPECT_EQ(sum.ToText(), "0.3000");
  EXPECT_EQ(TCurrency::FromInteger(3).Units(), 30000);
  EXPECT_DOUBLE_EQ(TCurrency::FromUnits(12345).ToDouble(), 1.2345);
}

struct FromDoubleCase {
  double value;
  std::int64_t units;
};

void PrintTo(const FromDoubleCase& c, std::ostream* os) { *os << c.value; }

class CurrencyFromDouble : public ::testing::TestWithParam<FromDoubleCase> {};

TEST_P(CurrencyFromDouble, RoundsToNearestTenThousandth) {
  EXPECT_EQ(TCurrency::FromDouble(GetParam().value).Units(), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrencyFromDouble,
    ::testing::Values(FromDoubleCase{0.0, 0}, FromDoubleCase{1.0, 10000},
                      FromDoubleCase{12.34, 123400}, FromDoubleCase{-12.34, -123400},
                      FromDoubleCase{1.23456, 12346}, FromDoubleCase{1.23454, 12345},
                      FromDoubleCase{-1.23456, -12346}, FromDoubleCase{0.00005, 1},
                      FromDoubleCase{-0.00005, -1}, FromDoubleCase{0.00004, 0},
                      FromDoubleCase{19.99, 199900}, FromDoubleCase{1e12, 10000000000000000}));

TEST(Currency, FromDoubleRefusesWhatDoesNotFit) {
  EXPECT_THROW(TCurrency::FromDouble(std::nan("")), std::out_of_range);
  EXPECT_THROW(TCurrency::FromDouble(std::numeric_limits<double>::infinity()),
               std::out_of_range);
  EXPECT_THROW(TCurrency::FromDouble(1e15), std::out_of_range);
  EXPECT_THROW(TCurrency::FromDouble(-1e15), std::out_of_range);
  EXPECT_THROW(TCurrency::FromInteger(kMax / 10000 + 1), std::overflow_error);
}

TEST(Currency, ComparesAndAdds) {
  const auto a = TCurrency::FromUnits(15000);
  const auto b = TCurrency::FromUnits(-2500);
  EXPECT_LT(b, a);
  EXPECT_GT(a, b);
  EXPECT_LE(a, a);
  EXPECT_NE(a, b);
  EXPECT_EQ(a + b, TCurrency::FromUnits(12500));
  EXPECT_EQ(a - b, TCurrency::FromUnits(17500));
  EXPECT_EQ(-a, TCurrency::FromUnits(-15000));
  EXPECT_TRUE(b.IsNegative());
  TCurrency c = a;
  c += a;
  c -= b;
  EXPECT_EQ(c, TCurrency::FromUnits(32500));
}

TEST(Currency, ArithmeticNeverWraps) {
  EXPECT_THROW(TCurrency::FromUnits(kMax) + TCurrency::FromUnits(1), std::overflow_error);
  EXPECT_THROW(TCurrency::FromUnits(kMin) - TCurrency::FromUnits(1), std::overflow_error);
  EXPECT_THROW(-TCurrency::FromUnits(kMin), std::overflow_error);
  TCurrency c = TCurrency::FromUnits(kMax);
  EXPECT_THROW(c += TCurrency::FromUnits(1), std::overflow_error);
  EXPECT_EQ(c.Units(), kMax);  // unchanged after the refused sum
}

struct TextCase {
  std::int64_t units;
  int decimals;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.units << "/" << c.decimals; }

class CurrencyText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CurrencyText, WritesWithPointAndRoundsHalfAwayFromZero) {
  EXPECT_EQ(TCurrency::FromUnits(GetParam().units).ToText(GetParam().decimals),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrencyText,
    ::testing::Values(TextCase{12345, 4, "1.2345"}, TextCase{12345, 2, "1.23"},
                      TextCase{12350, 2, "1.24"}, TextCase{-12350, 2, "-1.24"},
                      TextCase{12349, 2, "1.23"}, TextCase{5, 3, "0.001"},
                      TextCase{-5, 3, "-0.001"}, TextCase{-4, 3, "0.000"},
                      TextCase{-1, 4, "-0.0001"}, TextCase{99999, 0, "10"},
                      TextCase{49999, 0, "5"}, TextCase{100, 1, "0.0"},
                      TextCase{500, 1, "0.1"}, TextCase{123456789, 4, "12345.6789"},
                      TextCase{kMax, 4, "922337203685477.5807"},
                      TextCase{kMin, 4, "-922337203685477.5808"},
                      TextCase{kMin, 0, "-922337203685478"},
                      TextCase{kMax, 2, "922337203685477.58"}));

TEST(Currency, TextIgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "ro_RO.UTF-8")) GTEST_SKIP() << "ro_RO.UTF-8 not generated";
  const std::string text = TCurrency::FromUnits(12345678).ToText(2);
  const QString qtext = TCurrency::FromUnits(12345678).ToQString(2);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "1234.57");
  EXPECT_EQ(qtext, QStringLiteral("1234.57"));
}

TEST(Currency, TextRefusesDecimalsOutsideZeroToFour) {
  EXPECT_THROW(TCurrency().ToText(-1), std::invalid_argument);
  EXPECT_THROW(TCurrency().ToText(5), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Device profiles
// ---------------------------------------------------------------------------

TEST(DeviceProfile, TableRowsHoldTheirValues) {
  const auto celdra = TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkCeldra);
  const auto datecs = TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkDatecs);
  const auto daisy = TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkDaisy);

  EXPECT_EQ(celdra.Kind, TFiscalDeviceKind::fdkCeldra);
  EXPECT_EQ(datecs.Kind, TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(daisy.Kind, TFiscalDeviceKind::fdkDaisy);

  struct Expected {
    const TFiscalDeviceProfile& p;
    const char* manufacturer;
    const char* platform;
    bool tcp;
    int port;
    bool tcpPassword, cancel, needsZ, longFirst, payments, xmlByDate, vatPassword, online;
    int delay;
    bool deptBeforeZ;
  };
  const Expected rows[] = {
      {celdra, "Celdra", "Celdra-Windows", true, 8000, true, false, true, true, true, false,
       true, true, 0, false},
      {datecs, "Datecs", "Datecs-Windows", true, 3999, false, true, false, false, false, true,
       false, true, 0, true},
      {daisy, "Daisy", "Daisy-Windows", false, 0, false, false, false, false, false, false,
       true, false, 4, false},
  };
  for (const auto& e : rows) {
    SCOPED_TRACE(e.manufacturer);
    EXPECT_EQ(e.p.Manufacturer, QString::fromLatin1(e.manufacturer));
    EXPECT_EQ(e.p.OnlinePlatformName, QString::fromLatin1(e.platform));
    EXPECT_EQ(e.p.CanUseTCP, e.tcp);
    EXPECT_EQ(e.p.DefaultTcpPort, e.port);
    EXPECT_EQ(e.p.TcpHasPassword, e.tcpPassword);
    EXPECT_EQ(e.p.CanCancelReportRequests, e.cancel);
    EXPECT_EQ(e.p.NeedsZForCurrentDayReports, e.needsZ);
    EXPECT_EQ(e.p.ReportFirstLineMayBeLong, e.longFirst);
    EXPECT_EQ(e.p.CanReportPayments, e.payments);
    EXPECT_EQ(e.p.CanExportXMLByDate, e.xmlByDate);
    EXPECT_EQ(e.p.VATRatesNeedPassword, e.vatPassword);
    EXPECT_EQ(e.p.CanUseVornakOnline, e.online);
    EXPECT_EQ(e.p.ZOperationsDelayMinutes, e.delay);
    EXPECT_EQ(e.p.DepartmentsReportBeforeZ, e.deptBeforeZ);
  }
}

TEST(DeviceProfile, ForKindOutsideTheEnumerationGivesRowZero) {
  EXPECT_EQ(TFiscalDeviceProfile::ForKind(static_cast<TFiscalDeviceKind>(7)).Kind,
            TFiscalDeviceKind::fdkCeldra);
}

struct ManufacturerCase {
  QString text;
  TFiscalDeviceKind kind;
};

void PrintTo(const ManufacturerCase& c, std::ostream* os) {
  *os << '"';
  for (QChar ch : c.text) {
    if (ch.unicode() < 0x20 || ch.unicode() > 0x7e) {
      *os << "\\u" << std::hex << static_cast<unsigned>(ch.unicode()) << std::dec;
    } else {
      *os << static_cast<char>(ch.unicode());
    }
  }
  *os << '"';
}

class DeviceProfileFromManufacturer : public ::testing::TestWithParam<ManufacturerCase> {};

TEST_P(DeviceProfileFromManufacturer, FindsTheRowOrRowZero) {
  EXPECT_EQ(TFiscalDeviceProfile::FromManufacturer(GetParam().text).Kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceProfileFromManufacturer,
    ::testing::Values(
        ManufacturerCase{QStringLiteral("  datecs  "), TFiscalDeviceKind::fdkDatecs},
        ManufacturerCase{QStringLiteral("Datecs"), TFiscalDeviceKind::fdkDatecs},
        ManufacturerCase{QStringLiteral("\t\r\nDAISY\x01\x1f"), TFiscalDeviceKind::fdkDaisy},
        ManufacturerCase{QStringLiteral("celdra"), TFiscalDeviceKind::fdkCeldra},
        ManufacturerCase{QString(), TFiscalDeviceKind::fdkCeldra},
        ManufacturerCase{QStringLiteral("1"), TFiscalDeviceKind::fdkCeldra},
        ManufacturerCase{QStringLiteral("Nu știu"), TFiscalDeviceKind::fdkCeldra},
        ManufacturerCase{QStringLiteral("Dat ecs"), TFiscalDeviceKind::fdkCeldra},
        // A no-break space (above code 32) is not cut.
        ManufacturerCase{QStringLiteral("Daisy\u00a0"), TFiscalDeviceKind::fdkCeldra}));

TEST(DeviceProfile, FromIndexGivesRowZeroOutsideTheTable) {
  for (int i : {-1, 3, 1000, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(TFiscalDeviceProfile::FromIndex(i).Kind, TFiscalDeviceKind::fdkCeldra) << i;
  }
  EXPECT_EQ(TFiscalDeviceProfile::FromIndex(0).Kind, TFiscalDeviceKind::fdkCeldra);
  EXPECT_EQ(TFiscalDeviceProfile::FromIndex(1).Kind, TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(TFiscalDeviceProfile::FromIndex(2).Kind, TFiscalDeviceKind::fdkDaisy);
}

TEST(DeviceProfile, LookupsReturnCopies) {
  auto p = TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkDaisy);
  p.ZOperationsDelayMinutes = 99;
  p.Manufacturer = QStringLiteral("x");
  EXPECT_EQ(TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkDaisy).ZOperationsDelayMinutes,
            4);
  EXPECT_EQ(TFiscalDeviceProfile::FromIndex(2).Manufacturer, QStringLiteral("Daisy"));
}

// ---------------------------------------------------------------------------
// Fresh records
// ---------------------------------------------------------------------------

TEST(FreshRecords, HaveEmptyTextsZeroNumbersAndFalseFlags) {
  TFiscalOperationResult r;
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorCode.isEmpty());
  EXPECT_TRUE(r.ErrorMessage.isEmpty());
  EXPECT_TRUE(r.RawRequest.isEmpty());
  EXPECT_TRUE(r.RawResponse.isEmpty());

  TFiscalConnectionSettings cs;
  EXPECT_EQ(cs.ConnectionKind, TFiscalConnectionKind::fckSerial);
  EXPECT_EQ(cs.BaudRate, 0);
  EXPECT_EQ(cs.TcpPort, 0);
  EXPECT_TRUE(cs.PortName.isEmpty() && cs.Host.isEmpty() && cs.TcpPassword.isEmpty() &&
              cs.BluetoothAddress.isEmpty() && cs.OperatorCode.isEmpty() &&
              cs.OperatorPassword.isEmpty());

  TFiscalStatus st;
  EXPECT_FALSE(st.IsConnected || st.HasFiscalReceiptOpen || st.HasNonFiscalReceiptOpen ||
               st.PaperOk || st.Fiscalized);
  EXPECT_TRUE(st.LastError.isEmpty());

  TFiscalBasicInfo bi;
  EXPECT_TRUE(bi.Model.isEmpty() && bi.SerialNumber.isEmpty() && bi.FiscalNumber.isEmpty() &&
              bi.FiscalMemory.isEmpty() && bi.HeaderText.isEmpty() &&
              bi.LastUsedOperatorPassword.isEmpty());

  TFiscalLastReceiptInfo lr;
  EXPECT_EQ(lr.LastReceiptNumber, 0);
  EXPECT_EQ(lr.TotalDocumentCounter, 0);
  EXPECT_EQ(lr.LastZReportNumber, 0);

  TFiscalDocumentCopy dc;
  EXPECT_EQ(dc.DocNumber, 0);
  EXPECT_TRUE(dc.Kind.isEmpty() && dc.Text.isEmpty());

  TFiscalVATRates vat;
  EXPECT_EQ(vat.vATrateA + vat.vATrateB + vat.vATrateC + vat.vATrateD + vat.vATrateE +
                vat.alteTaxeF,
            0.0);

  TFiscalDepartmentInfo d;
  EXPECT_EQ(d.DepartmentNo, 0);
  EXPECT_EQ(d.VATClassCode, 0);
  EXPECT_EQ(d.DepartmentPriceCode, 0);
  EXPECT_EQ(d.Turnover + d.SoldQuantity + d.LastZReportNumber + d.Price + d.Category, 0.0);
  EXPECT_TRUE(d.RawName.isEmpty() && d.Name.isEmpty() && d.LastZReportDate.isEmpty());

  TFiscalZRange z;
  EXPECT_EQ(z.StartZ, 0);
  EXPECT_EQ(z.StopZ, 0);

  TFiscalXMLFile x;
  EXPECT_TRUE(x.DevicePath.isEmpty() && x.FileName.isEmpty());
  EXPECT_FALSE(x.IsPeriodSummary);

  TFiscalReceiptProcessInfo rp;
  EXPECT_FALSE(rp.Ok || rp.FiscalPrinted);
  EXPECT_EQ(rp.AfterLastBillNumber, 0);
  EXPECT_EQ(rp.AfterBillCount, 0);
  EXPECT_EQ(rp.ZNumber, 0);
  EXPECT_TRUE(rp.ErrorMessage.isEmpty());

  TFiscalUserFixableError uf;
  EXPECT_FALSE(uf.Matched);
  EXPECT_TRUE(uf.Title.isEmpty() && uf.Description.isEmpty());
}

TEST(OperationResult, OkAndFailFillTheirFields) {
  auto ok = TFiscalOperationResult::Ok(QStringLiteral("GetStatus"));
  EXPECT_TRUE(ok.Success);
  EXPECT_EQ(ok.RawRequest, QStringLiteral("GetStatus"));
  EXPECT_EQ(ok.RawResponse, QStringLiteral("OK"));
  EXPECT_TRUE(ok.ErrorCode.isEmpty() && ok.ErrorMessage.isEmpty());

  auto fail = TFiscalOperationResult::Fail(QStringLiteral("PrintXReport"),
                                           QStringLiteral("CANCELLED"), QStringLiteral("Anulat"));
  EXPECT_FALSE(fail.Success);
  EXPECT_EQ(fail.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(fail.ErrorMessage, QStringLiteral("Anulat"));
  EXPECT_EQ(fail.RawResponse, QStringLiteral("Anulat"));
}


// Where the program's own check refused its receipt, the register's view
// and the file's side by side, as a reason says them.
TEST(ReceiptCheckRefusal, TellsTheRegistersFiguresAndTheFiles) {
  TReceiptCheckRefusal r;
  r.RegisterSales = 2;
  r.RegisterAmount = TCurrency::FromDouble(13.33);
  r.FileSales = 2;
  r.FileAmount = TCurrency::FromInteger(12);
  EXPECT_EQ(ReceiptCheckRefusalText(r), QStringLiteral("casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 12.00"));
  r.RegisterSales = -1;
  EXPECT_EQ(ReceiptCheckRefusalText(r), QStringLiteral("casa arata 13.33, fisierul 2 vanzari, 12.00"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
