// The structured receipt of the local HTTP API turned into FPrint lines:
// requests and the exact lines or refusal each gives, whatever the locale.
#include "app/services/http_api/u_vornak_api_receipt.h"
#include "tests/foundation/qt_gtest_print.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

struct TCase {
  const char* Name;
  std::string Request;
  QStringList Lines;  // empty: refused with Error
  QString Error;
};

const QString kCash = QStringLiteral("T,1,______,_,__;0;0;;;;");

QString Sale(const QString& AFields) { return QStringLiteral("S,1,______,_,__;") + AFields; }

// One item of a receipt without payments.
std::string Item(const std::string& AMembers) {
  return R"({"syntax":"vornak","receipt":{"items":[{)" + AMembers + "}]}}";
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      // Lines.
      {"name with ';', vat in small letters", Item(R"("name":"Paine; alba","price":250,"vat":"a")"),
       {Sale("Paine, alba;2.50;1.000;;1;1;0;0;"), kCash}, {}},
      {"quantity 350", Item(R"("name":"Mere","price":100,"quantity":350,"vat":"B","unit":"kg")"),
       {Sale("Mere;1.00;0.350;;1;2;0;0;kg"), kCash}, {}},
      {"negative quantity", Item(R"("name":"Retur","price":100,"quantity":-1000,"vat":3)"),
       {Sale("Retur;1.00;-1.000;;1;3;0;0;"), kCash}, {}},
      {"price as a string, zero price, group 7",
       R"({"receipt":{"items":[{"name":"A","price":" 250 ","vat":"7"},{"name":"B","price":0,"vat":"e"}]}})",
       {Sale("A;2.50;1.000;;1;7;0;0;"), Sale("B;0.00;1.000;;1;5;0;0;"), kCash}, {}},
      {"price and quantity given as 1050.0",
       Item(R"("name":"X","price":1050.0,"quantity":"2000.0","vat":"1")"),
       {Sale("X;10.50;2.000;;1;1;0;0;"), kCash}, {}},
      {"largest amounts", Item(R"("name":"Mare","price":999999999999999,"quantity":999999999999999,"vat":"A")"),
       {Sale("Mare;9999999999999.99;999999999999.999;;1;1;0;0;"), kCash}, {}},
      {"department with ';'", Item(R"("name":"X","price":1,"vat":"A","department":"2;1")"),
       {Sale("X;0.01;1.000;2,1;1;1;0;0;"), kCash}, {}},
      {"department with a line break",
       Item(R"("name":"X","price":1,"vat":"A","department":"2\r\nZ,1,______,_,__;1;")"),
       {Sale("X;0.01;1.000;2  Z,1,______,_,__,1,;1;1;0;0;"), kCash}, {}},
      {"department as a number", Item(R"("name":"X","price":1,"vat":"A","department":3)"),
       {Sale("X;0.01;1.000;3;1;1;0;0;"), kCash}, {}},
      {"percent discount and surcharge",
       R"({"receipt":{"items":[{"name":"A","price":1000,"vat":"A","discount":{"type":"percent","value":1000}},)"
       R"({"name":"B","price":1000,"vat":"A","discount":{"type":"PERCENT","value":1000,"surcharge":true}}]}})",
       {Sale("A;10.00;1.000;;1;1;0;0;"), "C,1,______,_,__;1;10.00;;;;", Sale("B;10.00;1.000;;1;1;0;0;"),
        "C,1,______,_,__;0;10.00;;;;", kCash},
       {}},
      {"value discount and surcharge, surcharge not true",
       R"({"receipt":{"items":[{"name":"A","price":100,"vat":"A","discount":{"type":"value","value":50}},)"
       R"({"name":"B","price":100,"vat":"A","discount":{"type":"value","value":"5","surcharge":true}},)"
       R"({"name":"C","price":100,"vat":"A","discount":{"type":"value","value":5,"surcharge":"true"}},)"
       R"({"name":"D","price":100,"vat":"A","discount":null}]}})",
       {Sale("A;1.00;1.000;;1;1;0;0;"), "C,1,______,_,__;3;0.50;;;;", Sale("B;1.00;1.000;;1;1;0;0;"),
        "C,1,______,_,__;2;0.05;;;;", Sale("C;1.00;1.000;;1;1;0;0;"), "C,1,______,_,__;3;0.05;;;;",
        Sale("D;1.00;1.000;;1;1;0;0;"), kCash},
       {}},
      {"payments",
       R"({"receipt":{"items":[{"name":"A","price":3000,"vat":"A"}],"payments":[{"type":"card","amount":1050},)"
       R"({"type":"7","amount":"950"},{"amount":1000},{"type":"Meal_Ticket","amount":1}]}})",
       {Sale("A;30.00;1.000;;1;1;0;0;"), "T,1,______,_,__;1;10.50;;;;", "T,1,______,_,__;7;9.50;;;;",
        "T,1,______,_,__;0;10.00;;;;", "T,1,______,_,__;3;0.01;;;;"},
       {}},
      {"empty and null payments",
       R"({"receipt":{"items":[{"name":"A","price":1,"vat":"A"}],"payments":[]}})",
       {Sale("A;0.01;1.000;;1;1;0;0;"), kCash}, {}},
      {"client code first, then the texts",
       R"({"receipt":{"texts":["Masa 4","doua\r\nlinii; aici",""," "],"client_cif":" RO123 ",)"
       R"("items":[{"name":"A","price":1,"vat":"A"}],"payments":null}})",
       {"K,1,______,_,__;RO123;", "P,1,______,_,__;Masa 4;;;;;", "P,1,______,_,__;doua  linii, aici;;;;;",
        Sale("A;0.01;1.000;;1;1;0;0;"), kCash},
       {}},
      {"non-fiscal texts", R"({"nonfiscal":{"texts":["Comanda 12","  "]}})",
       {"P,1,______,_,__;Comanda 12;;;;;"}, {}},

      // Refusals, each text once.
      {"both kinds", R"({"receipt":{},"nonfiscal":{}})", {}, "Use either receipt or nonfiscal, not both"},
      {"non-fiscal not an object", R"({"nonfiscal":null})", {}, "nonfiscal must be an object"},
      {"non-fiscal without text", R"({"nonfiscal":{"texts":["", " "]}})", {},
       "nonfiscal.texts must contain at least one non-empty text"},
      {"non-fiscal without texts", R"({"nonfiscal":{}})", {},
       "nonfiscal.texts must contain at least one non-empty text"},
      {"no receipt", R"({"syntax":"vornak"})", {},
       "Missing or invalid field: receipt (or nonfiscal). Expected JSON object."},
      {"receipt an array", R"({"receipt":[]})", {},
       "Missing or invalid field: receipt (or nonfiscal). Expected JSON object."},
      {"texts not an array", R"({"receipt":{"texts":"x","items":[]}})", {}, "texts must be an array of strings"},
      {"a text not a string", R"({"nonfiscal":{"texts":["a",1]}})", {}, "texts[1] must be a string"},
      {"no items", R"({"receipt":{"items":[]}})", {}, "receipt.items must be a non-empty array"},
      {"items not an array", R"({"receipt":{"items":{}}})", {}, "receipt.items must be a non-empty array"},
      {"an item not an object", R"({"receipt":{"items":[{"name":"A","price":1,"vat":"A"},"B"]}})", {},
       "items[1] must be an object"},
      {"no name", Item(R"("name":" \r\n ","price":1,"vat":"A")"), {}, "items[0]: name is required"},
      {"price with a fraction", Item(R"("name":"A","price":2.5,"vat":"A")"), {},
       "items[0]: price must be an integer >= 0, in bani (250 = 2.50 lei)"},
      {"negative price", Item(R"("name":"A","price":-1,"vat":"A")"), {},
       "items[0]: price must be an integer >= 0, in bani (250 = 2.50 lei)"},
      {"price of 10^15", Item(R"("name":"A","price":1000000000000000,"vat":"A")"), {},
       "items[0]: price must be an integer >= 0, in bani (250 = 2.50 lei)"},
      {"price as text that is no number", Item(R"("name":"A","price":"12a","vat":"A")"), {},
       "items[0]: price must be an integer >= 0, in bani (250 = 2.50 lei)"},
      {"zero quantity", Item(R"("name":"A","price":1,"quantity":0,"vat":"A")"), {},
       "items[0]: quantity must be a non-zero integer, in thousandths (1000 = 1 unit)"},
      {"null quantity", Item(R"("name":"A","price":1,"quantity":null,"vat":"A")"), {},
       "items[0]: quantity must be a non-zero integer, in thousandths (1000 = 1 unit)"},
      {"vat F", Item(R"("name":"A","price":1,"vat":"F")"), {}, "items[0]: vat must be A..E or 1..7"},
      {"vat 8", Item(R"("name":"A","price":1,"vat":8)"), {}, "items[0]: vat must be A..E or 1..7"},
      {"no vat", Item(R"("name":"A","price":1)"), {}, "items[0]: vat must be A..E or 1..7"},
      {"discount not an object", Item(R"("name":"A","price":1,"vat":"A","discount":5)"), {},
       "items[0]: discount must be an object"},
      {"percent of 10000", Item(R"("name":"A","price":1,"vat":"A","discount":{"type":"percent","value":10000})"), {},
       "items[0]: discount.value must be an integer 1..9999, in hundredths of a percent (1000 = 10%)"},
      {"value of 0", Item(R"("name":"A","price":1,"vat":"A","discount":{"type":"value","value":0})"), {},
       "items[0]: discount.value must be an integer > 0, in bani (50 = 0.50 lei)"},
      {"discount of no type", Item(R"("name":"A","price":1,"vat":"A","discount":{"value":1})"), {},
       "items[0]: discount.type must be percent or value"},
      {"payments not an array",
       R"({"receipt":{"items":[{"name":"A","price":1,"vat":"A"}],"payments":{"amount":1}}})", {},
       "receipt.payments must be an array"},
      {"a payment not an object", R"({"receipt":{"items":[{"name":"A","price":1,"vat":"A"}],"payments":[1]}})",
       {}, "payments[0] must be an object"},
      {"payment type 10",
       R"({"receipt":{"items":[{"name":"A","price":1,"vat":"A"}],"payments":[{"type":"10","amount":1}]}})", {},
       "payments[0]: type must be cash, card, credit, meal_ticket, gift_ticket, voucher, modern, other or a "
       "payment code 0..9"},
      {"payment without amount",
       R"({"receipt":{"items":[{"name":"A","price":1,"vat":"A"}],"payments":[{"type":"cash"}]}})", {},
       "payments[0]: amount must be an integer > 0, in bani (250 = 2.50 lei)"},
  };
  return cases;
}

