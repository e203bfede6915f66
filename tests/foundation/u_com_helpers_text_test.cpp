#include "app/foundation/u_com_helpers.h"

#include <gtest/gtest.h>

#include <system_error>

#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

QByteArray Bytes(std::initializer_list<int> list) {
  QByteArray out;
  for (int b : list) out.append(static_cast<char>(b));
  return out;
}

QString Units(std::initializer_list<char16_t> list) {
  QString out;
  for (char16_t c : list) out.append(QChar(c));
  return out;
}

TEST(FoldDiacritics, FoldsCommaBelowAndCedillaFormsAlike) {
  EXPECT_EQ(FoldDiacritics(QString::fromUtf8("ȘTIINȚĂ")), "STIINTA");
  EXPECT_EQ(FoldDiacritics(QString::fromUtf8("ştiinţă")), "stiinta");
  EXPECT_EQ(FoldDiacritics(QString::fromUtf8("ĂăÂâÎîŞşȘșŢţȚț")), "AaAaIiSsSsTtTt");
}

TEST(FoldDiacritics, LeavesEveryOtherCharacterAndTheLength) {
  // Letters of other languages, a lone surrogate and a character outside
  // the basic plane are not touched.
  const QString other = QString::fromUtf8("Ééöüßčę€ 1;2^x\t") +
                        Units({0xD800, u'a', 0xD83D, 0xDE00});
  EXPECT_EQ(FoldDiacritics(other), other);
  const QString mixed = QString::fromUtf8("Pâine; ţuică 5€");
  const QString folded = FoldDiacritics(mixed);
  EXPECT_EQ(folded.size(), mixed.size());
  EXPECT_EQ(folded, QString::fromUtf8("Paine; tuica 5€"));
  EXPECT_EQ(FoldDiacritics(QString()), QString());
}

struct DecodeCase {
  const char* name;
  QByteArray bytes;
  QString expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTextBytesTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextBytesTest, Decodes) {
  EXPECT_EQ(DecodeTextBytes(GetParam().bytes), GetParam().expected);
}

