#pragma once
// Byte helpers shared by the Datecs suites.
#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <ostream>

#include "tests/foundation/qt_gtest_print.h"

namespace datecstest {

// Bytes written as numbers, as in a protocol document.
inline QByteArray Bytes(std::initializer_list<unsigned> values) {
  QByteArray out;
  for (unsigned v : values) out.append(static_cast<char>(v));
  return out;
}

// Bytes written as space-separated hex pairs ("01 30 30").
inline QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Command 123 with "1", SEQ 0x26, written by hand from the frame layout, and
// its answer: error code "0", no data fields, a clear status. kResponse is
// the answer as a transport hands it over, without its 0x03.
inline const QByteArray kRequest = Hex("01 30 30 32 3C 26 30 30 37 3B 31 09 05 30 32 30 35 03");
inline const QByteArray kAnswer =
    Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 32 03");
inline const QByteArray kResponse = kAnswer.chopped(1);

}  // namespace datecstest

// Readable GoogleTest output for byte strings.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '[' << bytes.toHex(' ').toStdString() << ']';
}
