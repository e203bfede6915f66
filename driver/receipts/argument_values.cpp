#include "driver/receipts/argument_values.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "driver/link/text_helpers.h"

bool ReadLeadingInt(const std::string& text, int& number) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !IsDigit(text[i])) return false;
  // Accumulate as a negative number so INT_MIN fits.
  long long accumulated = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : static_cast<long long>(INT_MAX);
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    accumulated = accumulated * 10 + (text[i] - '0');
    if (accumulated > limit) return false;
  }
  number = static_cast<int>(negative ? -accumulated : accumulated);
  return true;
}

// ---- Message builders ------------------------------------------------------

void throw_InvalidArgument(const std::string& text, const std::string& name) {
  throw std::invalid_argument("Valoarea '" + text + "' este invalida pentru argumentul " + name);
}

void throw_InvalidArgument(int number, const std::string& name) {
  throw_InvalidArgument(std::to_string(number), name);
}

void throw_InvalidArgument(const std::string& text, const DOUBLE_NUMBER& value) {
  throw_InvalidArgument(text, value.className());
}

void throw_InvalidArgument(double number, int decimals, const DOUBLE_NUMBER& value, int minimum, int maximum) {
  const int precision = decimals > 0 ? decimals : 0;
  std::string written(static_cast<std::size_t>(precision) + 400, '\0');
  const auto result =
      std::to_chars(written.data(), written.data() + written.size(), number, std::chars_format::fixed, precision);
  written.resize(result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - written.data()) : 0);
  throw std::invalid_argument("Valoarea '" + written + "', pentru argumentul " + value.className() +
                              " nu se incadreaza intre limitele definite! Minim: " + std::to_string(minimum) +
                              ", Maxim: " + std::to_string(maximum));
}

void throw_ValoareVida(const DOUBLE_NUMBER& value) { throw_ValoareVida(value.className()); }

void throw_ValoareVida(const std::string& name) { throw std::invalid_argument("Valoare vida pentru " + name); }

// ---- DOUBLE_NUMBER ---------------------------------------------------------

void DOUBLE_NUMBER::setValue(const std::string& textValue) {
  if (textValue.empty()) throw_ValoareVida(*this);
  int number = 0;
  if (!ReadLeadingInt(textValue, number)) throw_InvalidArgument(textValue, *this);
  DOUBLE_NUMBER::setValue(number);
}

void DOUBLE_NUMBER::setValue(int number) {
  value = number;
  if (minValue <= value && value <= maxValue) {
    isSet = true;
    return;
  }
  const double scaled = static_cast<double>(value) / std::pow(10.0, decimals > 0 ? decimals : 0);
  throw_InvalidArgument(scaled, decimals, *this, minValue, maxValue);
}

std::string DOUBLE_NUMBER::DecimalText(std::int64_t number, int decimalCount) {
  const bool negative = number < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(number + 1)) + 1 : static_cast<std::uint64_t>(number);
  std::string digits = std::to_string(magnitude);
  const std::size_t k = decimalCount > 0 ? static_cast<std::size_t>(decimalCount) : 0;
  if (digits.size() <= k) digits.insert(0, k + 1 - digits.size(), '0');
  if (k > 0) digits.insert(digits.size() - k, 1, '.');
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

const wchar_t* DOUBLE_NUMBER::decimalText() {
  if (!isSet) return nullptr;
  const std::string narrow = DecimalText(value, decimals);
  text.assign(narrow.begin(), narrow.end());
  return text.c_str();
}

// ---- PROCENT_NUMBER --------------------------------------------------------

void PROCENT_NUMBER::setValue(const std::string& textValue) {
  if (textValue.empty()) throw_ValoareVida(*this);
  int number = 0;
  if (!ReadLeadingInt(textValue, number)) throw_InvalidArgument(textValue, *this);
  PROCENT_NUMBER::setValue(number);
}

void PROCENT_NUMBER::setValue(int number) {
  if (number == 10000) number = 9999;
  if (number == -10000) number = -9999;
  DOUBLE_NUMBER::setValue(number);
}

// ---- Groups ----------------------------------------------------------------

void GRUPA_TVA::setValue(const std::string& textValue) {
  if (textValue.empty()) throw_ValoareVida(stringClassName);
  const std::size_t n = textValue.size();
  if (n <= 3 && textValue.back() == '%') {
    bool digits = true;
    for (std::size_t i = 0; i + 1 < n; ++i) digits = digits && IsDigit(textValue[i]);
    if (digits) {
      isPercent = true;
      percent = 0;
      for (std::size_t i = 0; i + 1 < n; ++i) percent = percent * 10 + (textValue[i] - '0');
      text = textValue;
      return;
    }
  }
  isPercent = false;
  percent = -1;
  int group = 0;
  if (n == 1 && textValue[0] >= 'A' && textValue[0] <= 'F') {
    group = textValue[0] - 'A' + 1;
  } else if (!ReadLeadingInt(textValue, group)) {
    throw_InvalidArgument(textValue, stringClassName);
  }
  if (group < 1 || group > 6) throw_InvalidArgument(textValue, stringClassName);
  letter = 'A' + group - 1;
  isSet = true;
}

void GRUPA_ARTICOLE::setValue(const std::string& textValue) {
  if (textValue.empty()) throw_ValoareVida(stringClassName);
  int number = 0;
  if (!ReadLeadingInt(textValue, number)) throw_InvalidArgument(textValue, stringClassName);
  value = number;
  if (number < 1 || number > 6) throw_InvalidArgument(textValue, stringClassName);
  isSet = true;
}

void NUMAR_DEPARTAMENT::setValue(const std::string& textValue) {
  if (textValue.empty()) throw_ValoareVida(stringClassName);
  int number = 0;
  if (!ReadLeadingInt(textValue, number)) throw_InvalidArgument(textValue, stringClassName);
  value = number;
  if (number < 1 || number > 20) throw_InvalidArgument(textValue, stringClassName);
  isSet = true;
}
