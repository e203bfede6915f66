#pragma once
// Ingenico terminals speaking SmartPay over a serial line. Half duplex: the
// program asks whether the terminal is ready (ENQ), sends one framed request
// of tag-length-value items, the terminal acknowledges it, works with the
// card holder and sends back one framed answer of items, which the program
// acknowledges.
//
// Frame, both ways: STX, L (two bytes, high first), L bytes of items, ETX,
// then the CRC-16 of the items (sent high byte first; received in either
// order). An item is a two-byte tag (high first), one length byte and that
// many data bytes. Lengths decide where everything ends: no byte stuffing.
//
// Once the request frame has been written whole the sale may be running on
// the terminal: from there on a failure is an unknown outcome, unless the
// terminal refused the frame with NAK.
#include "app/bankpos/bankpos_device.h"
#include "app/bankpos/bankpos_types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum TSmartPayTagFormat : int {
  stfHex = 0,    // shown as the decimal number of the first byte
  stfAscii = 1,  // shown as text, one character per byte
};

struct TSmartPayTagDef {
  std::uint16_t Tag = 0;
  QString Name;  // the label in the answer text
  TSmartPayTagFormat Format = stfAscii;
};

struct TSmartPayTag {
  std::uint16_t Tag = 0;
  QByteArray Data;
};
using TSmartPayTags = std::vector<TSmartPayTag>;

// The items of a sale answer, in the order the answer text shows them.
const std::vector<TSmartPayTagDef>& SmartPaySaleTags();
// The terminal's one-row information table (printer status).
const std::vector<TSmartPayTagDef>& SmartPayInfoTags();

// CRC-16 with polynomial 0x8005, initial value 0, no reflection, no final
// XOR ("123456789" gives 0xFEE8).
std::uint16_t SmartPayCrc(const QByteArray& AData);
// STX, length, the items, ETX and the CRC, high byte first.
QByteArray BuildSmartPayFrame(const TSmartPayTags& AItems);
// The items of an item area. Fails with "Output data is empty" for no data
// and "Tag XXXX: lungime N peste sfârșitul datelor" for an item longer than
// what is left; one or two bytes left at the end are ignored.
bool ParseSmartPayItems(const QByteArray& AArea, TSmartPayTags& AItems, QString& AError);
// The text of an answer code (item 0xA100).
QString SmartPayResultText(int ACode);
// A card host's response code that approves: "00", "Y1" or "Y3".
bool IsApprovedResponse(const QString& ACode);

class TSmartPayDevice : public TBankPosDevice {
 public:
  // The waits, in milliseconds.
  static constexpr std::uint32_t kPreCheckTimeoutMs = 1000;  // per readiness try
  static constexpr std::uint32_t kAckTimeoutMs = 2000;       // for the request's ACK
  static constexpr std::uint32_t kPollTimeoutMs = 500;       // per look for the answer's STX
  static constexpr std::uint32_t kAnswerTimeoutMs = 190000;  // for the whole answer

  TSmartPayDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);

  std::uint32_t PreCheckTimeoutMs() const { return FPreCheckTimeoutMs; }
  void SetPreCheckTimeoutMs(std::uint32_t AMs) { FPreCheckTimeoutMs = AMs; }
  std::uint32_t AckTimeoutMs() const { return FAckTimeoutMs; }
  void SetAckTimeoutMs(std::uint32_t AMs) { FAckTimeoutMs = AMs; }
  std::uint32_t PollTimeoutMs() const { return FPollTimeoutMs; }
  void SetPollTimeoutMs(std::uint32_t AMs) { FPollTimeoutMs = AMs; }
  std::uint32_t AnswerTimeoutMs() const { return FAnswerTimeoutMs; }
  void SetAnswerTimeoutMs(std::uint32_t AMs) { FAnswerTimeoutMs = AMs; }

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override;

  // The byte kept from the request's acknowledgement when there is one,
  // else a byte from the line.
  bool ReadByteOrPending(std::uint32_t ATimeoutMs, std::uint8_t& AByte);
  // The readiness check (three tries, EOT when they are spent), then the
  // request frame until it is not refused, three tries. AFrameOut is true
  // while a frame written whole stands (a NAK takes it back).
  bool SendItems(const TSmartPayTags& AItems, QString& AError, bool& AFrameOut);
  // One good answer frame into LastTags, acknowledged; three bad frames end
  // it. A byte missing inside a frame raises.
  bool ReceiveFrame(std::uint32_t ATimeoutMs, QString& AError);
  // The data of the first item with that tag in LastTags.
  bool FindItem(std::uint16_t ATag, QByteArray& AData) const;
  // One "Name: value" line per row of the table that was received, joined
  // with LF; items the table does not know are logged.
  QString DescribeItems(const std::vector<TSmartPayTagDef>& ATable) const;

  const TSmartPayTags& LastTags() const { return FLastTags; }

 private:
  TSmartPayTags FLastTags;
  int FPending = -1;  // a byte that came in place of the acknowledgement
  std::uint32_t FPreCheckTimeoutMs = kPreCheckTimeoutMs;
  std::uint32_t FAckTimeoutMs = kAckTimeoutMs;
  std::uint32_t FPollTimeoutMs = kPollTimeoutMs;
  std::uint32_t FAnswerTimeoutMs = kAnswerTimeoutMs;
};
