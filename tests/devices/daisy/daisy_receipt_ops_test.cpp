// Receipt lines to Daisy receipt operations: the pure steps as tables, and
// the VAT-rate read against the register emulator through the device's
// command function.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "app/devices/daisy/daisy_file_processing.h"
#include "app/foundation/u_settings.h"
#include "tests/support/temp_dir.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

const TSettingsStore& EmptyStore() {
  static const testsupport::TempDir dir;
  static const TSettingsStore store(QString::fromStdString(dir.path().string()));
  return store;
}

// Opens the steps to the tests.
class Processor : public TDaisyReceiptFileProcessor {
 public:
  explicit Processor(TDaisyExecuteFunc AExecute = TDaisyExecuteFunc())
      : TDaisyReceiptFileProcessor(EmptyStore(), std::move(AExecute), TDaisyGetLastReceiptInfoFunc(),
                                   nullptr, QStringLiteral(" 0000 ")) {}

  using TFPrintReceiptConverter::ArrangeCifAndDiscounts;
  using TDaisyReceiptFileProcessor::AddSubtotal;
  using TDaisyReceiptFileProcessor::BuildOps;
  using TDaisyReceiptFileProcessor::FoldReturnsIntoSales;
  using TDaisyReceiptFileProcessor::FormatQuantity;
  using TDaisyReceiptFileProcessor::MapPaymentCode;
  using TDaisyReceiptFileProcessor::ResolveVatGroup;
  using TDaisyReceiptFileProcessor::SpreadSubtotalAdjustments;
  std::vector<TDaisyOp>& MutableOps() { return FOps; }
  void SetAutoInvoiceCif(const QString& ACif) { FAutoInvoiceCif = ACif; }
};

// An FPrint sale line: name;price;quantity;department;1;VAT;0;0;unit.
QString Sale(const QString& AName, const char* APrice, const char* AQuantity, const char* AVat,
             const char* AUnit = "buc") {
  return QStringLiteral("S,1,______,_,__;%1;%2;%3;1;1;%4;0;0;%5")
      .arg(AName, QString::fromUtf8(APrice), QString::fromUtf8(AQuantity), QString::fromUtf8(AVat),
           QString::fromUtf8(AUnit));
}

QString Payment(const char* AId, const char* AAmount) {
  return QStringLiteral("T,1,______,_,__;%1;%2;;;;").arg(QString::fromUtf8(AId), QString::fromUtf8(AAmount));
}

TDaisyOp SaleOp(const char* AGroup, TCurrency APrice, TCurrency AQuantity = TCurrency::FromInteger(1)) {
  TDaisyOp op;
  op.Kind = TDaisyOpKind::dokSale;
  op.VatGroup = QLatin1Char(AGroup[0]);
  op.Price = APrice;
  op.Quantity = AQuantity;
  op.LineText = QStringLiteral("S %1 %2").arg(QString::fromUtf8(AGroup), APrice.ToQString(2));
  return op;
}

TCurrency Money(const char* AText) {
  TCurrency value;
  EXPECT_TRUE(TryParseDaisyCurrency(QString::fromUtf8(AText), value)) << AText;
  return value;
}

std::vector<TDaisyOpKind> Kinds(const std::vector<TDaisyOp>& AOps) {
  std::vector<TDaisyOpKind> out;
  for (const TDaisyOp& op : AOps) out.push_back(op.Kind);
  return out;
}

// ---- values ------------------------------------------------------------------------

TEST(DaisyReceiptOps, GrossValueIsTheRoundedExactProduct) {
  struct Case {
    const char* price;
    const char* quantity;
    const char* gross;
  };
  const Case cases[] = {
      {"0.3333", "1.5", "0.50"},   {"2.675", "1", "2.68"},     {"-2.50", "2", "-5.00"},
      {"0.005", "1", "0.01"},      {"0.0049", "1", "0.00"},    {"19.99", "0.333", "6.66"},
      {"1.10", "3", "3.30"},       {"-0.3333", "1.5", "-0.50"}, {"100000000", "10000", "1000000000000.00"},
  };
  for (const Case& c : cases) {
    TDaisyOp op;
    op.Price = Money(c.price);
    op.Quantity = Money(c.quantity);
    EXPECT_EQ(op.GrossValue().ToQString(2), QString::fromUtf8(c.gross)) << c.price << " x " << c.quantity;
  }
  TDaisyOp op;
  op.Price = Money("10.00");
  op.Quantity = Money("2");
  op.Netto = Money("-1.50");
  EXPECT_EQ(op.SaleValue(), Money("18.50"));
  EXPECT_EQ(Processor::FormatQuantity(Money("1.2345")), QStringLiteral("1.235"));
  EXPECT_EQ(Processor::FormatQuantity(Money("-0.0005")), QStringLiteral("-0.001"));
}

