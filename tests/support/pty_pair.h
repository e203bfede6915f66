#pragma once
// A pseudo-terminal pair standing in for a COM port: the code under test
// opens slavePath() like a serial device, the emulator reads and writes the
// master side.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }
  // The pair's own slave descriptor (-1 once closed).
  int slaveFd() const { return slaveKeepOpen_; }

  // Closes both sides now, as when the device is unplugged: the slave path
  // goes away with the master.
  void close();

  // Writes all bytes to the master side.
  void write(const std::vector<std::uint8_t>& bytes);
  // Reads up to max bytes, waiting at most timeout for the first one.
  std::vector<std::uint8_t> read(std::size_t max, std::chrono::milliseconds timeout);

 private:
  int master_ = -1;
  int slaveKeepOpen_ = -1;
  std::string slavePath_;
};

}  // namespace testsupport
