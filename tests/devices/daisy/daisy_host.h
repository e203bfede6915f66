#pragma once
// The host's end of a Daisy emulator in tests: the pseudo-terminal's slave
// opened like a serial port, with plain reads and writes. Not a transport:
// it resends nothing and acts on no control byte, so tests see exactly the
// bytes the register put on the line.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace daisytest {

using Bytes = std::vector<std::uint8_t>;

class Host {
 public:
  explicit Host(const std::string& APath) : FFd(::open(APath.c_str(), O_RDWR | O_NOCTTY)) {
    if (FFd < 0) throw std::runtime_error("cannot open " + APath);
  }
  ~Host() { ::close(FFd); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Write(const Bytes& ABytes) {
    if (::write(FFd, ABytes.data(), ABytes.size()) != static_cast<ssize_t>(ABytes.size()))
      throw std::runtime_error("short write");
  }

  // Everything up to and including the first 03 (or whatever came before
  // AWait passed without it).
  Bytes ReadThroughEtx(std::chrono::milliseconds AWait = std::chrono::seconds(5)) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + AWait;
    while (out.empty() || out.back() != 0x03) {
      if (!ReadByte(deadline, out)) break;
    }
    return out;
  }

  // Exactly ACount bytes (fewer when AWait passes first).
  Bytes Read(std::size_t ACount, std::chrono::milliseconds AWait = std::chrono::seconds(5)) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + AWait;
    while (out.size() < ACount && ReadByte(deadline, out)) {
    }
    return out;
  }

  // Whatever arrives within AWindow.
  Bytes ReadFor(std::chrono::milliseconds AWindow) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + AWindow;
    while (ReadByte(deadline, out)) {
    }
    return out;
  }

 private:
  bool ReadByte(std::chrono::steady_clock::time_point ADeadline, Bytes& AOut) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        ADeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    std::uint8_t byte = 0;
    if (::read(FFd, &byte, 1) != 1) return false;
    AOut.push_back(byte);
    return true;
  }

  int FFd;
};

}  // namespace daisytest
