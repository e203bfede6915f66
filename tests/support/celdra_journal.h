#pragma once
// Reports, the electronic journal, the fiscal memory and the signed files of
// a Celdra device, for the emulator (tests/support/celdra_emulator.h).
//
// InstallJournalHandlers sets the handlers of the commands below on a
// device; they work on CeldraDeviceState::journal, ::lastZNumber and
// ::signedFiles, which tests may also fill directly. Failures are answered
// with an error ACK: STE "04" (syntax error) for data the device cannot
// read, STE "?0" (insufficient conditions) for a record that does not exist
// (to a binary readout the library then reports the missing start byte).
//
//   '|' (0x7C)  "X;", "Z;" or no data: the daily report. It prints a journal
//               line ("RAPORT X", or "RAPORT Z " and the number); "Z;" also
//               adds one to lastZNumber and stores that Z's signed file
//               (SignedFileContent). Acknowledged.
//               "JY;Z;nnnn": the signed file of Z n as a binary answer.
//               "Jy;Z;a;b": a summary signed file of Z a to b (the contents
//               of those that exist, joined), error when none exists.
//               "J0;..." (journal by Z, documents, dates, or "*"): every
//               journal line, one data message each, ranges not applied.
//               "j0;X;..." a journal selection read: the same answer;
//               by document numbers ("j0;X;<r>;<r>;N;first;last") once the
//               device issued documents (CeldraDeviceState::documents),
//               those of the range instead (celdra_receipt_journal.h), and
//               STE "02" (illegal command) when it holds none. A device
//               that does not serve selections
//               (CeldraDeviceState::journalCopies) answers every "j0;X;..."
//               read with a bare "00" acknowledgement and nothing more, or
//               with the acknowledgement and the final message at once.
//               any other code "..;X;..." a journal selection printed:
//               acknowledged.
//   'x' 'y' 'z' '{'  fiscal-memory reports: data "8" or ending in ";8" read the
//               report, one message per stored Z ("Z nnnn"); any other data
//               print it (acknowledged).
//   'u'         the fiscal-memory content: as the reports read above.
//   'w' '"' 'v' 0x7F  printed reports: acknowledged.
#include <string>

#include "tests/support/celdra_emulator.h"

namespace testsupport {

// What the Z report numbered z stores as its signed file's DER content.
celdra::Bytes SignedFileContent(int z);

// The file the driver library saves for a signed block of that content:
// 0x30 0x82, the content's length in two bytes, the content.
std::string SignedFileAsSaved(const celdra::Bytes& content);

void InstallJournalHandlers(CeldraDevice& device);
void InstallJournalHandlers(CeldraEmulator& emulator);
void InstallJournalHandlers(CeldraTcpEmulator& emulator);

}  // namespace testsupport