// ---- lines to operations -----------------------------------------------------------

TEST(DaisyReceiptOps, LettersBecomeOperations) {
  Processor p;
  p.SetVatRates({19, 9, 5, 0});
  QString error;
  const QStringList lines = {
      QStringLiteral("C,1,______,_,__;0;1.00;;;;"),  // ignored here
      QStringLiteral("F,1,______,_,__;"),
      QStringLiteral("P,1,______,_,__; Text ;unu@$doi; trei;patru"),
      Sale(QStringLiteral("Pâine %alba"), "4.50", "2", "A", "kg"),
      QStringLiteral("K,1,______,_,__; RO123 ;;;;;"),
      QStringLiteral("T,1,______,_,__;"),
      Payment("1", "9.00"),
  };
  ASSERT_TRUE(p.BuildOps(lines, error)) << error.toStdString();
  using K = TDaisyOpKind;
  EXPECT_EQ(Kinds(p.Ops()), (std::vector<K>{K::dokFiscalText, K::dokSale, K::dokPayment}));
  EXPECT_EQ(p.Ops()[0].Text, QStringLiteral("Textunu;doitrei"));
  const TDaisyOp& sale = p.Ops()[1];
  EXPECT_EQ(sale.Name, QStringLiteral("Pâine alba"));
  EXPECT_EQ(sale.Price, Money("4.50"));
  EXPECT_EQ(sale.Quantity, Money("2"));
  EXPECT_EQ(sale.VatGroup, QLatin1Char('A'));
  EXPECT_EQ(sale.UnitText, QStringLiteral("kg"));
  EXPECT_EQ(sale.LineText, lines[3]);
  EXPECT_EQ(p.Ops()[2].PaymentCode, 1);
  EXPECT_EQ(p.Ops()[2].Amount, Money("9.00"));
  EXPECT_TRUE(p.Ops()[2].HasAmount);
  EXPECT_EQ(p.InvoiceCif(), QStringLiteral("RO123"));
  EXPECT_FALSE(p.NonFiscal());
  EXPECT_EQ(p.OperatorPassword(), QStringLiteral("0000"));
}

