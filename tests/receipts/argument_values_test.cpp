#include "driver/receipts/argument_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <clocale>
#include <stdexcept>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

// The message of the invalid-argument error fn throws; fails the test when
// it throws nothing or another kind.
template <typename Fn>
std::string Refusal(Fn&& fn) {
  try {
    fn();
  } catch (const std::invalid_argument& e) {
    return e.what();
  } catch (...) {
    ADD_FAILURE() << "another kind of error";
    return {};
  }
  ADD_FAILURE() << "nothing refused";
  return {};
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

TEST(DoubleNumberTest, PriceIsStoredInItsSmallestUnitAndSentWithItsDecimals) {
  PRET price(0, 99999999, 2);
  EXPECT_EQ(Narrow(price.decimalText()), "(null)");
  price.setValue(std::string("450"));
  EXPECT_TRUE(price.isSet);
  EXPECT_EQ(price.value, 450);
  EXPECT_EQ(Narrow(price.decimalText()), "4.50");
}

TEST(DoubleNumberTest, DecimalTexts) {
  struct Case {
    std::int64_t number;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {450, 2, "4.50"},     {5, 2, "0.05"},        {0, 2, "0.00"},         {-250, 2, "-2.50"},
      {1000, 3, "1.000"},   {-5, 2, "-0.05"},      {7, 0, "7"},            {-7, -1, "-7"},
      {INT_MIN, 2, "-21474836.48"}, {INT_MAX, 3, "2147483.647"}, {12, 4, "0.0012"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DOUBLE_NUMBER::DecimalText(c.number, c.decimals), c.text) << c.number << " " << c.decimals;
}

TEST(DoubleNumberTest, DecimalTextIgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_ALL, "ro_RO.UTF-8") == nullptr) GTEST_SKIP() << "no ro_RO.UTF-8 locale";
  PRET price(0, 99999999, 2);
  price.setValue(123456);
  const std::string text = Narrow(price.decimalText());
  const std::string refusal = Refusal([&] { price.setValue(100000000); });
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "1234.56");
  EXPECT_NE(refusal.find("'1000000.00'"), std::string::npos) << refusal;
}

TEST(DoubleNumberTest, MessageForms) {
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {"price above its limit", [] { PRET(0, 99999999, 2).setValue(std::string("100000000")); },
       "Valoarea '1000000.00', pentru argumentul PRET nu se incadreaza intre limitele definite! Minim: 0, Maxim: "
       "99999999"},
      {"negative quantity", [] { CANTITATE(0, 99999999, 3).setValue(-1000); },
       "Valoarea '-1.000', pentru argumentul CANTITATE nu se incadreaza intre limitele definite! Minim: 0, Maxim: "
       "99999999"},
      {"empty price", [] { PRET(0, 99999999, 2).setValue(std::string()); }, "Valoare vida pentru PRET"},
      {"unreadable payment", [] { VALOARE_PLATA(0, 99999999, 2).setValue(std::string("abc")); },
       "Valoarea 'abc' este invalida pentru argumentul VALOARE PLATA"},
      {"blank only", [] { VALOARE_PLATA(0, 99999999, 2).setValue(std::string("  ")); },
       "Valoarea '  ' este invalida pentru argumentul VALOARE PLATA"},
      {"beyond int", [] { SCOATERE_NUMERAR(0, 99999999, 2).setValue(std::string("2147483648")); },
       "Valoarea '2147483648' este invalida pentru argumentul INTRODUCERE/RETRAGERE NUMERAR"},
      {"sign alone", [] { DISCOUNT_VALOARE(0, 999999, 2).setValue(std::string("-")); },
       "Valoarea '-' este invalida pentru argumentul DISCOUNT VALORIC"},
      {"markup value", [] { ADAOS_VALOARE(0, 9999999, 2).setValue(10000000); },
       "Valoarea '100000.00', pentru argumentul ADAOS VALORIC nu se incadreaza intre limitele definite! Minim: 0, "
       "Maxim: 9999999"},
      {"percentage", [] { DISCOUNT_PROCENT(0, 9999, 2).setValue(std::string("10005")); },
       "Valoarea '100.05', pentru argumentul DISCOUNT/ADAOS PROCENTUAL nu se incadreaza intre limitele definite! "
       "Minim: 0, Maxim: 9999"},
      {"markup percentage", [] { ADAOS_PROCENT(0, 9999, 2).setValue(std::string("")); },
       "Valoare vida pentru ADAOS PROCENTUAL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.action), c.message) << c.name;
}

TEST(DoubleNumberTest, TextIsReadLikeStrtol) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"12abc", 12}, {"  42", 42}, {"+7", 7}, {"-0", 0}, {"0012", 12}, {"2147483647", INT_MAX}};
  for (const auto& c : cases) {
    DISCOUNT_VALOARE value(INT_MIN, INT_MAX, 2);
    value.setValue(std::string(c.text));
    EXPECT_EQ(value.value, c.value) << c.text;
    EXPECT_TRUE(value.isSet);
  }
  DISCOUNT_VALOARE lowest(INT_MIN, INT_MAX, 2);
  lowest.setValue(std::string("-2147483648"));
  EXPECT_EQ(lowest.value, INT_MIN);
}

