// The journal copy of a Daisy document read as a receipt: its TOTAL line,
// its sale lines and their names, a receipt voided; and the copy the
// register emulator keeps of a receipt the program printed.
#include "app/devices/daisy/daisy_receipt_copy.h"
#include "tests/devices/daisy/daisy_device_fixture.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

// A printed line of 32 characters: the text to the left, the amount to the
// right.
QString Line(const QString& ALeft, const QString& ARight) {
  return ALeft + QString(32 - ALeft.size() - ARight.size(), QLatin1Char(' ')) + ARight;
}

// A receipt as a Daisy register prints it (and the emulator's journal keeps
// it): a quantity line, two sales of group A, a discount, a fiscal text, the
// totals, the VAT, a cash payment with change, the footer.
QStringList PrintedReceipt() {
  return {
      QStringLiteral("SC TEST SRL"),
      QStringLiteral("2.000 x 5.00"),
      Line(QStringLiteral("APA PLATA"), QStringLiteral("10.00 A")),
      Line(QStringLiteral("REDUCERE"), QStringLiteral("-1.00 A")),
      Line(QStringLiteral("PAINE"), QStringLiteral("3.50 A")),
      QStringLiteral("Multumim"),
      Line(QStringLiteral("SUBTOTAL"), QStringLiteral("12.50")),
      Line(QStringLiteral("TOTAL"), QStringLiteral("12.50")),
      Line(QStringLiteral("TVA A 19.00%"), QStringLiteral("2.00")),
      Line(QStringLiteral("TOTAL TVA"), QStringLiteral("2.00")),
      Line(QStringLiteral("NUMERAR"), QStringLiteral("20.00")),
      Line(QStringLiteral("REST"), QStringLiteral("7.50")),
      QStringLiteral("VA MULTUMIM"),
      QStringLiteral("O ZI BUNA"),
      QStringLiteral("BON FISCAL"),
  };
}

