// A bounded random-line pass over line classification, decoding and folding:
// every line must end in a command or an error text, never in a crash, an
// escaped exception or a read out of bounds (the sanitizer build runs it
// too). Fixed seed: a failure reproduces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/receipts/romanian_unicode_to_ascii.h"
#include "tests/receipts/caret_decode.h"
#include "tests/receipts/receipt_settings_guard.h"

namespace {
namespace VORNAK_UNITY_ID {

class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : rng_(seed) {}

  std::string next() {
    static const char* const kPrefixes[] = {
        "S^", "DP^", "DV^", "MP^", "MV^", "ST^", "TL^", "VS^", "P^", "I^", "O^", "CF^", "X^", "Z^", "VB^",
        "DS^", "CB^", "MD^", "POS^", "S,1,______,_,__;", "T,1,______,_,__;", "H,1,______,_,__;", "84,", "54,",
        "#", "", "s^", "S,1,______,_,__", "C,1,______,_,__;", "K,1,______,_,__;", "L,1,______,_,__;",
        "P,1,______,_,__;", "I,1,______,_,__;", "A,1,______,_,__;", "Z,1,______,_,__;", "F,1,______,_,__;"};
    static const char* const kPieces[] = {"^", "^^", "-", "+", "0", "1", "450", "1000", "-450", "99999999999",
                                          "2147483648", "-2147483648", "%", "19%", "A", "G", ";", "[\\t]", " ",
                                          "buc", ";;", "4.50", "4,50", "-2.5", ".", "X", "Z", "\xC8\x98",
                                          "\xFF\xFE", "\xF0\x9F\x98\x80", "\x80", "\xC3", ""};
    std::string line = kPrefixes[pick(std::size(kPrefixes))];
    const std::size_t pieces = pick(12);
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (pick(4)) {
        case 0:
          line += kPieces[pick(std::size(kPieces))];
          break;
        case 1:
          line.push_back(static_cast<char>(pick(256)));
          break;
        case 2:
          line += std::to_string(static_cast<std::int64_t>(rng_()) - (1LL << 31));
          break;
        default:
          line += "^";
          line += kPieces[pick(std::size(kPieces))];
          break;
      }
    }
    if (pick(50) == 0) line += std::string(5000 + pick(5000), static_cast<char>('0' + pick(10)));
    return line;
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  std::mt19937 rng_;
};

TEST(DecoderFuzzTest, RandomLinesEndInACommandOrAnErrorText) {
  testreceipts::ReceiptSettingsGuard settings;
  CommandDecoder decoder;
  const RomanianUnicodeToAscii folding;
  LineMaker maker(20240513u);
  std::size_t commands = 0;
  std::size_t refusals = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string raw = maker.next();
    const std::string line = folding.process_multibyte_string(raw);
    testreceipts::Decoded decoded;
    ASSERT_NO_THROW(decoded = testreceipts::DecodeLine(decoder, line)) << "line " << i;
    if (decoded.command) {
      ++commands;
      EXPECT_TRUE(decoded.error.empty()) << line;
    } else if (!decoded.error.empty()) {
      ++refusals;
    }
  }
  // The generator must reach both outcomes, or it tests nothing.
  EXPECT_GT(commands, 100u);
  EXPECT_GT(refusals, 1000u);
}

TEST(DecoderFuzzTest, HandlersTakeAnyFieldList) {
  CommandDecoder decoder;
  std::mt19937 rng(7u);
  const char* const kValues[] = {"",  "-",           "1",     "-1",   "450",  "A", "%", "99%", "4",
                                 "x", "99999999999", "  7  ", "4.50", "-2.5", "0", "3", "5",   "Z"};
  const std::pair<int, const std::unordered_map<std::string, CommandDecoder::Handler>*> maps[] = {
      {CODARE_CARET, &decoder.caretHandlers()}, {CODARE_VIRGULA, &decoder.commaHandlers()}};
  for (const auto& [syntax, handlers] : maps) {
    for (const auto& [key, handler] : *handlers) {
      for (int i = 0; i < 300; ++i) {
        CommandDecoder::Fields fields = {key};
        const std::size_t count = rng() % 12;
        for (std::size_t k = 0; k < count; ++k) fields.push_back(kValues[rng() % std::size(kValues)]);
        std::string error;
        auto command = decoder.DecodeCommand(syntax, fields, error);
        EXPECT_TRUE(command != nullptr || !error.empty()) << key;
      }
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
