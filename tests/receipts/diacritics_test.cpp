#include "driver/receipts/romanian_unicode_to_ascii.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

struct FoldingCase {
  const char* name;
  std::string input;
  std::string output;
};

// Each case's input folded by process_multibyte_string gives its output.
void ExpectFolded(std::initializer_list<FoldingCase> cases) {
  const RomanianUnicodeToAscii folding;
  for (const auto& c : cases) EXPECT_EQ(folding.process_multibyte_string(c.input), c.output) << c.name;
}

TEST(DiacriticsTest, Utf8Folding) {
  ExpectFolded({
      {"plain ASCII", "S^Paine^450", "S^Paine^450"},
      {"empty", "", ""},
      {"the ten letters", "\xC4\x82\xC4\x83\xC3\x82\xC3\xA2\xC3\x8E\xC3\xAE\xC8\x98\xC8\x99\xC8\x9A\xC8\x9B",
       "AaAaIiSsTt"},
      {"Stiinta", "\xC8\x98tiin\xC8\x9B\xC4\x83", "Stiinta"},
      {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBFS^Ma\xC8\x99ina", "S^Masina"},
      {"cedilla forms dropped", "\xC5\x9E\xC5\x9F\xC5\xA2\xC5\xA3x", "x"},
      {"euro dropped", "10\xE2\x82\xAC", "10"},
      {"4-byte sequence leaves the text unchanged", "\xC8\x98 \xF0\x9F\x98\x80", "\xC8\x98 \xF0\x9F\x98\x80"},
      {"lone continuation byte: unchanged", "ab\x80\xC8\x98", "ab\x80\xC8\x98"},
      {"Windows-1250 text that fails the scan stays", "Pa\xBAine", "Pa\xBAine"},
      {"Windows-1250 bytes that pass the scan are dropped with what follows", "a\xC3xyz", "ayz"},
      {"lead byte without room: unchanged", "abc\xE2\x82", "abc\xE2\x82"},
  });
}

TEST(DiacriticsTest, Utf16WithItsByteOrderMark) {
  ExpectFolded({
      {"little-endian St", Bytes({0xFF, 0xFE, 0x53, 0x00, 0x74, 0x00}), "St"},
      {"mark alone", Bytes({0xFF, 0xFE}), ""},
      {"little-endian letters", Bytes({0xFF, 0xFE, 0x18, 0x02, 0x03, 0x01, 0x1B, 0x02, 0x5E, 0x01, 0x41, 0x00}),
       "SatA"},
      {"big-endian", Bytes({0xFE, 0xFF, 0x02, 0x18, 0x00, 0x61, 0x00, 0xEE, 0x20, 0xAC}), "Sai"},
      {"final odd byte ignored", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A"},
      {"surrogate pair dropped", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x5A, 0x00}), "Z"},
      {"no mark: unchanged", Bytes({0x53, 0x00, 0xFF, 0x00}), Bytes({0x53, 0x00, 0xFF, 0x00})},
      {"one high byte: unchanged", Bytes({0xFF}), Bytes({0xFF})},
  });
}

TEST(DiacriticsTest, InputIsNotChanged) {
  const RomanianUnicodeToAscii folding;
  const std::string input = "\xC8\x98" "a";
  const std::string copy = input;
  EXPECT_EQ(folding.process_multibyte_string(input), "Sa");
  EXPECT_EQ(input, copy);
  EXPECT_EQ(folding.convert_utf16le_romanian_to_ascii("ab"), "ab");
  EXPECT_EQ(folding.convert_utf16BE_romanian_to_ascii(Bytes({0xFF, 0xFE, 0x41, 0x00})),
            Bytes({0xFF, 0xFE, 0x41, 0x00}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
