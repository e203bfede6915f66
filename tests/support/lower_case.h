#pragma once
// Text in lower case, for the protocol words the test servers compare
// without case (header names, mail commands).
#include <cctype>
#include <string>

namespace testsupport {

// Each byte through std::tolower.
inline std::string Lower(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return AText;
}

}  // namespace testsupport
