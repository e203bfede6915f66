#pragma once
// Verifone terminals speaking the Printec protocol over a serial line. Half
// duplex, framed messages announced and closed by single control bytes. The
// program (ECR) sends commands: ENQ, the terminal's ACK, the frame, ACK,
// EOT. The terminal (POS) sends answers the same way round: ENQ, the
// program's ACK, the frame, ACK, EOT.
//
// Frame, both ways: DLE STX, CLASS (KKRW from the terminal), INSTR (APRW),
// DLNG, DLNG data bytes, DLE ETX, and the LRC: the exclusive OR of CLASS
// through the last data byte. No byte stuffing: the data is taken by count,
// a DLE inside it is data.
//
// Two commands are used, login and sale. A sale the terminal refuses
// because the program has not logged in is followed by one login and one
// resend. Once the sale frame has been written whole the sale may be
// running on the terminal: from there on a failure is an unknown outcome,
// unless the terminal refused the frame with NAK or said it did not take it.
#include "app/bankpos/bankpos_device.h"
#include "app/bankpos/bankpos_types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// The last answer read from the terminal.
struct TPrintecAnswer {
  std::uint8_t KKRW = 0;
  std::uint8_t APRW = 0;
  QByteArray Data;  // the data bytes, without KKRW, APRW and DLNG
};

// The receipt data of a sale result.
struct TPrintecReceipt {
  QString ReferenceNumber;
  QString TerminalId;
  QString TransactionDate;  // YYMMDDhhmmss
  QString Amount;
  QString Currency;
  QString AuthorizationCode;
  QString ResponseCode;
  QString ResponseText;
  QString CardNumber;
  QString CardHolderName;
  QString PinIdentifier;
  QString ReceiptNo;
};

// DLE STX, class, instruction, length, data, DLE ETX, LRC.
QByteArray BuildPrintecFrame(std::uint8_t AClass, std::uint8_t AInstr, const QByteArray& AData);
// The 21 digits of a sale: the amount in bani zero-padded to 12 digits (a
// longer number whole), then nine zeros.
QString PrintecSaleData(std::int64_t AAmount);

// The width NextReceiptField takes for a field that ends at the next FS.
constexpr int kPrintecUpToFs = 0;
// Takes the next field off the front of ARest: AWidth characters (none when
// fewer are left, and nothing is consumed), or, for kPrintecUpToFs, the
// characters before the next FS, which is consumed too; when no FS is left
// the field is the whole rest and nothing is consumed.
QString NextReceiptField(QString& ARest, int AWidth);
// The receipt fields of a 0x06/0x0F answer's data.
TPrintecReceipt ParsePrintecReceipt(const QByteArray& AData);
// Twelve labelled lines, each ending in CR LF, the card number masked.
QString PrintecReceiptText(const TPrintecReceipt& AReceipt);

class TPrintecDevice : public TBankPosDevice {
 public:
  // The waits and pauses, in milliseconds.
  static constexpr std::uint32_t kPreCheckTimeoutMs = 1500;      // per readiness try (six)
  static constexpr std::uint32_t kAckTimeoutMs = 1000;           // for a command's ACK
  static constexpr std::uint32_t kConfirmationTimeoutMs = 5000;  // sale confirmation, login answer
  static constexpr std::uint32_t kResultTimeoutMs = 300000;      // for the sale's result
  static constexpr std::uint32_t kPollTimeoutMs = 500;           // per byte before DLE STX
  static constexpr std::uint32_t kLoginPauseMs = 2000;           // before the login
  static constexpr std::uint32_t kResendPauseMs = 1000;          // after it, before the resend

  TPrintecDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);

  std::uint32_t PreCheckTimeoutMs() const { return FPreCheckTimeoutMs; }
  void SetPreCheckTimeoutMs(std::uint32_t AMs) { FPreCheckTimeoutMs = AMs; }
  std::uint32_t AckTimeoutMs() const { return FAckTimeoutMs; }
  void SetAckTimeoutMs(std::uint32_t AMs) { FAckTimeoutMs = AMs; }
  std::uint32_t ConfirmationTimeoutMs() const { return FConfirmationTimeoutMs; }
  void SetConfirmationTimeoutMs(std::uint32_t AMs) { FConfirmationTimeoutMs = AMs; }
  std::uint32_t ResultTimeoutMs() const { return FResultTimeoutMs; }
  void SetResultTimeoutMs(std::uint32_t AMs) { FResultTimeoutMs = AMs; }
  std::uint32_t PollTimeoutMs() const { return FPollTimeoutMs; }
  void SetPollTimeoutMs(std::uint32_t AMs) { FPollTimeoutMs = AMs; }
  std::uint32_t LoginPauseMs() const { return FLoginPauseMs; }
  void SetLoginPauseMs(std::uint32_t AMs) { FLoginPauseMs = AMs; }
  std::uint32_t ResendPauseMs() const { return FResendPauseMs; }
  void SetResendPauseMs(std::uint32_t AMs) { FResendPauseMs = AMs; }

  // True when the answer is an error for the program, with its text.
  static bool InterpretAnswer(const TPrintecAnswer& AAnswer, QString& AErrorText);

  const TPrintecAnswer& LastAnswer() const { return FLastAnswer; }

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override;

  // The readiness check (six tries), the frame, its ACK, EOT. AFrameOut,
  // when given, is set once the frame has been written whole and cleared
  // again by a NAK in place of the ACK.
  bool SendCommand(std::uint8_t AClass, std::uint8_t AInstr, const QString& AData, QString& AError,
                   bool* AFrameOut = nullptr);
  // One message from the terminal into LastAnswer, acknowledged, and
  // checked with InterpretAnswer. AStarted, when given, is set once the
  // terminal's ENQ has come. A byte missing inside the frame raises.
  bool WaitAndReadMessageFromPOS(std::uint32_t ATimeoutMs, QString& AError,
                                 bool* AStarted = nullptr);
  bool Login(QString& AError);
  bool SaleAttempt(bool ARetry, TBankPosSaleResult& AResult, std::int64_t AAmount);
  // Waits AMs milliseconds.
  virtual void Pause(std::uint32_t AMs);

 private:
  TPrintecAnswer FLastAnswer;
  std::uint32_t FPreCheckTimeoutMs = kPreCheckTimeoutMs;
  std::uint32_t FAckTimeoutMs = kAckTimeoutMs;
  std::uint32_t FConfirmationTimeoutMs = kConfirmationTimeoutMs;
  std::uint32_t FResultTimeoutMs = kResultTimeoutMs;
  std::uint32_t FPollTimeoutMs = kPollTimeoutMs;
  std::uint32_t FLoginPauseMs = kLoginPauseMs;
  std::uint32_t FResendPauseMs = kResendPauseMs;
};
