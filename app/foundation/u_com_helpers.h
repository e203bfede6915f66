#pragma once
// Small stateless helpers shared across the program: the serial-port lists
// offered in the connection editors, the folding of Romanian letters with
// diacritics before text reaches a device, and the decoding of receipt files
// and request bodies whose encoding is not declared.
#include <QByteArray>
#include <QString>
#include <QStringList>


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

// Reads the whole file and returns DecodeTextBytes of its bytes. A file that
// cannot be opened or read raises std::system_error naming the file.
QString ReadTextFileAutoEncoding(const QString& path);