// The client code printed: the automatic invoice code, replaced by that of a
// "K" line, whose empty field clears it.
TEST(DaisyReceiptOps, InvoiceClientCode) {
  struct Case {
    const char* automatic;
    const char* line;  // "": no "K" line
    const char* cif;
  };
  const Case cases[] = {
      {"", "", ""},
      {"RO9", "", "RO9"},
      {"", "K,1,______,_,__; RO123 ;;;;;", "RO123"},
      {"RO9", "K,1,______,_,__;RO123", "RO123"},
      {"RO9", "K,1,______,_,__;;;;;;", ""},
      {"RO9", "K,1,______,_,__;   ;", ""},
      {"RO9", "K,1,______,_,__;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.automatic) + " / " + c.line);
    Processor p;
    p.SetVatRates({19, 9, 5, 0});
    p.SetAutoInvoiceCif(QString::fromUtf8(c.automatic));
    QStringList lines = {Sale(QStringLiteral("Apa"), "2.00", "1", "A")};
    if (*c.line) lines.prepend(QString::fromUtf8(c.line));
    QString error;
    ASSERT_TRUE(p.BuildOps(lines, error)) << error.toStdString();
    EXPECT_EQ(p.InvoiceCif(), QString::fromUtf8(c.cif));
  }
}

TEST(DaisyReceiptOps, ReportsAndCash) {
  struct Case {
    const char* line;
    TDaisyOpKind kind;
    const char* amount;
  };
  using K = TDaisyOpKind;
  const Case cases[] = {
      {"Z,1,______,_,__;0;", K::dokXReport, "0"},   {"Z,1,______,_,__;1;", K::dokZReport, "0"},
      {"Z,1,______,_,__;", K::dokZReport, "0"},     {"X,1,______,_,__;", K::dokXReport, "0"},
      {"A,1,______,_,__;;;z", K::dokZReport, "0"},  {"A,1,______,_,__;;;X", K::dokXReport, "0"},
      {"A,1,______,_,__;;", K::dokXReport, "0"},    {"I,1,______,_,__;0;12.50;;;;", K::dokCashInOut, "12.50"},
      {"I,1,______,_,__;1;12.50;;;;", K::dokCashInOut, "-12.50"},
      {"I,1,______,_,__; 1 ;-3;;;;", K::dokCashInOut, "-3.00"},
  };
  for (const Case& c : cases) {
    Processor p;
    QString error;
    ASSERT_TRUE(p.BuildOps({QString::fromUtf8(c.line)}, error)) << c.line << ": " << error.toStdString();
    ASSERT_EQ(p.Ops().size(), 1u) << c.line;
    EXPECT_EQ(p.Ops()[0].Kind, c.kind) << c.line;
    EXPECT_EQ(p.Ops()[0].Amount, Money(c.amount)) << c.line;
  }
}

TEST(DaisyReceiptOps, LineErrors) {
  struct Case {
    QStringList lines;
    QString message;
  };
  const QString sale = Sale(QStringLiteral("Apa"), "2.00", "1", "A");
  const Case cases[] = {
      {{QStringLiteral("Q,1,______,_,__;x")}, QStringLiteral("Comandă FPrint necunoscută: Q")},
      {{QStringLiteral("S,1,____")}, QStringLiteral("Comanda FPrint prea scurtă: S,1,____")},
      {{sale, QString(), QStringLiteral("bon de test")},
       QStringLiteral("Linia 3 | bon de test\r\nComandă necunoscută pentru casa Daisy.")},
      {{QStringLiteral("I,1,______,_,__;0;x;;;;")},
       QStringLiteral("Comanda I necesită tip și valoare: I,1,______,_,__;0;x;;;;")},
      {{QStringLiteral("S,1,______,_,__;Apa;2.00;1;1;1;A;0")},
       QStringLiteral("Linia 1 | S,1,______,_,__;Apa;2.00;1;1;1;A;0\r\nComanda S necesită cel puțin 8 parametri.")},
      {{Sale(QStringLiteral(" %% "), "2", "1", "A")},
       QStringLiteral("Linia 1 | %1\r\nDenumirea produsului lipsește.").arg(Sale(QStringLiteral(" %% "), "2", "1", "A"))},
      {{Sale(QStringLiteral("Apa"), "2,x", "1", "A")},
       QStringLiteral("Linia 1 | %1\r\nPreț produs invalid (2,x).").arg(Sale(QStringLiteral("Apa"), "2,x", "1", "A"))},
      {{Sale(QStringLiteral("Apa"), "2", "0", "A")},
       QStringLiteral("Linia 1 | %1\r\nCantitate invalidă (0).").arg(Sale(QStringLiteral("Apa"), "2", "0", "A"))},
      {{Sale(QStringLiteral("Apa"), "-2", "-1", "A")},
       QStringLiteral("Linia 1 | %1\r\nCantitatea și prețul sunt negative.").arg(Sale(QStringLiteral("Apa"), "-2", "-1", "A"))},
      {{Sale(QStringLiteral("Apa"), "2", "1", "6")},
       QStringLiteral("Linia 1 | %1\r\nCotă TVA invalidă (6).").arg(Sale(QStringLiteral("Apa"), "2", "1", "6"))},
      {{sale, Payment("x", "")},
       QStringLiteral("Linia 2 | T,1,______,_,__;x;;;;;\r\nId metodă plată invalid (x).")},
      {{sale, Payment("-1", "")},
       QStringLiteral("Linia 2 | T,1,______,_,__;-1;;;;;\r\nId metodă plată invalid (-1).")},
      {{sale, Payment("0", "1.x")},
       QStringLiteral("Linia 2 | T,1,______,_,__;0;1.x;;;;\r\nValoare plată invalidă (1.x).")},
      {{sale + QStringLiteral(";|C,1,______,_,__;1")},
       QStringLiteral("Linia 1 | %1;|C,1,______,_,__;1\r\nDiscount incomplet în comanda S.").arg(sale)},
  };
  for (const Case& c : cases) {
    Processor p;
    p.SetVatRates({19, 9, 5, 0});
    QString error;
    EXPECT_FALSE(p.BuildOps(c.lines, error)) << c.lines.join('/').toStdString();
    EXPECT_EQ(error, c.message) << c.lines.join('/').toStdString();
  }
}

TEST(DaisyReceiptOps, SaleDiscountsAndReturns) {
  struct Case {
    const char* discount;  // the attached C line's fields: type;value
    const char* netto;
  };
  const Case cases[] = {
      {"0;10", "1.50"},     // percent surcharge on 15.00
      {"1;10", "-1.50"},    // percent discount
      {"1;1.25", "-0.19"},  // 1.25 % of 15.00, rounded
      {"2;0.75", "0.75"},   // value surcharge
      {"3;1.25", "-1.25"},  // value discount
      {"-1;5", "0.00"},     // no adjustment
  };
  for (const Case& c : cases) {
    Processor p;
    p.SetVatRates({19, 9, 5, 0});
    QStringList lines{Sale(QStringLiteral("Apa"), "7.50", "2", "A"),
                      QStringLiteral("C,1,______,_,__;%1;;;;").arg(QString::fromUtf8(c.discount))};
    QString error;
    ASSERT_TRUE(Processor::ArrangeCifAndDiscounts(lines, error));
    ASSERT_TRUE(p.BuildOps(lines, error)) << c.discount << ": " << error.toStdString();
    ASSERT_EQ(p.Ops().size(), 1u);
    EXPECT_EQ(p.Ops()[0].Netto, Money(c.netto)) << c.discount;
  }
  // A negative quantity with a positive price is a return: negative price.
  Processor p;
  p.SetVatRates({19, 9, 5, 0});
  QString error;
  ASSERT_TRUE(p.BuildOps({Sale(QStringLiteral("Apa"), "2.50", "-2", "A")}, error));
  EXPECT_EQ(p.Ops()[0].Price, Money("-2.50"));
  EXPECT_EQ(p.Ops()[0].Quantity, Money("2"));
  EXPECT_EQ(p.Ops()[0].GrossValue(), Money("-5.00"));
  EXPECT_EQ(p.Ops()[0].UnitText, QStringLiteral("buc"));
}

TEST(DaisyReceiptOps, OnlyTextLinesMakeANonFiscalDocument) {
  struct Case {
    QStringList lines;
    bool nonFiscal;
  };
  const Case cases[] = {
      {{QStringLiteral("P,1,______,_,__;Unu;;;;;"), QStringLiteral("P,1,______,_,__;Doi;;;;;")}, true},
      {{QStringLiteral("P,1,______,_,__;Unu;;;;;"), Sale(QStringLiteral("Apa"), "2", "1", "A")}, false},
      {{QStringLiteral("C,1,______,_,__;0;1.00;;;;")}, false},
  };
  for (const Case& c : cases) {
    Processor p;
    p.SetVatRates({19, 9, 5, 0});
    QString error;
    ASSERT_TRUE(p.BuildOps(c.lines, error)) << error.toStdString();
    EXPECT_EQ(p.NonFiscal(), c.nonFiscal) << c.lines.join('/').toStdString();
  }
}

// ---- VAT groups and payments -------------------------------------------------------

TEST(DaisyReceiptOps, VatGroups) {
  struct Case {
    const char* text;
    std::vector<double> rates;
    bool ok;
    QChar group;
    QString message;
  };
  const std::vector<double> usual{19, 9, 5, 0};
  const std::vector<double> noZero{19, 9, 5, 11};
  const Case cases[] = {
      {"19%", usual, true, QLatin1Char('A'), QString()},
      {" 9.0005 % ", usual, true, QLatin1Char('B'), QString()},
      {"0%", usual, true, QLatin1Char('D'), QString()},
      {"0%", noZero, true, QLatin1Char(' '), QString()},
      {"0,0001%", noZero, true, QLatin1Char(' '), QString()},
      {"12%", usual, false, QLatin1Char(' '), QStringLiteral("Cotă TVA negăsită în casa de marcat (12%).")},
      {"x%", usual, false, QLatin1Char(' '), QStringLiteral("Cotă TVA invalidă (x%).")},
      {"A", usual, true, QLatin1Char('A'), QString()},
      {"b", usual, true, QLatin1Char('B'), QString()},
      {"4", usual, true, QLatin1Char('D'), QString()},
      {"E", usual, true, QLatin1Char(' '), QString()},
      {"5", usual, true, QLatin1Char(' '), QString()},
      {"7", usual, true, QLatin1Char(' '), QString()},
      {"6", usual, false, QLatin1Char(' '), QStringLiteral("Cotă TVA invalidă (6).")},
      {"0", usual, false, QLatin1Char(' '), QStringLiteral("Cotă TVA invalidă (0).")},
      {"G", usual, false, QLatin1Char(' '), QStringLiteral("Cotă TVA invalidă (G).")},
      {"  ", usual, false, QLatin1Char(' '), QStringLiteral("Cotă TVA lipsă.")},
  };
  for (const Case& c : cases) {
    Processor p;
    p.SetVatRates(c.rates);
    QChar group = QLatin1Char('?');
    QString error;
    EXPECT_EQ(p.ResolveVatGroup(QString::fromUtf8(c.text), group, error), c.ok) << c.text;
    EXPECT_EQ(group, c.group) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(DaisyReceiptOps, PaymentCodes) {
  const char* ids[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "", " 2 "};
  const int codes[] = {3, 1, 7, 4, 5, 6, 8, 3, 9, 3, 3, 7};
  for (std::size_t i = 0; i < std::size(ids); ++i)
    EXPECT_EQ(Processor::MapPaymentCode(QString::fromUtf8(ids[i])), codes[i]) << ids[i];

  Processor p;
  QString error;
  ASSERT_TRUE(p.BuildOps({Payment("0", ""), Payment("", "0"), Payment("2", "5")}, error)) << error.toStdString();
  ASSERT_EQ(p.Ops().size(), 3u);
  EXPECT_EQ(p.Ops()[0].PaymentCode, 3);
  EXPECT_FALSE(p.Ops()[0].HasAmount);
  EXPECT_EQ(p.Ops()[1].PaymentCode, 3);
  EXPECT_FALSE(p.Ops()[1].HasAmount);  // an amount of 0 is none
  EXPECT_EQ(p.Ops()[2].PaymentCode, 7);
  EXPECT_EQ(p.Ops()[2].Amount, Money("5"));
}

// ---- returns and subtotals ---------------------------------------------------------

TEST(DaisyReceiptOps, AReturnLargerThanTheSalesOfItsGroup) {
  Processor p;
  TDaisyOp returned = SaleOp("A", Money("-2.50"), Money("2"));
  returned.LineText = QStringLiteral("S,1,______,_,__;Apa;2.50;-2;1;1;A;0;0;buc");
  p.MutableOps() = {SaleOp("B", Money("10.00")), returned};
  QString error;
  EXPECT_FALSE(p.FoldReturnsIntoSales(error));
  EXPECT_EQ(error, QStringLiteral("S,1,______,_,__;Apa;2.50;-2;1;1;A;0;0;buc\r\n"
                                  "Returul de 5.00 depășește vânzările cu cota A de pe bon (0.00)."));

  TDaisyOp exempt = SaleOp(" ", Money("-1.00"));
  p.MutableOps() = {SaleOp(" ", Money("0.50")), exempt};
  EXPECT_FALSE(p.FoldReturnsIntoSales(error));
  EXPECT_TRUE(error.endsWith(QStringLiteral("Returul de 1.00 depășește vânzările cu cota scutit de pe bon (0.50).")))
      << error.toStdString();
}

TEST(DaisyReceiptOps, AReturnReducesTheEarlierSales) {
  Processor p;
  TDaisyOp discounted = SaleOp("A", Money("5.00"));
  discounted.Netto = Money("-5.00");  // worth nothing: not eligible
  p.MutableOps() = {SaleOp("A", Money("10.00")), SaleOp("B", Money("7.00")), discounted,
                    SaleOp("A", Money("20.00")), SaleOp("A", Money("-3.00")), SaleOp("A", Money("4.00"))};
  QString error;
  ASSERT_TRUE(p.FoldReturnsIntoSales(error)) << error.toStdString();
  const std::vector<TDaisyOp>& ops = p.Ops();
  ASSERT_EQ(ops.size(), 5u);  // the return left the list
  EXPECT_EQ(ops[0].Netto, Money("-1.00"));
  EXPECT_EQ(ops[1].Netto, TCurrency());
  EXPECT_EQ(ops[2].Netto, Money("-5.00"));
  EXPECT_EQ(ops[3].Netto, Money("-2.00"));
  EXPECT_EQ(ops[4].Netto, TCurrency());  // after the return
}

TEST(DaisyReceiptOps, ReturnPartsAddUpToTheReturn) {
  Processor p;
  p.MutableOps() = {SaleOp("A", Money("1.00")), SaleOp("A", Money("1.00")), SaleOp("A", Money("1.00")),
                    SaleOp("A", Money("-1.00"))};
  QString error;
  ASSERT_TRUE(p.FoldReturnsIntoSales(error));
  EXPECT_EQ(p.Ops()[0].Netto, Money("-0.33"));
  EXPECT_EQ(p.Ops()[1].Netto, Money("-0.33"));
  EXPECT_EQ(p.Ops()[2].Netto, Money("-0.34"));
}

TEST(DaisyReceiptOps, SubtotalAdjustmentsAreSpreadOverTheGroups) {
  struct Case {
    const char* name;
    int type;
    const char* value;
    std::vector<const char*> netto;  // per sale
  };
  const Case cases[] = {
      {"10 % discount", 2, "10", {"-1.00", "-0.50", "0.00"}},
      {"1.00 discount", 4, "1.00", {"-0.67", "-0.33", "0.00"}},
      {"10 % surcharge", 1, "10", {"1.00", "0.50", "0.00"}},
      {"0.50 surcharge", 3, "0.50", {"0.33", "0.17", "0.00"}},
  };
  for (const Case& c : cases) {
    Processor p;
    TDaisyOp subtotal;
    subtotal.Kind = TDaisyOpKind::dokSubtotal;
    subtotal.SubtotalType = c.type;
    subtotal.SubtotalValue = Money(c.value);
    TDaisyOp payment;
    payment.Kind = TDaisyOpKind::dokPayment;
    p.MutableOps() = {SaleOp("A", Money("10.00")), SaleOp("B", Money("5.00")), subtotal,
                      SaleOp("C", Money("3.00")), payment};
    p.SpreadSubtotalAdjustments();
    const std::vector<TDaisyOp>& ops = p.Ops();
    ASSERT_EQ(ops.size(), 4u) << c.name;
    EXPECT_EQ(ops[0].Netto, Money(c.netto[0])) << c.name;
    EXPECT_EQ(ops[1].Netto, Money(c.netto[1])) << c.name;
    EXPECT_EQ(ops[2].Netto, Money(c.netto[2])) << c.name;  // after the subtotal
    EXPECT_EQ(ops[3].Kind, TDaisyOpKind::dokPayment) << c.name;
  }
}

TEST(DaisyReceiptOps, AGroupsShareIsSpreadOverItsLines) {
  Processor p;
  TDaisyOp subtotal;
  subtotal.Kind = TDaisyOpKind::dokSubtotal;
  subtotal.SubtotalType = 4;
  subtotal.SubtotalValue = Money("1.00");
  p.MutableOps() = {SaleOp("A", Money("1.00")), SaleOp("A", Money("1.00")), SaleOp("A", Money("1.00")), subtotal};
  p.SpreadSubtotalAdjustments();
  ASSERT_EQ(p.Ops().size(), 3u);
  EXPECT_EQ(p.Ops()[0].Netto, Money("-0.33"));
  EXPECT_EQ(p.Ops()[1].Netto, Money("-0.33"));
  EXPECT_EQ(p.Ops()[2].Netto, Money("-0.34"));
}

TEST(DaisyReceiptOps, ASubtotalWithoutAValueAddsNothing) {
  Processor p;
  QString error;
  for (const char* line : {"L,1,______,_,__;;;;;;|C,1,______,_,__;1;0;;;;", "L,1,______,_,__;", "T,1,______,_,__;4;;;;;"}) {
    ASSERT_TRUE(p.BuildOps({QString::fromUtf8(line)}, error)) << line;
    EXPECT_TRUE(p.Ops().empty()) << line;
  }
  ASSERT_TRUE(p.BuildOps({QStringLiteral("L,1,______,_,__;;;;;;|C,1,______,_,__;1;2.50;;;;")}, error));
  ASSERT_EQ(p.Ops().size(), 1u);
  EXPECT_EQ(p.Ops()[0].Kind, TDaisyOpKind::dokSubtotal);
  EXPECT_EQ(p.Ops()[0].SubtotalType, 2);
  EXPECT_EQ(p.Ops()[0].SubtotalValue, Money("2.50"));
}

// ---- the whole preparation ---------------------------------------------------------

TEST(DaisyReceiptOps, TheCaretSubtotalLineBecomesASubtotal) {
  Processor p;
  p.SetVatRates({19, 9, 5, 0});
  QString error;
  bool conversion = true;
  const QStringList lines = {Sale(QStringLiteral("Apa"), "10.00", "1", "A"),
                             Sale(QStringLiteral("Paine"), "5.00", "1", "B"), QStringLiteral("ST^"),
                             QStringLiteral("DV^100"), QStringLiteral("P^1^1400")};
  ASSERT_TRUE(p.ValidateLines(lines, error, conversion)) << error.toStdString();
  EXPECT_FALSE(conversion);
  using K = TDaisyOpKind;
  ASSERT_EQ(Kinds(p.Ops()), (std::vector<K>{K::dokSale, K::dokSale, K::dokPayment}));
  EXPECT_EQ(p.Ops()[0].Netto, Money("-0.67"));
  EXPECT_EQ(p.Ops()[1].Netto, Money("-0.33"));
  EXPECT_EQ(p.Ops()[2].Amount, Money("14.00"));
  EXPECT_EQ(p.Ops()[2].PaymentCode, 3);
}

TEST(DaisyReceiptOps, TheValidatorBalancesAndOrdersFirst) {
  Processor p;
  p.SetVatRates({19, 9, 5, 0});
  QString error;
  bool conversion = false;
  // A return with no sale before it: the validator's own text, after its line.
  const QString returned = Sale(QStringLiteral("Apa"), "2.50", "-2", "A");
  EXPECT_FALSE(p.ValidateLines({returned, Payment("0", "")}, error, conversion));
  EXPECT_TRUE(conversion);
  EXPECT_TRUE(error.startsWith(returned + QStringLiteral("\r\n"))) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("de până la el ("))) << error.toStdString();

  // Sales of 10 and 20, a return of 3, no payment: cash is added for 27.
  ASSERT_TRUE(p.ValidateLines({Sale(QStringLiteral("Apa"), "10", "1", "A"), Sale(QStringLiteral("Vin"), "20", "1", "A"),
                               Sale(QStringLiteral("Apa"), "3", "-1", "A")},
                              error, conversion))
      << error.toStdString();
  using K = TDaisyOpKind;
  ASSERT_EQ(Kinds(p.Ops()), (std::vector<K>{K::dokSale, K::dokSale, K::dokPayment}));
  EXPECT_EQ(p.Ops()[0].Netto, Money("-1.00"));
  EXPECT_EQ(p.Ops()[1].Netto, Money("-2.00"));
  EXPECT_EQ(p.Ops()[2].PaymentCode, 3);
  EXPECT_FALSE(p.Ops()[2].HasAmount);

  // One payment without an amount receives what is left.
  ASSERT_TRUE(p.ValidateLines({Sale(QStringLiteral("Apa"), "10", "1", "A"), Payment("1", "4"), Payment("0", "")},
                              error, conversion))
      << error.toStdString();
  ASSERT_EQ(p.Ops().size(), 3u);
  EXPECT_EQ(p.Ops()[2].Amount, Money("6.00"));
  EXPECT_TRUE(p.Ops()[2].HasAmount);
}

TEST(DaisyReceiptOps, OrderErrors) {
  struct Case {
    QStringList lines;
    QString message;
  };
  const QString sale = Sale(QStringLiteral("Apa"), "2", "1", "A");
  const Case cases[] = {
      {{sale, Payment("0", "2"), Sale(QStringLiteral("Vin"), "3", "1", "A")},
       QStringLiteral("Articol după plată: ") + Sale(QStringLiteral("Vin"), "3", "1", "A")},
      {{sale, QStringLiteral("X,1,______,_,__;")},
       QStringLiteral("Operația nu este permisă pe un bon fiscal: X,1,______,_,__;")},
      {{sale, QStringLiteral("I,1,______,_,__;0;5;;;;")},
       QStringLiteral("Operația nu este permisă pe un bon fiscal: I,1,______,_,__;0;5;;;;")},
  };
  for (const Case& c : cases) {
    Processor p;
    p.SetVatRates({19, 9, 5, 0});
    QString error;
    bool conversion = false;
    EXPECT_FALSE(p.ValidateLines(c.lines, error, conversion));
    EXPECT_TRUE(conversion);
    EXPECT_EQ(error, c.message);
  }
  // A report before any sale is allowed.
  Processor p;
  QString error;
  bool conversion = false;
  EXPECT_TRUE(p.ValidateLines({QStringLiteral("Z,1,______,_,__;1;")}, error, conversion)) << error.toStdString();
}

TEST(DaisyReceiptOps, CommentAndBlankLinesAreNotCounted) {
  Processor p;
  p.SetVatRates({19, 9, 5, 0});
  QString error;
  bool conversion = false;
  EXPECT_FALSE(p.ValidateLines({QStringLiteral("# antet"), QStringLiteral("  "), Sale(QStringLiteral("Apă"), "2", "1", "A"),
                                Payment("0", "2"), QStringLiteral("? x")},
                               error, conversion));
  EXPECT_EQ(error, QStringLiteral("Linia 3 | ? x\r\nComandă necunoscută pentru casa Daisy."));
  EXPECT_TRUE(conversion);
}

// ---- VAT rates from the register ---------------------------------------------------

TEST_F(DaisyDeviceTest, VatRatesAreReadOnceWhenAPercentIsGiven) {
  Connect();
  Processor p(FDevice.CommandFunction());
  QString error;
  bool conversion = false;
  const QStringList lines = {Sale(QStringLiteral("Apa"), "10", "1", "9%"), Sale(QStringLiteral("Vin"), "10", "1", "19%")};
  ASSERT_TRUE(p.ValidateLines(lines, error, conversion)) << error.toStdString();
  EXPECT_EQ(p.Ops()[0].VatGroup, QLatin1Char('B'));
  EXPECT_EQ(p.Ops()[1].VatGroup, QLatin1Char('A'));
  EXPECT_EQ(Sent(), std::vector<std::string>{"97 "});
  std::vector<double> rates;
  ASSERT_TRUE(p.TryGetVatRates(rates));
  EXPECT_EQ(rates, (std::vector<double>{19, 9, 5, 0}));

  // Rates given beforehand: nothing is sent.
  FEmulator.clearLog();
  Processor given(FDevice.CommandFunction());
  given.SetVatRates({19, 9, 5, 0});
  ASSERT_TRUE(given.ValidateLines(lines, error, conversion)) << error.toStdString();
  EXPECT_TRUE(FEmulator.log().empty());
  // Three rates are not a set.
  given.SetVatRates({19, 9, 5});
  EXPECT_FALSE(given.TryGetVatRates(rates));
}

TEST_F(DaisyDeviceTest, AFailedRateReadIsNoConversionError) {
  Connect();
  FEmulator.setAnswer(97, DaisyReply::WithStatus("", DaisyStatusBytes().pcMode(false).commandNotPermitted()));
  Processor p(FDevice.CommandFunction());
  QString error;
  bool conversion = true;
  EXPECT_FALSE(p.ValidateLines({Sale(QStringLiteral("Apa"), "10", "1", "9%")}, error, conversion));
  EXPECT_FALSE(conversion);
  EXPECT_TRUE(error.endsWith(QStringLiteral("Casa de marcat nu este în modul PC. Apăsați tasta M până ajungeți la "
                                            "PC, apoi tasta 9 și CLK.")))
      << error.toStdString();

  struct Case {
    const char* answer;
    QString message;
  };
  const Case cases[] = {
      {"19.00,9.00", QStringLiteral("Răspuns invalid la citirea cotelor TVA: 19.00,9.00")},
      {"19.00,x,5.00,0.00", QStringLiteral("Cotă TVA invalidă: x")},
  };
  for (const Case& c : cases) {
    FEmulator.setAnswer(97, DaisyReply::Data(c.answer));
    Processor q(FDevice.CommandFunction());
    EXPECT_FALSE(q.ValidateLines({Sale(QStringLiteral("Apa"), "10", "1", "9%")}, error, conversion));
    EXPECT_TRUE(conversion) << c.answer;  // the command itself worked
    EXPECT_TRUE(error.endsWith(c.message)) << error.toStdString();
  }

  // An unknown letter is a conversion error.
  Processor r(FDevice.CommandFunction());
  EXPECT_FALSE(r.ValidateLines({QStringLiteral("Q,1,______,_,__;x")}, error, conversion));
  EXPECT_TRUE(conversion);
}

TEST(DaisyReceiptOps, TheSameOperationsUnderARomanianLocale) {
  const QStringList lines = {Sale(QStringLiteral("Apa"), "10.50", "1.5", "A"), Sale(QStringLiteral("Vin"), "5,25", "2", "B"),
                             QStringLiteral("ST^"), QStringLiteral("DP^1000"), Payment("0", "")};
  const auto run = [&lines] {
    Processor p;
    p.SetVatRates({19, 9, 5, 0});
    QString error;
    bool conversion = false;
    EXPECT_TRUE(p.ValidateLines(lines, error, conversion)) << error.toStdString();
    QStringList out;
    for (const TDaisyOp& op : p.Ops())
      out << QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(static_cast<int>(op.Kind))
                 .arg(op.Price.ToQString(2), Processor::FormatQuantity(op.Quantity), op.Netto.ToQString(2),
                      op.Amount.ToQString(2));
    return out;
  };
  const QStringList plain = run();
  QStringList romanian;
  {
    RomanianLocale locale;
    ASSERT_TRUE(locale.Active()) << "the ro_RO.UTF-8 locale is missing";
    romanian = run();
  }
  EXPECT_EQ(romanian, plain);
  EXPECT_EQ(plain, (QStringList{QStringLiteral("0 10.50 1.500 -1.58 0.00"), QStringLiteral("0 5.25 2.000 -1.05 0.00"),
                                QStringLiteral("2 0.00 0.000 0.00 23.62")}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