void RunCases() {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    QStringList lines{QStringLiteral("left over")};
    QString error;
    const bool ok = ConvertApiReceipt(TApiJson::parse(c.Request), lines, error);
    EXPECT_EQ(ok, !c.Lines.isEmpty());
    EXPECT_EQ(lines, c.Lines);
    EXPECT_EQ(error, c.Error);
  }
}

TEST(ConvertApiReceipt, RequestsAndTheirLines) { RunCases(); }

TEST(ConvertApiReceipt, TheSameLinesUnderARomanianLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "ro_RO.UTF-8"), nullptr) << "the ro_RO.UTF-8 locale is missing";
  const std::locale previousGlobal = std::locale::global(std::locale("ro_RO.UTF-8"));
  const QLocale previousQt;
  QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
  RunCases();
  QLocale::setDefault(previousQt);
  std::locale::global(previousGlobal);
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(ConvertApiReceipt, NumberTexts) {
  const std::vector<std::pair<std::int64_t, const char*>> money = {
      {250, "2.50"}, {0, "0.00"}, {-250, "-2.50"}, {-1, "-0.01"}, {5, "0.05"},
      {999999999999999, "9999999999999.99"}, {-999999999999999, "-9999999999999.99"}};
  for (const auto& [bani, text] : money) EXPECT_EQ(MoneyText(bani), text) << bani;
  EXPECT_EQ(QuantityText(1000), "1.000");
  EXPECT_EQ(QuantityText(350), "0.350");
  EXPECT_EQ(QuantityText(-1), "-0.001");
  EXPECT_EQ(PercentText(1000), "10.00");
  EXPECT_EQ(PercentText(1), "0.01");
}

