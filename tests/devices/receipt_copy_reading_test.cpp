// The one reading of a register's journal copy, through each family's
// reader: the file's own text lines are set aside first, the same way for
// every family, and the void, the numbers, the total and the sales are read
// from the register's own lines where the family's layout puts them.
#include <gtest/gtest.h>

#include <string>

#include "app/devices/celdra/celdra_receipt_read.h"
#include "app/devices/daisy/daisy_receipt_copy.h"
#include "app/devices/datecs/datecs_ejournal_reader.h"
#include "app/devices/receipt_copy_reading.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

enum class Family { Datecs, Daisy, Celdra };

const char* NameOf(Family AFamily) {
  switch (AFamily) {
    case Family::Datecs:
      return "Datecs";
    case Family::Daisy:
      return "Daisy";
    case Family::Celdra:
      return "Celdra";
  }
  return "?";
}

// The journal copy of receipt 58 (Z 813) as each family's register prints
// it, closed at 12.50 or voided, around the lines of its body.
QString ClosedCopy(Family AFamily, const QStringList& ABody) {
  switch (AFamily) {
    case Family::Datecs:
      return (QStringList{"SC EXEMPLU SRL", "CIF: RO18547290"} + ABody +
              QStringList{"TOTAL 12.50", "NUMERAR 12.50", "BON FISCAL", "Z:0813 BF:0058", "05-03-2024 14:07:09"})
          .join("\r\n");
    case Family::Daisy:
      return (QStringList{"SC TEST SRL"} + ABody +
              QStringList{"SUBTOTAL                   12.50", "TOTAL                      12.50",
                          "TVA A 19.00%                2.00", "TOTAL TVA                   2.00",
                          "NUMERAR                    12.50", "BON FISCAL"})
          .join("\r\n");
    case Family::Celdra:
      return (ABody + QStringList{"TOTAL                  12.50", "NUMERAR                12.50", "BON FISCAL: 0058"})
          .join("\r\n");
  }
  return {};
}

QString VoidMark(Family AFamily) { return AFamily == Family::Daisy ? "BON ANULAT" : "ANULAT"; }

QString VoidedCopy(Family AFamily, const QStringList& ABody) {
  switch (AFamily) {
    case Family::Datecs:
      return (QStringList{"SC EXEMPLU SRL", "CIF: RO18547290"} + ABody +
              QStringList{"ANULAT", "Z:0813 BF:0058", "05-03-2024 14:09:12"})
          .join("\r\n");
    case Family::Daisy:
      return (ABody + QStringList{"BON ANULAT"}).join("\r\n");
    case Family::Celdra:
      return (ABody + QStringList{"ANULAT", "BON FISCAL: 0058"}).join("\r\n");
  }
  return {};
}

// What a family's reader tells of a copy, in common terms.
struct Seen {
  std::string kind;  // "closed", "voided", "cannot tell", "other"
  int number = -1;   // the receipt's number (-1: none read)
  std::optional<TCurrency> total;
  QStringList sales;
};

Seen Read(Family AFamily, const QString& ACopy, const QStringList& ATexts) {
  Seen seen;
  switch (AFamily) {
    case Family::Datecs: {
      const TDatecsReceiptCopy copy = TDatecsEJournalReader::ReadReceiptCopy(ACopy, ATexts);
      seen.kind = !copy.Fiscal ? "other" : copy.Voided ? "voided" : copy.Total ? "closed" : "cannot tell";
      seen.number = copy.Fiscal ? copy.Receipt : -1;
      seen.total = copy.Total;
      seen.sales = copy.SaleNames;
      break;
    }
    case Family::Daisy: {
      const TDaisyReceiptCopy copy = ReadDaisyReceiptCopy(ACopy, ATexts);
      using K = TDaisyReceiptCopy::TKind;
      seen.kind = copy.Kind == K::rckClosed   ? "closed"
                  : copy.Kind == K::rckVoided ? "voided"
                  : copy.Kind == K::rckOther  ? "other"
                                              : "cannot tell";
      seen.total = copy.Total;
      seen.sales = copy.SaleNames;
      break;
    }
    case Family::Celdra: {
      const TCeldraJournalReceipt copy = ReadCeldraJournalReceipt(ACopy, ATexts);
      seen.kind = copy.Voided ? "voided" : copy.Read.Amount ? "closed" : "cannot tell";
      seen.number = copy.Number;
      seen.total = copy.Read.Amount;
      seen.sales = copy.Read.SaleNames;
      break;
    }
  }
  return seen;
}

