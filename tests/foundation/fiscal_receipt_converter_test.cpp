#include "app/foundation/fiscal_receipt_converter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>

#include <QLocale>

#include "app/foundation/u_settings.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

// Opens the protected steps to the tests, as the receipt processors see them.
class Converter : public TFPrintReceiptConverter {
 public:
  Converter() : TFPrintReceiptConverter(EmptyStore()) {}
  explicit Converter(const TSettingsStore& settings) : TFPrintReceiptConverter(settings) {}

  static const TSettingsStore& EmptyStore() {
    static const testsupport::TempDir dir;
    static const TSettingsStore store(QString::fromStdString(dir.path().string()));
    return store;
  }
  bool AutoCorrectTotal() const { return FAutoCorrectTotal; }
  const QString& DefaultUnit() const { return FDefaultUnit; }
  bool AutoInvoiceCifEnabled() const { return FAutoInvoiceCifEnabled; }
  const QString& AutoInvoiceMarker() const { return FAutoInvoiceMarker; }
  const QString& AutoInvoiceCif() const { return FAutoInvoiceCif; }

  using TFPrintReceiptConverter::ArrangeCifAndDiscounts;
  using TFPrintReceiptConverter::ConvertCaretLine;
  using TFPrintReceiptConverter::ConvertCaretLines;
  using TFPrintReceiptConverter::FormatMoney;
  using TFPrintReceiptConverter::LoadReceiptLines;
  using TFPrintReceiptConverter::ParseDiscount;
  using TFPrintReceiptConverter::PercentOfMoney;
  using TFPrintReceiptConverter::RoundMoney;
  using TFPrintReceiptConverter::TryParseFloat;
  using TFPrintReceiptConverter::TryParseInt;
  using TFPrintReceiptConverter::TryParseMoney;
  using TFPrintReceiptConverter::ExtractCif;
  using TFPrintReceiptConverter::FindAutoInvoiceCif;
  using TFPrintReceiptConverter::FPrintLineLetter;
  using TFPrintReceiptConverter::IndexOfText;
  using TFPrintReceiptConverter::SplitByChar;
  using TFPrintReceiptConverter::SplitTextLines;
  using TFPrintReceiptConverter::StripControlChars;

  void SetMarker(const QString& marker) { FAutoInvoiceMarker = marker; }
};

QStringList L(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}

TCurrency Units(std::int64_t units) { return TCurrency::FromUnits(units); }


// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST(ReceiptConverterSettings, DefaultsOfAFreshStore) {
  const Converter conv;
  EXPECT_TRUE(conv.AutoCorrectTotal());  // the store's default is "1"
  EXPECT_EQ(conv.DefaultUnit(), "buc");
  EXPECT_FALSE(conv.AutoInvoiceCifEnabled());
  EXPECT_TRUE(conv.AutoInvoiceMarker().isEmpty());
  EXPECT_TRUE(conv.AutoInvoiceCif().isEmpty());
}

