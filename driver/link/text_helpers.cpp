#include "driver/link/text_helpers.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace {

locale_t ClassicLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) throw std::runtime_error("the C locale is not available");
  return locale;
}

}  // namespace

void trimInPlace(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && IsSpace(text[start])) ++start;
  text = text.substr(start, end - start);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

void normalizeDoubleString(std::string& text, int decimals) {
  trimInPlace(text);
  const std::size_t k = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  const std::size_t point = text.find('.');
  if (point == std::string::npos) {
    text.append(k, '0');
    return;
  }
  text.erase(point, 1);
  const std::size_t after = text.size() - point;
  if (after > k)
    text.resize(point + k);
  else
    text.append(k - after, '0');
}

std::wstring convertStringToWideString(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) {
    const auto widened = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
    wide.push_back(static_cast<wchar_t>(widened));
  }
  return wide;
}

bool is_valid_integer_signs(const std::string& text) {
  std::string_view t = trim(text);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t)
    if (!IsDigit(c)) return false;
  return true;
}

bool is_valid_fp_number_signs(const std::string& text) {
  std::string_view t = trim(text);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (char c : t) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

double classic_stod(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const int savedErrno = errno;
  errno = 0;
  const double value = strtod_l(begin, &end, ClassicLocale());
  const int err = errno;
  errno = savedErrno;
  if (end == begin) throw std::invalid_argument("stod");
  if (err == ERANGE) throw std::out_of_range("stod");
  return value;
}

int classic_stoi(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const int savedErrno = errno;
  errno = 0;
  const long value = strtol_l(begin, &end, 10, ClassicLocale());
  const int err = errno;
  errno = savedErrno;
  if (end == begin) throw std::invalid_argument("stoi");
  if (err == ERANGE || value < INT_MIN || value > INT_MAX) throw std::out_of_range("stoi");
  return static_cast<int>(value);
}

double strict_stod(const std::string& text) {
  if (!is_valid_fp_number_signs(text)) throw std::invalid_argument("Format floating-point invalid.");
  return classic_stod(text);
}

int strict_stoi(const std::string& text) {
  if (!is_valid_integer_signs(text)) throw std::invalid_argument("Format integer invalid.");
  return classic_stoi(text);
}
