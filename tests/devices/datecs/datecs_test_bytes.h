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

}  // namespace datecstest

// Readable GoogleTest output for byte strings.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '[' << bytes.toHex(' ').toStdString() << ']';
}
