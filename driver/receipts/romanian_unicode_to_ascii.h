#pragma once
// The library's folding of a receipt text to plain ASCII before it is split
// into lines: the ten Romanian letters with breve, circumflex and comma below
// become their base letters, every other non-ASCII character is dropped.
//
// The text is UTF-8 when a structure scan finds only 1-, 2- and 3-byte
// sequences (continuation bytes are not checked); UTF-16 only with its
// byte-order mark (FF FE or FE FF); anything else (a single-byte code page, a
// UTF-8 text with a 4-byte sequence) passes unchanged. The cedilla letters
// U+015E, U+015F, U+0162 and U+0163 are not mapped, so they are dropped.
#include <cstdint>
#include <string>
#include <unordered_map>

class RomanianUnicodeToAscii {
 public:
  RomanianUnicodeToAscii();

  // A new, folded text; the input is not changed.
  std::string process_multibyte_string(const std::string& text) const;

  void replace_romanian_utf8(std::string& text) const;
  std::string convert_utf16le_romanian_to_ascii(const std::string& text) const;
  std::string convert_utf16BE_romanian_to_ascii(const std::string& text) const;

 private:
  std::string convertUtf16(const std::string& text, bool bigEndian) const;
  void appendFolded(std::string& out, std::uint32_t codePoint) const;

  std::unordered_map<std::uint16_t, char> m_map;
};
