#include "driver/receipts/romanian_unicode_to_ascii.h"

namespace {

// Length of the sequence that starts at text[i] by the structure scan, or 0
// when the byte cannot start one in the bytes that remain.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t remaining = text.size() - i;
  if (b < 0x80) return 1;
  if (b >= 0xC0 && b <= 0xDF && remaining >= 2) return 2;
  if (b >= 0xE0 && b <= 0xEF && remaining >= 3) return 3;
  return 0;
}

}  // namespace

RomanianUnicodeToAscii::RomanianUnicodeToAscii()
    : m_map{{0x0102, 'A'}, {0x0103, 'a'}, {0x00C2, 'A'}, {0x00E2, 'a'}, {0x00CE, 'I'},
            {0x00EE, 'i'}, {0x0218, 'S'}, {0x0219, 's'}, {0x021A, 'T'}, {0x021B, 't'}} {}

void RomanianUnicodeToAscii::appendFolded(std::string& out, std::uint32_t codePoint) const {
  if (codePoint <= 0xFFFF) {
    const auto found = m_map.find(static_cast<std::uint16_t>(codePoint));
    if (found != m_map.end()) {
      out.push_back(found->second);
      return;
    }
  }
  if (codePoint <= 127) out.push_back(static_cast<char>(codePoint));
}

std::string RomanianUnicodeToAscii::process_multibyte_string(const std::string& text) const {
  bool wide = false;
  for (char c : text) wide = wide || static_cast<unsigned char>(c) >= 0x80;
  if (!wide) return text;

  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = SequenceLength(text, i);
    if (n == 0) break;
    i += n;
  }
  if (i >= text.size()) {
    std::string folded = text;
    replace_romanian_utf8(folded);
    return folded;
  }

  if (text.size() < 2) return text;
  try {
    const auto b0 = static_cast<unsigned char>(text[0]);
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b0 == 0xFF && b1 == 0xFE) return convert_utf16le_romanian_to_ascii(text);
    if (b0 == 0xFE && b1 == 0xFF) return convert_utf16BE_romanian_to_ascii(text);
  } catch (...) {
    return text;
  }
  return text;
}

void RomanianUnicodeToAscii::replace_romanian_utf8(std::string& text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = SequenceLength(text, i);
    const auto b1 = static_cast<unsigned char>(text[i]);
    if (n == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    std::uint32_t codePoint = b1;
    if (n == 2) {
      codePoint = ((b1 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    } else if (n == 3) {
      codePoint = ((b1 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                  (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    appendFolded(out, codePoint);
    i += n;
  }
  text = std::move(out);
}

std::string RomanianUnicodeToAscii::convertUtf16(const std::string& text, bool bigEndian) const {
  if (text.size() < 2) return text;
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  const bool marked = bigEndian ? (b0 == 0xFE && b1 == 0xFF) : (b0 == 0xFF && b1 == 0xFE);
  if (!marked) return text;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    const auto first = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const std::uint16_t unit = bigEndian ? static_cast<std::uint16_t>((first << 8) | second)
                                         : static_cast<std::uint16_t>((second << 8) | first);
    appendFolded(out, unit);
  }
  return out;
}

std::string RomanianUnicodeToAscii::convert_utf16le_romanian_to_ascii(const std::string& text) const {
  return convertUtf16(text, false);
}

std::string RomanianUnicodeToAscii::convert_utf16BE_romanian_to_ascii(const std::string& text) const {
  return convertUtf16(text, true);
}
