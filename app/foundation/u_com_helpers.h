#pragma once
// Small stateless helpers shared across the program: the serial-port lists
// offered in the connection editors, the folding of Romanian letters with
// diacritics before text reaches a device, and the decoding of receipt files
// and request bodies whose encoding is not declared.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

#include "platform/fresh_file.h"

// A text written in the sources in UTF-8 (Romanian letters included).
inline QString Text(const char* AUtf8) { return QString::fromUtf8(AUtf8); }

// The line break of the texts the program and the devices exchange: CR LF.
inline const QString kCrLf = QStringLiteral("\r\n");

// What a user reads when the system refuses to open a serial port for lack
// of rights (EACCES, EPERM): on Linux the ports belong to the group
// "dialout", and the user running the program must be in it. Used for
// fiscal devices and card terminals alike; a port that another program
// holds keeps its own "folosit de alt program" text.
QString SerialPortPermissionText(const QString& APortName);

// The line speeds offered for a serial port: "4800" to "115200".
QStringList CreateBaudRateList();

// The serial ports that exist, by name without "/dev/" ("ttyS0",
// "ttyUSB0"), each once, sorted by name with runs of digits compared as
// numbers (ttyS2 before ttyS10). Pseudo-terminals are not listed; a port
// name that starts with "/" is a device path, so they are typed in as
// "/dev/pts/N".
QStringList CreateComPortList();

// Sorts names as CreateComPortList does and drops repeats.
QStringList SortPortNames(QStringList ANames);

// Every ABefore in AText (a non-empty text) replaced by AAfter, read from
// the left, as QString::replace does, in one pass: Qt's own moves the rest
// of the text once per 1024 places when the two differ in length, so a long
// text of many places would cost time in the square of its length.
QString& ReplaceAll(QString& AText, QStringView ABefore, QStringView AAfter);

// The text without the characters of code 32 and below at either end:
// blanks, tabs, line breaks and other control characters.
QString TrimLow(const QString& text);
// The same, as a view of the text: nothing copied.
QStringView TrimLowView(QStringView text);
// The same at the end only.
QString TrimLowRight(const QString& text);

// A value a device gave (a serial number, a message, a name it reports) as
// one line without control characters: each run of control characters (C0,
// DEL, the C1 range, the line and paragraph separators U+2028 and U+2029)
// becomes one blank, and the blanks at both ends are dropped. What an
// answer file, the sent-receipts journal or the settings are given of a
// device, so that its text never starts a line (a key) of its own.
QString DeviceValueLine(const QString& AValue);
// Whether the character is one DeviceValueLine replaces.
bool IsControlOrLineSeparator(QChar AChar);
// A message a device gave, for the texts that keep its lines (the "#" lines
// of a failed receipt, the history; the answers put it on one line): NEL
// (U+0085) and the line and paragraph separators become a line feed, every
// other control character but CR, LF and TAB a blank.
QString DeviceMessageText(const QString& AMessage);

// A receipt line quoted in an error text ("Linia N | " + the line, CR LF,
// the message): the line cut to kQuotedLineMaxChars characters, "..." after
// a cut, so that an error about a line of megabytes stays short.
QString ReceiptLineErrorText(int ALineNumber, const QString& ALine, const QString& AMessage);
// The line as ReceiptLineErrorText quotes it.
QString QuotedLine(const QString& ALine);
inline constexpr qsizetype kQuotedLineMaxChars = 200;

// Ă Â Î Ș Ş Ț Ţ and their small letters become plain ASCII letters (comma
// below and cedilla forms alike); every other character stays, so the length
// never changes.
QString FoldDiacritics(const QString& text);

// The text of a byte block whose encoding is not declared. A byte-order mark
// (UTF-8 EF BB BF, UTF-16 LE FF FE, UTF-16 BE FE FF) selects the encoding and
// is skipped; without one the bytes are UTF-8. The bytes are decoded
// strictly; on any encoding error (an invalid or cut UTF-8 sequence, an odd
// UTF-16 byte count, an unpaired surrogate) the whole block, mark included,
// is decoded as Windows-1250 instead.
QString DecodeTextBytes(const QByteArray& bytes);

// Reads an open file descriptor to its end, appending to `bytes`, and
// closes it. A failed read closes it too and answers false with errno set.
bool ReadAllAndClose(int fd, QByteArray& bytes);

// Writes the whole block to an open file descriptor, retrying short writes
// and interrupted calls. A failed write answers false with errno set; the
// descriptor stays open either way.
bool WriteAllBytes(int fd, const char* data, std::size_t size);
inline bool WriteAllBytes(int fd, const QByteArray& bytes) {
  return WriteAllBytes(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// platform::WriteThroughFreshFile over native paths held in byte arrays:
// ABytes written into a fresh temporary ATemporaryName in AFolder and, when
// AFinalName is not empty, renamed over AFolder/AFinalName. When the
// temporary had to take a random name, ANotice (when given) gets the line
// that says so: "<folder>/<name> a fost ocupat din nou de alt fisier; scris
// prin <the random name>"; else it is left as it was.
platform::TFreshWrite WriteThroughFreshFile(const QByteArray& AFolder, const QByteArray& ATemporaryName,
                                            const QByteArray& AFinalName, const QByteArray& ABytes,
                                            mode_t AMode, unsigned AFlags, QString* ANotice = nullptr,
                                            const std::function<void(int AFd)>& AOnCreated = {});

// Moves a file (native paths) without ever replacing an existing one: a
// name already taken is a failure (EEXIST). Where the file system cannot
// rename without replacing (EINVAL: FUSE and network folders), the file is
// linked to its new name and then unlinked; where it cannot link either
// (exFAT, or another account's file under fs.protected_hardlinks), the new
// name is claimed by a fresh empty file (O_EXCL) and the file renamed over
// that claim, which is all a plain rename may replace there. A failure
// answers false with errno set: the move's own (EPERM for another
// account's file in a sticky folder), EEXIST for a name taken.
bool MoveFileNoReplace(const char* AFrom, const char* ATo);

// The program's folder (platform::ProgramFolder) as text.
QString ProgramFolderText();

// Reads the whole file and returns DecodeTextBytes of its bytes. A file that
// cannot be opened or read raises std::system_error naming the file.
QString ReadTextFileAutoEncoding(const QString& path);

