#pragma once
// Text helpers of the device command object and the receipt processing.
//
// All of them are independent of the process locale: a host that calls
// setlocale(LC_ALL, "") with a Romanian locale must still read "12.34" as
// twelve point three four. Whitespace is that of the "C" locale (blank, tab,
// line feed, vertical tab, form feed, carriage return).
#include <string>
#include <string_view>

// Whitespace of the "C" locale, and a decimal digit.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes leading and trailing whitespace.
void trimInPlace(std::string& text);
std::string_view trim(std::string_view text);

// Trims the text, then turns a decimal text into the integer text of its
// value times ten to the power decimals by moving the point, without
// rounding and without looking at the characters: "12.5" with 2 gives
// "1250", "7" with 3 "7000", "1.239" with 2 "123", "0.5" with 2 "050".
// A negative count of decimals counts as 0.
void normalizeDoubleString(std::string& text, int decimals);

// One wide character per byte, the byte taken as a signed 8-bit number and
// widened to 16 bits (0x80..0xFF become 0xFF80..0xFFFF), so its low byte is
// the byte itself.
std::wstring convertStringToWideString(const std::string& text);

// Whitespace aside: an optional sign and one or more digits, nothing else.
bool is_valid_integer_signs(const std::string& text);
// Whitespace aside: an optional sign, then digits and at most one '.', with
// at least one digit ("5.", ".5", "-0.5"; no exponent).
bool is_valid_fp_number_signs(const std::string& text);

// std::stod when is_valid_fp_number_signs accepts the text, else
// std::invalid_argument "Format floating-point invalid.".
double strict_stod(const std::string& text);
// std::stoi (base 10) when is_valid_integer_signs accepts the text, else
// std::invalid_argument "Format integer invalid."; a value outside int
// throws std::out_of_range.
int strict_stoi(const std::string& text);

// std::stod and std::stoi as they behave in the "C" locale, whatever the
// process locale: the same accepted texts (leading whitespace, sign,
// exponent, trailing characters ignored) and the same exceptions
// (std::invalid_argument when nothing converts, std::out_of_range when the
// value does not fit).
double classic_stod(const std::string& text);
int classic_stoi(const std::string& text);