// "Ş" is U+015E: C5 9E in UTF-8, AA in Windows-1250.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextBytesTest,
    ::testing::Values(
        DecodeCase{"Empty", QByteArray(), QString()},
        DecodeCase{"Utf8NoMark", Bytes({0xC5, 0x9E, 'a'}), Units({0x015E, u'a'})},
        DecodeCase{"Utf8WithMark", Bytes({0xEF, 0xBB, 0xBF, 'S', 0xC8, 0x98}),
                   Units({u'S', 0x0218})},
        DecodeCase{"Utf8MarkOnly", Bytes({0xEF, 0xBB, 0xBF}), QString()},
        // A second mark is text, not a mark.
        DecodeCase{"Utf8TwoMarks", Bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'x'}),
                   Units({0xFEFF, u'x'})},
        DecodeCase{"Utf16LeWithMark", Bytes({0xFF, 0xFE, 0x5E, 0x01, 'a', 0x00}),
                   Units({0x015E, u'a'})},
        DecodeCase{"Utf16BeWithMark", Bytes({0xFE, 0xFF, 0x01, 0x5E, 0x00, 'a'}),
                   Units({0x015E, u'a'})},
        DecodeCase{"Utf16LeSurrogatePair",
                   Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), Units({0xD83D, 0xDE00})},
        DecodeCase{"Windows1250Byte", Bytes({0xAA}), Units({0x015E})},
        DecodeCase{"Windows1250Word",
                   Bytes({'P', 0xE2, 'i', 'n', 'e', ' ', 0xBA, 'i', ' ', 0xFE, 'u', 'i', 'c', 0xE3}),
                   QString::fromUtf8("Pâine şi ţuică")},
        // Whole block as Windows-1250, mark included, on any strict error.
        DecodeCase{"Utf8MarkThenInvalid", Bytes({0xEF, 0xBB, 0xBF, 0xAA}),
                   Units({0x010F, 0x00BB, 0x017C, 0x015E})},
        DecodeCase{"Utf8CutAtEnd", Bytes({'a', 0xC5}), Units({u'a', 0x0139})},
        DecodeCase{"Utf8Overlong", Bytes({0xC0, 0x80}), Units({0x0154, 0x20AC})},
        DecodeCase{"Utf8EncodedSurrogate", Bytes({0xED, 0xA0, 0x80}),
                   Units({0x00ED, 0x00A0, 0x20AC})},
        DecodeCase{"Utf16LeOddLength", Bytes({0xFF, 0xFE, 'a', 0x00, 'b'}),
                   Units({0x02D9, 0x0163, u'a', 0x0000, u'b'})},
        DecodeCase{"Utf16BeOddLength", Bytes({0xFE, 0xFF, 0x00}),
                   Units({0x0163, 0x02D9, 0x0000})},
        DecodeCase{"Utf16LeLoneHighSurrogateAtEnd", Bytes({0xFF, 0xFE, 0x3D, 0xD8}),
                   Units({0x02D9, 0x0163, u'=', 0x0158})},
        DecodeCase{"Utf16LeLoneLowSurrogate", Bytes({0xFF, 0xFE, 0x00, 0xDE, 'a', 0x00}),
                   Units({0x02D9, 0x0163, 0x0000, 0x0162, u'a', 0x0000})},
        DecodeCase{"Utf16BeHighThenPlain", Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x00, 'a'}),
                   Units({0x0163, 0x02D9, 0x0158, u'=', 0x0000, u'a'})},
        // The code page's five unassigned bytes become the same code points.
        DecodeCase{"Windows1250Unassigned", Bytes({0x81, 0x83, 0x88, 0x90, 0x98}),
                   Units({0x0081, 0x0083, 0x0088, 0x0090, 0x0098})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTextFileAutoEncoding, DecodesTheWholeFile) {
  testsupport::TempDir dir;
  // Built with an explicit length: the literal holds NUL bytes.
  const std::string utf16("\xFF\xFE" "P\0^\0\x5E\x01\r\0\n\0", 12);
  testsupport::WriteFileBytes(dir / "bon.txt", utf16);
  EXPECT_EQ(ReadTextFileAutoEncoding(QString::fromStdString((dir / "bon.txt").string())),
            Units({u'P', u'^', 0x015E, u'\r', u'\n'}));
  testsupport::WriteFileBytes(dir / "ansi.txt", "S^P\xE2ine\r\n");
  EXPECT_EQ(ReadTextFileAutoEncoding(QString::fromStdString((dir / "ansi.txt").string())),
            QString::fromUtf8("S^Pâine\r\n"));
}

TEST(ReadTextFileAutoEncoding, RaisesWhenTheFileCannotBeRead) {
  testsupport::TempDir dir;
  const QString missing = QString::fromStdString((dir / "missing.txt").string());
  try {
    ReadTextFileAutoEncoding(missing);
    FAIL() << "no error raised";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
  }
  // A folder opens but cannot be read.
  EXPECT_THROW(ReadTextFileAutoEncoding(QString::fromStdString(dir.path().string())),
               std::system_error);
}

// Read from the left, each place once, as QString::replace reads it; the
// text replaced in place and given back.
TEST(ReplaceAll, ReplacesFromTheLeftAsQtDoes) {
  const struct {
    const char* Text;
    const char* Before;
    const char* After;
  } rows[] = {
      {"a;b;;c;", ";", "@$"},        {"Paine@$Unt@$", "@$", ";"}, {"aaa", "aa", "b"},
      {"x[\\t]y[\\t]", "[\\t]", " "}, {"fara nimic", "@$", ";"},   {"", ";", "@$"},
      {"@$@$@", "@$", ""},            {"\r\r\n\r\n", "\r\n", "\n"},
  };
  for (const auto& row : rows) {
    QString expected = QString::fromUtf8(row.Text);
    expected.replace(QString::fromUtf8(row.Before), QString::fromUtf8(row.After));
    QString text = QString::fromUtf8(row.Text);
    EXPECT_EQ(ReplaceAll(text, QString::fromUtf8(row.Before), QString::fromUtf8(row.After)), expected) << row.Text;
    EXPECT_EQ(text, expected) << row.Text;
  }
  // A long text of many places, as a receipt file of short lines is.
  QString many;
  for (int i = 0; i < 5000; ++i) many += QStringLiteral("S^A\r\n");
  QString expected = many;
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(ReplaceAll(many, u"\r\n", u"\n"), expected);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
