#pragma once
// Enumerations of the report, readout and programming commands.
//
// Every value packs the characters the command writes: 16 bits per
// character, the first in the lowest bits, written up to the first zero
// (FiscalDevice::SetOption). 0 means absent: the command writes neither the
// characters nor the separator that would follow them. Any other value is
// sent as its own characters; the device decides what it accepts.
//
// They are plain 32-bit numbers, as the exports take them, so the same
// declaration may stand in more than one header.
#include <cstdint>

// Builds the value of a code of up to two characters ("j0" -> 'j' | '0' << 16).
constexpr std::uint32_t OptionCode(char16_t first, char16_t second = 0) {
  return static_cast<std::uint32_t>(first) | (static_cast<std::uint32_t>(second) << 16);
}

// Daily financial report and its relatives: with or without zeroing.
typedef std::uint32_t OptionZeroing;
inline constexpr OptionZeroing ZEROING_NONE = 0;
inline constexpr OptionZeroing ZEROING_X = OptionCode(u'X');  // 88: without zeroing (X report)
inline constexpr OptionZeroing ZEROING_Z = OptionCode(u'Z');  // 90: with zeroing (Z report)

// Journal selections: read as data ("j0") or printed ("j1"). Only "j0" reads;
// every other value makes the command a print command.
typedef std::uint32_t OptionStorageReport;
inline constexpr OptionStorageReport STORAGE_REPORT_READ = OptionCode(u'j', u'0');
inline constexpr OptionStorageReport STORAGE_REPORT_PRINT = OptionCode(u'j', u'1');

// Parameters of the device-parameter command.
typedef std::uint32_t OptionPrintLogo;
typedef std::uint32_t OptionAutoOpenDrawer;
typedef std::uint32_t OptionAutoCut;
typedef std::uint32_t OptionExternalDispManagement;
typedef std::uint32_t OptionEnableCurrency;
typedef std::uint32_t OptionUSBHost;

// Header line ('1' the first), footer line, payment, department price kind
// and VAT group ('A' the first).
typedef std::uint32_t OptionHeaderLine;
typedef std::uint32_t OptionFooterLine;
typedef std::uint32_t OptionPaymentNum;
typedef std::uint32_t OptionDepPrice;
typedef std::uint32_t OptionVATClass;
