#include "app/foundation/json_depth.h"

bool JsonNestedDeeperThan(std::string_view AText, int AMaxNesting) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : AText) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > AMaxNesting) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}
