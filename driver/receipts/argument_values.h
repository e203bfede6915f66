#pragma once
// Value classes of the receipt command arguments.
//
// Amounts, prices, quantities and percentages are whole numbers in their
// smallest unit (value = number * 10^decimals). A value is accepted only when
// it is present, readable and inside [minValue, maxValue]; every refusal is a
// std::invalid_argument with one of three message forms:
//   1. "Valoare vida pentru " + name
//   2. "Valoarea '" + text + "' este invalida pentru argumentul " + name
//   3. "Valoarea '" + value in fixed notation + "', pentru argumentul " +
//      className + " nu se incadreaza intre limitele definite! Minim: " +
//      min + ", Maxim: " + max
// The decimal text sent to the device is built from the whole number,
// without floating point and without the process locale.
#include <cstdint>
#include <string>

class DOUBLE_NUMBER {
 public:
  DOUBLE_NUMBER() = default;
  DOUBLE_NUMBER(int minimum, int maximum, int decimalCount)
      : minValue(minimum), maxValue(maximum), decimals(decimalCount) {}
  // No virtual destructor: values are members, never deleted through a base
  // pointer. The destructor is protected-in-spirit; keep it that way.

  // Empty text: form 1. Otherwise reads a whole number the way strtol does
  // (leading whitespace, optional sign, digits; the rest ignored); no digits
  // or outside int: form 2 with the whole text. Then as from an int.
  virtual void setValue(const std::string& textValue);
  // Stores the number; inside the limits sets isSet, else form 3 (isSet
  // keeps its earlier state).
  virtual void setValue(int number);
  virtual std::string className() const = 0;

  // The decimal text ("4.50", "-0.05", "1.000"), or null when unset. Valid
  // until the next call on the same object.
  const wchar_t* decimalText();
  operator const wchar_t*() { return decimalText(); }

  // The decimal text of a whole number with the given decimals (as above).
  static std::string DecimalText(std::int64_t number, int decimalCount);

  int value = 0;
  int minValue = 0;
  int maxValue = 0;
  int decimals = 0;
  std::wstring text;
  bool isSet = false;

 protected:
  ~DOUBLE_NUMBER() = default;
  DOUBLE_NUMBER(const DOUBLE_NUMBER&) = default;
  DOUBLE_NUMBER& operator=(const DOUBLE_NUMBER&) = default;
};

// A percentage: exactly 10000 is held as 9999 and -10000 as -9999 (100.00 %
// becomes 99.99 % with two decimals) before the limit test.
class PROCENT_NUMBER : public DOUBLE_NUMBER {
 public:
  using DOUBLE_NUMBER::DOUBLE_NUMBER;
  void setValue(const std::string& textValue) override;
  void setValue(int number) override;

 protected:
  ~PROCENT_NUMBER() = default;
  PROCENT_NUMBER(const PROCENT_NUMBER&) = default;
  PROCENT_NUMBER& operator=(const PROCENT_NUMBER&) = default;
};

#define VORNAK_VALUE_CLASS(Name, Base, Label)                        \
  class Name final : public Base {                                   \
   public:                                                           \
    using Base::Base;                                                \
    static constexpr const char* stringClassName = Label;            \
    std::string className() const override { return Label; }         \
  }

VORNAK_VALUE_CLASS(DISCOUNT_PROCENT, PROCENT_NUMBER, "DISCOUNT/ADAOS PROCENTUAL");
VORNAK_VALUE_CLASS(ADAOS_PROCENT, PROCENT_NUMBER, "ADAOS PROCENTUAL");
VORNAK_VALUE_CLASS(DISCOUNT_VALOARE, DOUBLE_NUMBER, "DISCOUNT VALORIC");
VORNAK_VALUE_CLASS(ADAOS_VALOARE, DOUBLE_NUMBER, "ADAOS VALORIC");
VORNAK_VALUE_CLASS(PRET, DOUBLE_NUMBER, "PRET");
VORNAK_VALUE_CLASS(CANTITATE, DOUBLE_NUMBER, "CANTITATE");
VORNAK_VALUE_CLASS(VALOARE_PLATA, DOUBLE_NUMBER, "VALOARE PLATA");
VORNAK_VALUE_CLASS(SCOATERE_NUMERAR, DOUBLE_NUMBER, "INTRODUCERE/RETRAGERE NUMERAR");

#undef VORNAK_VALUE_CLASS

// The VAT group of a sale: a letter "A".."F", a number "1".."6", or a
// percentage ("%", "9%", "19%") that the receipt later turns into a letter
// from the device's VAT rates.
class GRUPA_TVA {
 public:
  static constexpr const char* stringClassName = "INDICE TVA";
  void setValue(const std::string& textValue);

  int letter = 'A';
  bool isSet = false;
  bool isPercent = false;
  int percent = -1;
  std::string text;
};

// Article group, 1 to 6.
class GRUPA_ARTICOLE {
 public:
  static constexpr const char* stringClassName = "GRUPA ARTICOLE";
  void setValue(const std::string& textValue);

  double value = 0;
  bool isSet = false;
};

// Department number, 1 to 20.
class NUMAR_DEPARTAMENT {
 public:
  static constexpr const char* stringClassName = "NUMAR DEPARTAMENT";
  void setValue(const std::string& textValue);

  double value = 0;
  bool isSet = false;
};

// Reads a whole number as strtol does in the "C" locale: leading whitespace,
// an optional sign, then decimal digits up to the first other character.
// False when there is no digit or the number does not fit an int.
bool ReadLeadingInt(const std::string& text, int& number);

// Message builders; each throws std::invalid_argument.
[[noreturn]] void throw_InvalidArgument(const std::string& text, const std::string& name);
[[noreturn]] void throw_InvalidArgument(int number, const std::string& name);
[[noreturn]] void throw_InvalidArgument(const std::string& text, const DOUBLE_NUMBER& value);
// Form 3: number is the value in units (already divided by 10^decimals).
[[noreturn]] void throw_InvalidArgument(double number, int decimals, const DOUBLE_NUMBER& value, int minimum,
                                        int maximum);
[[noreturn]] void throw_ValoareVida(const DOUBLE_NUMBER& value);
[[noreturn]] void throw_ValoareVida(const std::string& name);
