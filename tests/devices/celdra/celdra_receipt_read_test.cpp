// The two sides the Celdra device compares after a receipt file was sent:
// the file's figures as the driver library sends them (from the lines'
// syntax: caret amounts in bani and thousandths, template amounts in lei),
// and a fiscal receipt's journal copy as the device reads it back.
#include "app/devices/celdra/celdra_receipt_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

TCurrency Lei(const char* AText) {
  return TCurrency::FromUnits(static_cast<std::int64_t>(std::stod(AText) * 100 + (AText[0] == '-' ? -0.5 : 0.5)) *
                              100);
}

struct Step {
  int sales;
  const char* amount;
  const char* allowance;
};

struct FiguresCase {
  const char* name;
  std::string file;
  std::vector<Step> steps;  // after the opened receipt (0 sales, 0.00, 0.01)
  QStringList names;
};

void PrintTo(const FiguresCase& c, std::ostream* os) { *os << c.name; }

class CeldraFileFigures : public testing::TestWithParam<FiguresCase> {
 protected:
  testsupport::TempDir folder_;
};

TEST_P(CeldraFileFigures, AreTheSalesAndAmountsTheLibrarySends) {
  const FiguresCase& c = GetParam();
  const auto path = folder_.path() / "bon.txt";
  testsupport::WriteFileBytes(path, c.file);
  TReceiptFileFigures figures;
  QString error;
  ASSERT_TRUE(CeldraReceiptFileFigures(QString::fromStdString(path.string()), figures, error))
      << error.toStdString();
  ASSERT_EQ(figures.Steps.size(), c.steps.size() + 1);
  EXPECT_EQ(figures.Steps[0].Sales, 0);
  EXPECT_EQ(figures.Steps[0].Amount, TCurrency());
  EXPECT_EQ(figures.Steps[0].Allowance, Lei("0.01"));
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(figures.Steps[i + 1].Sales, c.steps[i].sales);
    EXPECT_EQ(figures.Steps[i + 1].Amount, Lei(c.steps[i].amount));
    EXPECT_EQ(figures.Steps[i + 1].Allowance, Lei(c.steps[i].allowance));
  }
  EXPECT_EQ(figures.SaleNames, c.names);
  EXPECT_EQ(figures.TotalSales(), c.steps.back().sales);
}

INSTANTIATE_TEST_SUITE_P(
    Receipts, CeldraFileFigures,
    testing::Values(
        FiguresCase{"caret", "S^Paine alba^450^1000^buc^A^1\r\nP^1^450\r\n", {{1, "4.50", "0.01"}}, {"Paine alba"}},
        // 1.5 x 4.50 = 6.75, 10 % off: 0.675 rounds away from zero.
        FiguresCase{"caret percent discount",
                    "S^Paine^450^1500^buc^A^1\r\nDP^1000\r\nS^Apa^300^1000^buc^B^1\r\nMV^50\r\n",
                    {{1, "6.07", "0.02"}, {2, "9.57", "0.02"}},
                    {"Paine", "Apa"}},
        FiguresCase{"template", "S,1,______,_,__;Paine;4.50;2;0;1;A;0;0;buc\r\n"
                                "C,1,______,_,__;3;1.00;;;;\r\nT,1,______,_,__;0;8.00;;;;\r\n",
                    {{1, "8.00", "0.01"}}, {"Paine"}},
        // The library keeps two decimals of a price and three of a quantity.
        FiguresCase{"template, more decimals", "S,1,______,_,__;Lapte;2.999;1.0005;0;1;A;0;0\r\n",
                    {{1, "2.99", "0.01"}}, {"Lapte"}},
        FiguresCase{"corrections", "S^A^500^1000^buc^A^1\r\nVS^B^200^1000^buc^A^1\r\nS^C^-100^1000^buc^A^1\r\n",
                    {{1, "5.00", "0.01"}, {2, "3.00", "0.01"}, {3, "2.00", "0.01"}}, {"A", "B", "C"}},
        // A correction before what it takes back is sent after the sales.
        FiguresCase{"a correction moved", "VS^B^200^1000^buc^A^1\r\nS^A^500^1000^buc^A^1\r\nP^1^300\r\n",
                    {{1, "5.00", "0.01"}, {2, "3.00", "0.01"}}, {"A", "B"}},
        FiguresCase{"subtotal discounts", "S^A^500^1000^buc^A^1\r\nS^B^500^1000^buc^B^1\r\nST^\r\nDV^100\r\n"
                                          "L,1,______,_,__;\r\nC,1,______,_,__;1;10;;;;\r\n",
                    {{1, "5.00", "0.01"}, {2, "10.00", "0.01"}, {2, "9.00", "0.01"}, {2, "8.10", "0.03"}},
                    {"A", "B"}},
        // The name as the device prints it: through the code page.
        FiguresCase{"names", "# comentariu\r\nS^Ceai \xE4\xB8\xAD ros^100^1000^buc^A^1\r\nTL^text\r\n",
                    {{1, "1.00", "0.01"}}, {"Ceai ? ros"}}));

