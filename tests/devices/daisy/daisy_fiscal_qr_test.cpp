// The fiscal QR drawn as the Daisy register's logo: the rows of the image,
// the clock text, and the steps after a receipt against a scripted register
// (the callback records every command).
#include "app/devices/daisy/daisy_fiscal_qr.h"
#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/foundation/qt_gtest_print.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

// A register answering each command from a table; "115 <row>" can fail.
struct ScriptedRegister {
  std::map<std::uint8_t, QString> answers{{62, QStringLiteral("05-03-24 14:07:09")},
                                          {64, QStringLiteral("6")},
                                          {90, QStringLiteral("EMU-D 1.02,1,2,3,DY123456")},
                                          {128, QStringLiteral("384,120,0,0")}};
  std::vector<QString> sent;
  int failRow = -1;
  int failCommand = -1;

  TDaisyQRExecFunc Exec() {
    return [this](std::uint8_t ACommand, const QString& AData, QString& AError,
                  TDaisyAnswer& AAnswer) {
      sent.push_back(QString::number(ACommand) + QLatin1Char(' ') + AData);
      if (ACommand == failCommand ||
          (ACommand == 115 && AData.startsWith(QString::number(failRow) + QLatin1Char(',')))) {
        AError = QStringLiteral("refuzat");
        return false;
      }
      AAnswer.Command = ACommand;
      AAnswer.Data = answers.count(ACommand) ? answers[ACommand] : QStringLiteral("P");
      return true;
    };
  }
  int Count(const QString& APrefix) const {
    int n = 0;
    for (const QString& s : sent)
      if (s.startsWith(APrefix)) ++n;
    return n;
  }
};

TEST(DaisyFiscalQR, LogoRowsOfACentredQr) {
  QStringList rows;
  QString error;
  const QString text(40, QLatin1Char('x'));
  ASSERT_TRUE(TDaisyFiscalQR::BuildLogoRows(text, 384, 96, rows, error)) << error.toStdString();
  ASSERT_EQ(rows.size(), 87);  // 29 modules of 3 dots
  for (const QString& row : rows) {
    ASSERT_EQ(row.size(), 96);
    EXPECT_EQ(row, row.toUpper());
  }
  // The top-left finder pattern is dark from dot 148 for 21 dots; the
  // margin on either side is light.
  const QByteArray first = QByteArray::fromHex(rows[0].toLatin1());
  const auto dot = [&first](int x) { return (first[x / 8] >> (7 - x % 8)) & 1; };
  EXPECT_EQ(dot(147), 0);
  for (int x = 148; x < 148 + 21; ++x) EXPECT_EQ(dot(x), 1) << x;
  EXPECT_EQ(dot(148 + 87), 0);
  // Three dot rows per module.
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[0], rows[2]);
}

TEST(DaisyFiscalQR, AQrTooLargeForTheLogo) {
  QStringList rows;
  QString error;
  EXPECT_FALSE(TDaisyFiscalQR::BuildLogoRows(QString(120, QLatin1Char('x')), 384, 96, rows, error));
  EXPECT_EQ(error, QStringLiteral("QR-ul (123 puncte) nu încape în logo-ul casei (384 x 96)."));
  EXPECT_TRUE(rows.isEmpty());
}

