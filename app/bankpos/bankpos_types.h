#pragma once
// The card-terminal vocabulary the rest of the program shares: the outcome
// of one card sale and the helpers that read and format it.
#include <QString>

#include <cstdint>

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

// "10,50 lei" for 1050; "-0,05 lei" for -5.
QString FormatAmountLei(std::int64_t AAmount);
