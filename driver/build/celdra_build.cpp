// What differs between the two library builds, chosen by CELDRA_VERSION_ID:
//   34  libceldra.so:   WiFi and LAN get channels on which everything fails;
//   35  libceldra32.so: the build that gains the TCP transport (its channel
//       for WiFi and LAN and its settings exports come with it; until then
//       it gives the same failing channels).
// The "_" second names of libceldra32.so's exports are made at link time
// (see driver/CMakeLists.txt).
#include <cstdint>
#include <memory>

#include "driver/link/cfg.h"
#include "driver/link/device_communicator.h"
#include "driver/link/unavailable_channels.h"

#ifndef CELDRA_VERSION_ID
#error "CELDRA_VERSION_ID must be defined by the build target"
#endif
static_assert(CELDRA_VERSION_ID == 34 || CELDRA_VERSION_ID == 35, "unknown library build");

namespace CFG {
const std::int32_t VERSION_ID = CELDRA_VERSION_ID;
}

std::unique_ptr<ICommChannel> CreateNetworkChannel(DeviceConnectionType type) {
  if (type == CONNECTION_WIFI) return std::make_unique<WifiChannel>();
  return std::make_unique<LanChannel>();
}