TEST(DaisyFiscalQR, ClockTexts) {
  QDateTime value;
  ASSERT_TRUE(TDaisyFiscalQR::TryParseDateTime(QStringLiteral(" 05-03-24 14:07:09 "), value));
  EXPECT_EQ(value, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  for (const char* bad : {"05-03-24 14:07:0", "31-02-24 14:07:09", "05-03-24 24:07:09",
                          "xx-03-24 14:07:09", "05-03-xx 14:07:09", "05-03-24 14:07:x9", ""}) {
    EXPECT_FALSE(TDaisyFiscalQR::TryParseDateTime(QString::fromLatin1(bad), value)) << bad;
    EXPECT_FALSE(value.isValid()) << bad;
  }
}

TEST(DaisyFiscalQR, AReceiptNumberOutsideTheRangeSendsNothing) {
  for (int number : {10000, -1}) {
    ScriptedRegister reg;
    TDaisyFiscalQR qr(reg.Exec());
    TDaisyFiscalQRResult result;
    QString error;
    EXPECT_FALSE(qr.PrintAfterClose(number, result, error));
    EXPECT_EQ(error, QStringLiteral("Numărul bonului fiscal (din comanda 56) nu este cunoscut."));
    EXPECT_TRUE(reg.sent.empty());
  }
}

TEST(DaisyFiscalQR, PrintAfterCloseUploadsAndPrints) {
  ScriptedRegister reg;
  TDaisyFiscalQR qr(reg.Exec());
  TDaisyFiscalQRResult result;
  QString error;
  ASSERT_TRUE(qr.PrintAfterClose(42, result, error)) << error.toStdString();
  EXPECT_EQ(result.Series, QStringLiteral("DY123456"));
  EXPECT_EQ(result.ZNumber, 7);
  EXPECT_EQ(result.ReceiptNumber, 42);
  EXPECT_EQ(result.FiscalDateTime, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  QString idB;
  QString text;
  BuildFiscalQRText(QStringLiteral("DY123456"), 7, 42, result.FiscalDateTime, idB, text);
  EXPECT_EQ(result.QRText, text);
  ASSERT_GT(result.LogoHeight, 0);
  std::vector<QString> expected{QStringLiteral("62 "), QStringLiteral("64 "), QStringLiteral("90 "),
                                QStringLiteral("128 ")};
  for (int i = 0; i < result.LogoHeight; ++i) expected.push_back(QStringLiteral("115 %1,").arg(i));
  expected.push_back(QString::asprintf("150 P14,%.3d", result.LogoHeight));
  for (const char* s : {"43 L1", "150 P17,04", "38 ", "39 ", "150 P14,000"})
    expected.push_back(QString::fromLatin1(s));
  ASSERT_EQ(reg.sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(reg.sent[i].startsWith(expected[i])) << reg.sent[i].toStdString();
}

TEST(DaisyFiscalQR, TheZPeriodAnswer) {
  struct Case {
    const char* answer;
    bool ok;
    int z;
  };
  for (const Case& c : {Case{"0", true, 1}, Case{"9998", true, 9999}, Case{"9999", false, 0},
                        Case{"-1", false, 0}, Case{"abc", false, 0}}) {
    ScriptedRegister reg;
    reg.answers[64] = QString::fromLatin1(c.answer);
    reg.answers[128] = QStringLiteral("1,1");  // stops the run after the reads
    TDaisyFiscalQR qr(reg.Exec());
    TDaisyFiscalQRResult result;
    QString error;
    EXPECT_FALSE(qr.PrintAfterClose(1, result, error));
    if (c.ok) {
      EXPECT_EQ(result.ZNumber, c.z) << c.answer;
      EXPECT_TRUE(error.startsWith(QStringLiteral("QR-ul ("))) << error.toStdString();
    } else {
      EXPECT_EQ(error, QStringLiteral("Număr Z invalid la comanda 64: ") + QString::fromLatin1(c.answer));
    }
    // Nothing uploaded: only the spacing is restored.
    EXPECT_EQ(reg.sent.back(), QStringLiteral("150 P17,04"));
    EXPECT_EQ(reg.Count(QStringLiteral("150 P14")), 0);
  }
}

TEST(DaisyFiscalQR, ReadFailuresNameTheirCommand) {
  struct Case {
    int command;
    QString answer;  // empty: the command fails
    QString message;
  };
  const Case cases[] = {
      {62, QString(), QStringLiteral("Comanda 62: refuzat")},
      {62, QStringLiteral("bad"), QStringLiteral("Oră invalidă la comanda 62: bad")},
      {64, QString(), QStringLiteral("Comanda 64: refuzat")},
      {90, QString(), QStringLiteral("Comanda 90: refuzat")},
      {90, QStringLiteral("EMU,1,2,3, "), QStringLiteral("Casa nu are serie (MRC) - nefiscalizată?")},
      {128, QString(), QStringLiteral("Comanda 128: refuzat")},
      {128, QStringLiteral("384,0"), QStringLiteral("Răspuns invalid la comanda 128: 384,0")},
  };
  for (const Case& c : cases) {
    ScriptedRegister reg;
    if (c.answer.isEmpty())
      reg.failCommand = c.command;
    else
      reg.answers[static_cast<std::uint8_t>(c.command)] = c.answer;
    TDaisyFiscalQR qr(reg.Exec());
    TDaisyFiscalQRResult result;
    QString error;
    EXPECT_FALSE(qr.PrintAfterClose(1, result, error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(DaisyFiscalQR, ARefusedRowRestoresTheSpacingOnly) {
  ScriptedRegister reg;
  reg.failRow = 10;
  TDaisyFiscalQR qr(reg.Exec());
  TDaisyFiscalQRResult result;
  QString error;
  EXPECT_FALSE(qr.PrintAfterClose(3, result, error));
  EXPECT_EQ(error, QStringLiteral("Comanda 115, linia 11 din %1: refuzat").arg(result.LogoHeight));
  EXPECT_EQ(reg.sent.back(), QStringLiteral("150 P17,04"));
  EXPECT_EQ(reg.Count(QStringLiteral("150 P14")), 0);
  EXPECT_EQ(reg.Count(QStringLiteral("38")), 0);
}

TEST(DaisyFiscalQR, AFailedReceiptAfterTheUploadIsClosedAndTheLogoSwitchedOff) {
  ScriptedRegister reg;
  reg.failCommand = 39;
  TDaisyFiscalQR qr(reg.Exec());
  TDaisyFiscalQRResult result;
  QString error;
  EXPECT_FALSE(qr.PrintAfterClose(3, result, error));
  // 39 once in the steps and once more to close what is open; then the
  // logo off and the spacing back.
  EXPECT_EQ(reg.Count(QStringLiteral("39")), 2);
  ASSERT_GE(reg.sent.size(), 2u);
  EXPECT_EQ(reg.sent[reg.sent.size() - 2], QStringLiteral("150 P14,000"));
  EXPECT_EQ(reg.sent.back(), QStringLiteral("150 P17,04"));
}

TEST(DaisyFiscalQR, PrepareAndResetSpacing) {
  for (bool fiscal : {true, false}) {
    ScriptedRegister reg;
    TDaisyFiscalQR qr(reg.Exec());
    QString error;
    EXPECT_TRUE(qr.PrepareFile(fiscal, error));
    const std::vector<QString> expected{QStringLiteral("150 P14,000"),
                                        fiscal ? QStringLiteral("150 P17,01") : QStringLiteral("150 P17,04")};
    EXPECT_EQ(reg.sent, expected);
  }
  ScriptedRegister reg;
  reg.failCommand = 150;
  TDaisyFiscalQR qr(reg.Exec());
  QString error;
  EXPECT_FALSE(qr.PrepareFile(true, error));
  EXPECT_EQ(error, QStringLiteral("Printare QR, pregătirea casei: refuzat"));
  EXPECT_EQ(reg.sent.size(), 1u);
  qr.ResetSpacing();
  EXPECT_EQ(reg.sent.back(), QStringLiteral("150 P17,04"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
