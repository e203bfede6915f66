#pragma once
// The settings of the TCP link, added to the library's settings record by the
// build with the TCP transport. Plain process-wide values with fixed initial
// values, read by the TCP channel and the readiness wait at the moment of
// use; the host writes them through IRC97 to IRC107 (IRC95 and IRC96 read the
// address and the port back). Nothing is loaded or saved.
//
// The password has no getter and never appears in a message, a rendering of
// a command or a log: only the channel's connect and nothing else reads it.
#include <cstddef>

#include "driver/link/cfg.h"

namespace CFG {

inline constexpr std::size_t kLanIpAddressSize = 64;
inline constexpr std::size_t kLanPasswordSize = 101;

// Device address: dotted IPv4 or a host name (empty).
inline char LAN_IP_ADDRESS[kLanIpAddressSize] = {};
inline RelaxedInt LAN_PORT{8000};
// Time-outs in ms.
inline RelaxedInt LAN_CONNECT_TIMEOUT{5000};
inline RelaxedInt LAN_READ_TIMEOUT_DEFAULT{10000};
inline RelaxedInt LAN_WRITE_TIMEOUT_DEFAULT{10000};
// TCP password (empty); only its first 5 characters are sent.
inline char LAN_PASSWORD[kLanPasswordSize] = {};
inline RelaxedInt LAN_READ_TIMEOUT_PING{2000};
inline RelaxedInt LAN_READ_TIMEOUT_BINARY{10000};
inline RelaxedInt LAN_READ_TIMEOUT_ACKPLUS{10000};
// Readiness wait: most 'P' / 0x60 answers, most unanswered pings over TCP.
inline RelaxedInt PING_MAX_RETRY_LAN_BUSY{10};
inline RelaxedInt PING_MAX_RETRY_NO_ANSWER_LAN{5};

}  // namespace CFG