// Every family, the same cases: a copy, the file's text lines as sent, and
// what the reader must tell. A text line matches a line of the copy with
// its blanks simplified and its case ignored, and sets aside as many lines
// as it was sent, the first ones.
TEST(ReceiptCopyReading, TheFilesOwnTextNeverSpeaksForTheRegister) {
  const QString apa = QStringLiteral("Apa                    10.00 A");
  const QString paine = QStringLiteral("Paine                   2.50 B");
  const QStringList sold = {apa, paine};
  const QStringList bothSales = {"Apa", "Paine"};
  struct Case {
    const char* name;
    bool voided;           // the copy of a receipt voided, else closed
    QStringList body;      // the receipt's lines before the register's closing ones
    QStringList texts;     // the file's text lines, as sent
    const char* kind;
    QStringList sales;     // checked for "closed" and "voided"
    bool markText = false;  // the family's own void mark is the text (and printed before the void)
  };
  const TCurrency total = TCurrency::FromDouble(12.50);
  for (const Family family : {Family::Datecs, Family::Daisy, Family::Celdra}) {
    const QString mark = VoidMark(family);
    const Case cases[] = {
        {"a receipt closed", false, sold, {}, "closed", bothSales},
        {"a receipt voided", true, sold, {}, "voided", bothSales},
        {"text \"ANULAT\"", false, sold + QStringList{"ANULAT"}, {"ANULAT"}, "closed", bothSales},
        {"text \"bon anulat\"", false, sold + QStringList{"bon anulat"}, {"bon anulat"}, "closed", bothSales},
        {"text \"BON ANULAT\"", false, sold + QStringList{"BON ANULAT"}, {"BON ANULAT"}, "closed", bothSales},
        {"text \"anulat\" printed in capitals", false, sold + QStringList{"ANULAT"}, {"anulat"}, "closed",
         bothSales},
        {"text \"BON NEFISCAL\"", false, sold + QStringList{"BON NEFISCAL"}, {"BON NEFISCAL"}, "closed", bothSales},
        {"text \"Retur bon Z:0812 BF:0040\"", false, sold + QStringList{"Retur bon Z:0812 BF:0040"},
         {"Retur bon Z:0812 BF:0040"}, "closed", bothSales},
        {"text \"Bon fiscal: 0040\"", false, sold + QStringList{"Bon fiscal: 0040"}, {"Bon fiscal: 0040"}, "closed",
         bothSales},
        {"text \"TOTAL 12.50\"", false, sold + QStringList{"TOTAL 12.50"}, {"TOTAL 12.50"}, "closed", bothSales},
        {"a text that reads like a sale", false, sold + QStringList{"Promo 5.00 A"}, {" Promo  5.00 A "}, "closed",
         bothSales},
        {"a text equal to a sale line, right after it", false, {apa, apa, paine}, {apa}, "closed", bothSales},
        // Which line is the text cannot be told, and the order of the sales
        // with it: they are not read.
        {"a text equal to a sale line, another sale between", false, {apa, paine, apa}, {apa}, "closed", {}},
        {"a receipt voided, its file's text the void mark, printed", true, sold + QStringList{mark}, {}, "voided",
         bothSales, true},
        {"a text printed twice, sent twice, voided", true, sold + QStringList{mark, mark}, {}, "voided", bothSales,
         true},
        // The text never printed (the receipt voided before it): the line in
        // the void's place may be the text or the void.
        {"voided after its total, the text equal to the void never printed", true,
         sold + QStringList{"TOTAL 12.50"}, {}, "cannot tell", {}, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(family)) + ": " + c.name);
      QStringList texts = c.texts;
      if (c.markText) texts.append(mark);
      if (c.markText && c.body.count(mark) > 1) texts.append(mark);
      const QString copy = c.voided ? VoidedCopy(family, c.body) : ClosedCopy(family, c.body);
      const Seen seen = Read(family, copy, texts);
      EXPECT_EQ(seen.kind, c.kind);
      if (family != Family::Daisy && seen.kind != "cannot tell") {
        EXPECT_EQ(seen.number, 58);
      }
      if (seen.kind == "closed") {
        EXPECT_EQ(seen.total, std::optional<TCurrency>(total));
        EXPECT_EQ(seen.sales, c.sales);
      } else if (seen.kind == "voided") {
        EXPECT_EQ(seen.sales, c.sales);
      }
    }
  }
}

