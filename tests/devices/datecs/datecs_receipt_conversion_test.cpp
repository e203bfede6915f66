// The Datecs receipt-file processor's conversion and balancing, with a
// recording command function in place of the device.
#include <gtest/gtest.h>

#include <map>

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/foundation/u_settings.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
using testsupport::U;

// The processor's steps in reach of the tests.
class Probe : public TDatecsReceiptFileProcessor {
 public:
  using TDatecsReceiptFileProcessor::TDatecsReceiptFileProcessor;
  using TDatecsReceiptFileProcessor::CheckAndBalanceCommands;
  using TDatecsReceiptFileProcessor::ConvertFPrintLine;
  using TDatecsReceiptFileProcessor::FormatLineError;
  using TDatecsReceiptFileProcessor::FSourceLineNumbers;
  using TDatecsReceiptFileProcessor::FSourceLines;
  using TDatecsReceiptFileProcessor::IsReportOnly;
  using TDatecsReceiptFileProcessor::PrepareLines;
  using TDatecsReceiptFileProcessor::ResolveVatGroup;
};

class DatecsConversionTest : public ::testing::Test {
 protected:
  // A processor whose commands are recorded and answered from answers_ (a
  // command not there fails with its number in the message).
  std::unique_ptr<Probe> Make(const QString& password = QStringLiteral("1")) {
    return std::make_unique<Probe>(
        [this](int cmd, const QStringList& params, TDatecsAnswer& answer) {
          sent_.emplace_back(cmd, params);
          TFiscalOperationResult r;
          const auto it = answers_.find(cmd);
          if (it == answers_.end()) {
            r.ErrorMessage = QStringLiteral("refused %1").arg(cmd);
            return r;
          }
          answer.ErrorCode = QStringLiteral("0");
          answer.DataFields = it->second;
          r.Success = true;
          return r;
        },
        [](TFiscalLastReceiptInfo&) { return TFiscalOperationResult(); }, [this] { return cancel_; }, password,
        store_);
  }
  // Converts one line; the result, or "!" and the message.
  QString Convert(Probe& p, const QString& line) {
    QString result;
    QString error;
    return p.ConvertFPrintLine(line, result, error) ? result : QStringLiteral("!") + error;
  }

  testsupport::ScopedProgramFolder folder_;
  testsupport::TempDir settingsDir_;
  TSettingsStore store_{Q(settingsDir_.path())};
  std::map<int, QStringList> answers_ = {
      {255, {"1"}},
      {50, {"2", "19.00", "9.00", "5.00", "0.00", "100.02", "100.02", "100.02"}},
  };
  std::vector<std::pair<int, QStringList>> sent_;
  bool cancel_ = false;
};

TEST(DatecsCommandLine, Parse) {
  struct Row {
    const char* line;
    int command;
    QStringList params;
  } rows[] = {
      {R"(69,X[\t])", 69, {"X"}},
      {R"(53,0[\t][\t])", 53, {"0", ""}},
      {R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])", 49,
       {"Paine", "1", "2.50", "1.000", "0", "", "1", "buc"}},
      {"42,Text^1^0^0^0^0^", 42, {"Text", "1", "0", "0", "0", "0"}},
      {"54,a\tb\t", 54, {"a", "b"}},
      {R"(54,a^b[\t]c)", 54, {"a^b", "c"}},  // TABs win over "^"
      {"54,a\t[\\t]b", 54, {"a", "", "b"}},
      {R"(54,a[\[\t]b)", 54, {R"(a[\)", "b"}},
      {"38,1", 38, {"1"}},
      {" 56 ", 56, {}},
      {"45,", 45, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    int command = 0;
    QStringList params;
    QString error;
    ASSERT_TRUE(ParseDatecsCommandLine(U(r.line), command, params, error));
    EXPECT_EQ(command, r.command);
    EXPECT_EQ(params, r.params);
  }
  for (const char* bad : {"x,1", "", ",1", "4 9,a"}) {
    int command = 0;
    QStringList params;
    QString error;
    EXPECT_FALSE(ParseDatecsCommandLine(U(bad), command, params, error)) << bad;
    EXPECT_EQ(error, U("Comandă Datecs invalidă: ") + U(bad));
  }
}

