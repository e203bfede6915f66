#pragma once
// The card-terminal vocabulary the rest of the program shares: the protocols
// and their parameters, the banks, the configuration of one terminal, the
// outcome of one card sale, the error class, the log callback, the byte
// channel to a terminal, and the small card, byte and formatting helpers
// every protocol uses. Nothing here talks to a device.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Protocols, parameters and banks
// ---------------------------------------------------------------------------

// Stored in settings as its ordinal.
enum TBankPosProtocol : int {
  bppNone = 0,
  bppIngenicoSmartPay = 1,
  bppVivaPosApi = 2,
  bppVivaEcr = 3,
  bppVerifonePrintec = 4,
  bppIngenicoAsseco = 5,
  bppNewlandMol = 6,
};

enum TBankPosParamKind : int {
  bpkText = 0,
  bpkSecret = 1,    // never shown in parameter summaries
  bpkComPort = 2,
  bpkBaudRate = 3,
  bpkBoolean = 4,   // "1" is true, anything else false
};

struct TBankPosParamDef {
  QString Name;       // key in the terminal's parameters and settings section
  QString ShortName;  // label in one-line summaries
  QString Caption;    // label in the editor and in validation messages
  QString DefaultValue;
  TBankPosParamKind Kind = bpkText;
  bool Required = false;
};

struct TBankPosProtocolInfo {
  TBankPosProtocol Protocol = bppNone;
  QString DisplayName;
  bool Serial = false;  // reached over a serial port; the manager gives it a channel
  std::vector<TBankPosParamDef> Params;  // in display order
};

struct TBankPosBank {
  int Id = 0;  // stored in settings as the terminal's bank
  QString DisplayName;
  std::vector<TBankPosProtocol> Protocols;  // offered for the bank, in display order
};

// The six protocol rows, the same rows in the same order on every call.
std::vector<TBankPosProtocolInfo> BankPosProtocols();
// The parameters every serial protocol has: "COM" and "BaudRate" with
// ABaudDefault as the speed's default.
std::vector<TBankPosParamDef> SerialParamDefs(const QString& ABaudDefault);
// The row of a protocol; false with an empty AInfo for bppNone and any value
// without a row.
bool BankPosProtocolInfo(TBankPosProtocol AProtocol, TBankPosProtocolInfo& AInfo);
// The row's display name, else "Protocol necunoscut (%d)".
QString BankPosProtocolName(TBankPosProtocol AProtocol);
// AValue when it lies in 0..6, else bppNone.
TBankPosProtocol BankPosProtocolFromInt(int AValue);

// The twelve bank rows, the same rows in the same order on every call.
std::vector<TBankPosBank> BankPosBanks();
// The row's display name, else "Bancă necunoscută (%d)".
QString BankPosBankName(int ABankId);
// "19200" for a Printec terminal at Garanti (bank 12); otherwise the default
// of the protocol's first speed parameter; empty when it has none.
QString DefaultBaudRate(int ABankId, TBankPosProtocol AProtocol);

// ---------------------------------------------------------------------------
// One configured terminal
// ---------------------------------------------------------------------------

// Parameter name to value, names compared without regard to case. A name
// keeps the spelling it was first stored with; the order is the order of
// first storing.
class TBankPosParams {
 public:
  using TItems = std::vector<std::pair<QString, QString>>;

  // The stored value, or null when none is stored.
  const QString* Find(const QString& AName) const;
  bool Contains(const QString& AName) const { return Find(AName) != nullptr; }
  // Stores the value as given, replacing an earlier one.
  void Set(const QString& AName, const QString& AValue);
  // True when there was a value.
  bool Remove(const QString& AName);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TItems& Items() const { return FItems; }

 private:
  TItems FItems;
};

class TBankPosTerminalConfig {
 public:
  TBankPosParams Params;
  int Id = 0;  // 1 or more once saved
  QString Name;
  int BankId = 0;
  TBankPosProtocol Protocol = bppNone;

  // Copies Id, Name, BankId, Protocol and every parameter of ASource.
  void Assign(const TBankPosTerminalConfig& ASource);
  // In this order: the stored value (even when empty); for "BaudRate", the
  // bank's and protocol's default speed; the protocol's default for the
  // parameter; empty.
  QString Param(const QString& AName) const;
  // Stores AValue without the characters of code 32 and below at either end.
  void SetParam(const QString& AName, const QString& AValue);
  // Param(AName) as a decimal integer; ADefault when it is not one.
  int ParamInt(const QString& AName, int ADefault) const;
  // The trimmed name, or the bank name, a blank and the protocol name.
  QString DisplayName() const;
  // One line per shown parameter ("COM: ttyUSB0"), joined with CR LF.
  QString ParamsAsText() const;
  // The first problem of the configuration in words; true when none.
  bool Validate(QString& AErrorMessage) const;
};

