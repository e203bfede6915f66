#include "app/services/http_api/u_vornak_api_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

void AppendEscape(std::string& AOut, std::uint32_t AUnit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(AUnit & 0xFFFF));
  AOut += buffer;
}

void AppendCodePoint(std::string& AOut, std::uint32_t ACode) {
  if (ACode >= 0x10000) {
    const std::uint32_t v = ACode - 0x10000;
    AppendEscape(AOut, 0xD800 + (v >> 10));
    AppendEscape(AOut, 0xDC00 + (v & 0x3FF));
  } else {
    AppendEscape(AOut, ACode);
  }
}

// The length and code point of the UTF-8 sequence at APos; 0 when the bytes
// there are not a valid, shortest-form sequence.
int DecodeUtf8(const std::string& AText, std::size_t APos, std::uint32_t& ACode) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(AText[i]); };
  const unsigned char lead = byte(APos);
  int length = 0;
  std::uint32_t code = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (APos + static_cast<std::size_t>(length) > AText.size()) return 0;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(APos + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  ACode = code;
  return length;
}

void AppendString(std::string& AOut, const std::string& AText) {
  AOut += '"';
  for (std::size_t i = 0; i < AText.size();) {
    // A run of characters written as they are, in one piece.
    std::size_t plain = i;
    while (plain < AText.size()) {
      const unsigned char p = static_cast<unsigned char>(AText[plain]);
      if (p < 32 || p >= 128 || p == '"' || p == '\\') break;
      ++plain;
    }
    if (plain > i) {
      AOut.append(AText, i, plain - i);
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    if (c == '"' || c == '\\') {
      AOut += '\\';
      AOut += static_cast<char>(c);
      ++i;
    } else if (c < 32) {
      AppendEscape(AOut, c);
      ++i;
    } else if (c < 128) {
      AOut += static_cast<char>(c);
      ++i;
    } else {
      std::uint32_t code = 0;
      const int length = DecodeUtf8(AText, i, code);
      if (length == 0) {
        AppendEscape(AOut, 0xFFFD);
        ++i;
      } else {
        AppendCodePoint(AOut, code);
        i += static_cast<std::size_t>(length);
      }
    }
  }
  AOut += '"';
}

void AppendDouble(std::string& AOut, double AValue) {
  if (!std::isfinite(AValue)) {
    AOut += "null";
    return;
  }
  if (std::trunc(AValue) == AValue && std::fabs(AValue) < 1e15) {
    AOut += std::to_string(static_cast<std::int64_t>(AValue));
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
  AOut.append(buffer, result.ptr);
}

void AppendValue(std::string& AOut, const TApiJson& AValue) {
  switch (AValue.type()) {
    case TApiJson::value_t::null:
    case TApiJson::value_t::discarded:
    case TApiJson::value_t::binary:
      AOut += "null";
      break;
    case TApiJson::value_t::boolean:
      AOut += AValue.get<bool>() ? "true" : "false";
      break;
    case TApiJson::value_t::number_integer:
      AOut += std::to_string(AValue.get<std::int64_t>());
      break;
    case TApiJson::value_t::number_unsigned:
      AOut += std::to_string(AValue.get<std::uint64_t>());
      break;
    case TApiJson::value_t::number_float:
      AppendDouble(AOut, AValue.get<double>());
      break;
    case TApiJson::value_t::string:
      AppendString(AOut, AValue.get_ref<const std::string&>());
      break;
    case TApiJson::value_t::array: {
      AOut += '[';
      bool first = true;
      for (const auto& element : AValue) {
        if (!first) AOut += ',';
        first = false;
        AppendValue(AOut, element);
      }
      AOut += ']';
      break;
    }
    case TApiJson::value_t::object: {
      AOut += '{';
      bool first = true;
      for (const auto& [name, element] : AValue.items()) {
        if (!first) AOut += ',';
        first = false;
        AppendString(AOut, name);
        AOut += ':';
        AppendValue(AOut, element);
      }
      AOut += '}';
      break;
    }
  }
}

}  // namespace

std::string ApiJsonText(const TApiJson& AValue) {
  std::string text;
  AppendValue(text, AValue);
  return text;
}
