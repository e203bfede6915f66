#pragma once
// The 8 status bytes of every Datecs answer as named flags, the first error
// a user can act on, and the device-independent status.
//
// Each flag is one bit of one byte (bytes counted from 0 in the order
// received, bit 0 the least significant). A byte missing from a short status
// reads as all bits clear. Bytes 3, 6 and 7, and the bits not named here, are
// not interpreted.
#include <QByteArray>
#include <QString>

#include "app/foundation/fiscal_types.h"

struct TDatecsStatus {
  QByteArray RawStatus;
  // byte 0
  bool CoverIsOpened = false;                 // bit 6
  bool GeneralError = false;                  // bit 5
  bool PrintingMechanismError = false;        // bit 4
  bool NoClientDisplayConnected = false;      // bit 3
  bool RealTimeClockNotSynchronized = false;  // bit 2
  bool CommandCodeInvalid = false;            // bit 1
  bool SyntaxError = false;                   // bit 0
  // byte 1
  bool MoreThan24HoursAfterDayOpening = false;  // bit 2
  bool CommandNotPermitted = false;             // bit 1
  bool OverflowDuringCommandExecution = false;  // bit 0
  // byte 2
  bool NonFiscalReceiptOpened = false;  // bit 5
  bool EJournalNearlyFull = false;      // bit 4
  bool FiscalReceiptOpened = false;     // bit 3
  bool EJournalFull = false;            // bit 2
  bool NearPaperEnd = false;            // bit 1
  bool EndOfPaper = false;              // bit 0
  // byte 4
  bool FiscalMemoryNotFoundOrDamaged = false;  // bit 6
  bool GeneralFiscalMemoryError = false;       // bit 5
  bool FiscalMemoryFull = false;               // bit 4
  bool LessThan60FiscalReportsSpace = false;   // bit 3
  bool SerialNumberAndFMSet = false;           // bit 2
  bool TaxNumberSet = false;                   // bit 1
  // byte 5
  bool Fiscalized = false;   // bit 3
  bool FMFormatted = false;  // bit 1

  // The text of the first flag set, in this order, else empty: cover open,
  // printing mechanism, client display, clock, end of paper, general error,
  // the 24-hour block.
  QString FirstGeneralError() const;

  // IsConnected from the argument; the receipt flags; PaperOk unless the
  // paper has ended (near its end is still OK); Fiscalized; LastError the
  // first general error.
  TFiscalStatus ToFiscalStatus(bool AConnected) const;
};

TDatecsStatus ParseDatecsStatus(const QByteArray& ABytes);