// The receipt's numbers come from the footer alone, the last line of its
// shape, whether or not the line that reads like one is known as the
// file's text.
TEST(ReceiptCopyReading, TheNumbersComeFromTheRegistersFooter) {
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "the text told" : "the text not told");
    const QStringList texts = told ? QStringList{"Retur bon Z:0812 BF:0040"} : QStringList{};
    const TDatecsReceiptCopy datecs = TDatecsEJournalReader::ReadReceiptCopy(
        ClosedCopy(Family::Datecs, {"Retur bon Z:0812 BF:0040", "Apa 10.00 A", "Paine 2.50 B"}), texts);
    EXPECT_TRUE(datecs.Fiscal);
    EXPECT_EQ(datecs.Z, 813);
    EXPECT_EQ(datecs.Receipt, 58);
    const TCeldraJournalReceipt celdra = ReadCeldraJournalReceipt(
        ClosedCopy(Family::Celdra, {"Bon fiscal: 0040", "Apa 10.00 A", "Paine 2.50 B"}),
        told ? QStringList{"Bon fiscal: 0040"} : QStringList{});
    EXPECT_EQ(celdra.Number, 58);
  }
  // A non-fiscal document whose text reads like a footer is no receipt,
  // once the text is known as the file's.
  const TDatecsReceiptCopy other = TDatecsEJournalReader::ReadReceiptCopy(
      "SC EXEMPLU SRL\r\nRetur bon Z:0812 BF:0040\r\nBON NEFISCAL\r\n05-03-2024 14:07:09\r\n",
      {"Retur bon Z:0812 BF:0040"});
  EXPECT_FALSE(other.Fiscal);
}

// The shared reading on its own: the place of the marks, and the lines
// equal to a mark elsewhere, which are no mark.
TEST(ReceiptCopyReading, AMarkCountsOnlyInItsPlace) {
  TReceiptCopyLayout layout;
  layout.Footer = QRegularExpression(QStringLiteral("^NR (?<receipt>\\d+)$"));
  layout.VoidMarks = {QStringLiteral("VOID")};
  layout.NonFiscalMarks = {QStringLiteral("NOT FISCAL")};
  struct Case {
    const char* name;
    TCopyMarkPlace place;
    const char* text;
    bool voided, nonFiscal;
    int stray, receipt;
  };
  const Case cases[] = {
      {"before the footer", TCopyMarkPlace::cmpBeforeFooter, "A\nvoid\nNR 7\n", true, false, 0, 7},
      {"before the footer, none", TCopyMarkPlace::cmpBeforeFooter, "A\nNR 7\n", false, false, 0, 7},
      {"last without a footer", TCopyMarkPlace::cmpBeforeFooter, "A\n  Void  \n", true, false, 0, -1},
      {"elsewhere", TCopyMarkPlace::cmpBeforeFooter, "VOID\nA\nNR 7\n", false, false, 1, 7},
      {"the last line", TCopyMarkPlace::cmpLastLine, "A\nNR 7\nnot  fiscal\n", false, true, 0, 7},
      {"not the last line", TCopyMarkPlace::cmpLastLine, "A\nVOID\nNR 7\n", false, false, 1, 7},
      {"the last of two footers", TCopyMarkPlace::cmpBeforeFooter, "NR 3\nVOID\nNR 7\n", true, false, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout.MarkPlace = c.place;
    const TReceiptCopyRead read = ReadRegisterCopy(QString::fromLatin1(c.text), {}, layout);
    EXPECT_EQ(read.Voided, c.voided);
    EXPECT_EQ(read.NonFiscal, c.nonFiscal);
    EXPECT_EQ(read.StrayMarks, c.stray);
    EXPECT_EQ(read.Receipt, c.receipt);
    EXPECT_TRUE(read.MarksKnown);
  }
  EXPECT_EQ(CopyLineKey(QStringLiteral("  Bon\t ANULAT ")), CopyLineKey(QStringLiteral("bon anulat")));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
