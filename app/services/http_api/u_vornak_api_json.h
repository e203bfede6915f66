#pragma once
// The JSON text of the local HTTP API's answers. Members keep the order in
// which they were added (nlohmann ordered_json); the text is written by our
// own writer so that its bytes are fixed:
// - compact, no blanks or line breaks between tokens;
// - in strings '"' and '\' become \" and \\, every other character below 32
//   or above 127 becomes \u and four lower-case hexadecimal digits (beyond
//   U+FFFF its two UTF-16 halves); "/" and 127 stay as they are; a byte that
//   is not part of valid UTF-8 is written as \ufffd;
// - a double that is a whole number below 10^15 is written without a
//   fraction (19), any other finite one in the shortest text that reads back
//   (100.02), always with "."; a double that is not finite is null.
// The text is therefore plain ASCII.
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

using TApiJson = nlohmann::ordered_json;

std::string ApiJsonText(const TApiJson& AValue);

// A text of the program as a JSON string value (UTF-8).
inline TApiJson JsonText(const QString& AText) { return TApiJson(AText.toStdString()); }