TEST(DaisyReceiptCopy, ReadsTheTotalAndTheSaleLinesOfAPrintedReceipt) {
  using K = TDaisyReceiptCopy::TKind;
  struct Case {
    const char* name;
    QStringList lines;
    K kind;
    std::optional<double> total;
    QStringList sales;
    QStringList fileTexts = {};  // the file's own text lines, as sent
  };
  const Case cases[] = {
      {"a whole receipt", PrintedReceipt(), K::rckClosed, 12.50, {"APA PLATA", "PAINE"}},
      {"a name cut at the line's width, amounts with a comma",
       {Line(QStringLiteral("CAFEA MACINATA PREMIUM A"), QStringLiteral("17,80 A")), QStringLiteral("TOTAL 17,80")},
       K::rckClosed, 17.80, {"CAFEA MACINATA PREMIUM A"}},
      {"corrections and markups are no sales",
       {Line(QStringLiteral("MERE"), QStringLiteral("4.00 A")), Line(QStringLiteral("STORNO"), QStringLiteral("-4.00 A")),
        Line(QStringLiteral("PERE"), QStringLiteral("5.00 A")), Line(QStringLiteral("MAJORARE"), QStringLiteral("0.50 A")),
        QStringLiteral("TOTAL 5.50")},
       K::rckClosed, 5.50, {"MERE", "PERE"}},
      {"a TOTAL line without a sale line", {QStringLiteral("TOTAL 3.00")}, K::rckClosed, 3.00, {}},
      {"a receipt voided", {Line(QStringLiteral("MERE"), QStringLiteral("4.00 A")), QStringLiteral("BON ANULAT")},
       K::rckVoided, std::nullopt, {"MERE"}},
      {"an empty receipt voided", {QStringLiteral("  bon   anulat ")}, K::rckVoided, std::nullopt, {}},
      // The void marker is a whole line of its own.
      {"\"ANULAT\" alone is no void marker", {Line(QStringLiteral("MERE"), QStringLiteral("4.00 A")), QStringLiteral("ANULAT")},
       K::rckUnclear, std::nullopt, {"MERE"}},
      {"a line holding the marker's words is none",
       {Line(QStringLiteral("MERE"), QStringLiteral("4.00 A")), QStringLiteral("BON ANULAT NR. 41")}, K::rckUnclear,
       std::nullopt, {"MERE"}},
      {"a sale named like the marker is a sale",
       {Line(QStringLiteral("BON ANULAT"), QStringLiteral("4.00 A")), QStringLiteral("TOTAL 4.00")}, K::rckClosed, 4.00,
       {"BON ANULAT"}},
      {"a TOTAL line beside the marker", {Line(QStringLiteral("MERE"), QStringLiteral("4.00 A")), QStringLiteral("TOTAL 4.00"),
        QStringLiteral("BON ANULAT")},
       K::rckUnclear, std::nullopt, {"MERE"}},
      {"a non-fiscal receipt", {QStringLiteral("Comanda 12"), QStringLiteral("BON NEFISCAL")}, K::rckOther,
       std::nullopt, {}},
      {"a non-fiscal receipt with a TOTAL text", {QStringLiteral("TOTAL 12.00"), QStringLiteral("BON NEFISCAL")},
       K::rckUnclear, std::nullopt, {}},
      // Nothing the reader knows: not passed over as no receipt.
      {"a Z report", {QStringLiteral("RAPORT FISCAL ZILNIC Z"), Line(QStringLiteral("TOTAL TVA"), QStringLiteral("9.00"))},
       K::rckUnclear, std::nullopt, {}},
      {"a copy of another layout", {QStringLiteral("APA PLATA"), QStringLiteral("2 x 5.00 = 10.00")}, K::rckUnclear,
       std::nullopt, {}},
      {"two TOTAL lines", {QStringLiteral("TOTAL 3.00"), QStringLiteral("TOTAL 10.00")}, K::rckUnclear, std::nullopt,
       {}},
      // The file's own text lines, printed as sent, are that text.
      {"a text line of the file shaped like a sale",
       {Line(QStringLiteral("APA PLATA"), QStringLiteral("10.00 A")), QStringLiteral("Promo 5.00 A"),
        QStringLiteral("TOTAL 10.00")},
       K::rckClosed, 10.00, {"APA PLATA"}, {QStringLiteral("Promo  5.00 A")}},
      {"the same line, not a text of the file",
       {Line(QStringLiteral("APA PLATA"), QStringLiteral("10.00 A")), QStringLiteral("Promo 5.00 A"),
        QStringLiteral("TOTAL 10.00")},
       K::rckClosed, 10.00, {"APA PLATA", "Promo"}, {QStringLiteral("Promo 5.00 B")}},
      {"a text line of the file reading as the void marker",
       {Line(QStringLiteral("APA PLATA"), QStringLiteral("10.00 A")), QStringLiteral("BON ANULAT"),
        QStringLiteral("TOTAL 10.00")},
       K::rckClosed, 10.00, {"APA PLATA"}, {QStringLiteral("BON ANULAT")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDaisyReceiptCopy copy = ReadDaisyReceiptCopy(c.lines.join(QStringLiteral("\r\n")), c.fileTexts);
    EXPECT_EQ(static_cast<int>(copy.Kind), static_cast<int>(c.kind));
    ASSERT_EQ(copy.Total.has_value(), c.total.has_value());
    if (c.total) {
      EXPECT_EQ(*copy.Total, TCurrency::FromDouble(*c.total));
    }
    EXPECT_EQ(copy.SaleNames, c.sales);
  }
}

using DaisyReceiptCopyTest = DaisyReceiptDeviceTest;

// The emulator's journal keeps a receipt as the register prints it, and
// the copy reads back as what the program sent.
TEST_F(DaisyReceiptCopyTest, TheRegistersCopyOfAPrintedReceiptReadsBackAsSent) {
  Connect();
  const auto file = FProgram.path() / "bon.txt";
  testsupport::WriteFileBytes(file,
                              "S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc\r\n"
                              "C,1,______,_,__;3;1.00;;;;\r\n"
                              "S,1,______,_,__;Paine;3.50;1;1;1;A;0;0;buc\r\n"
                              "P,1,______,_,__;Multumim\r\n"
                              "T,1,______,_,__;0;20.00;;;;\r\n");
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(FDevice.ProcessReceiptFile(QString::fromStdString(file.string()), info).Success)
      << info.ErrorMessage.toStdString();
  TFiscalDocumentCopy copy;
  ASSERT_TRUE(FDevice.GetDocumentCopy(101, copy).Success);
  EXPECT_EQ(copy.Text, PrintedReceipt().join(QStringLiteral("\r\n")));
  const TDaisyReceiptCopy read = ReadDaisyReceiptCopy(copy.Text);
  EXPECT_EQ(static_cast<int>(read.Kind), static_cast<int>(TDaisyReceiptCopy::TKind::rckClosed));
  EXPECT_EQ(read.Total, TCurrency::FromDouble(12.50));
  EXPECT_EQ(read.SaleNames, (QStringList{QStringLiteral("APA PLATA"), QStringLiteral("PAINE")}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
