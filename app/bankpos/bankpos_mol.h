#pragma once
// Newland (Hypercom) terminals speaking the MOL protocol over a serial
// line. Messages are "MOL", a two-digit number, "." and a text, framed as
// STX, text, ETX, LRC. The program sends message 10 (the sale); the
// terminal sends any number of messages, of which message 12 carries the
// result; the program then sends message 13, whose failure is only logged.
//
// Message 10 refused with NAK was not taken (outcome 0); met with silence
// or another byte it may have been, so the outcome stays unknown and it is
// never sent again.
#include "app/bankpos/bankpos_device.h"

#include <QString>

#include <cstdint>

// The result message, parsed.
struct TMol12 {
  bool Valid = false;
  QString Code;  // response code, as it stands
  QString Pan;
  QString Expiry;
  QString ReceiptNo;
  QString ApprovalCode;
  QString Date;  // YYMMDD
  QString Time;  // hhmmss
  QString Issuer;
};

// STX, the payload one byte per character, ETX, and the LRC of the payload
// and the ETX.
QByteArray FrameMolMessage(const QString& APayload);
// "MOL" + the number in two digits + "." + the text.
QString MolPayload(int ANumber, const QString& AText);

TMol12 ParseMol12(const QString& APayload);
// "00", "OK" and "AP".
bool IsMolApproved(const QString& ACode);
// The words for a response code ("Unknown response code" for any other).
QString MolResponseText(const QString& ACode);
// The card brand named by the issuer text, else the issuer text itself.
QString MolCardBrand(const QString& AIssuer);
// The readable lines of a result, CR LF between them.
QString Mol12ReceiptText(const TMol12& AMessage);

class TMolDevice : public TBankPosDevice {
 public:
  TMolDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);

  // The acknowledgement of a message sent.
  static constexpr std::uint32_t kAckTimeoutMs = 1000;
  // Reads while looking for a message's STX.
  static constexpr std::uint32_t kStxPollMs = 200;
  // Reads of a message's bytes after the STX, and of its LRC.
  static constexpr std::uint32_t kByteTimeoutMs = 500;
  // How long the result is awaited.
  static constexpr std::uint32_t kResultTimeoutMs = 120000;

  void SetAckTimeoutMs(std::uint32_t AMs) { FAckTimeoutMs = AMs; }
  void SetStxPollMs(std::uint32_t AMs) { FStxPollMs = AMs; }
  void SetByteTimeoutMs(std::uint32_t AMs) { FByteTimeoutMs = AMs; }
  void SetResultTimeoutMs(std::uint32_t AMs) { FResultTimeoutMs = AMs; }

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override;

 private:
  enum class TSendOutcome { Acknowledged, Refused, NoAcknowledgement };
  // Writes the message and awaits its ACK; ASent tells when the frame has
  // been written whole.
  TSendOutcome SendMolMessage(int ANumber, const QString& AText, bool& ASent, QString& AError);
  bool ReadMolMessage(std::uint32_t ATimeoutMs, QString& APayload, QString& AError);
  bool WaitForMol12(std::uint32_t ATimeoutMs, QString& APayload, QString& AError);

  std::uint32_t FAckTimeoutMs = kAckTimeoutMs;
  std::uint32_t FStxPollMs = kStxPollMs;
  std::uint32_t FByteTimeoutMs = kByteTimeoutMs;
  std::uint32_t FResultTimeoutMs = kResultTimeoutMs;
};
