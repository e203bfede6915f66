#pragma once
// Recognises the syntax of a receipt line from its first characters: a
// prefix tree over bytes, matched exactly (case-sensitive) from the first
// character. No prefix of the table is a proper prefix of another.
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The syntax of a receipt line.
enum eTipCodare : int {
  CODARE_NECUNOSCUTA = 0,
  CODARE_CARET = 1,  // fields separated by '^'
  CODARE_VIRGULA = 2,  // the comma template, fields separated by ';'
};

class CommandDetector {
 public:
  struct TrieNode {
    std::map<unsigned char, std::unique_ptr<TrieNode>> children;
    int value = 0;
  };

  // Filled with the receipt syntaxes' prefixes.
  CommandDetector();

  void insert(std::string_view prefix, int value);
  // 1 when the line starts with a caret prefix, 2 with a comma prefix,
  // else 0.
  int check(std::string_view line) const;

 private:
  TrieNode m_root;
};
