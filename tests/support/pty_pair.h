#pragma once
// A pseudo-terminal pair standing in for a COM port: the code under test
// opens slavePath() like a serial device, the emulator reads and writes the
// master side. The slave is raw from the start, and the pair keeps a slave
// descriptor of its own open, so the master reads no EIO while the code
// under test has the port closed (between two sales, say).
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

  // Waits at most timeout until bytes written to the master are in the
  // slave's input queue, ready for the code under test to read.
  bool waitSlaveReadable(std::chrono::milliseconds timeout) const;

  // Closes the master: the slave side hangs up, as when a USB adapter is
  // pulled out. Only once; masterFd() is -1 afterwards.
  void closeMaster();

 private:
  int master_ = -1;
  int slaveKeepOpen_ = -1;
  std::string slavePath_;
};

}  // namespace testsupport