// ---------------------------------------------------------------------------
// The outcome of one sale
// ---------------------------------------------------------------------------

// The outcome of one card sale. Amounts are in bani (1/100 leu).
struct TBankPosSaleResult {
  bool Approved = false;
  QString ErrorMessage;  // why not approved, for the operator
  QString ErrorCode;     // a code word for programs ("TERMINAL_NOT_FOUND", ...)
  std::int64_t Amount = 0;
  std::int64_t TipAmount = 0;
  QString ResponseCode;
  QString AuthCode;
  QString RRN;
  QString CardNumber;  // masked
  QString TerminalId;
  QString TextOutput;
  QString MerchantId;
  QString BatchNo;
  QString TransactionNo;
  QString CardType;
  QString TxDate;  // "dd.mm.yyyy" or empty
  QString TxTime;  // "hh:nn:ss" or empty
  // The request reached the terminal: the payment may have happened even
  // when no answer came.
  bool SaleSent = false;
  // The terminal gave a final answer (approval or refusal).
  bool FinalAnswer = false;
};

// Every text empty, both amounts 0, every flag false.
void ClearSaleResult(TBankPosSaleResult& AResult);

// 1 approved; -1 sent without a final answer (outcome unknown); else 0.
int SaleResultOutcome(const TBankPosSaleResult& AResult);

// ---------------------------------------------------------------------------
// Errors, log callback, byte channel
// ---------------------------------------------------------------------------

// Raised by configuration checks, channels and protocols; every sale path
// turns its message into the result's ErrorMessage.
class EBankPosError : public std::runtime_error {
 public:
  explicit EBankPosError(const QString& AMessage);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

// A device's log lines: levels 0 information, 1 warning, 2 error.
using TBankPosLogProc = std::function<void(const QString& AText, int ALevel)>;

// The byte line to a terminal. Used by one thread at a time.
class IBankPosChannel {
 public:
  virtual ~IBankPosChannel() = default;
  // Opens the line; raises EBankPosError on failure.
  virtual void Open() = 0;
  // Closes the line if open; never fails.
  virtual void Close() noexcept = 0;
  virtual bool IsOpen() const = 0;
  // Writes every byte or raises.
  virtual void Write(const QByteArray& AData) = 0;
  // One byte within ATimeoutMs (0: look once); false on time-out; raises
  // when the line fails.
  virtual bool ReadByte(std::uint32_t ATimeoutMs, std::uint8_t& AByte) = 0;
  // Discards every byte already received.
  virtual void ClearInput() = 0;
  // For messages.
  virtual QString Description() const = 0;
};

// ---------------------------------------------------------------------------
// Card, byte and text helpers
// ---------------------------------------------------------------------------

// The Luhn check over ACount digit characters of AText from the 1-based
// position AStart (the characters are taken to be digits).
bool LuhnValid(const QString& AText, int AStart, int ACount);
// Every run of 13 to 19 digits that passes the Luhn check keeps its first
// six and last four digits; the digits between become "X".
QString MaskCardNumbers(const QString& AText);
// "02 41 FF": two upper-case hexadecimal digits per byte, one blank between.
QString BytesToHex(const QByteArray& AData);
// One byte per character; a character above 255 becomes "?".
QByteArray AsciiBytes(const QString& AText);
// One character per byte.
QString BytesToText(const QByteArray& AData);
// The decimal text of AValue with "0" in front until it is AWidth long.
QString ZeroPad(int AWidth, std::int64_t AValue);
// Not empty, and every character "0" to "9".
bool IsDigits(const QString& AText);

// ---------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------

// "10,50 lei" for 1050; "-0,05 lei" for -5.
QString FormatAmountLei(std::int64_t AAmount);
// "dd.mm.yyyy" from the terminal's parts ("20" put before a two-digit
// year); empty unless all three are digits.
QString FormatTerminalDate(const QString& AYear, const QString& AMonth, const QString& ADay);
// "hh:nn:ss" from the terminal's parts; empty unless all three are digits.
QString FormatTerminalTime(const QString& AHour, const QString& AMinute, const QString& ASecond);