TEST_F(DatecsConversionTest, FPrintLines) {
  const QString name80 = QString(80, QLatin1Char('N'));
  const QString text50 = QString(50, QLatin1Char('t'));
  struct Row {
    QString line;
    QString result;  // "!" + message for a failure
  } rows[] = {
      {"", ""},
      {"   ", ""},
      {R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])", R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"},
      {"S,1,______,_,_", "!Comanda FPrint prea scurtă: S,1,______,_,_"},
      {"T,1,______,_,__;", ""},
      {"H,1,______,_,__;Antet", ""},
      {"F,1,______,_,__;Subsol", ""},
      {"C,1,______,_,__;1;10;;;;", ""},
      {"Q,1,______,_,__;", "!Comandă FPrint necunoscută: Q"},
      // Sales.
      {"S,1,______,_,__;Apa;5;-2;1;1;A;0;0;buc", R"(49,Apa[\t]1[\t]-5.00[\t]2.000[\t]0[\t][\t]1[\t]buc[\t])"},
      {"S,1,______,_,__;Apa;5;2;;1;B;0;0;", R"(49,Apa[\t]2[\t]5.00[\t]2.000[\t]0[\t][\t]0[\t]buc[\t])"},
      {"S,1,______,_,__;Apa;;-1;1;1;A;0;0;kg", R"(49,Apa[\t]1[\t]0.00[\t]-1.000[\t]0[\t][\t]1[\t]kg[\t])"},
      {"S,1,______,_,__;Apa;5;0;1;1;A;0;0;buc", "!Cantitatea nu poate fi 0."},
      {"S,1,______,_,__;Apa;-3;-1;1;1;A;0;0;buc", "!Cantitatea și prețul sunt negative."},
      {"S,1,______,_,__;Apa;5;1;1;1;A;0", "!Comanda S necesită cel puțin 8 parametri."},
      {"S,1,______,_,__;Apa;x;1;1;1;A;0;0", "!Preț produs invalid (x)."},
      {"S,1,______,_,__;Apa;5;y;1;1;A;0;0", "!Cantitate invalidă (y)."},
      {"S,1,______,_,__;Apa;5;1;-1;1;A;0;0", "!Departament invalid (-1)."},
      {"S,1,______,_,__;" + name80 + ";1;1;1;1;A;0;0",
       "49," + name80.left(72) + R"([\t]1[\t]1.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"},
      {"S,1,______,_,__; 50% Apa@$Mare\x01 ;1;1;1;1;A;0;0",
       R"(49,50 Apa;Mare[\t]1[\t]1.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"},
      // A TAB, or its four-character form, in a text is a blank.
      {"S,1,______,_,__;Apa\tMare;1;1;1;1;A;0;0;cut\tie",
       R"(49,Apa Mare[\t]1[\t]1.00[\t]1.000[\t]0[\t][\t]1[\t]cut ie[\t])"},
      {R"(S,1,______,_,__;Apa[\t]Mare;1;1;1;1;A;0;0)", R"(49,Apa Mare[\t]1[\t]1.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"},
      // Discounts after the merged C line.
      {"S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc;|C,1,______,_,__;1;10;;;;",
       R"(49,Apa[\t]1[\t]10.00[\t]1.000[\t]2[\t]10.00[\t]1[\t]buc[\t])"},
      {"S,1,______,_,__;Apa;10;1;1;1;A;0;0;|C,1,______,_,__;2;1.5;;;;",
       R"(49,Apa[\t]1[\t]10.00[\t]1.000[\t]3[\t]1.50[\t]1[\t]buc[\t])"},
      {"S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc;|C,1,______,_,__;3;0;;;;",
       R"(49,Apa[\t]1[\t]10.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"},
      {"S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc;|C,1,______,_,__;1", "!Discount incomplet în comanda S."},
      {"S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc;|C,1,______,_,__;9;1", "!Tip discount invalid (10)."},
      // Texts.
      {"P,1,______,_,__;Multumim; @$ Revenim ;;;;", R"(54,Multumim; Revenim[\t])"},
      {"P,1,______,_,__;" + text50 + ";;;;;", "54," + text50.left(42) + R"([\t])"},
      {R"(P,1,______,_,__;a[\t]b;)" "c\td;;;;", R"(54,a bc d[\t])"},
      // Measured after the blank took the TAB's place.
      {"P,1,______,_,__;" + QString(40, QLatin1Char('t')) + R"([\t]xyz;;;;;)", "54," + QString(40, QLatin1Char('t')) + R"( x[\t])"},
      // Cash in and out.
      {"I,1,______,_,__;0;12.5;;;;", R"(70,0[\t]12.50[\t])"},
      {"I,1,______,_,__; 1 ;3,25", R"(70,1[\t]3.25[\t])"},
      {"I,1,______,_,__;0", "!Comanda I necesită tip și valoare."},
      {"I,1,______,_,__;x;1", "!Tip operațiune cash in/out invalid (x)."},
      {"I,1,______,_,__;0;abc", "!Valoare cash in/out invalidă (abc)."},
      // Invoice client.
      {"K,1,______,_,__; RO123 ;;;;;", R"(48,1[\t]0001[\t]1[\t]I[\t]RO123[\t])"},
      {R"(K,1,______,_,__;RO[\t]1;;;;;)", R"(48,1[\t]0001[\t]1[\t]I[\t]RO 1[\t])"},
      // Reports.
      {"Z,1,______,_,__;1;", R"(69,Z[\t])"},
      {"Z,1,______,_,__;0;", R"(69,X[\t])"},
      {"Z,1,______,_,__;;", R"(69,Z[\t])"},
      {"Z,1,______,_,__;5;", "!Raport FPrint necunoscut: 5"},
      {"X,1,______,_,__;", R"(69,X[\t])"},
      {"A,1,______,_,__;;;z;", R"(69,Z[\t])"},
      {"A,1,______,_,__;;", R"(69,X[\t])"},
      {"A,1,______,_,__;;;Q", "!Raport X/Z necunoscut: Q"},
      // Payments and subtotals.
      {"T,1,______,_,__;3;10.00;;;;", R"(53,3[\t]10.00[\t])"},
      {"T,1,______,_,__;1;;;;;", R"(53,1[\t]0.00[\t])"},
      {"T,1,______,_,__;0", R"(53,0[\t]0[\t])"},
      {"T,1,______,_,__;x;1", "!Id metodă plată invalid (x)."},
      {"T,1,______,_,__;0;zz", "!Valoare plată invalidă (zz)."},
      {"T,1,______,_,__;4;;;;;", R"(51,1[\t]0[\t]0[\t][\t])"},
      {"T,1,______,_,__;4;;;;;;|C,1,______,_,__;1;5", R"(51,1[\t]0[\t]2[\t]5.00[\t])"},
      {"L,1,______,_,__;;;;;;", R"(51,1[\t]0[\t]0[\t][\t])"},
      {"L,1,______,_,__;;;;;;|C,1,______,_,__;3;2;;;;", R"(51,1[\t]0[\t]4[\t]2.00[\t])"},
      {"L,1,______,_,__;;;;;;|C,1,______,_,__;x;2", "!Tip discount invalid (x)."},
  };
  auto p = Make();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line.toStdString());
    EXPECT_EQ(Convert(*p, r.line), r.result);
  }
  // The VAT information was asked for once.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0], (std::pair<int, QStringList>{255, {"UserIsVatRegistered", "", ""}}));
  EXPECT_EQ(sent_[1], (std::pair<int, QStringList>{50, {}}));
}

