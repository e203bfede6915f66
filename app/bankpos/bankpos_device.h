#pragma once
// The base of every card-terminal protocol. A protocol derives from
// TBankPosDevice and implements DoSale; callers run a sale only through
// Sale, which checks the amount, turns every failure into the result, closes
// the channel, masks card numbers and logs the outcome.
//
// Once a protocol has set SaleSent (the request reached the terminal), a
// failure leaves the outcome unknown (-1), never refused: the payment may
// have gone through, and the sale is never sent again.
#include "app/bankpos/bankpos_types.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// A byte as two upper-case hexadecimal digits ("0F").
QString ByteHex(std::uint8_t AByte);

// Reads one byte through ARead within ATimeoutMs and checks it is
// AExpected. The failure texts: "TimeOut: " and the time-out; "06 Expected
// but NAK found."; "06 Expected but 41 found.". AReceived is the byte read,
// -1 for none. For any protocol that waits for a byte this way.
using TBankPosReadByte = std::function<bool(std::uint32_t ATimeoutMs, std::uint8_t& AByte)>;
bool WaitForExpectedByte(const TBankPosReadByte& ARead, std::uint8_t AExpected,
                         std::uint32_t ATimeoutMs, QString& AError, int* AReceived = nullptr);

class TBankPosDevice {
 public:
  // The device keeps a copy of AConfig; AChannel may be null (network
  // protocols reach their terminal by their own means).
  TBankPosDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel);
  // Closes the channel; never fails.
  virtual ~TBankPosDevice();
  TBankPosDevice(const TBankPosDevice&) = delete;
  TBankPosDevice& operator=(const TBankPosDevice&) = delete;

  // The one way to run a sale. Never raises: every failure is in AResult.
  // Returns AResult.Approved.
  bool Sale(std::int64_t AAmount, TBankPosSaleResult& AResult) noexcept;

  const TBankPosTerminalConfig& Config() const { return FConfig; }
  const std::shared_ptr<IBankPosChannel>& Channel() const { return FChannel; }
  const TBankPosLogProc& OnLog() const { return FOnLog; }
  void SetOnLog(TBankPosLogProc AOnLog) { FOnLog = std::move(AOnLog); }

  // How long ExpectByte waits for a byte, in milliseconds.
  static constexpr std::uint32_t kExpectByteTimeoutMs = 2000;
  std::uint32_t ExpectByteTimeoutMs() const { return FExpectByteTimeoutMs; }
  void SetExpectByteTimeoutMs(std::uint32_t AMs) { FExpectByteTimeoutMs = AMs; }

  // Exclusive OR of ACount bytes of AData from the 0-based index AStart; 0
  // when ACount is 0 or less.
  static std::uint8_t CalcLrc(const QByteArray& AData, int AStart, int ACount);

 protected:
  using TClock = std::chrono::steady_clock;
  // Whole milliseconds on TClock since AStart.
  static std::uint64_t MsSince(TClock::time_point AStart);

  // The protocol's sale: returns whether the payment was approved and fills
  // what it knows of AResult, setting SaleSent as soon as the request has
  // reached the terminal and FinalAnswer when an approval or a refusal has
  // come back. May raise.
  virtual bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) = 0;

  // Logs through OnLog when one is set (levels 0, 1, 2), card numbers
  // masked. A failing callback is ignored: a log line never breaks a sale.
  void Log(const QString& AText, int ALevel) const;
  // APrefix, a blank and the bytes in hexadecimal, at level 0. ">>" marks
  // bytes sent, "<<" frames received; in a received frame every run of 13 or
  // more digits keeps only its first six and last four digits.
  void LogBytes(const QString& APrefix, const QByteArray& AData) const;
  // Raises "Terminalul nu are canal de comunicare." without a channel; opens
  // the channel when it is closed.
  void EnsureOpen();
  void SendBytes(const QByteArray& AData);
  void SendByte(std::uint8_t AByte);
  bool TryReadByte(std::uint32_t ATimeoutMs, std::uint8_t& AByte);
  // A byte within ExpectByteTimeoutMs, else raises "Timeout la citirea "
  // followed by AWhat.
  std::uint8_t ExpectByte(const QString& AWhat);
  // The readiness check: ENQ until ACK, at most ATries times, each try
  // waiting ATimeoutMs; a try answered by silence or NAK goes again. Fails
  // with "PreCheck: ACK expected but received 41" for another byte, and with
  // "PreCheck: Card POS did not answer or is busy." once the tries are spent
  // (after sending EOT when AEotWhenSpent).
  bool EnquireReady(int ATries, std::uint32_t ATimeoutMs, bool AEotWhenSpent, QString& AError);
  // WaitForExpectedByte on this device's channel.
  bool WaitForByte(std::uint8_t AExpected, std::uint32_t ATimeoutMs, QString& AError,
                   int* AReceived = nullptr);
  void ClearInput();

 private:
  TBankPosTerminalConfig FConfig;
  std::shared_ptr<IBankPosChannel> FChannel;
  TBankPosLogProc FOnLog;
  std::uint32_t FExpectByteTimeoutMs = kExpectByteTimeoutMs;
};
