#pragma once
// Reading JSON that comes from outside (a service's answer, a request body,
// a payment terminal's answer) with a bound on how deeply arrays and
// objects nest. nlohmann's parser itself keeps its stack on the heap, but
// copying, dumping or walking a value recurses once per level, so a text
// nested a hundred thousand levels deep would exhaust the stack later.
// Such a text is refused before it is parsed.
#include <nlohmann/json.hpp>

#include <string_view>

// Deeper than any answer or request the program reads.
inline constexpr int kMaxJsonNesting = 100;

// True when arrays and objects in the JSON text nest deeper than
// AMaxNesting (brackets inside strings do not count). Reads the text once
// and stops at the first level too deep; a text that is not valid JSON is
// left for the parser to refuse.
bool JsonNestedDeeperThan(std::string_view AText, int AMaxNesting = kMaxJsonNesting);

// The outcome of ParseJsonBounded.
enum class TJsonParseOutcome { Parsed, Invalid, TooDeep };

// Parses AText without exceptions: Parsed and the value; Invalid (not
// JSON) or TooDeep (nested deeper than AMaxNesting) and a discarded value.
template <class TJson>
TJson ParseJsonBounded(std::string_view AText, TJsonParseOutcome* AOutcome = nullptr,
                       int AMaxNesting = kMaxJsonNesting) {
  if (JsonNestedDeeperThan(AText, AMaxNesting)) {
    if (AOutcome) *AOutcome = TJsonParseOutcome::TooDeep;
    return TJson(TJson::value_t::discarded);
  }
  TJson value = TJson::parse(AText.begin(), AText.end(), nullptr, false);
  if (AOutcome)
    *AOutcome = value.is_discarded() ? TJsonParseOutcome::Invalid : TJsonParseOutcome::Parsed;
  return value;
}
