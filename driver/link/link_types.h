#pragma once
// Small types shared by the settings record, the channels and the link.
#include <cstdint>

// Kind of link to the device (the value of CFG::CONNECTION_TYPE). Any other
// number can be stored; the channel factory refuses it.
enum DeviceConnectionType : std::int32_t {
  CONNECTION_SERIAL = 0,
  CONNECTION_BLUETOOTH = 1,
  CONNECTION_WIFI = 2,
  CONNECTION_LAN = 3,
};

// The message type of a device command: the second character of its command
// text. It selects the framing, the answer awaited and the channel's read
// time-out. Other characters may occur; they are not refused by the type.
enum OptionMessageType : std::uint32_t {
  MESSAGE_REFUSED = u'0',   // not sent at all
  MESSAGE_ONE_BYTE = u'1',  // one byte out, one status byte back (the ping)
  MESSAGE_ACK = u'2',       // framed command answered by an ACK
  MESSAGE_DATA = u'3',      // framed command answered by one data message
  MESSAGE_ACK_PLUS = u'4',  // framed command answered by several messages
  MESSAGE_BINARY = u'5',    // framed command answered by a verified block
};
