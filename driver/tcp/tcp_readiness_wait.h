#pragma once
// The readiness wait of the build with the TCP transport: the serial and
// Bluetooth rules, plus a branch for the TCP connection types (2 and 3),
// tolerance for the TCP-only busy states 'P' (waiting for the password) and
// 0x60 (busy with another connection), and the "Verificati daca casa este
// pornita!" hint only for Bluetooth and unknown types. Limits are compared by
// equality when they are checked, reading the settings at each check.
class FiscalDevice;

namespace tcp {

// Pings until the device answers '@' (true); false with the reason as the
// device's own error text.
bool WaitForDeviceReady(FiscalDevice& device);

}  // namespace tcp
