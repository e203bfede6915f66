#pragma once
// A channel carries the link protocol's bytes between the library and the
// device. Every operation reports success as a bool and keeps a text of its
// last failure (getLastError), which the link engine copies into its own
// failure detail. No channel is safe for concurrent use: the link engine
// uses it for one command at a time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/link/link_types.h"

class ICommChannel {
 public:
  virtual ~ICommChannel() = default;

  // Opens the link; false with the reason in getLastError.
  virtual bool connect() = 0;
  virtual void disconnect() = 0;
  // Sets the read time-out used for answers of this message type.
  virtual bool setResponseTimeout(OptionMessageType type) = 0;
  // Discards pending input.
  virtual bool flushBuffer() = 0;
  // Writes all count bytes.
  virtual bool write(const std::uint8_t* data, std::size_t count) = 0;
  // Reads exactly count bytes.
  virtual bool read(std::uint8_t* data, std::size_t count) = 0;
  virtual bool readByte(std::uint8_t& byte) = 0;
  // Whether the device can be reached now.
  virtual bool isAvailable() = 0;
  // Text of the last failure recorded.
  virtual std::string getLastError() const = 0;
  virtual void clearErrors() = 0;
  // Why the last read failed.
  virtual std::string getReadError() const = 0;
};
