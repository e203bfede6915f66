#pragma once
// One reading, for every device family, of whether the fiscal receipt open
// on a register now is the one the program saw open and may void: its own
// attempt's receipt, or one it found left open. A family gives only how
// its register reads the counters and the receipt open (its fiscal
// transaction).
//
// The receipt open is the one seen only when all of these hold:
// - the counters have not moved from those that stood when it was seen
//   (no receipt closed, no Z, no other document since), where they tell;
// - the register answered the read of the receipt open, and it shows one
//   open. A read left unanswered, garbled or refused never counts as the
//   one seen, except where every void takes a document number of its own
//   (the document counter then moves with any receipt voided and another
//   opened) and the counters tell every document and have not moved;
// - it stands at the place seen, where the register tells it: the receipt
//   number right after the counters', on their Z, and the document right
//   after theirs;
// - it holds no more than was sent of the file, as far as the register
//   tells (OwnerOfOpenReceipt: another's is never the one seen).
// Anything else, or anything that cannot be read, leaves it not the one
// seen: a receipt the cashier opened after voiding or closing the
// program's is never voided for it.
#include <QString>

#include <functional>
#include <optional>

#include "app/foundation/fiscal_device_intf.h"

// What a family read of the receipt open on its register.
struct TOpenReceiptState {
  enum class TRead {
    orsRead,     // answered and read
    orsRefused,  // the register answered, refusing the read
    orsUnread,   // no sound answer (none, garbled, the link), or an answer that does not read
  };
  TRead Read = TRead::orsUnread;
  bool Open = false;
  // The receipt number it takes and the last Z closed, where the register
  // tells them (-1: not told).
  int Receipt = -1;
  int LastZ = -1;
  // Its sales, amount and document number (OwnerOfOpenReceipt's terms).
  TOpenReceiptRead Content;
  // Why it was not read, for the log.
  QString Why;
};

// A fiscal receipt the program saw open and may void, as it saw it: the
// counters that stood then (Since; its document counter -1 where it tells
// nothing of the receipt; CountersTell false where the counters tell
// nothing at all), and what its attempt sent of the file (File, none when
// not known; SalesSent, -1 when not known).
struct TOpenReceiptSeen {
  TFiscalLastReceiptInfo Since;
  bool CountersTell = true;
  std::optional<TReceiptFileFigures> File;
  int SalesSent = -1;
};

using TReadCountersFunc = std::function<TFiscalOperationResult(TFiscalLastReceiptInfo&)>;
using TReadOpenReceiptFunc = std::function<TOpenReceiptState()>;

// Whether the receipt open now is the one seen (see above), read afresh
// through ARead (the counters, where ASeen.CountersTell) and AReadOpen.
// AVoidsTakeDocument: the register is known to give every void a document
// number of its own. False, with the reason in AWhy (Romanian, for the
// log), when it is not or cannot be told.
bool OpenReceiptIsTheOneSeen(const TOpenReceiptSeen& ASeen, const TReadCountersFunc& ARead,
                             const TReadOpenReceiptFunc& AReadOpen, bool AVoidsTakeDocument, QString& AWhy);
