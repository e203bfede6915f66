#include "app/foundation/fiscal_fiscalqr.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <filesystem>
#include <string>

#include "app/foundation/u_settings.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

QDateTime At(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

using testsupport::Q;


TEST(FiscalQRText, ExampleReceipt) {
  QString idB, text;
  BuildFiscalQRText("ABC123", 12, 345, At(2024, 3, 5, 14, 7, 9), idB, text);
  EXPECT_EQ(idB, "ABC1232024030514070900120345");
  EXPECT_EQ(text, R"({"t":"2024-03-05T14:07:09","idB":"ABC1232024030514070900120345","sf":"ABC123"})");
}

TEST(FiscalQRText, NumbersAndHours) {
  struct Row {
    int z, receipt;
    QDateTime when;
    const char* idB;
    const char* t;
  } rows[] = {
      {7, 12, At(2025, 12, 31, 23, 59, 58), "N202512312359580007""0012", "2025-12-31T23:59:58"},
      {12345, 2, At(2024, 1, 2, 0, 0, 0), "N20240102000000""12345""0002", "2024-01-02T00:00:00"},
      {0, 0, At(2024, 2, 29, 9, 5, 1), "N20240229090501""0000""0000", "2024-02-29T09:05:01"},
      {1234, 99999, At(2024, 7, 14, 12, 30, 0), "N20240714123000""1234""99999", "2024-07-14T12:30:00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.idB);
    QString idB, text;
    BuildFiscalQRText("N", r.z, r.receipt, r.when, idB, text);
    EXPECT_EQ(idB, r.idB);
    EXPECT_EQ(text, QString::fromUtf8("{\"t\":\"%1\",\"idB\":\"%2\",\"sf\":\"N\"}").arg(r.t, r.idB));
  }
}

TEST(FiscalQRText, TimeSeparatorDoesNotFollowTheLocale) {
  const char* old = setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  setlocale(LC_ALL, "ro_RO.UTF-8");
  QString idB, text;
  BuildFiscalQRText("RO1", 1, 1, At(2024, 3, 5, 14, 7, 9), idB, text);
  setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(text.startsWith(R"({"t":"2024-03-05T14:07:09",)")) << text.toStdString();
}

TEST(FiscalQRText, ValuesAreEscapedOnlyWhereJsonNeedsIt) {
  QString idB, text;
  BuildFiscalQRText(QString::fromUtf8("A\"B\\C/ș\x01\n"), 1, 2, At(2024, 3, 5, 14, 7, 9), idB,
                    text);
  EXPECT_EQ(idB, QString::fromUtf8("A\"B\\C/ș\x01\n2024030514070900010002"));
  EXPECT_EQ(text, QString::fromUtf8(R"({"t":"2024-03-05T14:07:09","idB":"A\"B\\C/ș\u0001\u000A)"
                                    R"(2024030514070900010002","sf":"A\"B\\C/ș\u0001\u000A"})"));
}

TEST(FiscalQRText, SupportedKinds) {
  EXPECT_TRUE(SupportsFiscalQR(TFiscalDeviceKind::fdkDatecs));
  EXPECT_TRUE(SupportsFiscalQR(TFiscalDeviceKind::fdkDaisy));
  EXPECT_FALSE(SupportsFiscalQR(TFiscalDeviceKind::fdkCeldra));
}

class PrintQrSwitch : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  TSettingsStore store{Q(dir.path())};
};

TEST_F(PrintQrSwitch, MissingIsOff) { EXPECT_FALSE(IsPrintQrEnabled(store)); }

TEST_F(PrintQrSwitch, OnlyATrimmedOneIsOn) {
  struct Row {
    const char* value;
    bool on;
  } rows[] = {{"1", true},     {" 1 ", true},   {"\t1\t", true}, {"0", false},
              {"", false},     {"yes", false},  {"true", false}, {"01", false},
              {"1 1", false},  {"2", false},    {"-1", false},   {"on", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    store.SetSetting("PrintQr", QString::fromUtf8(r.value));
    EXPECT_EQ(IsPrintQrEnabled(store), r.on);
  }
}

TEST_F(PrintQrSwitch, SetStoresOneOrZeroInTheFile) {
  SetPrintQrEnabled(store, true);
  EXPECT_EQ(store.GetSetting("PrintQr"), "1");
  EXPECT_TRUE(IsPrintQrEnabled(store));
  EXPECT_NE(testsupport::ReadFileBytes(dir / "settings.ini").find("PrintQr=1\r\n"),
            std::string::npos);
  SetPrintQrEnabled(store, false);
  EXPECT_EQ(store.GetSetting("PrintQr"), "0");
  EXPECT_FALSE(IsPrintQrEnabled(store));
  // A fresh store over the same folder reads the switch back.
  TSettingsStore again(Q(dir.path()));
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_FALSE(IsPrintQrEnabled(again));
  SetPrintQrEnabled(store, true);
  TSettingsStore third(Q(dir.path()));
  ASSERT_TRUE(third.LoadSettings());
  EXPECT_TRUE(IsPrintQrEnabled(third));
}

TEST_F(PrintQrSwitch, FailedSaveReachesTheCaller) {
  // A folder where no file can be made makes the write fail.
  testsupport::TFreshFileBlocker blocker(dir.path());
  EXPECT_THROW(SetPrintQrEnabled(store, true), EOSError);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
