#pragma once
// Loopback peers on any 127.x address, for tests of code that connects to
// many hosts (the network sweep) or to one host (the device probes).
//
// A LoopbackPort holds one TCP port on every IPv4 address for its life: a
// socket bound to 0.0.0.0 on a port the system picks, never listening, so
// nothing else takes that port and a connect to it on any address is
// refused. Listeners of the test then bind the same port on single 127.x
// addresses (Linux routes all of 127.0.0.0/8 to the loopback interface).
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// a.b.c.d in host order.
constexpr std::uint32_t Ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

class LoopbackPort {
 public:
  LoopbackPort();
  ~LoopbackPort();
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  std::uint16_t port() const { return port_; }

  // Listens on host (a 127.x address, host order) at port(); connections
  // complete and wait in the queue. False when the listener could not be
  // made.
  bool listen(std::uint32_t host, int backlog = 16);
  // Listens on host with its queue filled by connections of its own, so the
  // system drops further connection requests: a connect there stays pending
  // until the caller gives up.
  bool listenFull(std::uint32_t host);
  // Listens on host and runs script on the first connection accepted, in a
  // thread of its own; the connection is closed when the script returns.
  bool serveOne(std::uint32_t host, std::function<void(int fd)> script);

  // Bytes received by scripts that record them (ReadRequest).
  std::vector<std::uint8_t> received() const;
  // Reads from fd until the byte `last` arrives (or 5 s pass), records
  // the bytes and returns them.
  std::vector<std::uint8_t> ReadRequest(int fd, std::uint8_t last);
  // Writes all bytes.
  static void SendAll(int fd, const std::vector<std::uint8_t>& bytes);

 private:
  int reserve_ = -1;
  std::uint16_t port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  mutable std::mutex lock_;
  std::vector<std::uint8_t> received_;
};

}  // namespace testsupport
