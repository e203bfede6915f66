// The BlueZ side of the Bluetooth client: bluetoothd over D-Bus for the
// paired devices, libbluetooth's SDP client for the serial port service, and
// RFCOMM sockets.
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "driver/link/bluetooth_stack.h"

namespace {

constexpr const char* kBluezService = "org.bluez";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
// bluetoothd answers at once or not at all; do not hang a command on it.
constexpr std::uint64_t kBusCallTimeoutUsec = 5'000'000;
constexpr int kLowestRfcommChannel = 1;
constexpr int kHighestRfcommChannel = 30;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

bdaddr_t ToBdaddr(BluetoothAddress address) {
  bdaddr_t out{};
  for (int i = 0; i < 6; ++i) out.b[i] = static_cast<std::uint8_t>(address >> (8 * i));
  return out;
}

// Properties of one org.bluez.Device1 that the lookup needs.
struct DeviceProperties {
  std::optional<std::string> name;
  std::optional<std::string> address;
  bool paired = false;
};

// Reads a variant holding a string; skips it (false) when it holds another type.
int ReadStringVariant(sd_bus_message* m, std::optional<std::string>& out) {
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, nullptr, &contents);
  if (r < 0) return r;
  if (contents == nullptr || std::string_view(contents) != "s") return sd_bus_message_skip(m, "v");
  const char* text = nullptr;
  r = sd_bus_message_read(m, "v", "s", &text);
  if (r < 0) return r;
  out = text;
  return 0;
}

int ReadBoolVariant(sd_bus_message* m, bool& out) {
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, nullptr, &contents);
  if (r < 0) return r;
  if (contents == nullptr || std::string_view(contents) != "b") return sd_bus_message_skip(m, "v");
  int value = 0;
  r = sd_bus_message_read(m, "v", "b", &value);
  if (r < 0) return r;
  out = value != 0;
  return 0;
}

// Reads an a{sv} of device properties.
int ReadDeviceProperties(sd_bus_message* m, DeviceProperties& device) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r < 0) return r;
    const std::string_view name(key);
    if (name == "Name")
      r = ReadStringVariant(m, device.name);
    else if (name == "Address")
      r = ReadStringVariant(m, device.address);
    else if (name == "Paired")
      r = ReadBoolVariant(m, device.paired);
    else
      r = sd_bus_message_skip(m, "v");
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

class BlueZStack final : public BluetoothStack {
 public:
  explicit BlueZStack(BusOpener opener) : m_opener(std::move(opener)) {}

  std::optional<BluetoothAddress> findPairedDevice(const std::string& nameUtf8) override {
    sd_bus* raw = nullptr;
    const int r = m_opener ? m_opener(&raw) : sd_bus_open_system(&raw);
    BusPtr bus(raw);
    if (r < 0 || !bus) return std::nullopt;
    sd_bus_set_method_call_timeout(bus.get(), kBusCallTimeoutUsec);
    return FindPairedBluetoothDevice(bus.get(), nameUtf8);
  }

  SppLookup findSerialPortChannel(BluetoothAddress device) override {
    SppLookup lookup;
    bdaddr_t any{};
    const bdaddr_t target = ToBdaddr(device);
    sdp_session_t* session = sdp_connect(&any, &target, SDP_RETRY_IF_BUSY);
    if (session == nullptr) {
      lookup.result = SppLookup::kStartFailed;
      lookup.error = errno;
      return lookup;
    }
    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    sdp_list_t* search = sdp_list_append(nullptr, &serialPort);
    std::uint32_t allAttributes = 0x0000FFFF;
    sdp_list_t* attributes = sdp_list_append(nullptr, &allAttributes);
    sdp_list_t* records = nullptr;
    const int r = sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes, &records);
    const int searchError = errno;
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    if (r < 0) {
      sdp_close(session);
      lookup.result = SppLookup::kFailed;
      lookup.error = searchError;
      return lookup;
    }
    for (sdp_list_t* item = records; item != nullptr; item = item->next) {
      auto* record = static_cast<sdp_record_t*>(item->data);
      sdp_list_t* protocols = nullptr;
      if (lookup.result != SppLookup::kFound && sdp_get_access_protos(record, &protocols) == 0) {
        const int channel = sdp_get_proto_port(protocols, RFCOMM_UUID);
        if (channel >= kLowestRfcommChannel && channel <= kHighestRfcommChannel) {
          lookup.result = SppLookup::kFound;
          lookup.channel = channel;
        }
        for (sdp_list_t* p = protocols; p != nullptr; p = p->next) sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
        sdp_list_free(protocols, nullptr);
      }
      sdp_record_free(record);
    }
    sdp_list_free(records, nullptr);
    sdp_close(session);
    return lookup;
  }

  int openSocket() override { return ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM); }

  int connectSocket(int socket, BluetoothAddress device, int channel) override {
    // A Bluetooth socket's connect waits at most its send time-out; the
    // channel's send time-out is for data, not for paging the device, so it
    // is lifted while connecting and put back afterwards.
    timeval sendTimeout{};
    socklen_t length = sizeof sendTimeout;
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, &length) != 0) return errno;
    const timeval none{};
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0) return errno;
    sockaddr_rc address{};
    address.rc_family = AF_BLUETOOTH;
    address.rc_bdaddr = ToBdaddr(device);
    address.rc_channel = static_cast<std::uint8_t>(channel);
    int result = 0;
    while (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (errno != EINTR) {
        result = errno;
        break;
      }
    }
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0 && result == 0)
      result = errno;
    return result;
  }

 private:
  BusOpener m_opener;
};

}  // namespace

std::shared_ptr<BluetoothStack> MakeBlueZStack(BusOpener opener) {
  return std::make_shared<BlueZStack>(std::move(opener));
}

std::optional<BluetoothAddress> ParseBluetoothAddress(const std::string& text) {
  if (text.size() != 17) return std::nullopt;
  BluetoothAddress address = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[3 * i + k];
      unsigned digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else
        return std::nullopt;
      value = value * 16 + digit;
    }
    if (i < 5 && text[3 * i + 2] != ':') return std::nullopt;
    address = (address << 8) | value;
  }
  return address;
}

std::optional<BluetoothAddress> FindPairedBluetoothDevice(sd_bus* bus, const std::string& nameUtf8) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* rawReply = nullptr;
  int r = sd_bus_call_method(bus, kBluezService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                             &error, &rawReply, "");
  sd_bus_error_free(&error);
  MessagePtr reply(rawReply);
  if (r < 0) return std::nullopt;
  sd_bus_message* m = reply.get();

  // a{oa{sa{sv}}}: object path → interface → property → value.
  if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") < 0) return std::nullopt;
  while ((r = sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
    const char* path = nullptr;
    if (sd_bus_message_read(m, "o", &path) < 0) return std::nullopt;
    if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) return std::nullopt;
    bool isDevice = false;
    DeviceProperties device;
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
      const char* interface = nullptr;
      if (sd_bus_message_read(m, "s", &interface) < 0) return std::nullopt;
      if (std::string_view(interface) == kDeviceInterface) {
        isDevice = true;
        r = ReadDeviceProperties(m, device);
      } else {
        r = sd_bus_message_skip(m, "a{sv}");
      }
      if (r < 0 || sd_bus_message_exit_container(m) < 0) return std::nullopt;
    }
    if (r < 0 || sd_bus_message_exit_container(m) < 0) return std::nullopt;
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    if (isDevice && device.paired && device.name == nameUtf8 && device.address) {
      if (auto address = ParseBluetoothAddress(*device.address)) return address;
    }
  }
  return std::nullopt;
}
