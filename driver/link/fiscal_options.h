#pragma once
// The enumerations of the device commands. Each value holds the characters
// the command writes, 16 bits each, the first in the lowest bits ('A' alone
// is 0x41); 0 means the parameter is absent. The library checks none of
// them. Make one from its character: OptionVATClass{u'A'}.
#include <cstdint>

// VAT class letter of a sale; receipt processing sends 'A' to 'F'.
enum OptionVATClass : std::uint32_t {};
// Print type of a fiscal receipt: '0', '2' (printing postponed to the end),
// '4'.
enum OptionFiscalReceiptPrintType : std::uint32_t {};
// Print type of a customer receipt: '1'.
enum OptionCustomerReceiptPrintType : std::uint32_t {};
// Payment type, one digit '0' to '9'.
enum OptionPaymentType : std::uint32_t {};
// Whether a subtotal is printed and shown: '1' and '1' in receipt processing.
enum OptionPrinting : std::uint32_t {};
enum OptionDisplay : std::uint32_t {};
// Passed through from the exports only.
enum OptionType : std::uint32_t {};
enum OptionSign : std::uint32_t {};
