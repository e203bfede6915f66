// Text helpers of the device command object: trimming, moving the decimal
// point, widening bytes, and the strict number conversions, also under a
// process locale that writes decimal commas.
#include "driver/link/text_helpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

TEST(TextHelpers, Trim) {
  std::string text = " \t\r\n x y \v\f";
  trimInPlace(text);
  EXPECT_EQ(text, "x y");
  std::string blank = " \t ";
  trimInPlace(blank);
  EXPECT_EQ(blank, "");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("\xA0z\xA0"), "\xA0z\xA0");  // only the C locale's whitespace
}

TEST(TextHelpers, NormalizeDoubleStringMovesThePointWithoutRounding) {
  struct Case {
    std::string in;
    int decimals;
    std::string out;
  } cases[] = {
      {"12.5", 2, "1250"}, {"7", 3, "7000"},   {"1.239", 2, "123"}, {"0.5", 2, "050"},
      {"2.999", 2, "299"}, {" 3.14 ", 2, "314"}, {"5.", 2, "500"},  {".5", 1, "5"},
      {"1.2.3", 2, "12."}, {"abc", 1, "abc0"}, {"4.25", 0, "4"},  {"4.25", -1, "4"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    normalizeDoubleString(text, c.decimals);
    EXPECT_EQ(text, c.out) << c.in << " with " << c.decimals;
  }
}

TEST(TextHelpers, ConvertStringToWideStringKeepsEachByteInTheLowByte) {
  const std::wstring wide = convertStringToWideString(std::string("A\x80\xFF\x7F", 4));
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(static_cast<std::uint32_t>(wide[0]), 0x41u);
  EXPECT_EQ(static_cast<std::uint32_t>(wide[1]), 0xFF80u);
  EXPECT_EQ(static_cast<std::uint32_t>(wide[2]), 0xFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(wide[3]), 0x7Fu);
}

TEST(TextHelpers, StrictConversionsAcceptAndRefuse) {
  struct IntCase {
    const char* text;
    bool valid;
    int value;
  } ints[] = {
      {" -12 ", true, -12}, {"+7", true, 7}, {"0042", true, 42}, {"12a", false, 0},
      {"+", false, 0},      {"", false, 0},  {"1e3", false, 0},  {"1.0", false, 0},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_integer_signs(c.text), c.valid);
    if (c.valid) {
      EXPECT_EQ(strict_stoi(c.text), c.value);
    } else {
      try {
        strict_stoi(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Format integer invalid.");
      }
    }
  }
  EXPECT_THROW(strict_stoi("99999999999"), std::out_of_range);
  EXPECT_THROW(strict_stoi("-2147483649"), std::out_of_range);
  EXPECT_EQ(strict_stoi("-2147483648"), -2147483647 - 1);

  struct FpCase {
    const char* text;
    bool valid;
    double value;
  } fps[] = {
      {"3.", true, 3.0},   {".5", true, 0.5},   {"-0.5", true, -0.5}, {" 12.34\t", true, 12.34},
      {"1e5", false, 0},   {".", false, 0},     {"1.2.3", false, 0},  {"", false, 0},
      {"-", false, 0},     {"nan", false, 0},   {"1,5", false, 0},
  };
  for (const FpCase& c : fps) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_fp_number_signs(c.text), c.valid);
    if (c.valid) {
      EXPECT_DOUBLE_EQ(strict_stod(c.text), c.value);
    } else {
      try {
        strict_stod(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Format floating-point invalid.");
      }
    }
  }
  EXPECT_THROW(strict_stod(std::string(400, '9')), std::out_of_range);
}

TEST(TextHelpers, ClassicConversionsFollowTheStandardOnesInTheCLocale) {
  EXPECT_DOUBLE_EQ(classic_stod("  1e2xyz"), 100.0);
  EXPECT_DOUBLE_EQ(classic_stod("0x10"), 16.0);
  EXPECT_THROW(classic_stod("x1"), std::invalid_argument);
  EXPECT_THROW(classic_stod("1e999"), std::out_of_range);
  EXPECT_EQ(classic_stoi(" 12abc"), 12);
  EXPECT_THROW(classic_stoi("abc"), std::invalid_argument);
  EXPECT_THROW(classic_stoi("3000000000"), std::out_of_range);
}

TEST(TextHelpers, NumbersAreReadWithoutTheProcessLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "ro_RO.UTF-8"), nullptr) << "the ro_RO.UTF-8 locale is missing";
  // Under this locale the C library itself reads "12.34" as 12.
  EXPECT_DOUBLE_EQ(std::strtod("12.34", nullptr), 12.0);
  EXPECT_DOUBLE_EQ(strict_stod("12.34"), 12.34);
  EXPECT_DOUBLE_EQ(classic_stod("12.34"), 12.34);
  EXPECT_THROW(strict_stod("12,34"), std::invalid_argument);
  EXPECT_EQ(strict_stoi("-5"), -5);
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
