#include "driver/receipts/receipt.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int Receipt::GetCurrentCommandArguments(std::string& line) {
  arguments.clear();
  std::size_t first = 0;
  while (first < line.size() && IsSpace(line[first])) ++first;
  if (first < line.size() && line[first] == '#') return kSkipLine;

  const int syntax = detector.check(line);
  char separator = '^';
  if (syntax == CODARE_VIRGULA) {
    if (StartsWith(line, "H,1,______,_,__") || StartsWith(line, "F,1,______,_,__")) return kSkipLine;
    if (StartsWith(line, "84,")) {
      line[2] = '^';
      ReplaceTabs(line);
    } else if (StartsWith(line, "54,")) {
      line[2] = '^';
    } else {
      separator = ';';
    }
  } else if (syntax != CODARE_CARET) {
    m_errorText = "Codare bon invalida pentru comanda: '" + line + "'";
    return kRefused;
  }
  arguments = CutFields(line, separator);
  return syntax;
}

void Receipt::ReplaceTabs(std::string& line) {
  static const std::string kTab = "[\\t]";
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (line.compare(i, kTab.size(), kTab) == 0) {
      out.push_back('^');
      i += kTab.size();
    } else {
      out.push_back(line[i++]);
    }
  }
  line = std::move(out);
}

std::vector<std::string> Receipt::CutFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = line.find(separator, start);
    if (end == std::string::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}
