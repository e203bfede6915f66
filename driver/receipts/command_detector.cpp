#include "driver/receipts/command_detector.h"

namespace {

constexpr const char* kCaretPrefixes[] = {"S^",  "DP^", "DV^", "MP^", "MV^", "ST^", "TL^", "VS^", "P^",  "I^",
                                          "O^",  "CF^", "X^",  "Z^",  "VB^", "DS^", "CB^", "MD^", "POS^"};
constexpr const char* kCommaPrefixes[] = {
    "S,1,______,_,__;", "C,1,______,_,__;", "K,1,______,_,__;", "L,1,______,_,__;",
    "P,1,______,_,__;", "T,1,______,_,__;", "I,1,______,_,__;", "A,1,______,_,__;",
    "Z,1,______,_,__;", "H,1,______,_,__;", "F,1,______,_,__;", "84,",
    "54,"};

}  // namespace

CommandDetector::CommandDetector() {
  for (const char* prefix : kCaretPrefixes) insert(prefix, CODARE_CARET);
  for (const char* prefix : kCommaPrefixes) insert(prefix, CODARE_VIRGULA);
}

void CommandDetector::insert(std::string_view prefix, int value) {
  TrieNode* node = &m_root;
  for (char c : prefix) {
    auto& child = node->children[static_cast<unsigned char>(c)];
    if (!child) child = std::make_unique<TrieNode>();
    node = child.get();
  }
  node->value = value;
}

int CommandDetector::check(std::string_view line) const {
  const TrieNode* node = &m_root;
  for (char c : line) {
    const auto found = node->children.find(static_cast<unsigned char>(c));
    if (found == node->children.end()) return 0;
    node = found->second.get();
    if (node->value != 0) return node->value;
  }
  return 0;
}