TEST(ReceiptConverterSettings, ReadOnceTrimmed) {
  testsupport::TempDir dir;
  TSettingsStore store(QString::fromStdString(dir.path().string()));
  store.SetSetting("AutoCorrectTotal", " 0 ");
  store.SetSetting("DefaultUnit", "  kg ");
  store.SetSetting("AutomaticOldCUIWithInvoice", " 1");
  store.SetSetting("AutomaticOldCUITextToFind", " CUI client: ");
  const Converter first(store);
  EXPECT_FALSE(first.AutoCorrectTotal());
  EXPECT_EQ(first.DefaultUnit(), "kg");
  EXPECT_TRUE(first.AutoInvoiceCifEnabled());
  EXPECT_EQ(first.AutoInvoiceMarker(), "CUI client:");

  store.SetSetting("AutoCorrectTotal", "1");
  store.SetSetting("DefaultUnit", "   ");
  store.SetSetting("AutomaticOldCUIWithInvoice", "da");
  EXPECT_FALSE(first.AutoCorrectTotal());  // read at construction only
  const Converter second(store);
  EXPECT_TRUE(second.AutoCorrectTotal());
  EXPECT_EQ(second.DefaultUnit(), "buc");
  EXPECT_FALSE(second.AutoInvoiceCifEnabled());
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

TEST(ReceiptNumbers, TryParseMoney) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t units;
  };
  const Case cases[] = {
      {"12.34", true, 123400},
      {" 12,34 ", true, 123400},
      {"\t-3\r", true, -30000},
      {"+1.5", true, 15000},
      {".5", true, 5000},
      {"1.", true, 10000},
      {"0007", true, 70000},
      {"1e2", true, 1000000},
      {"2.5E-1", true, 2500},
      {"1.23456", true, 12346},
      {"1.23454", true, 12345},
      {"-0.00005", true, -1},
      {"1e-10", true, 0},
      {"0e999999999999", true, 0},
      {"922337203685477.5807", true, 922337203685477'5807},
      {"-922337203685477.5807", true, -922337203685477'5807},
      // Beyond the money range: never wraps.
      {"922337203685477.5808", false, 0},
      {"-922337203685477.5808", false, 0},
      {"99999999999999999999", false, 0},
      {"1e15", false, 0},
      {"1e99999999999", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"abc", false, 0},
      {"1,234.5", false, 0},
      {"1 2", false, 0},
      {"1e", false, 0},
      {"e5", false, 0},
      {"0x10", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"12lei", false, 0},
      {"\xd9\xa3", false, 0},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) {
    TCurrency value = Units(99);
    EXPECT_EQ(Converter::TryParseMoney(QString::fromUtf8(c.text), value), c.ok) << c.text;
    EXPECT_EQ(value, Units(c.units)) << c.text;
  }
}

TEST(ReceiptNumbers, TryParseIntAndFloat) {
  struct IntCase {
    const char* text;
    bool ok;
    int value;
  };
  const IntCase ints[] = {
      {"12", true, 12},          {" -7 ", true, -7},   {"+3", true, 3},
      {"2147483647", true, 2147483647}, {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},  {"1.0", false, 0},     {"", false, 0},
      {"x", false, 0},           {"+-1", false, 0},     {"1-", false, 0},
  };
  for (const IntCase& c : ints) {
    int value = 99;
    EXPECT_EQ(Converter::TryParseInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  struct FloatCase {
    const char* text;
    bool ok;
    double value;
  };
  const FloatCase floats[] = {
      {"2.5", true, 2.5}, {" 1,5 ", true, 1.5}, {"+4", true, 4.0}, {"-1e3", true, -1000.0},
      {"inf", false, 0},  {"nan", false, 0},    {"1e400", false, 0}, {"1;2", false, 0},
  };
  for (const FloatCase& c : floats) {
    double value = 99;
    EXPECT_EQ(Converter::TryParseFloat(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ReceiptNumbers, FormatMoneyHasTwoDecimals) {
  EXPECT_EQ(Converter::FormatMoney(Units(125000)), "12.50");
  EXPECT_EQ(Converter::FormatMoney(Units(-30000)), "-3.00");
  EXPECT_EQ(Converter::FormatMoney(Units(12349)), "1.23");
  EXPECT_EQ(Converter::FormatMoney(Units(12350)), "1.24");
  EXPECT_EQ(Converter::FormatMoney(Units(-4)), "0.00");
  EXPECT_EQ(Converter::FormatMoney(Units(123456789012340000)), "12345678901234.00");
}

TEST(ReceiptNumbers, RoundMoney) {
  struct Case {
    double value;
    std::int64_t units;
  };
  const Case cases[] = {
      {2.675, 26800},  {-2.675, -26800}, {0.004999, 0},     {1.004, 10000},  {1.005, 10100},
      {-1.005, -10100}, {0.0, 0},        {-0.004, 0},       {12.3449, 123400},
      // Beyond a 32-bit count of hundredths the rule still holds.
      {21474836.48, 214748364800}, {-21474836.475, -214748364800},
      {90000000000000.0, 900000000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Converter::RoundMoney(c.value), Units(c.units)) << c.value;
  }
  EXPECT_THROW(Converter::RoundMoney(std::numeric_limits<double>::infinity()), std::out_of_range);
  EXPECT_THROW(Converter::RoundMoney(std::nan("")), std::out_of_range);
  EXPECT_THROW(Converter::RoundMoney(1e15), std::out_of_range);
  EXPECT_THROW(Converter::RoundMoney(-1e300), std::out_of_range);
}

TEST(ReceiptNumbers, PercentOfMoney) {
  EXPECT_EQ(Converter::PercentOfMoney(Units(300000), Units(100000)), Units(30000));
  EXPECT_EQ(Converter::PercentOfMoney(Units(333300), Units(150000)), Units(50000));  // 4.9995
  EXPECT_EQ(Converter::PercentOfMoney(Units(-200000), Units(125000)), Units(-25000));
}

// ---------------------------------------------------------------------------
// Caret lines
// ---------------------------------------------------------------------------

TEST(CaretConversion, EachTag) {
  struct Case {
    const char* caret;
    const char* fprint;
  };
  const Case cases[] = {
      {"S^Paine^450^2000^buc^A", "S,1,______,_,__;Paine;4.50;2.000;1;1;A;0;0;buc"},
      {"s^Lapte^599^1500^l^B^3", "S,1,______,_,__;Lapte;5.99;1.500;3;1;B;0;0;l"},
      {"S^Ou;bio\x01^100^1000^buc^A", "S,1,______,_,__;Ou@$bio;1.00;1.000;1;1;A;0;0;buc"},
      {"S^Paine^450,00^1000^buc^A", "S,1,______,_,__;Paine;4.50;1.000;1;1;A;0;0;buc"},
      {"S^Apa^250.0^1^^2^7^x", "S,1,______,_,__;Apa;2.50;0.001;7;1;2;0;0;"},
      {"S^Neg^-450^-2000^buc^A", "S,1,______,_,__;Neg;-4.50;-2.000;1;1;A;0;0;buc"},
      {"DP^1000", "C,1,______,_,__;1;10.00;;;;"},
      {"dv^250", "C,1,______,_,__;3;2.50;;;;"},
      {"MP^500", "C,1,______,_,__;0;5.00;;;;"},
      {"MV^100^extra", "C,1,______,_,__;2;1.00;;;;"},
      {"ST^", "T,1,______,_,__;4;;;;;"},
      {"ST^ orice text^1", "T,1,______,_,__;4;;;;;"},
      {"TL^Multumim;pa\x07", "P,1,______,_,__;Multumim@$pa;;;;;"},
      {"TL^", "P,1,______,_,__;;;;;;"},
      {"P^1^1000", "T,1,______,_,__;0;10.00;;;;"},
      {"P^0^1000", "T,1,______,_,__;-1;10.00;;;;"},
      {"P^2.0^1550", "T,1,______,_,__;1;15.50;;;;"},
      {"CF^", ""},
      {"cf^   ", ""},
      {"CF^RO123", "K,1,______,_,__;RO123;;;;;"},
      {"CF^^", "K,1,______,_,__;;;;;;"},
      {"I^5000", "I,1,______,_,__;0;50.00;;;;"},
      {"o^2000", "I,1,______,_,__;1;20.00;;;;"},
      {"X^", "Z,1,______,_,__;0;"},
      {"z^whatever", "Z,1,______,_,__;1;"},
  };
  for (const Case& c : cases) {
    QString out = "stale";
    QString error = "stale";
    EXPECT_TRUE(Converter::ConvertCaretLine(QString::fromUtf8(c.caret), out, error)) << c.caret;
    EXPECT_EQ(out, QString::fromUtf8(c.fprint)) << c.caret;
    EXPECT_TRUE(error.isEmpty()) << c.caret;
  }
}

TEST(CaretConversion, MalformedLinesStayUnchanged) {
  const char* lines[] = {
      "S^Paine^abc^2000^buc^A",   // price not a number
      "S^Paine^450^2k^buc^A",     // quantity not a number
      "S^Paine^450^2000^buc",     // five fields
      "S^",                       //
      "S^Paine^99999999999999999999^1000^buc^A",  // beyond the money range
      "DP^",  "DP^zece", "DV^1e30", "MP", "I^", "O^x", "P^1", "P^a^100", "P^1^b",
      " S^Paine^450^2000^buc^A",  // a leading blank hides the tag
      "S,1,______,_,__;Paine;4.50;2.000;1;1;A;0;0;buc",
      "FOO^1", "", "#S^x",
  };
  QStringList all;
  for (const char* line : lines) {
    QString out = "stale";
    QString error = "stale";
    EXPECT_FALSE(Converter::ConvertCaretLine(QString::fromUtf8(line), out, error)) << line;
    EXPECT_TRUE(out.isEmpty()) << line;
    EXPECT_TRUE(error.isEmpty()) << line;
    all << QString::fromUtf8(line);
  }
  QStringList converted = all;
  QString error = "stale";
  EXPECT_TRUE(Converter::ConvertCaretLines(converted, error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(converted, all);
}

// Caret numbers count whole bani, thousandths and hundredths of a percent: a
// fraction of that unit is refused, with the line named; ",00" and ".00"
// endings are whole.
TEST(CaretConversion, FractionsOfTheUnitAreRefused) {
  struct Case {
    const char* caret;
    const char* fprint;  // when accepted
    const char* error;   // when refused
  };
  const char* kPrice = "Prețul '%1' trebuie scris în bani, ca număr întreg (450 înseamnă 4,50 lei).";
  const char* kQuantity = "Cantitatea '%1' trebuie scrisă în miimi, ca număr întreg (2500 înseamnă 2,5).";
  const char* kPercent =
      "Procentul '%1' trebuie scris în sutimi de procent, ca număr întreg (1000 înseamnă 10%).";
  const char* kValue = "Valoarea '%1' trebuie scrisă în bani, ca număr întreg (450 înseamnă 4,50 lei).";
  const char* kAmount = "Suma '%1' trebuie scrisă în bani, ca număr întreg (450 înseamnă 4,50 lei).";
  const char* kPaymentType = "Tipul plății '%1' trebuie să fie un număr întreg.";
  const Case cases[] = {
      // Price in bani.
      {"S^Oua^1,50^1000^buc^A^1", nullptr, kPrice},
      {"S^Oua^1.5^1000^buc^A^1", nullptr, kPrice},
      {"S^Oua^2,5^1000^buc^A^1", nullptr, kPrice},
      {"S^Oua^1,00^1000^buc^A^1", "S,1,______,_,__;Oua;0.01;1.000;1;1;A;0;0;buc", nullptr},
      {"S^Oua^1.00^1000^buc^A^1", "S,1,______,_,__;Oua;0.01;1.000;1;1;A;0;0;buc", nullptr},
      {"S^Oua^150^1000^buc^A^1", "S,1,______,_,__;Oua;1.50;1.000;1;1;A;0;0;buc", nullptr},
      {"S^Oua^-1,50^1000^buc^A^1", nullptr, kPrice},
      {"S^Oua^150.001^1000^buc^A^1", nullptr, kPrice},
      // Quantity in thousandths.
      {"S^Oua^150^1,50^buc^A^1", nullptr, kQuantity},
      {"S^Oua^150^1.5^buc^A^1", nullptr, kQuantity},
      {"S^Oua^150^2,5^buc^A^1", nullptr, kQuantity},
      {"S^Oua^150^1,00^buc^A^1", "S,1,______,_,__;Oua;1.50;0.001;1;1;A;0;0;buc", nullptr},
      {"S^Oua^150^1.00^buc^A^1", "S,1,______,_,__;Oua;1.50;0.001;1;1;A;0;0;buc", nullptr},
      {"S^Oua^150^150^buc^A^1", "S,1,______,_,__;Oua;1.50;0.150;1;1;A;0;0;buc", nullptr},
      // Percentages in hundredths of a percent.
      {"DP^1,50", nullptr, kPercent},
      {"DP^1.5", nullptr, kPercent},
      {"MP^2,5", nullptr, kPercent},
      {"DP^1,00", "C,1,______,_,__;1;0.01;;;;", nullptr},
      {"MP^1.00", "C,1,______,_,__;0;0.01;;;;", nullptr},
      {"DP^150", "C,1,______,_,__;1;1.50;;;;", nullptr},
      // Discount and markup values in bani.
      {"DV^1,50", nullptr, kValue},
      {"DV^1.5", nullptr, kValue},
      {"MV^2,5", nullptr, kValue},
      {"DV^1,00", "C,1,______,_,__;3;0.01;;;;", nullptr},
      {"MV^1.00", "C,1,______,_,__;2;0.01;;;;", nullptr},
      {"DV^150", "C,1,______,_,__;3;1.50;;;;", nullptr},
      // Payments: the amount in bani, the type a whole number.
      {"P^1^1,50", nullptr, kAmount},
      {"P^1^1.5", nullptr, kAmount},
      {"P^1^2,5", nullptr, kAmount},
      {"P^1^1,00", "T,1,______,_,__;0;0.01;;;;", nullptr},
      {"P^1^1.00", "T,1,______,_,__;0;0.01;;;;", nullptr},
      {"P^1^150", "T,1,______,_,__;0;1.50;;;;", nullptr},
      {"P^1,5^150", nullptr, kPaymentType},
      {"P^2.9^150", nullptr, kPaymentType},
      {"P^2,00^150", "T,1,______,_,__;1;1.50;;;;", nullptr},
      // Cash in and out in bani.
      {"I^1,50", nullptr, kAmount},
      {"I^1.5", nullptr, kAmount},
      {"I^2,5", nullptr, kAmount},
      {"I^1,00", "I,1,______,_,__;0;0.01;;;;", nullptr},
      {"I^1.00", "I,1,______,_,__;0;0.01;;;;", nullptr},
      {"I^150", "I,1,______,_,__;0;1.50;;;;", nullptr},
      {"O^1,50", nullptr, kAmount},
      {"O^1.5", nullptr, kAmount},
      {"O^2,5", nullptr, kAmount},
      {"O^1,00", "I,1,______,_,__;1;0.01;;;;", nullptr},
      {"O^1.00", "I,1,______,_,__;1;0.01;;;;", nullptr},
      {"O^150", "I,1,______,_,__;1;1.50;;;;", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    const QString line = QString::fromUtf8(c.caret);
    QString out = "stale";
    QString error = "stale";
    EXPECT_EQ(Converter::ConvertCaretLine(line, out, error), c.fprint != nullptr);
    if (c.fprint) {
      EXPECT_EQ(out, QString::fromUtf8(c.fprint));
      EXPECT_TRUE(error.isEmpty());
      continue;
    }
    EXPECT_TRUE(out.isEmpty());
    // The refused number, quoted as written.
    const QStringList fields = line.split('^');
    QString refused;
    for (const QString& field : fields.mid(1)) {
      if (field.contains(',') || field.contains('.')) refused = field;
    }
    EXPECT_EQ(error, QString::fromUtf8(c.error).arg(refused));

    // In a receipt, the step fails naming the line; nothing after it is
    // converted.
    QStringList lines = L({"S^Paine^450^1000^buc^A^1", c.caret, "P^1^450"});
    EXPECT_FALSE(Converter::ConvertCaretLines(lines, error));
    EXPECT_EQ(error, "Linia 2 | " + line + "\r\n" + QString::fromUtf8(c.error).arg(refused));
    EXPECT_EQ(lines, L({"S,1,______,_,__;Paine;4.50;1.000;1;1;A;0;0;buc", c.caret, "P^1^450"}));
  }
}

// A refused line of a megabyte (a sale whose name is that long) is quoted by
// its first 200 characters and "...": the error, and every answer that
// carries it, stays short.
TEST(CaretConversion, ALongRefusedLineIsQuotedShort) {
  const QString name = QString(1 << 20, QLatin1Char('n'));
  QStringList lines = L({"S^Paine^450^1000^buc^A^1", "", "P^1^900"});
  lines[1] = QStringLiteral("S^") + name + QStringLiteral("^4,55^1000^buc^A^1");
  QString error;
  EXPECT_FALSE(Converter::ConvertCaretLines(lines, error));
  const QString quoted = QStringLiteral("S^") + QString(198, QLatin1Char('n')) + QStringLiteral("...");
  EXPECT_EQ(error, QStringLiteral("Linia 2 | ") + quoted + QStringLiteral("\r\n") +
                       QString::fromUtf8("Prețul '4,55' trebuie scris în bani, ca număr întreg (450 înseamnă 4,50 lei)."));
}

TEST(CaretConversion, WholeListInPlace) {
  QStringList lines = L({"CF^RO123", "S^Paine^450^2000^buc^A", "DP^1000",
                         "P,1,______,_,__;text;;;;;", "P^1^900", "CF^"});
  QString error;
  EXPECT_TRUE(Converter::ConvertCaretLines(lines, error));
  EXPECT_EQ(lines, L({"K,1,______,_,__;RO123;;;;;", "S,1,______,_,__;Paine;4.50;2.000;1;1;A;0;0;buc",
                      "C,1,______,_,__;1;10.00;;;;", "P,1,______,_,__;text;;;;;",
                      "T,1,______,_,__;0;9.00;;;;", ""}));
}

TEST(ParseDiscount, TypesValuesAndErrors) {
  struct Case {
    QStringList fields;
    bool ok;
    const char* type;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {L({"0", "10"}), true, "1", "10.00", ""},
      {L({" 3 ", "2,5", "extra"}), true, "4", "2.50", ""},
      {L({"-1", "10"}), true, "0", "10.00", ""},
      {L({"1", "-5"}), true, "2", "5.00", ""},
      {L({"1"}), false, "", "", "Tip/valoare discount lipsă."},
      {L({}), false, "", "", "Tip/valoare discount lipsă."},
      {L({"x", "10"}), false, "", "", "Tip discount invalid (x)."},
      {L({" 1.5", "10"}), false, "", "", "Tip discount invalid ( 1.5)."},
      {L({"1", "abc "}), false, "", "", "Valoare discount invalidă (abc )."},
      {L({"1", "1e30"}), false, "", "", "Valoare discount invalidă (1e30)."},
      {L({"4", "10"}), false, "", "", "Tip discount invalid (5)."},
      {L({"-2", "10"}), false, "", "", "Tip discount invalid (-1)."},
      {L({"4", "zece"}), false, "", "", "Valoare discount invalidă (zece)."},
      {L({"2147483647", "1"}), false, "", "", "Tip discount invalid (2147483648)."},
  };
  for (const Case& c : cases) {
    QString type = "t", error = "e", value = "v";
    EXPECT_EQ(Converter::ParseDiscount(c.fields, type, error, value), c.ok)
        << c.fields.join('|').toStdString();
    EXPECT_EQ(type, QString::fromUtf8(c.type));
    EXPECT_EQ(value, QString::fromUtf8(c.value));
    EXPECT_EQ(error, QString::fromUtf8(c.error));
  }
}

// ---------------------------------------------------------------------------
// Receipt files
// ---------------------------------------------------------------------------

TEST(LoadReceiptLines, DropsBlankAndCommentLinesAndFoldsDiacritics) {
  testsupport::TempDir dir;
  const auto file = dir / "bon.txt";
  testsupport::WriteFileBytes(
      file,
      "\xEF\xBB\xBF# antet\r\n"
      "S^P\xC3\xA2ine \xC8\x99i \xC5\xA3uic\xC4\x83^450^2000^buc^A\r\n"
      "\r\n"
      "   \t \n"
      "   # comentariu indentat\r"
      "  P,1,______,_,__;text;;;;;  \r"
      "\n"
      "P^1^900");
  QStringList lines = L({"old"});
  QString error = "x";
  ASSERT_TRUE(Converter::LoadReceiptLines(QString::fromStdString(file.string()), lines, error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(lines, L({"S^Paine si tuica^450^2000^buc^A", "  P,1,______,_,__;text;;;;;  ", "P^1^900"}));
}

TEST(LoadReceiptLines, AFileWithoutAnyLineHoldsNoReceipt) {
  testsupport::TempDir dir;
  const auto file = dir / "gol.txt";
  const QString name = QString::fromStdString(file.string());
  for (const std::string& bytes : {std::string(), std::string(" \r\n\t\n\v\f\r\n"),
                                   std::string("\xEF\xBB\xBF\r\n")}) {
    testsupport::WriteFileBytes(file, bytes);
    QStringList lines = L({"keep"});
    QString error;
    EXPECT_FALSE(Converter::LoadReceiptLines(name, lines, error));
    EXPECT_EQ(error, QStringLiteral("Nu exista comenzi in fisier!"));
    EXPECT_EQ(lines, L({"keep"}));
  }
  // Comment lines are lines: the file is read, as no command.
  testsupport::WriteFileBytes(file, "# doar un comentariu\r\n\r\n");
  QStringList lines = L({"old"});
  QString error = "x";
  EXPECT_TRUE(Converter::LoadReceiptLines(name, lines, error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(lines.isEmpty());
}

TEST(LoadReceiptLines, Windows1250File) {
  testsupport::TempDir dir;
  const auto file = dir / "bon.inp";
  testsupport::WriteFileBytes(file, "TL^\xAA" "coal\xE3\n");  // Şcoală in Windows-1250
  QStringList lines;
  QString error;
  ASSERT_TRUE(Converter::LoadReceiptLines(QString::fromStdString(file.string()), lines, error));
  EXPECT_EQ(lines, L({"TL^Scoala"}));
}

TEST(LoadReceiptLines, ReadFailureLeavesTheListAlone) {
  testsupport::TempDir dir;
  const QString missing = QString::fromStdString((dir / "lipsa.txt").string());
  const QString folder = QString::fromStdString(dir.path().string());
  for (const QString& name : {missing, folder}) {
    QStringList lines = L({"keep"});
    QString error;
    EXPECT_FALSE(Converter::LoadReceiptLines(name, lines, error)) << name.toStdString();
    EXPECT_TRUE(error.startsWith(QString::fromUtf8("Eroare citire fișier: "))) << error.toStdString();
    EXPECT_GT(error.size(), QString::fromUtf8("Eroare citire fișier: ").size());
    EXPECT_EQ(lines, L({"keep"}));
  }
}

// A host set to the Romanian locale writes "," as its decimal point; the
// receipt lines must not change with it.

QStringList PrepareSampleReceipt() {
  QStringList lines = L({"CF^RO1234567", "S^Paine^450^2000^buc^A", "DP^1050", "s^Lapte^599,00^1500^l^B^3",
                         "ST^", "DV^250", "TL^Text 1;Text 2", "P^1^1000", "P^2^8995,0"});
  QString error;
  EXPECT_TRUE(Converter::ConvertCaretLines(lines, error)) << error.toStdString();
  EXPECT_TRUE(Converter::SplitTextLines(lines, error));
  EXPECT_TRUE(Converter::ArrangeCifAndDiscounts(lines, error));
  QString type, value;
  EXPECT_TRUE(Converter::ParseDiscount(L({"1", "-12,5"}), type, error, value));
  lines << type << value;
  double d = 0;
  EXPECT_TRUE(Converter::TryParseFloat("1234.5", d));
  lines << QString::number(d, 'f', 2);
  lines << Converter::FormatMoney(Converter::RoundMoney(1234.565));
  return lines;
}


TEST(ReceiptLocale, RomanianNumericLocaleGivesTheSameLines) {
  const QStringList underC = PrepareSampleReceipt();
  EXPECT_EQ(underC.at(1), "S,1,______,_,__;Paine;4.50;2.000;1;1;A;0;0;buc;|C,1,______,_,__;1;10.50;;;;");
  EXPECT_EQ(underC.at(3), "S,1,______,_,__;Lapte;5.99;1.500;3;1;B;0;0;l");
  EXPECT_EQ(underC.mid(underC.size() - 4), L({"2", "12.50", "1234.50", "1234.57"}));

  const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
  const std::locale oldGlobal;
  ASSERT_NE(std::setlocale(LC_NUMERIC, "ro_RO.UTF-8"), nullptr)
      << "the ro_RO.UTF-8 locale is missing (scripts/install-deps generates it)";
  std::locale romanian;
  try {
    romanian = std::locale("ro_RO.UTF-8");
  } catch (const std::runtime_error&) {
    std::setlocale(LC_NUMERIC, oldNumeric.c_str());
    FAIL() << "the ro_RO.UTF-8 locale is missing";
  }
  std::locale::global(romanian);
  QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
  // The locale really is in effect.
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");

  const QStringList underRomanian = PrepareSampleReceipt();

  QLocale::setDefault(QLocale::c());
  std::locale::global(oldGlobal);
  std::setlocale(LC_NUMERIC, oldNumeric.c_str());
  EXPECT_EQ(underRomanian, underC);
}

// ---------------------------------------------------------------------------
// Text steps
// ---------------------------------------------------------------------------

TEST(FPrintText, SplitByCharKeepsEmptyFields) {
  EXPECT_EQ(Converter::SplitByChar("a;;b;", ';'), L({"a", "", "b", ""}));
  EXPECT_EQ(Converter::SplitByChar("", ';'), L({""}));
}

TEST(FPrintText, StripControlCharsKeepsTab) {
  EXPECT_EQ(Converter::StripControlChars(QString::fromUtf8("a\tb\x01\r\nc\x1f" "ă")),
            QString::fromUtf8("a\tbcă"));
}

TEST(FPrintText, LineLetter) {
  struct Case { const char* line; char letter; };
  const Case cases[] = {
      {"S,1,______,_,__;x", 'S'}, {"s,", 'S'}, {"K,", 'K'}, {"S", 0}, {"", 0},
      {" S,1,______,_,__;x", 0}, {"S;1", 0}, {"1,", 0}, {"\xc3\xa2,", 0}, {"#,", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Converter::FPrintLineLetter(QString::fromUtf8(c.line)), QChar(c.letter)) << c.line;
  }
}

TEST(FPrintText, IndexOfTextIsCaseSensitive) {
  EXPECT_EQ(Converter::IndexOfText(L({"a", "B", "b"}), "b"), 2);
  EXPECT_EQ(Converter::IndexOfText(L({"a"}), "A"), -1);
}

TEST(SplitTextLines, OneTextPerLine) {
  struct Case {
    QStringList in;
    QStringList out;
  };
  const Case cases[] = {
      {L({"P,1,______,_,__;A;B;C;;;"}),
       L({"P,1,______,_,__;A;;;;;", "P,1,______,_,__;;B;;;;", "P,1,______,_,__;;;C;;;"})},
      {L({"P,1,______,_,__;A;;C;;;"}),
       L({"P,1,______,_,__;A;;;;;", "P,1,______,_,__;;;;;;", "P,1,______,_,__;;;C;;;"})},
      {L({"P,1,______,_,__;A;B"}), L({"P,1,______,_,__;A;;;;;", "P,1,______,_,__;;B;;;;"})},
      {L({"P,1,______,_,__; A ; B ;;;;"}),
       L({"P,1,______,_,__;A;;;;;", "P,1,______,_,__;;B;;;;"})},
      // Only text 1: unchanged, not even trimmed.
      {L({"P,1,______,_,__; A ;;;;;"}), L({"P,1,______,_,__; A ;;;;;"})},
      {L({"p,1,______,_,__;A;B"}), L({"P,1,______,_,__;A;;;;;", "P,1,______,_,__;;B;;;;"})},
      // Lines around are kept, and every P line is split.
      {L({"S,1,______,_,__;x", "P,1,______,_,__;;B", "T,1,______,_,__;0;1.00;;;;",
          "P,1,______,_,__;X;Y;Z"}),
       L({"S,1,______,_,__;x", "P,1,______,_,__;;;;;;", "P,1,______,_,__;;B;;;;",
          "T,1,______,_,__;0;1.00;;;;", "P,1,______,_,__;X;;;;;", "P,1,______,_,__;;Y;;;;",
          "P,1,______,_,__;;;Z;;;"})},
      // Exactly 16 characters: no text at all, nothing to split.
      {L({"P,1,______,_,__;"}), L({"P,1,______,_,__;"})},
      // An indented line has no letter here.
      {L({" P,1,______,_,__;A;B"}), L({" P,1,______,_,__;A;B"})},
  };
  for (const Case& c : cases) {
    QStringList lines = c.in;
    QString error = "x";
    EXPECT_TRUE(Converter::SplitTextLines(lines, error)) << c.in.join('|').toStdString();
    EXPECT_EQ(lines, c.out) << c.in.join('|').toStdString();
    EXPECT_TRUE(error.isEmpty());
  }
}

TEST(SplitTextLines, ShortLineFails) {
  QStringList lines = L({"P,1,______,_,__;A;B", "P,1,______"});
  QString error;
  EXPECT_FALSE(Converter::SplitTextLines(lines, error));
  EXPECT_EQ(error, QString::fromUtf8("Comanda FPrint prea scurtă: P,1,______"));
  // The earlier line was already split.
  EXPECT_EQ(lines, L({"P,1,______,_,__;A;;;;;", "P,1,______,_,__;;B;;;;", "P,1,______"}));
}

TEST(ArrangeCifAndDiscounts, ClientCodeMovesFirst) {
  struct Case {
    QStringList in;
    QStringList out;
  };
  const Case cases[] = {
      {L({"S,1,______,_,__;a", "P,1,______,_,__;x", "K,1,______,_,__;RO123;;;;;"}),
       L({"K,1,______,_,__;RO123;;;;;", "S,1,______,_,__;a", "P,1,______,_,__;x"})},
      // Only the first code is moved; an indented one counts after trimming.
      {L({"S,1,______,_,__;a", "  k,1,______,_,__;RO1;;;;;", "K,1,______,_,__;RO2;;;;;"}),
       L({"  k,1,______,_,__;RO1;;;;;", "S,1,______,_,__;a", "K,1,______,_,__;RO2;;;;;"})},
      // A K line without a code stays; the one with a code after it moves.
      {L({"S,1,______,_,__;a", "K,1,______,_,__;;;;;;", "K,1,______,_,__; RO9 ;;;;;"}),
       L({"K,1,______,_,__; RO9 ;;;;;", "S,1,______,_,__;a", "K,1,______,_,__;;;;;;"})},
      {L({"S,1,______,_,__;a", "K,1,______,_,__;  ;;;;;", "K,1,______,_,__"}),
       L({"S,1,______,_,__;a", "K,1,______,_,__;  ;;;;;", "K,1,______,_,__"})},
  };
  for (const Case& c : cases) {
    QStringList lines = c.in;
    QString error = "x";
    EXPECT_TRUE(Converter::ArrangeCifAndDiscounts(lines, error));
    EXPECT_EQ(lines, c.out) << c.in.join('|').toStdString();
    EXPECT_TRUE(error.isEmpty());
  }
}

TEST(ArrangeCifAndDiscounts, DiscountsAttachToTheirAnchor) {
  struct Case {
    QStringList in;
    QStringList out;
  };
  const Case cases[] = {
      {L({"S,1,______,_,__;Paine;4.50;2.000;1;1;A;0;0;buc", "C,1,______,_,__;1;10.00;;;;"}),
       L({"S,1,______,_,__;Paine;4.50;2.000;1;1;A;0;0;buc;|C,1,______,_,__;1;10.00;;;;",
          "C,1,______,_,__;1;10.00;;;;"})},
      // Two C lines after one sale are both attached, in order; a C line
      // before any anchor is left alone.
      {L({"C,1,______,_,__;3;1.00;;;;", "S,1,______,_,__;a;", "C,1,______,_,__;1;10.00;;;;",
          "P,1,______,_,__;x", "C,1,______,_,__;0;5.00;;;;"}),
       L({"C,1,______,_,__;3;1.00;;;;",
          "S,1,______,_,__;a;|C,1,______,_,__;1;10.00;;;;|C,1,______,_,__;0;5.00;;;;",
          "C,1,______,_,__;1;10.00;;;;", "P,1,______,_,__;x", "C,1,______,_,__;0;5.00;;;;"})},
      // Subtotals are anchors too.
      {L({"S,1,______,_,__;a", "T,1,______,_,__;4;;;;;", "C,1,______,_,__;3;2.00;;;;"}),
       L({"S,1,______,_,__;a", "T,1,______,_,__;4;;;;;|C,1,______,_,__;3;2.00;;;;",
          "C,1,______,_,__;3;2.00;;;;"})},
      {L({"S,1,______,_,__;a", "L,1,______,_,__;", "C,1,______,_,__;3;2.00;;;;"}),
       L({"S,1,______,_,__;a", "L,1,______,_,__;|C,1,______,_,__;3;2.00;;;;",
          "C,1,______,_,__;3;2.00;;;;"})},
      {L({"S,1,______,_,__;a", "L,1,______,_,__;;;;;;", "C,1,______,_,__;3;2.00;;;;"}),
       L({"S,1,______,_,__;a", "L,1,______,_,__;;;;;;|C,1,______,_,__;3;2.00;;;;",
          "C,1,______,_,__;3;2.00;;;;"})},
      // A payment is no anchor: the discount goes to the sale before it.
      {L({"S,1,______,_,__;a", "T,1,______,_,__;0;5.00;;;;", "C,1,______,_,__;3;2.00;;;;"}),
       L({"S,1,______,_,__;a;|C,1,______,_,__;3;2.00;;;;", "T,1,______,_,__;0;5.00;;;;",
          "C,1,______,_,__;3;2.00;;;;"})},
  };
  for (const Case& c : cases) {
    QStringList lines = c.in;
    QString error;
    EXPECT_TRUE(Converter::ArrangeCifAndDiscounts(lines, error));
    EXPECT_EQ(lines, c.out) << c.in.join('|').toStdString();
  }
}

TEST(ExtractCif, FindsTheCode) {
  struct Case { const char* text; const char* code; };
  const Case cases[] = {
      {"CUI:RO 1234567", "RO1234567"},
      {"CIF 7654321", "7654321"},
      {"tel 0722", ""},
      {"text ending in RO", "RO"},
      {"P,1,______,_,__;Client CIF: RO 12;34;;;;", "RO1234"},
      {"ROMANIA cod 12345678 tel 0744", "12345678"},
      {"ro1234567", "1234567"},  // lower case is no prefix
      {"123456", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    QString code = "old";
    EXPECT_EQ(Converter::ExtractCif(QString::fromUtf8(c.text), code), *c.code != 0) << c.text;
    EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.text;
  }
}

TEST(FindAutoInvoiceCif, MarkerAndNextLine) {
  Converter conv;
  conv.SetMarker("cod fiscal");
  QString code;
  struct Case {
    QStringList lines;
    bool answer;
    const char* code;
  };
  const Case cases[] = {
      {L({"S,1,______,_,__;a", "P,1,______,_,__;COD FISCAL: RO 1234567;;;;;"}), true,
       "RO1234567"},
      // The code on the text line after the marker.
      {L({"S,1,______,_,__;a", "P,1,______,_,__;Cod fiscal:;;;;;", "P,1,______,_,__;RO999;;;;;"}),
       true, "RO999"},
      // Another line between them breaks the wait.
      {L({"S,1,______,_,__;a", "P,1,______,_,__;Cod fiscal:;;;;;", "T,1,______,_,__;0;;;;",
          "P,1,______,_,__;RO999;;;;;"}),
       false, ""},
      // Without a sale the answer is False, the code is still given.
      {L({"P,1,______,_,__;cod fiscal 12345678;;;;;"}), false, "12345678"},
      // A later marker line without a code empties the output.
      {L({"S,1,______,_,__;a", "P,1,______,_,__;cod fiscal RO1;;;;;",
          "P,1,______,_,__;cod fiscal;;;;;"}),
       true, ""},
      {L({"S,1,______,_,__;a", "P,1,______,_,__;RO1234567;;;;;"}), false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conv.FindAutoInvoiceCif(c.lines, code), c.answer) << c.lines.join('|').toStdString();
    EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.lines.join('|').toStdString();
  }
}

TEST(FindAutoInvoiceCif, NoMarkerFindsNothing) {
  Converter conv;
  QString code = "x";
  EXPECT_FALSE(conv.FindAutoInvoiceCif(L({"S,1,______,_,__;a", "P,1,______,_,__;RO12345678"}), code));
  EXPECT_TRUE(code.isEmpty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
