#pragma once
// UTF-8 forms of the library's 16-bit texts.
#include <optional>
#include <string>
#include <string_view>

// Each 16-bit unit encoded by itself: one byte below 0x80, two below 0x800,
// three otherwise (a surrogate pair becomes two three-byte groups). A null
// pointer gives an empty text. Used where a 16-bit text is shown in an
// 8-bit message.
std::string WideStringToUtf8(const char16_t* text);

// Standard UTF-8 of a UTF-16 text (surrogate pairs joined); nothing when the
// text holds a lone surrogate, which has no UTF-8 form.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
