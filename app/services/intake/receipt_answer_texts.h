#pragma once
// The texts that tell a sales program what became of a receipt file, and the
// rules they are built by:
// - the answer file in "BonANSWER" (the program's own ini format);
// - the FiscalNet-compatible answer ("BONOK=...") written into every
//   "Raspuns" folder;
// - the "#" lines appended to a receipt moved into "BonERR";
// - the name of the copy kept in "Istoric";
// - the list of "Raspuns" folders.
// Answer texts reach the disk in 7-bit ASCII without a byte-order mark.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The error text that stands in for an empty one.
QString NoErrorTextReturnedText();

// The answer of a receipt sent to the register and answered "interrupted"
// (never sent again): AWhat says what the program saw ("casa arata bonul
// acestui fisier anulat, ..."; a "; bonul NU a fost retrimis" or "; NU a
// fost retrimis" at its end is left out, the text says it). Without AWhat, a receipt a stop of the
// program cut whose outcome the register cannot tell: "Bonul a fost trimis
// la casa de marcat, dar procesarea a fost intrerupta (posibila cadere de
// tensiune, crash sau oprire driver). Bonul NU a fost retrimis. Verificati
// pe casa de marcat daca a fost emis."
QString InterruptedReceiptText(const QString& AWhat = QString());

// The answer of a receipt whose attempts ended twice with nothing issued,
// each cancelled by the program (AReasons: why each ended, oldest first;
// those before the last two are left out): not printed, never sent a third
// time.
QString NotPrintedAfterEmptyAttemptsText(const QStringList& AReasons);

// 7-bit ASCII: every character outside it becomes its nearest plain
// character (a letter without its accent, a straight quote for a curly one,
// a hyphen for a dash, a blank for a wide blank) or "?". One character, one
// byte.
QByteArray EncodeAscii7(const QString& AText);

// The error on one line, as "ERRINFO=" carries it: diacritics folded; CR LF
// and lone CR become LF; blanks, TABs, CR and LF trimmed at both ends; every
// LF and TAB becomes a blank; then each pair of blanks becomes one blank in a
// single left-to-right pass (four blanks become two).
QString OneLineErrorText(const QString& AError);

// The error as the "ErrorMessage" key carries it: diacritics folded, each
// CR LF pair and then each remaining CR or LF replaced by one blank, nothing
// else changed (a line break would end the ini value and could make the
// following text read as keys).
QString IniErrorMessageText(const QString& AError);

// The answer file of a receipt: "[Answer]", "CommandName", "ErrorCode",
// "ErrorMessage" (failure only), "SlipNumber", "nZrep", "nFNum",
// "DeviceSerial" (only when ASerial is not empty), an empty line; CR LF after
// every line.
QString BuildVornakAnswer(bool AOk, const QString& AErrorText, std::int64_t ABillCount,
                          std::int64_t AZ, std::int64_t ALastBill, const QString& ASerial);

// The compatible answer: "BONOK=1", "NRBON=" (the last fiscal receipt number,
// empty when no fiscal receipt was printed), "NRDOC=", "NRZ=" on success;
// "BONOK=0", "ERRCODE=", "ERRINFO=" + OneLineErrorText on failure. Lines
// joined by CR LF, no line break after the last.
QString BuildCompatibleAnswer(bool AOk, bool AFiscalPrinted, const QString& AErrorText,
                              std::int64_t ALastBill, std::int64_t ABillCount, std::int64_t AZ);

// What is appended to a receipt moved into "BonERR": CR LF, then every line
// of the error (diacritics folded, trimmed of blanks and control characters
// at both ends, empty lines kept) with "#" before it, joined by CR LF, no
// line break at the end.
QString BuildErrorLines(const QString& AErrorText);

// The name of a copy in "Istoric": "yyyymmdd_hhnnss_zzz" of ATime, "_", and
// the file name; with ACounter above 0 the counter and "_" follow the time.
// When that is longer than a folder takes (kMaxFileNameBytes in the file
// name encoding), the file name is shortened at the end of its stem so that
// it fits, its extension kept.
QString IstoricCopyName(const QDateTime& ATime, const QString& AFileName, int ACounter);
// The longest file name a folder takes, in bytes.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// The text of a processed receipt for the history: its first 65,536 bytes,
// UTF-8 (after an optional byte-order mark) when they are valid UTF-8 — a
// character cut by the limit is dropped — else Windows-1250.
QString ReceiptAttachmentText(const QByteArray& ABytes);
inline constexpr qsizetype kReceiptAttachmentMaxBytes = 65536;

// The receipt text without its "#" lines. ABytes are decoded as receipt files
// are (byte-order mark, else UTF-8, else Windows-1250); lines end at CR LF,
// CR or LF. AChanged tells whether any line was dropped; the result is then
// UTF-8 with a byte-order mark and CR LF after every line kept.
QByteArray StripCommentLinesText(const QByteArray& ABytes, bool& AChanged);

// APath with its symbolic links, "." and ".." resolved as far as it exists
// (the rest as written), without a trailing "/": two spellings of one place
// give the same text.
QString CanonicalKey(const QString& APath);

// One "Raspuns" folder: where, and whether it may be created when missing.
struct TRaspunsFolder {
  QString Path;
  bool CreateWhenMissing = true;
};

// The "Raspuns" folders in order, without repeats (compared by canonical
// path, symbolic links resolved as far as the path exists):
// 1. "Raspuns" in the program's folder;
// 2. "Raspuns" beside the scan folder, when the scan folder has a parent
//    and it is not another user's link (IsTrustedLink);
// 3. AFiscalNetFolder (a leading "~" is the home folder), only when it is not
//    empty and is a folder at this moment; never created.
// A candidate that is the scan folder itself is left out.
std::vector<TRaspunsFolder> RaspunsFolders(const QString& AProgramFolder,
                                           const QString& AScanFolder,
                                           const QString& AFiscalNetFolder);

// A leading "~" or "~/" made into the user's home folder.
QString ExpandHomeFolder(const QString& APath);
