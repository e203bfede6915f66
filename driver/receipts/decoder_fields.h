#pragma once
// Field checks and conversions that the caret and the comma-template
// decoders share.
#include <string>
#include <string_view>

#include "driver/link/text_helpers.h"
#include "driver/receipts/comanda.h"

namespace decoder_fields {

// The integer check: whitespace aside, an optional sign and digits. A
// failing field is quoted unchanged.
inline void RequireInteger(const std::string& field, const std::string& name) {
  if (!is_valid_integer_signs(field)) throw_InvalidArgument(field, name);
}

// "-" followed by a field, without its surrounding whitespace and a leading
// '+' (a '-' already there stays, and the value class refuses the result).
inline std::string NegatedText(const std::string& field) {
  std::string_view t = trim(field);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  return "-" + std::string(t);
}

// The barcode types both syntaxes read alike: 1 and 2 set the device type
// and length; 4 (QR) and any type the syntax does not know otherwise are
// refused, quoting field.
inline void SetCommonBarcodeType(ComandaImprimareCodDeBare& barcode, int type, const std::string& field) {
  switch (type) {
    case 1:
      barcode.tipCod = '3';
      barcode.lungime = 7;
      return;
    case 2:
      barcode.tipCod = '2';
      barcode.lungime = 12;
      return;
    case 4:
      throw_InvalidArgument(field,
                            "tip cod de bare. Codul de bare de tip QR nu este supportat de catre casa de marcat.");
    default:
      throw_InvalidArgument(field, "tip cod de bare. Acest tip de code de bare este nedefinit.");
  }
}

}  // namespace decoder_fields
