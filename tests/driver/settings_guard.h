#pragma once
// Puts back, when it goes, every setting a test of the link engine or the
// device object may change, so tests can run in one process in any order.
#include <cstring>

#include "driver/link/cfg.h"

namespace testdriver {

class SettingsGuard {
 public:
  SettingsGuard() {
    for (std::size_t i = 0; i < kCount; ++i) saved_[i] = kSettings[i]->get();
    std::memcpy(port_, CFG::SERIAL_PORT, sizeof port_);
  }
  ~SettingsGuard() {
    for (std::size_t i = 0; i < kCount; ++i) kSettings[i]->set(saved_[i]);
    std::memcpy(CFG::SERIAL_PORT, port_, sizeof port_);
  }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  static constexpr std::size_t kCount = 17;
  static inline RelaxedInt* const kSettings[kCount] = {
      &CFG::CONNECTION_TYPE,
      &CFG::IS_SIMULATION,
      &CFG::SERIAL_READ_TIMEOUT_PING,
      &CFG::SERIAL_READ_TIMEOUT_DEFAULT,
      &CFG::SERIAL_READ_TIMEOUT_BINARY,
      &CFG::SERIAL_READ_TIMEOUT_ACKPLUS,
      &CFG::SERIAL_WRITE_TIMEOUT_DEFAULT,
      &CFG::PING_INTERVAL,
      &CFG::PING_MAX_RETRY,
      &CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL,
      &CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE,
      &CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE,
      &CFG::NR_ZECIMALE,
      &CFG::NR_ZECIMALE_CANTITATE,
      &CFG::CATEGORY_PRECISION,
      &CFG::SERIAL_PORT_SPEED,
      &CFG::OPER_NUM,
  };
  std::int32_t saved_[kCount] = {};
  char port_[CFG::kSerialPortSize] = {};
};

}  // namespace testdriver
