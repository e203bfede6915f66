// What differs between the two library builds, chosen by CELDRA_VERSION_ID:
//   34  libceldra.so:   WiFi and LAN get channels on which everything fails;
//   35  libceldra32.so: WiFi and LAN get the TCP channel (driver/tcp, linked
//       into this build only, with the TCP settings and probe exports); the
//       link engine builds a new channel when the connection type changes;
//       the readiness wait is the one with the TCP branch.
// The "_" second names of libceldra32.so's exports are made at link time
// (see driver/CMakeLists.txt).
#include <cstdint>
#include <memory>

#include "driver/link/cfg.h"
#include "driver/link/device_communicator.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/unavailable_channels.h"
#if CELDRA_VERSION_ID == 35
#include "driver/tcp/lan_channel.h"
#include "driver/tcp/tcp_readiness_wait.h"
#endif

#ifndef CELDRA_VERSION_ID
#error "CELDRA_VERSION_ID must be defined by the build target"
#endif
static_assert(CELDRA_VERSION_ID == 34 || CELDRA_VERSION_ID == 35, "unknown library build");

namespace CFG {
const std::int32_t VERSION_ID = CELDRA_VERSION_ID;
}

std::unique_ptr<ICommChannel> CreateNetworkChannel(DeviceConnectionType type) {
#if CELDRA_VERSION_ID == 35
  (void)type;
  return std::make_unique<tcp::LanChannel>();
#else
  if (type == CONNECTION_WIFI) return std::make_unique<WifiChannel>();
  return std::make_unique<LanChannel>();
#endif
}

bool ChannelFollowsConnectionType() { return CELDRA_VERSION_ID == 35; }

ReadinessWait BuildReadinessWait() {
#if CELDRA_VERSION_ID == 35
  return &tcp::WaitForDeviceReady;
#else
  return nullptr;
#endif
}