TEST_F(DatecsConversionTest, PaymentIdsWithTheMarkerFiles) {
  auto p = Make();
  const std::pair<const char*, const char*> plain[] = {{"3", R"(53,3[\t]10.00[\t])"}, {"4", R"(53,4[\t]10.00[\t])"}};
  for (const auto& [id, result] : plain)
    EXPECT_EQ(Convert(*p, U("T,1,______,_,__;") + U(id) + U(";10.00;;;;")), U(result));
  testsupport::WriteFileBytes(folder_.path() / "mapare.txt", "");
  EXPECT_EQ(Convert(*p, U("T,1,______,_,__;3;10.00;;;;")), U(R"(53,1[\t]10.00[\t])"));
  EXPECT_EQ(Convert(*p, U("T,1,______,_,__;4;10.00;;;;")), U(R"(53,4[\t]10.00[\t])"));
  testsupport::WriteFileBytes(folder_.path() / "mapare49.txt", "3=7\n");  // the content does not matter
  EXPECT_EQ(Convert(*p, U("T,1,______,_,__;4;10.00;;;;")), U(R"(53,9[\t]10.00[\t])"));
  EXPECT_EQ(Convert(*p, U("T,1,______,_,__;0;10.00;;;;")), U(R"(53,0[\t]10.00[\t])"));
}

