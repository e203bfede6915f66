#pragma once
// A serial port over termios, for the program and the driver library.
//
// It opens any device path, so a pseudo-terminal stands in for a COM port in
// tests. Use is exclusive: an advisory flock(LOCK_EX|LOCK_NB) on the device,
// which also holds against root, plus TIOCEXCL for other openers that do not
// lock. The line is raw 8 data bits, one stop bit, the chosen parity, no flow
// control; DTR and RTS are dropped. Reads and writes wait with poll, so the
// descriptor itself may stay blocking; a wait that times out has lasted its
// whole time.
//
// Every operation reports the errno of the step that failed (0 on success);
// WindowsErrorFromErrno turns it into the number that messages show.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class SerialParity { None = 0, Odd = 1, Even = 2 };

// Which line speeds Configure accepts: only those with a termios constant
// (B9600 ...), or any speed, those without a constant (14400) set through
// BOTHER with TCSETS2.
enum class SerialSpeeds { TermiosConstants = 0, Any = 1 };

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // The device path for a configured port name: a name that starts with "/"
  // is used as it stands; any other name N means "/dev/N".
  static std::string DevicePath(std::string_view name);

  // Opens the device for reading and writing, for exclusive use:
  // open(O_RDWR|O_NOCTTY|O_NONBLOCK) (a port without carrier would block
  // otherwise), the lock, TIOCEXCL, CLOCAL|CREAD, then O_NONBLOCK cleared.
  // A port already open is closed first. EWOULDBLOCK means another process
  // (or another SerialPort of this one) holds the port.
  int Open(const std::string& path);

  // Raw 8 data bits, one stop bit, the parity (checked on input for odd and
  // even), no hardware or software flow control, the speed in bit/s, DTR and
  // RTS dropped. A speed without a termios constant gives EINVAL unless
  // `speeds` is Any. The ENOTTY that a pseudo-terminal answers to the
  // modem-line request is ignored.
  int Configure(unsigned long baud, SerialParity parity,
                SerialSpeeds speeds = SerialSpeeds::TermiosConstants);

  bool IsOpen() const { return fd_ >= 0; }
  // Whether this port is open on the device that path names now (the same
  // file, however the path reaches it).
  bool IsOpenOn(const std::string& path) const;

  // Releases the exclusive flag and the lock and closes the descriptor.
  void Close();

  // Discards what is waiting in both directions (tcflush).
  int Purge();

  // Writes all bytes. The whole write must finish within timeoutMs;
  // ETIMEDOUT otherwise, never before timeoutMs have passed. When written is given, it receives the number of
  // bytes that went out, also after a failure.
  int Write(const std::uint8_t* data, std::size_t count, int timeoutMs,
            std::size_t* written = nullptr);
  int Write(const std::uint8_t* data, std::size_t count, int timeoutMs, std::size_t& written);

  // How many received bytes wait to be read (FIONREAD).
  int BytesWaiting(std::size_t& count) const;

  // Waits up to timeoutMs for input. 0 when there is input, or a hang-up
  // or error that the next Read reports; ETIMEDOUT once the whole time has
  // passed (never earlier); else the errno of the wait.
  int WaitForInput(int timeoutMs) const;

  // Reads count bytes into buffer. Each wait for more bytes lasts up to
  // timeoutMs; when the whole of one passes with nothing new, the read ends
  // short with err 0. Returns the number of bytes read; err is the errno of a failed
  // read (EIO once the other end has gone), else 0.
  std::size_t Read(std::uint8_t* buffer, std::size_t count, int timeoutMs, int& err);

  // Tries to open and lock the device as Open does and closes it again at
  // once. Returns 0 when that worked, else the errno of the failed step; a
  // port held open by anyone (this process included) gives EWOULDBLOCK.
  static int Probe(const std::string& path);

  // Whether an errno from Open or Probe means that the user may not open the
  // device at all (EACCES, EPERM: on Linux a user outside the group that owns
  // the ports, "dialout"), as opposed to a port someone else holds.
  static bool IsPermissionRefusal(int err);

  // For tests, which run as root and so may open any port: when set, every
  // Open and Probe asks it first with the device path, and a non-zero errno
  // it answers is the outcome of that open. Null: ports open as usual.
  using OpenRefusal = int (*)(const std::string& path);
  static void SetOpenRefusalForTesting(OpenRefusal refusal);

 private:

  int fd_ = -1;
};

}  // namespace platform
