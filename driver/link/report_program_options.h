#pragma once
// Enumerations of the report, readout and programming commands (the VAT
// class of a department is OptionVATClass of fiscal_options.h).
//
// Every value packs the characters the command writes: 16 bits per
// character, the first in the lowest bits, written up to the first zero
// (FiscalDevice::SetOption). 0 means absent: the command writes neither the
// characters nor the separator that would follow them. Any other value is
// sent as its own characters; the device decides what it accepts. Make one
// from its characters: OptionPaymentNum{u'1'}.
#include <cstdint>

// Builds the value of a code of up to two characters ("j0" -> 'j' | '0' << 16).
constexpr std::uint32_t OptionCode(char16_t first, char16_t second = 0) {
  return static_cast<std::uint32_t>(first) | (static_cast<std::uint32_t>(second) << 16);
}

// Daily financial report and its relatives: with or without zeroing.
enum OptionZeroing : std::uint32_t {
  ZEROING_NONE = 0,
  ZEROING_X = OptionCode(u'X'),  // 88: without zeroing (X report)
  ZEROING_Z = OptionCode(u'Z'),  // 90: with zeroing (Z report)
};

// Journal selections: read as data ("j0") or printed ("j1"). Only "j0" reads;
// every other value makes the command a print command.
enum OptionStorageReport : std::uint32_t {
  STORAGE_REPORT_READ = OptionCode(u'j', u'0'),
  STORAGE_REPORT_PRINT = OptionCode(u'j', u'1'),
};

// Parameters of the device-parameter command.
enum OptionPrintLogo : std::uint32_t {};
enum OptionAutoOpenDrawer : std::uint32_t {};
enum OptionAutoCut : std::uint32_t {};
enum OptionExternalDispManagement : std::uint32_t {};
enum OptionEnableCurrency : std::uint32_t {};
enum OptionUSBHost : std::uint32_t {};

// Header line ('1' the first), footer line, payment, department price kind.
enum OptionHeaderLine : std::uint32_t {};
enum OptionFooterLine : std::uint32_t {};
enum OptionPaymentNum : std::uint32_t {};
enum OptionDepPrice : std::uint32_t {};