TEST_F(DatecsConversionTest, VatGroups) {
  struct Row {
    bool registered;
    std::vector<double> rates;
    const char* field;
    int group;            // 0: fails
    const char* message;
  } rows[] = {
      {true, {19, 9, 5, 0, 100.02}, "A", 1, ""},
      {true, {19, 9, 5, 0, 100.02}, "b", 2, ""},
      {true, {19, 9, 5, 0, 100.02}, "3", 3, ""},
      {true, {19, 9, 5, 0, 100.02}, "7", 7, ""},
      {true, {19, 9, 5, 0, 100.02}, "9%", 2, ""},
      {true, {19, 9, 9, 0, 100.02}, "9,00%", 2, ""},  // the first group with the rate
      {true, {19, 9, 5, 0, 100.02}, "0%", 4, ""},
      {true, {19, 9, 5, 11, 21}, "0%", 5, ""},  // no 0 rate: group 5
      // Within 0.001, the bound included.
      {true, {19, 9, 5, 0, 100.02}, "19.001%", 1, ""},
      {true, {19, 9, 5, 0, 100.02}, "8.999%", 2, ""},
      {true, {19, 9, 5, 0, 100.02}, "19.0011%", 0, "Cotă TVA negăsită în casa de marcat (19.0011%)."},
      {true, {19, 9, 5, 11, 21}, "0.001%", 5, ""},
      {true, {19, 9, 5, 11, 21}, "-0.001%", 5, ""},
      {true, {19, 9, 5, 11, 21}, "0.0011%", 0, "Cotă TVA negăsită în casa de marcat (0.0011%)."},
      {true, {19, 9, 5, 0, 100.021}, "E", 0, "Cota TVA 5 este inactivă în casa de marcat."},
      {true, {19, 9, 5, 0, 100.0211}, "E", 5, ""},
      {true, {19, 9, 5, 0, 100.02}, "E", 0, "Cota TVA 5 este inactivă în casa de marcat."},
      {true, {19, 9, 5, 0, 100.02}, "5", 0, "Cota TVA 5 este inactivă în casa de marcat."},
      {true, {19, 9, 5, 0, 100.02}, "8", 0, "Cotă TVA invalidă (8)."},
      {true, {19, 9, 5, 0, 100.02}, "F", 0, "Cotă TVA invalidă (F)."},
      {true, {19, 9, 5, 0, 100.02}, "", 0, "Cotă TVA lipsă."},
      {true, {19, 9, 5, 0, 100.02}, "x%", 0, "Cotă TVA invalidă (x%)."},
      {true, {19, 9, 5, 0, 100.02}, "12%", 0, "Cotă TVA negăsită în casa de marcat (12%)."},
      // An owner who does not pay VAT: group 5, whatever the field says.
      {false, {19, 9, 5, 0, 100.02}, "", 5, ""},
      {false, {19, 9, 5, 0, 100.02}, "A", 5, ""},
      {false, {19, 9, 5, 0, 100.02}, "12%", 5, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    auto p = Make();
    p->SetVatInfo(r.registered, r.rates);
    int group = -1;
    QString error;
    EXPECT_EQ(p->ResolveVatGroup(U(r.field), group, error), r.group != 0);
    EXPECT_EQ(group, r.group);
    EXPECT_EQ(error, U(r.message));
  }
  EXPECT_TRUE(sent_.empty());  // the VAT information was given
}

TEST_F(DatecsConversionTest, VatInformationFromTheDevice) {
  struct Row {
    QStringList registered;
    QStringList rates;
    const char* message;  // "" when it loads
  } rows[] = {
      {{"", "1 "}, {"0", "2", "19,00", "9.00", "5.00", "0.00", "100.0205", "100.02", "100.02"}, ""},
      {{}, {}, "Răspuns invalid la comanda 255 (UserIsVatRegistered)."},
      {{"1"}, {"2", "19.00", "9.00", "5.00", "0.00", "100.021"}, ""},  // within 0.001: not in use
      {{"1"}, {"2", "19.00", "9.00", "5.00", "0.00"}, "Răspuns invalid la comanda 50 (cote TVA)."},
      {{"1"}, {"2", "19.00", "x", "5.00", "0.00", "100.02"}, "Cotă TVA invalidă în comanda 50: x."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    answers_[255] = r.registered;
    answers_[50] = r.rates;
    auto p = Make();
    QString error;
    EXPECT_EQ(p->LoadVatInfo(error), QString(U(r.message)).isEmpty());
    EXPECT_EQ(error, U(r.message));
    bool registered = false;
    std::vector<double> rates;
    EXPECT_EQ(p->TryGetVatInfo(registered, rates), QString(U(r.message)).isEmpty());
    if (QString(U(r.message)).isEmpty()) {
      EXPECT_TRUE(registered);
      EXPECT_EQ(rates, (std::vector<double>{19, 9, 5, 0, 100.02}));
      sent_.clear();
      EXPECT_TRUE(p->LoadVatInfo(error));
      EXPECT_TRUE(sent_.empty());  // once
    }
  }
  answers_.erase(50);
  auto p = Make();
  QString error;
  EXPECT_FALSE(p->LoadVatInfo(error));
  EXPECT_EQ(error, QStringLiteral("refused 50"));
}

TEST_F(DatecsConversionTest, OperatorPassword) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "5827"}, {" 0 ", "5827"}, {"0", "5827"}, {"1", "0001"}, {" 42 ", "0042"}, {"12345", "12345"}};
  for (const auto& [configured, sent] : rows) EXPECT_EQ(Make(U(configured))->OperatorPassword(), U(sent)) << configured;
  store_.SetSetting(QStringLiteral("DatecsDefaultOperatorPassword"), QStringLiteral("31"));
  EXPECT_EQ(Make(QString())->OperatorPassword(), QStringLiteral("0031"));
}

