#include "app/foundation/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using Json = nlohmann::ordered_json;

std::string Nested(int ALevels, char AOpen = '[', char AClose = ']') {
  return std::string(ALevels, AOpen) + std::string(ALevels, AClose);
}

TEST(JsonDepth, NestingIsCountedOutsideStringsOnly) {
  const struct {
    std::string Text;
    int Limit;
    bool TooDeep;
  } rows[] = {
      {"{}", 0, true},
      {"1", 0, false},
      {Nested(3), 3, false},
      {Nested(4), 3, true},
      {R"({"a":[{"b":[]}]})", 4, false},
      {R"({"a":[{"b":[]}]})", 3, true},
      // Siblings do not add up.
      {"[[],[],[[]]]", 3, false},
      // Brackets in strings, also after an escaped quote, are text.
      {R"(["[[[[", "\"{{{{", "\\"])", 1, false},
      {R"(["\\", [[]]])", 2, true},
      // Unbalanced text is left to the parser.
      {"]]]][", 1, false},
      {Nested(200000), kMaxJsonNesting, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(JsonNestedDeeperThan(row.Text, row.Limit), row.TooDeep) << row.Text.substr(0, 40);
}

TEST(JsonDepth, ParseBoundedTellsWhyAValueIsDiscarded) {
  TJsonParseOutcome outcome = TJsonParseOutcome::Invalid;
  Json value = ParseJsonBounded<Json>(R"({"a":[1,2]})", &outcome);
  EXPECT_EQ(outcome, TJsonParseOutcome::Parsed);
  EXPECT_EQ(value["a"][1], 2);

  value = ParseJsonBounded<Json>("{\"a\":", &outcome);
  EXPECT_EQ(outcome, TJsonParseOutcome::Invalid);
  EXPECT_TRUE(value.is_discarded());

  const std::string deep = "{\"a\":" + Nested(200000, '[', ']') + "}";
  value = ParseJsonBounded<Json>(deep, &outcome);
  EXPECT_EQ(outcome, TJsonParseOutcome::TooDeep);
  EXPECT_TRUE(value.is_discarded());

  value = ParseJsonBounded<Json>(Nested(kMaxJsonNesting), &outcome);
  EXPECT_EQ(outcome, TJsonParseOutcome::Parsed);
  value = ParseJsonBounded<Json>(Nested(kMaxJsonNesting + 1), &outcome);
  EXPECT_EQ(outcome, TJsonParseOutcome::TooDeep);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
