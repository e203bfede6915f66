#include "app/foundation/fiscal_receipt_converter.h"

#include <gtest/gtest.h>

#include "tests/foundation/qt_gtest_print.h"

namespace {

// Opens the protected steps to the tests, as the receipt processors see them.
class Converter : public TFPrintReceiptConverter {
 public:
  using TFPrintReceiptConverter::ArrangeCifAndDiscounts;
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

}  // namespace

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
