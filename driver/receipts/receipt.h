#pragma once
// The line-level part of a receipt: recognising a line's syntax, skipping
// comments and header/footer lines, and cutting it into fields for the
// command decoder. The receipt owns one detector and one field list,
// refilled for every line.
#include <string>
#include <vector>

#include "driver/receipts/command_detector.h"

class Receipt {
 public:
  // Results of GetCurrentCommandArguments.
  static constexpr int kRefused = 0;
  static constexpr int kCaretFields = CODARE_CARET;
  static constexpr int kCommaFields = CODARE_VIRGULA;
  static constexpr int kSkipLine = 10;

  Receipt() = default;
  virtual ~Receipt() = default;
  Receipt(const Receipt&) = delete;
  Receipt& operator=(const Receipt&) = delete;

  // Classifies a trimmed, non-empty, folded line and fills arguments for
  // 1 (caret) and 2 (comma); 10 skips the line; 0 refuses it with errorText
  // set. The line may be changed in place ("84," and "54," lines).
  int GetCurrentCommandArguments(std::string& line);

  // Replaces, left to right, every "[\t]" (four characters) with "^".
  static void ReplaceTabs(std::string& line);
  // Cuts a line at the separator: a separator at the very end opens no new
  // field; two in a row give an empty field.
  static std::vector<std::string> CutFields(const std::string& line, char separator);

  const std::vector<std::string>& currentArguments() const { return arguments; }
  const std::string& errorText() const { return m_errorText; }

 protected:
  CommandDetector detector;
  std::vector<std::string> arguments;
  std::string m_errorText;
};
