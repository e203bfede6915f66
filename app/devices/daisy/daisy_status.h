#pragma once
// The six status bytes that end every Daisy answer, as flags, and the texts
// the driver shows for them.
//
// Bit 0 is the least significant. A byte that did not arrive counts as all
// clear; bits not listed are ignored.
//   byte 0: 5 GeneralError, 4 PrintingMechanismError, 3 NoExternalDisplay,
//           2 ClockNotSet, 1 InvalidCommand, 0 SyntaxError
//   byte 1: 6 WrongPassword, 5 CutterError, 2 ResetMemory,
//           1 CommandNotPermitted, 0 Overflow
//   byte 2: 6 PrintingAllowed (the register is in PC mode),
//           5 NonFiscalReceiptOpened, 4 EJournalNearlyFull,
//           3 FiscalReceiptOpened, 2 EJournalFull, 1 NearPaperEnd,
//           0 EndOfPaper
//   byte 3: bits 0..6 ErrorNumber
//   byte 4: 5 GeneralFiscalMemoryError, 4 FiscalMemoryFull,
//           3 LessThan50FiscalReports, 2 InvalidFiscalMemoryRecord,
//           0 FiscalMemoryRecordError
//   byte 5: 5 FiscalNumberSet, 4 VATRatesSet, 3 Fiscalized,
//           0 FiscalMemoryOverflow
#include "app/foundation/fiscal_types.h"

#include <QByteArray>
#include <QString>

struct TDaisyStatus {
  QByteArray RawStatus;  // the status bytes as received

  bool GeneralError = false;
  bool PrintingMechanismError = false;
  bool NoExternalDisplay = false;
  bool ClockNotSet = false;
  bool InvalidCommand = false;
  bool SyntaxError = false;

  bool WrongPassword = false;
  bool CutterError = false;
  bool ResetMemory = false;
  bool CommandNotPermitted = false;
  bool Overflow = false;

  bool PrintingAllowed = false;
  bool NonFiscalReceiptOpened = false;
  bool EJournalNearlyFull = false;
  bool FiscalReceiptOpened = false;
  bool EJournalFull = false;
  bool NearPaperEnd = false;
  bool EndOfPaper = false;

  int ErrorNumber = 0;

  bool GeneralFiscalMemoryError = false;
  bool FiscalMemoryFull = false;
  bool LessThan50FiscalReports = false;
  bool InvalidFiscalMemoryRecord = false;
  bool FiscalMemoryRecordError = false;

  bool FiscalNumberSet = false;
  bool VATRatesSet = false;
  bool Fiscalized = false;
  bool FiscalMemoryOverflow = false;

  // The register refused the command: a syntax error, an unknown command, a
  // wrong password, a command not permitted now, an overflow, or an error
  // number.
  bool CommandFailed() const;
  // The register is not in its PC working mode: neither printing allowed nor
  // a receipt of either kind open.
  bool WrongMode() const;
  // A Z report must be printed first: the memory must be reset, or error 82
  // (24 hours since the last Z).
  bool ZReportNeeded() const;

  // Why a command failed, first match wins; empty when nothing is set.
  QString CommandErrorText() const;
  // The register's general trouble (paper, clock, mode, full memories),
  // first match wins; empty when none.
  QString FirstGeneralError() const;

  TFiscalStatus ToFiscalStatus(bool AConnected) const;
};

// Whether bit ABit of status byte AByteIndex is set; false for a byte that
// is not there.
bool DaisyStatusBitSet(const QByteArray& AStatusBytes, int AByteIndex, int ABit);

TDaisyStatus ParseDaisyStatus(const QByteArray& AStatusBytes);

// The messages of the states the user mends at the register: no paper, not
// in PC mode, a Z report due.
QString DaisyNoPaperText();
QString DaisyPcModeText();
QString DaisyZReportText();

// A command refused by the register's state of the moment before anything
// of a receipt file went out (the file is held and sent again once the
// register takes it): the message, naming the register's own words
// (ARegisterWords), and those words read back from such a message (empty
// for any other message).
QString DaisyStateRefusalText(const QString& ARegisterWords);
QString DaisyStateRefusalWords(const QString& AMessage);
