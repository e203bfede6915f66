#include "app/foundation/windows_1250.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

QByteArray Bytes(std::initializer_list<unsigned> values) {
  QByteArray out;
  for (unsigned v : values) out.append(static_cast<char>(v));
  return out;
}

bool Unassigned(unsigned b) { return b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98; }

// Qt's own Windows-1250 codec is the reference for every assigned byte.
TEST(Windows1250, EveryByteReadsAsTheCodePageHasIt) {
  QStringDecoder reference("windows-1250", QStringDecoder::Flag::Stateless);
  ASSERT_TRUE(reference.isValid());
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const QByteArray one(1, static_cast<char>(b));
    const QString text = FromWindows1250(one);
    ASSERT_EQ(text.size(), 1);
    if (Unassigned(b))
      EXPECT_EQ(text[0].unicode(), b);  // as Windows reads them
    else
      EXPECT_EQ(text, reference.decode(one));
    EXPECT_EQ(ToWindows1250(text), one);  // and back
  }
}

TEST(Windows1250, CharactersGoingOut) {
  struct Case {
    const char16_t* text;
    QByteArray bytes;
  };
  const Case cases[] = {
      {u"ă", Bytes({0xE3})},
      {u"ș", Bytes({0xBA})},  // comma below as cedilla
      {u"Ș", Bytes({0xAA})},
      {u"ț", Bytes({0xFE})},
      {u"Ț", Bytes({0xDE})},
      {u"ş", Bytes({0xBA})},
      {u"€", Bytes({0x80})},
      {u"中", Bytes({0x3F})},
      {u"ж", Bytes({0x3F})},
      {u"\U0001F600", Bytes({0x3F})},  // a surrogate pair is one character
      {u"a\tb", Bytes({0x61, 0x09, 0x62})},
      {u"", QByteArray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
    EXPECT_EQ(ToWindows1250(QString::fromUtf16(c.text)), c.bytes);
  }
  // A lone surrogate is one unknown character too.
  EXPECT_EQ(ToWindows1250(QString(QChar(0xD800))), QByteArray("?"));
  EXPECT_EQ(ToWindows1250(QString(QChar(0xDC00)) + u'x'), QByteArray("?x"));
}

TEST(Windows1250, NoCharacterBecomesAControlByteItWasNot) {
  for (unsigned u = 0x20; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const QByteArray out = ToWindows1250(QString(QChar(static_cast<char16_t>(u))));
    ASSERT_EQ(out.size(), 1) << u;
    ASSERT_GE(static_cast<unsigned char>(out[0]), 0x20u) << u;
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