TEST(CeldraFileFiguresRefused, WhatTheLibraryWouldNotSendHasNoFigures) {
  testsupport::TempDir folder;
  const std::pair<const char*, std::string> files[] = {
      {"no sale", "TL^Buna ziua\r\nX^\r\n"},
      {"a discount first", "DV^100\r\nS^A^500^1000^buc^A^1\r\n"},
      {"a discount after a correction", "VS^A^500^1000^buc^A^1\r\nDV^100\r\n"},
      {"a price that is no number", "S^A^abc^1000^buc^A^1\r\n"},
      {"both negative", "S^A^-500^-1000^buc^A^1\r\n"},
      {"empty", ""},
  };
  for (const auto& [what, content] : files) {
    SCOPED_TRACE(what);
    const auto path = folder.path() / "bon.txt";
    testsupport::WriteFileBytes(path, content);
    TReceiptFileFigures figures;
    QString error;
    EXPECT_FALSE(CeldraReceiptFileFigures(QString::fromStdString(path.string()), figures, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(figures.Steps.empty());
  }
  TReceiptFileFigures figures;
  QString error;
  EXPECT_FALSE(CeldraReceiptFileFigures(QString::fromStdString((folder.path() / "none.txt").string()), figures,
                                        error));
}

struct CopyCase {
  const char* name;
  const char* text;
  const char* amount;  // null: none read
  int sales;           // -1: not read
  QStringList names;
  int number;
  bool voided;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CeldraJournalCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(CeldraJournalCopy, TellsTheReceiptsFigures) {
  const CopyCase& c = GetParam();
  const TCeldraJournalReceipt r = ReadCeldraJournalReceipt(QString::fromUtf8(c.text));
  if (c.amount) {
    ASSERT_TRUE(r.Read.Amount.has_value());
    EXPECT_EQ(*r.Read.Amount, Lei(c.amount));
  } else {
    EXPECT_FALSE(r.Read.Amount.has_value());
  }
  EXPECT_EQ(r.Read.Sales, c.sales);
  EXPECT_EQ(r.Read.SaleNames, c.names);
  EXPECT_EQ(r.Number, c.number);
  EXPECT_EQ(r.Voided, c.voided);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CeldraJournalCopy,
    testing::Values(
        CopyCase{"a receipt", "2.000 buc x 4.50\r\nPAINE ALBA              9.00 A\r\nDISCOUNT 10.00%         -0.90\r\n"
                              "STORNO\r\n1.000 l x 2.00\r\nLAPTE                   -2.00 B\r\n"
                              "SUBTOTAL                6.10\r\nDISCOUNT                -0.10\r\n"
                              "TOTAL                   6.00\r\nCARD                    5.00\r\n"
                              "NUMERAR                 1.00\r\nBON FISCAL: 0012\r\n",
                 "6.00", 2, {"PAINE ALBA", "LAPTE"}, 12, false},
        CopyCase{"decimal commas, lower case", "1.000 buc x 4,50\nPaine 4,50 A\ntotal 4,50\nBon fiscal:7\n", "4.50", 1,
                 {"Paine"}, 7, false},
        // Lines of another layout: the total alone is read.
        CopyCase{"sales that do not add up", "PAINE 2 x 4.50 9.00 A\nTVA A 19% 1.44 A\nTOTAL 9.00\n", "9.00", -1, {},
                 -1, false},
        CopyCase{"a subtotal that does not add up", "PAINE 4.50 A\nSUBTOTAL 5.00\nTOTAL 4.50\n", "4.50", -1, {}, -1,
                 false},
        CopyCase{"two totals", "PAINE 4.50 A\nTOTAL 4.50\nTOTAL 4.50\n", nullptr, -1, {}, -1, false},
        CopyCase{"no total", "PAINE 4.50 A\nBON FISCAL: 3\n", nullptr, -1, {}, 3, false},
        CopyCase{"voided", "PAINE 4.50 A\nTOTAL 4.50\nBON ANULAT\n", "4.50", 1, {"PAINE"}, -1, true},
        // The void is a line of its own; a sale may be named with the word.
        CopyCase{"a sale named with the word", "1.000 buc x 5.00\nCAFEA GRANULATA 5.00 A\nTOTAL 5.00\n"
                                               "NUMERAR 5.00\nBON FISCAL: 0003\n",
                 "5.00", 1, {"CAFEA GRANULATA"}, 3, false},
        CopyCase{"the word among others", "ANULAT PAINE 4.50 A\nTOTAL 4.50\nbon anulat azi\n", "4.50", 1,
                 {"ANULAT PAINE"}, -1, false},
        // Voided before its total: the sales it held.
        CopyCase{"voided before its total", "1.000 buc x 5.00\nCAFEA 5.00 A\nDISCOUNT -0.50\n  anulat \n"
                                            "BON FISCAL: 0013\n",
                 "4.50", 1, {"CAFEA"}, 13, true},
        CopyCase{"voided before any sale", "ANULAT\nBON FISCAL: 0013\n", "0.00", 0, {}, 13, true},
        CopyCase{"voided, a subtotal that does not add up", "CAFEA 5.00 A\nSUBTOTAL 4.00\nANULAT\n", nullptr, -1,
                 {}, -1, true}));

// A line of the copy that is one of the file's own free-text lines is that
// text: neither a sale, nor a discount, nor the void.
TEST(CeldraJournalCopyTexts, TheFilesOwnTextsAreNotSales) {
  const QString copy = QStringLiteral(
      "1.000 buc x 5.00\nCAFEA 5.00 A\nPromo 5.00 A\nReducere   1.00\nANULAT\nTOTAL 5.00\nBON FISCAL: 0004\n");
  const TCeldraJournalReceipt plain = ReadCeldraJournalReceipt(copy);
  EXPECT_EQ(plain.Read.Sales, -1) << "a text taken for a sale leaves the sales unread";
  EXPECT_FALSE(plain.Voided) << "a void stands right before the footer, never before the total";

  const TCeldraJournalReceipt read =
      ReadCeldraJournalReceipt(copy, {QStringLiteral("promo  5.00 A"), QStringLiteral("Reducere 1.00"),
                                      QStringLiteral("ANULAT")});
  EXPECT_EQ(read.Read.Sales, 1);
  EXPECT_EQ(read.Read.SaleNames, QStringList{QStringLiteral("CAFEA")});
  ASSERT_TRUE(read.Read.Amount.has_value());
  EXPECT_EQ(*read.Read.Amount, Lei("5.00"));
  EXPECT_FALSE(read.Voided);
  EXPECT_EQ(read.Number, 4);
}

// The file's free-text lines, as the device prints them, in either syntax.
TEST(CeldraFileFiguresTexts, AreTheFilesFreeTexts) {
  testsupport::TempDir folder;
  const auto path = folder.path() / "bon.txt";
  testsupport::WriteFileBytes(path, "S^Cafea^500^1000^buc^A^1\r\nTL^Promo 5.00 A\r\n"
                                    "P,1,______,_,__;Multumim \xC8\x9Bie;;;;;\r\nTL^  \r\nP^1^500\r\n");
  TReceiptFileFigures figures;
  QString error;
  ASSERT_TRUE(CeldraReceiptFileFigures(QString::fromStdString(path.string()), figures, error))
      << error.toStdString();
  EXPECT_EQ(figures.TextLines, (QStringList{QStringLiteral("Promo 5.00 A"), QStringLiteral("Multumim tie")}));
  EXPECT_EQ(figures.SaleNames, QStringList{QStringLiteral("Cafea")});
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
