#pragma once
// The system's side of a Bluetooth link for tests: the paired-device lookup
// through the real BlueZ code against a FakeBluezBus, the service lookup as
// the test sets it, and sockets from socketpair (or a loopback TCP pair,
// where a link must be reset) whose other end the test holds as the device.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/link/bluetooth_stack.h"
#include "tests/driver/fake_bluez_bus.h"

class BluetoothTestStack final : public BluetoothStack {
 public:
  explicit BluetoothTestStack(FakeBluezBus& bus) : m_bluez(MakeBlueZStack([&bus](sd_bus** b) { return bus.open(b); })) {}
  ~BluetoothTestStack() override {
    for (int fd : deviceEnds) ::close(fd);
  }

  std::optional<BluetoothAddress> findPairedDevice(const std::string& nameUtf8) override {
    return m_bluez->findPairedDevice(nameUtf8);
  }
  SppLookup findSerialPortChannel(BluetoothAddress device) override {
    serviceLookups.push_back(device);
    return service;
  }
  int openSocket() override {
    ++socketsOpened;
    if (openError != 0) {
      errno = openError;
      return -1;
    }
    const int socket = overTcp ? openTcpPair() : openSocketPair();
    if (socket >= 0 && deviceGoneAtOnce) ::shutdown(deviceEnds.back(), SHUT_RDWR);
    return socket;
  }
  int connectSocket(int, BluetoothAddress device, int channel) override {
    connectedTo = device;
    connectedChannel = channel;
    return connectError;
  }

  int device() const { return deviceEnds.empty() ? -1 : deviceEnds.back(); }

  SppLookup service{SppLookup::kFound, 3, 0};
  int openError = 0;
  int connectError = 0;
  bool overTcp = false;
  // Every new link is closed by the device as soon as it is made.
  bool deviceGoneAtOnce = false;
  int socketsOpened = 0;
  std::vector<BluetoothAddress> serviceLookups;
  std::optional<BluetoothAddress> connectedTo;
  int connectedChannel = 0;
  std::vector<int> deviceEnds;

 private:
  int openSocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    deviceEnds.push_back(fds[1]);
    return fds[0];
  }
  int openTcpPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener);
      return -1;
    }
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      ::close(listener);
      return -1;
    }
    deviceEnds.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    ::close(listener);
    return client;
  }

  std::shared_ptr<BluetoothStack> m_bluez;
};