TEST(DoubleNumberTest, ARefusedValueKeepsTheEarlierSetState) {
  PRET price(0, 1000, 2);
  EXPECT_THROW(price.setValue(5000), std::invalid_argument);
  EXPECT_FALSE(price.isSet);
  price.setValue(100);
  EXPECT_THROW(price.setValue(5000), std::invalid_argument);
  EXPECT_TRUE(price.isSet);
}

TEST(ProcentNumberTest, HundredPercentIsHeldAsNinetyNineNinetyNine) {
  DISCOUNT_PROCENT discount(-9999, 9999, 2);
  discount.setValue(std::string("10000"));
  EXPECT_EQ(discount.value, 9999);
  discount.setValue(-10000);
  EXPECT_EQ(discount.value, -9999);
  EXPECT_EQ(Narrow(discount.decimalText()), "-99.99");
  EXPECT_THROW(discount.setValue(10005), std::invalid_argument);
  ADAOS_PROCENT markup(0, 9999, 2);
  markup.setValue(10000);
  EXPECT_EQ(markup.value, 9999);
}

TEST(GrupaTvaTest, LettersNumbersAndPercentages) {
  struct Case {
    const char* text;
    bool isPercent;
    int percent;
    int letter;
  };
  const Case cases[] = {{"%", true, 0, 'A'},  {"9%", true, 9, 'A'},  {"19%", true, 19, 'A'}, {"A", false, -1, 'A'},
                        {"F", false, -1, 'F'}, {"3", false, -1, 'C'}, {"6", false, -1, 'F'}, {"1", false, -1, 'A'}};
  for (const auto& c : cases) {
    GRUPA_TVA group;
    group.setValue(c.text);
    EXPECT_EQ(group.isPercent, c.isPercent) << c.text;
    EXPECT_EQ(group.percent, c.percent) << c.text;
    EXPECT_EQ(group.letter, c.letter) << c.text;
    EXPECT_EQ(group.isSet, !c.isPercent) << c.text;
    if (c.isPercent) {
      EXPECT_EQ(group.text, c.text);
    }
  }
}

TEST(GrupaTvaTest, Refusals) {
  const char* refused[] = {"G", "0", "7", "a", "119%", "x%", "99999999999", "-1"};
  for (const char* text : refused) {
    GRUPA_TVA group;
    EXPECT_EQ(Refusal([&] { group.setValue(text); }),
              std::string("Valoarea '") + text + "' este invalida pentru argumentul INDICE TVA");
    EXPECT_FALSE(group.isSet);
  }
  GRUPA_TVA group;
  EXPECT_EQ(Refusal([&] { group.setValue(""); }), "Valoare vida pentru INDICE TVA");
}

TEST(GroupNumbersTest, ArticleGroupAndDepartmentRanges) {
  GRUPA_ARTICOLE article;
  article.setValue("6");
  EXPECT_TRUE(article.isSet);
  EXPECT_EQ(article.value, 6);
  EXPECT_EQ(Refusal([] { GRUPA_ARTICOLE().setValue("7"); }),
            "Valoarea '7' este invalida pentru argumentul GRUPA ARTICOLE");
  EXPECT_EQ(Refusal([] { GRUPA_ARTICOLE().setValue("0"); }),
            "Valoarea '0' este invalida pentru argumentul GRUPA ARTICOLE");
  EXPECT_EQ(Refusal([] { GRUPA_ARTICOLE().setValue(""); }), "Valoare vida pentru GRUPA ARTICOLE");

  NUMAR_DEPARTAMENT department;
  department.setValue("20");
  EXPECT_TRUE(department.isSet);
  EXPECT_EQ(department.value, 20);
  EXPECT_EQ(Refusal([] { NUMAR_DEPARTAMENT().setValue("21"); }),
            "Valoarea '21' este invalida pentru argumentul NUMAR DEPARTAMENT");
  EXPECT_EQ(Refusal([] { NUMAR_DEPARTAMENT().setValue("x"); }),
            "Valoarea 'x' este invalida pentru argumentul NUMAR DEPARTAMENT");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
