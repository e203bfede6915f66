#pragma once
// The driver library's settings: one set of process-wide values with fixed
// initial values, read and written by the IRC exports and read directly by
// the rest of the library. Nothing is loaded or saved.
//
// Numbers are relaxed atomics: several threads read and write them without a
// lock, and a relaxed load or store is exactly a plain one without the data
// race. Texts are fixed arrays, always zero-terminated in their last unit;
// they are written in place, so a reader racing a setter may see a partly
// copied text (hosts set texts while no device operation runs).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver/link/link_types.h"

class RelaxedInt {
 public:
  constexpr explicit RelaxedInt(std::int32_t initial) : value_(initial) {}
  RelaxedInt(const RelaxedInt&) = delete;
  RelaxedInt& operator=(const RelaxedInt&) = delete;

  std::int32_t get() const { return value_.load(std::memory_order_relaxed); }
  void set(std::int32_t value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> value_;
};

namespace CFG {

// Initial values that others are derived from.
inline constexpr std::int32_t kInitialSerialReadTimeoutPing = 500;
inline constexpr std::int32_t kInitialSerialReadTimeoutDefault = 500;
inline constexpr std::int32_t kInitialSerialReadTimeoutBinary = 5000;
inline constexpr std::int32_t kInitialSerialReadTimeoutAckPlus = 500;
inline constexpr std::int32_t kInitialSerialWriteTimeoutDefault = 500;

// Array lengths of the texts (the longest text is one unit shorter).
inline constexpr std::size_t kOperPassSize = 5;
// Any path the system gives a serial port (PATH_MAX bytes with its end).
inline constexpr std::size_t kSerialPortSize = 4096;
inline constexpr std::size_t kBtDeviceNameSize = 248;
inline constexpr std::size_t kFolderSize = 260;

// Connection.
inline RelaxedInt CONNECTION_TYPE{CONNECTION_SERIAL};
inline char SERIAL_PORT[kSerialPortSize] = {};
inline RelaxedInt SERIAL_PORT_SPEED{115200};
inline RelaxedInt SERIAL_READ_TIMEOUT_PING{kInitialSerialReadTimeoutPing};
inline RelaxedInt SERIAL_READ_TIMEOUT_DEFAULT{kInitialSerialReadTimeoutDefault};
inline RelaxedInt SERIAL_READ_TIMEOUT_BINARY{kInitialSerialReadTimeoutBinary};
inline RelaxedInt SERIAL_READ_TIMEOUT_ACKPLUS{kInitialSerialReadTimeoutAckPlus};
inline RelaxedInt SERIAL_WRITE_TIMEOUT_DEFAULT{kInitialSerialWriteTimeoutDefault};
inline char16_t BT_DEVICE_NAME[kBtDeviceNameSize] = {};

// Bluetooth time-outs: four times the initial serial ones, fixed for good.
inline constexpr std::int32_t BLUETOOTH_READ_TIMEOUT_PING = 4 * kInitialSerialReadTimeoutPing;
inline constexpr std::int32_t BLUETOOTH_READ_TIMEOUT_DEFAULT = 4 * kInitialSerialReadTimeoutDefault;
inline constexpr std::int32_t BLUETOOTH_READ_TIMEOUT_BINARY = 4 * kInitialSerialReadTimeoutBinary;
inline constexpr std::int32_t BLUETOOTH_READ_TIMEOUT_ACKPLUS = 4 * kInitialSerialReadTimeoutAckPlus;
inline constexpr std::int32_t BLUETOOTH_WRITE_TIMEOUT_DEFAULT = 4 * kInitialSerialWriteTimeoutDefault;

// Readiness wait.
inline RelaxedInt PING_INTERVAL{10};
inline RelaxedInt PING_MAX_RETRY{1000};
inline RelaxedInt PING_MAX_RETRY_NO_ANSWER_SERIAL{20};
inline RelaxedInt PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE{12};
inline RelaxedInt PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE{5};

// Receipt processing.
inline RelaxedInt OPER_NUM{1};
inline char16_t OPER_PASS[kOperPassSize] = {};
inline char16_t DIRECTOR_SURSA[kFolderSize] = {};
inline char16_t DIRECTOR_RASPUNS[kFolderSize] = {};
inline char16_t DIRECTOR_TEST[kFolderSize] = {};
inline RelaxedInt IS_SIMULATION{0};
inline RelaxedInt FISCAL_RECEIPT_PRINT_TYPE{0};
inline RelaxedInt NON_FISCAL_RECEIPT_PRINT_TYPE{0};

// Number formats.
inline RelaxedInt NR_ZECIMALE{2};
inline RelaxedInt NR_ZECIMALE_CANTITATE{3};
inline RelaxedInt CATEGORY_PRECISION{2};
inline RelaxedInt MULTIPLICATOR{100};
inline RelaxedInt CANTITATE_MULTIPLICATOR{1000};
inline RelaxedInt CATEGORY_MULT{100};

// Value limits, in whole units of their decimals.
inline RelaxedInt PRAG_DIFERENTE{99};
inline RelaxedInt PRET_MIN{0};
inline RelaxedInt PRET_MAX{99999999};
inline RelaxedInt CANTITATE_MIN{0};
inline RelaxedInt CANTITATE_MAX{99999999};
inline RelaxedInt DISCOUNT_PROCENT_MIN{0};
inline RelaxedInt DISCOUNT_PROCENT_MAX{9999};
inline RelaxedInt DISCOUNT_VALOARE_MIN{0};
inline RelaxedInt DISCOUNT_VALOARE_MAX{999999};
inline RelaxedInt ADAOS_PROCENT_MIN{0};
inline RelaxedInt ADAOS_PROCENT_MAX{9999};
inline RelaxedInt ADAOS_VALOARE_MIN{0};
inline RelaxedInt ADAOS_VALOARE_MAX{9999999};
inline RelaxedInt PRET_STORNO_MIN{0};
inline RelaxedInt PRET_STORNO_MAX{99999999};
inline RelaxedInt VALOARE_PLATA_MIN{0};
inline RelaxedInt VALOARE_PLATA_MAX{99999999};
inline RelaxedInt SCOATERE_NUMERAR_MIN{0};
inline RelaxedInt SCOATERE_NUMERAR_MAX{99999999};

// Interface version of this build (34 or 35); defined by the build's own
// source.
extern const std::int32_t VERSION_ID;

// Copies a text setting: 0 for a null text (setting unchanged); else copies
// at most size units, stopping at the text's end, zero-fills the rest,
// forces a zero into the last unit and returns 1.
template <typename Char, std::size_t Size>
std::int32_t SetText(Char (&setting)[Size], const Char* text) {
  if (text == nullptr) return 0;
  std::size_t i = 0;
  for (; i < Size && text[i] != 0; ++i) setting[i] = text[i];
  for (; i < Size; ++i) setting[i] = 0;
  setting[Size - 1] = 0;
  return 1;
}

// Copies a text setting only whole: 0 for a null text (setting
// unchanged); 0 for a text that does not fit with its end, the setting then
// emptied (nothing goes to what an earlier text named); else the text,
// zero-filled, and 1.
template <typename Char, std::size_t Size>
std::int32_t SetWholeText(Char (&setting)[Size], const Char* text) {
  if (text == nullptr) return 0;
  std::size_t length = 0;
  while (length < Size && text[length] != 0) ++length;
  if (length == Size) {
    for (std::size_t i = 0; i < Size; ++i) setting[i] = 0;
    return 0;
  }
  return SetText(setting, text);
}

}  // namespace CFG