TEST(ConvertApiReceipt, Helpers) {
  const TApiJson object = TApiJson::parse(
      R"({"s":"  a b ","n":5,"f":2.5,"t":true,"z":null,"o":{},"a":[1],"i":"1e3","x":" -7 ","big":"1000000000000000"})");
  EXPECT_EQ(GetText(object, "s"), "a b");
  EXPECT_EQ(GetText(object, "n"), "5");
  EXPECT_EQ(GetText(object, "f"), "2.5");
  EXPECT_EQ(GetText(object, "t"), "true");
  for (const char* empty : {"z", "o", "a", "missing"}) EXPECT_EQ(GetText(object, empty), "") << empty;
  EXPECT_EQ(CleanText(QStringLiteral(" a;b\r\nc ")), "a,b  c");
  std::int64_t value = 0;
  EXPECT_TRUE(TryGetInteger(object, "i", value));
  EXPECT_EQ(value, 1000);
  EXPECT_TRUE(TryGetInteger(object, "x", value));
  EXPECT_EQ(value, -7);
  for (const char* refused : {"s", "f", "t", "z", "o", "big", "missing"}) {
    value = 42;
    EXPECT_FALSE(TryGetInteger(object, refused, value)) << refused;
    EXPECT_EQ(value, 42) << refused;
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
