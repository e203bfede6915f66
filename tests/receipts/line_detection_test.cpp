#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "driver/receipts/command_decoder.h"
#include "driver/receipts/command_detector.h"
#include "driver/receipts/receipt_fiscal.h"

namespace {
namespace VORNAK_UNITY_ID {

using Fields = std::vector<std::string>;

TEST(CommandDetectorTest, ExactCaseSensitivePrefixes) {
  const CommandDetector detector;
  struct Case {
    const char* line;
    int syntax;
  };
  const Case cases[] = {
      {"S^Paine^450^1000^buc^A^1", 1},
      {"DP^1000", 1},
      {"ST^", 1},
      {"POS^12345", 1},
      {"MD^a", 1},
      {"S,1,______,_,__;x", 2},
      {"H,1,______,_,__;header", 2},
      {"84,1[\\t]2", 2},
      {"54,Ab^Cd", 2},
      {"s^Paine", 0},
      {"x^", 0},
      {"ST", 0},
      {"S", 0},
      {"", 0},
      {"S,1,______,_,__", 0},
      {"S,1,_____,_,__;x", 0},
      {" S^x", 0},
      {"Q^1", 0},
      {"X,1,______,_,__;", 0},
      {"85,", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(detector.check(c.line), c.syntax) << c.line;
}

TEST(CommandDetectorTest, InsertAddsAPrefix) {
  CommandDetector detector;
  EXPECT_EQ(detector.check("QQ^1"), 0);
  detector.insert("QQ^", 7);
  EXPECT_EQ(detector.check("QQ^1"), 7);
  EXPECT_EQ(detector.check("S^1"), 1);
}

TEST(ReceiptLinesTest, CuttingIntoFields) {
  struct Case {
    const char* line;
    char separator;
    Fields fields;
  };
  const Case cases[] = {
      {"ST^", '^', {"ST"}},
      {"A^B", '^', {"A", "B"}},
      {"A^B^", '^', {"A", "B"}},
      {"A^B^^", '^', {"A", "B", ""}},
      {"A^^B", '^', {"A", "", "B"}},
      {"^", '^', {""}},
      {"", '^', {}},
      {"T,1,______,_,__;4;;", ';', {"T,1,______,_,__", "4", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Receipt::CutFields(c.line, c.separator), c.fields) << c.line;
}

TEST(ReceiptLinesTest, ReplaceTabs) {
  std::string line = "84,1[\\t]1234567[\\t]";
  Receipt::ReplaceTabs(line);
  EXPECT_EQ(line, "84,1^1234567^");
  std::string partial = "[\\t[\\t]]";
  Receipt::ReplaceTabs(partial);
  EXPECT_EQ(partial, "[\\t^]");
}

TEST(ReceiptLinesTest, Classification) {
  struct Case {
    const char* line;
    int result;
    Fields fields;
    const char* error;
  };
  const Case cases[] = {
      {"S^Paine alba^450^1000^buc^A^1", 1, {"S", "Paine alba", "450", "1000", "buc", "A", "1"}, ""},
      {"# S^Paine^450^1000^buc^A^1", 10, {}, ""},
      {"#", 10, {}, ""},
      {"POS^12345", 1, {"POS", "12345"}, ""},
      {"H,1,______,_,__;Magazin", 10, {}, ""},
      {"F,1,______,_,__;", 10, {}, ""},
      {"S,1,______,_,__;Paine;1;2", 2, {"S,1,______,_,__", "Paine", "1", "2"}, ""},
      {"84,1[\\t]1234567[\\t]", 2, {"84", "1", "1234567"}, ""},
      {"54,Ab^Cd", 2, {"54", "Ab", "Cd"}, ""},
      {"54,A[\\t]b", 2, {"54", "A[\\t]b"}, ""},
      {"S,1,______,_,__", 0, {}, "Codare bon invalida pentru comanda: 'S,1,______,_,__'"},
      {"S,1,_____,_,__;x", 0, {}, "Codare bon invalida pentru comanda: 'S,1,_____,_,__;x'"},
      {"x^", 0, {}, "Codare bon invalida pentru comanda: 'x^'"},
      {"hello", 0, {}, "Codare bon invalida pentru comanda: 'hello'"},
  };
  for (const auto& c : cases) {
    ReceiptFiscal receipt;
    std::string line = c.line;
    EXPECT_EQ(receipt.GetCurrentCommandArguments(line), c.result) << c.line;
    EXPECT_EQ(receipt.currentArguments(), c.fields) << c.line;
    EXPECT_EQ(receipt.errorText(), c.error) << c.line;
  }
}

TEST(ReceiptLinesTest, FieldListIsRefilledForEveryLine) {
  ReceiptFiscal receipt;
  std::string first = "S^a^1^1^buc^A^1";
  ASSERT_EQ(receipt.GetCurrentCommandArguments(first), 1);
  std::string comment = "# x";
  EXPECT_EQ(receipt.GetCurrentCommandArguments(comment), 10);
  EXPECT_TRUE(receipt.currentArguments().empty());
}

TEST(CommandDecoderTest, ErrorForms) {
  CommandDecoder decoder;
  struct Case {
    int syntax;
    Fields fields;
    const char* error;
  };
  const Case cases[] = {
      {1, {"POS", "12345"}, "POS: Comanda nu este definita!"},
      {1, {"X", "1"}, "X Comanda invalida!"},
      {1, {"S", "X", "-1", "-1", "buc", "A", "1"}, "S Argument invalid: Atat pretul cat si cantitatea sunt negative."},
      {1, {"MD", "A", "B", "C"}, "MD Argument invalid: Numarul argumentelor comenzii text display este incorect!"},
      {2, {"S", "x"}, "S: Comanda nu este definita!"},
  };
  for (const auto& c : cases) {
    Fields fields = c.fields;
    std::string error = "earlier text";
    EXPECT_EQ(decoder.DecodeCommand(c.syntax, fields, error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandDecoderTest, ASuccessLeavesTheErrorTextAlone) {
  CommandDecoder decoder;
  Fields fields = {"X"};
  std::string error = "earlier text";
  auto command = decoder.DecodeCommand(1, fields, error);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->id, CMD_RAPORT_X);
  EXPECT_EQ(error, "earlier text");
}

TEST(CommandDecoderTest, UnknownSyntaxIsAConfigurationError) {
  CommandDecoder decoder;
  Fields fields = {"X"};
  std::string error;
  for (int syntax : {0, 3, 10}) {
    try {
      decoder.DecodeCommand(syntax, fields, error);
      ADD_FAILURE() << "no error for " << syntax;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Configurare invalida pentru format-ul bonului!");
    }
  }
}

TEST(CommandDecoderTest, CaretMapHoldsTheEighteenCodes) {
  CommandDecoder decoder;
  const char* codes[] = {"S", "DP", "DV", "MP", "MV", "ST", "TL", "VS", "P",
                         "I", "O",  "CF", "X",  "Z",  "VB", "DS", "CB", "MD"};
  EXPECT_EQ(decoder.caretHandlers().size(), 18u);
  for (const char* code : codes) EXPECT_EQ(decoder.caretHandlers().count(code), 1u) << code;
}

TEST(CommandDecoderTest, RemoveMinus) {
  EXPECT_EQ(CommandDecoder::removeMinus("-450"), "450");
  EXPECT_EQ(CommandDecoder::removeMinus("  -450"), "450");
  EXPECT_EQ(CommandDecoder::removeMinus("--450"), "-450");
  EXPECT_EQ(CommandDecoder::removeMinus(" 450"), "450");
  EXPECT_EQ(CommandDecoder::removeMinus(""), "");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
