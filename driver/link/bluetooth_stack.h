#pragma once
// What the Bluetooth client needs from the system's Bluetooth stack: the
// paired device of a name, the RFCOMM channel of its serial port service,
// and an RFCOMM socket. The BlueZ stack does each for real; tests put in a
// stack of their own (a socketpair stands in for the RFCOMM socket).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;

// A Bluetooth device address as one number: the first octet of its text
// form ("00:11:22:33:44:55") is the most significant.
using BluetoothAddress = std::uint64_t;

// Outcome of the serial port service lookup on a device.
struct SppLookup {
  enum Result {
    kFound,        // channel holds the RFCOMM channel (1 to 30)
    kStartFailed,  // the device's service directory could not be reached
    kNotFound,     // the device lists no serial port service with a channel
    kFailed,       // the directory answered the search with an error
  };
  Result result = kNotFound;
  int channel = 0;
  int error = 0;  // errno of kStartFailed and kFailed
};

class BluetoothStack {
 public:
  virtual ~BluetoothStack() = default;

  // The address of a paired device whose name is exactly nameUtf8 (letter
  // case counts); nothing when there is none or the stack cannot be asked.
  virtual std::optional<BluetoothAddress> findPairedDevice(const std::string& nameUtf8) = 0;
  // The RFCOMM channel of the device's serial port service (0x1101).
  virtual SppLookup findSerialPortChannel(BluetoothAddress device) = 0;
  // A new RFCOMM stream socket, or -1 with errno set.
  virtual int openSocket() = 0;
  // Connects the socket to the device's channel: 0, or the errno.
  virtual int connectSocket(int socket, BluetoothAddress device, int channel) = 0;
};

// Opens the D-Bus connection the BlueZ stack asks its devices on; returns 0
// or a negative errno (sd-bus's convention).
using BusOpener = std::function<int(sd_bus** bus)>;

// The BlueZ stack: paired devices from bluetoothd over the system bus (or
// the bus opened by opener), the service lookup by libbluetooth's SDP client,
// AF_BLUETOOTH sockets.
std::shared_ptr<BluetoothStack> MakeBlueZStack(BusOpener opener = {});

// Asks bluetoothd (org.bluez on bus) for its objects and returns the address
// of the first org.bluez.Device1 with Paired true and Name equal to nameUtf8.
// A failed call or a malformed answer gives nothing; devices with missing or
// odd properties are passed over.
std::optional<BluetoothAddress> FindPairedBluetoothDevice(sd_bus* bus, const std::string& nameUtf8);

// "00:11:22:33:44:55" (either letter case) to its number; nothing for any
// other text.
std::optional<BluetoothAddress> ParseBluetoothAddress(const std::string& text);
