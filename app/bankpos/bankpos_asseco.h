#pragma once
// Ingenico terminals speaking the Asseco protocol over a serial line. The
// program sends one text request for a sale (framed STX STX text ETX LRC);
// the terminal then sends text messages (STX, a two-character type and its
// data, ETX, LRC), each acknowledged, until the final one ("10"). "20" and
// "25" are intermediate texts, "22" and "26" errors.
//
// A request the terminal refused with NAK is sent once more; one that met
// silence or another byte may have been taken, so it is never sent again
// and the outcome stays unknown.
#include "app/bankpos/bankpos_device.h"

#include <QString>

#include <cstdint>

// One message from the terminal: its type (the first two characters) and
// the characters after it up to the ETX.
struct TAssecoAnswer {
  QString MessageType;
  QString Data;
};

// The sale request text for an amount in bani (currency 946).
QString BuildAssecoRequest(std::int64_t AAmount);
// STX, STX, the text one byte per character, ETX and the LRC of the text
// and the ETX.
QByteArray FrameAssecoRequest(const QString& AText);

// Takes the first AWidth characters of AData (all that remain when fewer
// do) and removes them.
QString NextAssecoField(QString& AData, int AWidth);
// Takes the characters before the next FS and removes them with the FS;
// without an FS, takes the whole rest and removes nothing.
QString NextAssecoField(QString& AData);

// The text of an intermediate or error message ("20" and "22": 25
// characters; "25" and "26": up to the FS), trimmed; empty for other types.
QString AssecoAnswerText(const TAssecoAnswer& AAnswer);
// The readable lines of a final message's data, each ending with CR LF.
QString AssecoReceiptText(const QString& AData);

class TAssecoDevice : public TBankPosDevice {
 public:
  TAssecoDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);

  // How long the acknowledgement of the request is awaited.
  static constexpr std::uint32_t kAckTimeoutMs = 1000;
  // How long each message of the terminal is awaited.
  static constexpr std::uint32_t kMessageTimeoutMs = 120000;
  // Messages without a final one before the sale is given up.
  static constexpr int kMessageLimit = 1000;

  std::uint32_t AckTimeoutMs() const { return FAckTimeoutMs; }
  void SetAckTimeoutMs(std::uint32_t AMs) { FAckTimeoutMs = AMs; }
  std::uint32_t MessageTimeoutMs() const { return FMessageTimeoutMs; }
  void SetMessageTimeoutMs(std::uint32_t AMs) { FMessageTimeoutMs = AMs; }

  const TAssecoAnswer& LastAnswer() const { return FLastAnswer; }

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override;

 private:
  // How SendRequest ended.
  enum class TSendOutcome { Acknowledged, Refused, NoAcknowledgement };
  // Sets SaleSent as soon as the frame is written whole, and clears it
  // again when the terminal answers NAK.
  TSendOutcome SendRequest(std::int64_t AAmount, TBankPosSaleResult& AResult, QString& AError);
  bool ReadAnswer(std::uint32_t ATimeoutMs, QString& AError);
  // Reads one whole frame after its STX into AFrame (ETX and LRC included);
  // false when it did not complete in time.
  bool CollectFrame(std::uint32_t ATimeoutMs, QByteArray& AFrame);

  TAssecoAnswer FLastAnswer;
  std::uint32_t FAckTimeoutMs = kAckTimeoutMs;
  std::uint32_t FMessageTimeoutMs = kMessageTimeoutMs;
};
