#pragma once
// Card payments asked for by a file in the scan folder whose only line (blank
// and "#" lines aside) is a "POS^" line with an amount in bani, and the two
// answer texts of such a payment: the "[Answer]" text for "BonANSWER" and the
// FiscalNet text ("BONOK=...") for the answer folders.
#include "app/bankpos/bankpos_types.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

// True when AText is a payment request; AArgs is then the amount text (the
// rest of the trimmed "POS^" line after its first four characters, trimmed),
// else empty.
bool FindPosCommand(const QString& AText, QString& AArgs);

// True with the amount when AText is 1 to 12 decimal digits with a value
// above 0; else false with AAmount 0.
bool ParsePosAmount(const QString& AText, std::int64_t& AAmount);

// "Rezultat necunoscut, verificati pe POS-ul bancar daca plata a trecut: ",
// which goes before the message of a card payment whose outcome is unknown
// in the answers of payment request files and in the terminal editor.
QString PaymentFileUnknownOutcomePrefix();

// A cleared result with SaleSent true and the "Rezultat necunoscut ..."
// message of a payment cut short: its outcome is -1.
void InterruptedCardPaymentResult(TBankPosSaleResult& AResult);

// A value for either answer: diacritics folded, line breaks as blanks,
// trimmed of blanks and control characters.
QString AnswerFieldText(const QString& AText);

// The "[Answer]" text (CR LF after every line) and the FiscalNet text (CR LF
// between lines, none at the end). ANow is the answer time.
void WritePosIniAnswer(const TBankPosSaleResult& AResult, QString& AText, const QDateTime& ANow);
void WriteFiscalNetPosAnswer(const TBankPosSaleResult& AResult, QString& AText,
                             const QDateTime& ANow);

// The sale on the first configured terminal (the lowest id), with its two
// log lines; for an unknown outcome, "Rezultat necunoscut, verificati pe
// POS-ul bancar daca plata a trecut: " goes before ErrorMessage. Without a
// terminal: "ID POS Bancar nedefinit sau negasit in lista echipamente!" and
// "TERMINAL_NOT_FOUND". Blocks until the terminal dialogue ends, never takes
// the device lock and never raises. Returns AResult.Approved.
bool PosSaleOnDefaultTerminal(std::int64_t AAmount, TBankPosSaleResult& AResult);

// Runs a card sale on the first configured terminal. The call blocks until
// the terminal dialogue ends and never takes the device lock.
class IBankPosSale {
 public:
  virtual ~IBankPosSale() = default;
  // AResult is the outcome when the transaction has ended (never raises);
  // false when not approved.
  virtual bool PosSaleOnDefaultTerminal(std::int64_t AAmount, TBankPosSaleResult& AResult) = 0;
};
using IBankPosSalePtr = std::shared_ptr<IBankPosSale>;

// The program's card sale: PosSaleOnDefaultTerminal above.
class TDefaultTerminalBankPosSale final : public IBankPosSale {
 public:
  bool PosSaleOnDefaultTerminal(std::int64_t AAmount, TBankPosSaleResult& AResult) override;
};