// Prepares and balances the lines; the command lines, or "!" and the message.
QStringList Prepared(Probe& p, QStringList lines) {
  QString error;
  int index = -1;
  if (!p.PrepareLines(lines, error)) return {QStringLiteral("!") + error};
  if (!p.CheckAndBalanceCommands(lines, error, index))
    return {QStringLiteral("!") + p.FormatLineError(index, index >= 0 ? lines.value(index) : QString(), error, false)};
  return lines;
}

TEST_F(DatecsConversionTest, PreparedAndBalanced) {
  const QString sale = U("S,1,______,_,__;Apa;5;2;1;1;A;0;0;buc");
  const QString saleCmd = U(R"(49,Apa[\t]1[\t]5.00[\t]2.000[\t]0[\t][\t]1[\t]buc[\t])");
  struct Row {
    QStringList lines;
    QStringList commands;
  } rows[] = {
      // A payment of 0 gets its amount; a file without payment gets one.
      {{sale, "T,1,______,_,__;1;0;;;;"}, {saleCmd, R"(53,1[\t]10.00[\t])"}},
      {{sale}, {saleCmd, R"(53,0[\t][\t])"}},
      {{sale, "T,1,______,_,__;"}, {saleCmd, R"(53,0[\t][\t])"}},
      // Caret lines first become FPrint lines.
      {{"S^Apa^500^2000^buc^A^1", "P^1^1000"}, {saleCmd, R"(53,0[\t]10.00[\t])"}},
      // The discount line joins its sale.
      {{sale, "C,1,______,_,__;1;10;;;;", "T,1,______,_,__;0;9.00;;;;"},
       {R"(49,Apa[\t]1[\t]5.00[\t]2.000[\t]2[\t]10.00[\t]1[\t]buc[\t])", R"(53,0[\t]9.00[\t])"}},
      // A client code opens the receipt as an invoice (its line goes first);
      // a command 48 after a sale is refused, its password not shown.
      {{"K,1,______,_,__;RO1;;;;;", sale}, {R"(48,1[\t]0001[\t]1[\t]I[\t]RO1[\t])", saleCmd, R"(53,0[\t][\t])"}},
      {{sale, "K,1,______,_,__;RO1;;;;;"}, {R"(48,1[\t]0001[\t]1[\t]I[\t]RO1[\t])", saleCmd, R"(53,0[\t][\t])"}},
      {{sale, R"(48,1[\t]0001[\t]1[\t][\t][\t])"},
       {"!Linia 2 | " R"(48,1[\t]****[\t]1[\t][\t][\t])" "\r\n" + U("Comanda 48 nu este permisă pe un bon fiscal deschis.")}},
      // Texts alone make a non-fiscal receipt.
      {{"H,1,______,_,__;Antet", "P,1,______,_,__;Text 1;Text 2;;;;", R"(54,Linia[\t])", R"(42,Gata[\t])"},
       {"38,1", "42,Text 1^1^0^0^0^0^", "42,Text 2^1^0^0^0^0^", R"(42,Linia[\t])", R"(42,Gata[\t])", "39,0"}},
      {{R"(P,1,______,_,__;Cu[\t]tab;;;;;)"}, {"38,1", "42,Cu tab^1^0^0^0^0^", "39,0"}},
      {{"P,1,x"}, {"!" + U("Comanda P invalidă: lipsește separatorul ';' : P,1,x")}},
      // A text among sales stays a fiscal text.
      {{sale, "P,1,______,_,__;Text;;;;;"}, {saleCmd, R"(54,Text[\t])", R"(53,0[\t][\t])"}},
      // Reports, raw lines.
      {{"Z,1,______,_,__;1;"}, {R"(69,Z[\t])"}},
      {{R"(69,X[\t])", "H,1,______,_,__;x"}, {R"(69,X[\t])"}},
      {{R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"},
       {R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])", R"(53,0[\t][\t])"}},
      {{R"(49,Paine[\t]1[\t]2.50)"}, {"!Linia 1 | " R"(49,Paine[\t]1[\t]2.50)" "\r\n" + U("Comanda 49 necesită 8 parametri.")}},
      {{R"(49,Paine[\t]1[\t]x[\t]1[\t]0[\t][\t]1[\t]buc[\t])"},
       {"!Linia 1 | " R"(49,Paine[\t]1[\t]x[\t]1[\t]0[\t][\t]1[\t]buc[\t])" "\r\n" +
        U("Preț sau cantitate invalidă în comanda 49.")}},
      {{"x9,1"}, {"!Linia 1 | x9,1\r\n" + U("Comandă Datecs invalidă: x9,1")}},
      {{sale, R"(70,0[\t]1.00[\t])"}, {"!Linia 2 | " R"(70,0[\t]1.00[\t])" "\r\n" + U("Comanda 70 nu este permisă pe un bon fiscal deschis.")}},
      {{"S,1,______,_,_"}, {"!" + U("Comanda FPrint prea scurtă: S,1,______,_,_")}},
      // A file is one receipt. After its first sale, its own close (56) is
      // left to the program, which pays the rest before it; its own cancel
      // (60) goes last, nothing paid; a line after either refuses the file
      // at that line. Before the first sale both stay as they are.
      {{sale, "56"}, {saleCmd, R"(53,0[\t][\t])"}},
      {{sale, "T,1,______,_,__;0;10.00;;;;", "56"}, {saleCmd, R"(53,0[\t]10.00[\t])"}},
      {{sale, "60"}, {saleCmd, "60"}},
      {{sale, "T,1,______,_,__;0;10.00;;;;", "60"}, {saleCmd, R"(53,0[\t]10.00[\t])", "60"}},
      {{"60", sale}, {"60", saleCmd, R"(53,0[\t][\t])"}},
      {{"56", sale}, {"56", saleCmd, R"(53,0[\t][\t])"}},
      {{sale, "60", sale},
       {"!Linia 3 | " + sale + "\r\n" +
        U("Comanda 49 nu este permisă după comanda 60 a fișierului, care anulează bonul: un fișier este un singur "
          "bon.")}},
      {{sale, "56", "60"},
       {"!Linia 3 | 60\r\n" +
        U("Comanda 60 nu este permisă după comanda 56 a fișierului, care închide bonul: un fișier este un singur "
          "bon.")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines.join(QStringLiteral(" / ")).toStdString());
    auto p = Make();
    EXPECT_EQ(Prepared(*p, r.lines), r.commands);
  }
}

TEST_F(DatecsConversionTest, ValidatorFailureAtItsLine) {
  auto p = Make();
  const QStringList result = Prepared(*p, {QStringLiteral("P,1,______,_,__;Antet;;;;;"),
                                           QStringLiteral("S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc"),
                                           QStringLiteral("C,1,______,_,__;3;25;;;;")});
  ASSERT_EQ(result.size(), 1);
  EXPECT_EQ(result[0], U("!Linia 2 | S,1,______,_,__;Apa;10;1;1;1;A;0;0;buc\r\nC,1,______,_,__;3;25;;;;\r\n"
                         "Discountul (25.00) este mai mare decât valoarea produsului (10.00)."));
  // Source lines run parallel to the command lines.
  auto q = Make();
  QStringList lines = {QStringLiteral("H,1,______,_,__;x"), QStringLiteral("S,1,______,_,__;Apa;5;2;1;1;A;0;0;buc")};
  QString error;
  int index = -1;
  ASSERT_TRUE(q->PrepareLines(lines, error));
  ASSERT_TRUE(q->CheckAndBalanceCommands(lines, error, index));
  EXPECT_EQ(q->FSourceLines, (QStringList{"S,1,______,_,__;Apa;5;2;1;1;A;0;0;buc", ""}));
  EXPECT_EQ(q->FSourceLineNumbers, (std::vector<int>{2, -1}));
  EXPECT_EQ(q->FormatLineError(1, lines[1], QStringLiteral("m"), true), U("Linia 2 | " R"(53,0[\t][\t])" "\r\nm"));
  EXPECT_EQ(q->FormatLineError(0, lines[0], QStringLiteral("m"), true),
            U("Linia 2 | S,1,______,_,__;Apa;5;2;1;1;A;0;0;buc\r\nComanda casei: ") + lines[0] + U("\r\nm"));
  EXPECT_EQ(q->FormatLineError(-1, lines[0], QStringLiteral("m"), true), QStringLiteral("m"));
  // A command 48 shows its password as "****".
  EXPECT_EQ(q->FormatLineError(5, U(R"(48,1[\t]0001[\t]1[\t][\t][\t])"), QStringLiteral("m"), true),
            U("Linia 6 | " R"(48,1[\t]****[\t]1[\t][\t][\t])" "\r\nm"));
}

TEST_F(DatecsConversionTest, ReportOnly) {
  EXPECT_TRUE(Probe::IsReportOnly({}));
  EXPECT_TRUE(Probe::IsReportOnly({U(R"(69,Z[\t])"), U(R"(69,X[\t])")}));
  EXPECT_FALSE(Probe::IsReportOnly({U(R"(69,Z[\t])"), U(R"(70,0[\t]1.00[\t])")}));
  EXPECT_FALSE(Probe::IsReportOnly({U("x,1")}));
}

TEST_F(DatecsConversionTest, ValidateLinesTellsConversionFromDevice) {
  auto p = Make();
  QString error;
  bool conversion = false;
  EXPECT_TRUE(p->ValidateLines({"# comment", "  ", "S,1,______,_,__;Apă;5;2;1;1;A;0;0;buc"}, error, conversion));
  EXPECT_FALSE(conversion);
  EXPECT_FALSE(p->ValidateLines({"S,1,______,_,__;Apa;5;0;1;1;A;0;0;buc"}, error, conversion));
  EXPECT_EQ(error, U("Cantitatea nu poate fi 0."));
  EXPECT_TRUE(conversion);
  // The device failing while asked for VAT information is not the receipt's fault.
  answers_.erase(255);
  auto q = Make();
  EXPECT_FALSE(q->ValidateLines({"S,1,______,_,__;Apa;5;1;1;1;A;0;0;buc"}, error, conversion));
  EXPECT_EQ(error, QStringLiteral("refused 255"));
  EXPECT_FALSE(conversion);
  // A cancel stops the conversion.
  cancel_ = true;
  auto r = Make();
  EXPECT_FALSE(r->ValidateLines({R"(69,X[\t])"}, error, conversion));
  EXPECT_EQ(error, U("Operația a fost anulată."));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
