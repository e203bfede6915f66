#pragma once
// Enumerations of the non-fiscal receipt and printer commands. A value packs
// the characters the command writes, 16 bits each, the first in the lowest
// bits; 0 means absent. The library sends them unchecked.
#include <cstdint>

// Print type of a non-fiscal receipt: '0' or '1' (receipt processing takes
// it from its settings).
enum OptionNonFiscalPrintType : std::uint32_t {
  NON_FISCAL_PRINT_TYPE_0 = u'0',
  NON_FISCAL_PRINT_TYPE_1 = u'1',
};

// Barcode type: '3' (7 digits), '2' (12 digits), 'I' (Code128), '5'
// (Interleave 2 of 5); others are the device's.
enum OptionCodeType : std::uint32_t {
  CODE_TYPE_3 = u'3',
  CODE_TYPE_2 = u'2',
  CODE_TYPE_CODE128 = u'I',
  CODE_TYPE_ITF = u'5',
};
