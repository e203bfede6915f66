#pragma once
// The driver library's settings exports (IRC) and TCP probes that the
// program calls, bound by name on first use like the device commands.
// The TCP exports (IRC97 and later) exist only in the library's TCP build;
// without them only the calls that need them fail.
#include <cstdint>

namespace IReceiptConfig {

using TIRC3 = const char16_t* (*)();
using TIRC5 = const char* (*)();
using TIRC13 = std::int32_t (*)();
using TIRCSetInt = void (*)(std::int32_t);
using TIRC51 = std::int32_t (*)(const char16_t*);
using TIRCSetText = std::int32_t (*)(const char*);
using TIRC108 = std::int32_t (*)(const char*, std::int32_t, const char*, std::int32_t);
using TIRC109 = std::int32_t (*)(const char*, std::int32_t, const char*, std::int32_t,
                                 std::int32_t*);

// The current operator password (library-owned UTF-16 text).
const char16_t* IRC3();
// The serial port name the library holds (library-owned 8-bit text).
const char* IRC5();
// The busy-ping limit of the readiness wait.
std::int32_t IRC13();
// Connection type: 0 serial, 3 TCP.
void IRC48(std::int32_t connectionType);
// Operator number.
void IRC50(std::int32_t operatorNumber);
// Operator password; 0 when refused (null), else 1.
std::int32_t IRC51(const char16_t* password);
// Serial port name (Windows-1250); 0 when refused (null, or a name the
// library cannot hold whole), else 1.
std::int32_t IRC53(const char* port);
// Serial speed.
void IRC54(std::int32_t baud);
// Serial read time-outs of ordinary and multi-part replies, ms.
void IRC57(std::int32_t ms);
void IRC58(std::int32_t ms);
// Busy-ping limit.
void IRC61(std::int32_t count);
// Unanswered pings tolerated on serial.
void IRC62(std::int32_t count);
// Print type of the fiscal receipt a receipt opens.
void IRC93(std::int32_t printType);
// TCP address (Windows-1250); 0 when refused, else 1.
std::int32_t IRC97(const char* address);
// TCP port.
void IRC98(std::int32_t port);
// TCP password (Windows-1250); 0 when refused, else 1.
std::int32_t IRC99(const char* password);
// TCP read time-outs of ordinary and multi-part replies, ms.
void IRC103(std::int32_t ms);
void IRC104(std::int32_t ms);
// TCP probe of a host: 0 or more is a device's status byte, negative a
// failure.
std::int32_t IRC108(const char* address, std::int32_t port, const char* password,
                    std::int32_t timeoutMs);
// The same, with the socket error in *wsaError (set to 0 before the call).
std::int32_t IRC109(const char* address, std::int32_t port, const char* password,
                    std::int32_t timeoutMs, std::int32_t* wsaError);

}  // namespace IReceiptConfig
