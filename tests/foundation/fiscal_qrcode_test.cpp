#include "app/foundation/fiscal_qrcode.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

constexpr TQRErrorLevel kLevels[] = {TQRErrorLevel::qrLow, TQRErrorLevel::qrMedium,
                                     TQRErrorLevel::qrQuartile, TQRErrorLevel::qrHigh};

// Draws a symbol with a 4-module quiet zone, APixels pixels per module, and
// decodes it with zbarimg; returns the decoded bytes without the one
// trailing newline zbarimg adds, or "<no symbol>".
QByteArray DecodeWithZbar(const TQRMatrix& AMatrix, int APixels = 4) {
  const int quiet = 4;
  const int side = (AMatrix.Width + 2 * quiet) * APixels;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < side; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < side; ++x) {
      if (AMatrix.IsDark(x / APixels - quiet, y / APixels - quiet)) line[x] = 0;
    }
  }
  testsupport::TempDir dir;
  const QString file = QString::fromStdString((dir / "symbol.png").string());
  if (!image.save(file, "PNG")) return "<not saved>";
  QProcess zbar;
  zbar.start("zbarimg", {"-q", "--raw", "-Sbinary", file});
  if (!zbar.waitForFinished(60000) || zbar.exitCode() != 0) return "<no symbol>";
  QByteArray out = zbar.readAllStandardOutput();
  if (out.endsWith('\n')) out.chop(1);
  return out;
}

// A text of exactly ACount UTF-8 bytes, printable ASCII varying with ASeed.
QString AsciiText(int ACount, int ASeed) {
  QByteArray bytes;
  for (int i = 0; i < ACount; ++i) bytes.append(static_cast<char>(33 + (i * 7 + ASeed * 13) % 94));
  return QString::fromLatin1(bytes);
}

// The most bytes one version holds at one level.
int ByteCapacity(int AVersion, TQRErrorLevel ALevel) {
  return (QRDataCodewords(AVersion, ALevel) * 8 - 4 - (AVersion <= 9 ? 8 : 16)) / 8;
}

std::vector<bool> Parse(const std::vector<std::string>& ARows) {
  std::vector<bool> modules;
  for (const std::string& row : ARows) {
    for (char c : row) modules.push_back(c == '#');
  }
  return modules;
}

// Reads the 15 format bits back from either copy in a matrix.
int ReadFormatCopy(const TQRMatrix& M, int ACopy) {
  const int s = M.Width;
  int bits = 0;
  for (int i = 0; i < 15; ++i) {
    int x, y;
    if (ACopy == 0) {
      if (i <= 5) { x = 8; y = i; }
      else if (i == 6) { x = 8; y = 7; }
      else if (i == 7) { x = 8; y = 8; }
      else if (i == 8) { x = 7; y = 8; }
      else { x = 14 - i; y = 8; }
    } else {
      if (i < 8) { x = s - 1 - i; y = 8; }
      else { x = 8; y = s - 15 + i; }
    }
    if (M.IsDark(x, y)) bits |= 1 << i;
  }
  return bits;
}

// Reads the 18 version bits back from either block.
int ReadVersionBlock(const TQRMatrix& M, int ABlock) {
  int bits = 0;
  for (int i = 0; i < 18; ++i) {
    const int a = M.Width - 11 + i % 3;
    const int b = i / 3;
    if (ABlock == 0 ? M.IsDark(a, b) : M.IsDark(b, a)) bits |= 1 << i;
  }
  return bits;
}


// ---------------------------------------------------------------------------
// Decoding by an independent reader

struct DecodeCase {
  const char* name;
  QString text;
  TQRErrorLevel level;
  int mask;
  int version;  // expected
};

TEST(QRCodeDecode, SymbolsDecodeToTheirBytes) {
  const QString romanian = QString::fromUtf8("Bon fiscal: ăâîșț ĂÂÎȘȚ — 12,50 lei €");
  const DecodeCase cases[] = {
      {"short, L, auto", "ABC123202403051407090012", TQRErrorLevel::qrLow, -1, 2},
      {"romanian, M, mask 3", romanian, TQRErrorLevel::qrMedium, 3, 4},
      {"romanian, H, mask 6", romanian, TQRErrorLevel::qrHigh, 6, 6},
      {"version 7, Q, mask 1", AsciiText(80, 1), TQRErrorLevel::qrQuartile, 1, 7},
      {"version 10+, L, mask 4", AsciiText(300, 2), TQRErrorLevel::qrLow, 4, 11},
      {"non-ASCII long, M, auto", romanian.repeated(20), TQRErrorLevel::qrMedium, -1, 26},
      {"version 40, L, mask 7", AsciiText(2953, 3), TQRErrorLevel::qrLow, 7, 40},
      {"version 40, H, auto", romanian.repeated(24), TQRErrorLevel::qrHigh, -1, 40},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TQRMatrix matrix;
    QString error;
    ASSERT_TRUE(EncodeQRText(c.text, c.level, matrix, error, c.mask)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(matrix.Version, c.version);
    EXPECT_EQ(matrix.Width, 4 * c.version + 17);
    if (c.mask >= 0) {
      EXPECT_EQ(matrix.Mask, c.mask);
    }
    EXPECT_EQ(DecodeWithZbar(matrix), c.text.toUtf8());
  }
}

// Every version at every level, filled to the last byte: checks the block
// tables, the alignment positions, the version blocks and the interleaving.
TEST(QRCodeDecode, EveryVersionAndLevelAtFullCapacity) {
  for (int v = 1; v <= 40; ++v) {
    for (TQRErrorLevel level : kLevels) {
      const int l = static_cast<int>(level);
      SCOPED_TRACE("version " + std::to_string(v) + " level " + std::to_string(l));
      const QString text = AsciiText(ByteCapacity(v, level), v * 4 + l);
      TQRMatrix matrix;
      QString error;
      const int mask = (v + l) % 8;
      ASSERT_TRUE(EncodeQRText(text, level, matrix, error, mask));
      ASSERT_EQ(matrix.Version, v);
      ASSERT_EQ(matrix.Mask, mask);
      ASSERT_EQ(DecodeWithZbar(matrix), text.toUtf8());
    }
  }
}

// ---------------------------------------------------------------------------
// Version choice and the length limit

TEST(QRCodeEncode, VersionBoundaries) {
  struct Row {
    int bytes;
    TQRErrorLevel level;
    int version;
  } rows[] = {
      {0, TQRErrorLevel::qrLow, 1},       {17, TQRErrorLevel::qrLow, 1},
      {18, TQRErrorLevel::qrLow, 2},      {14, TQRErrorLevel::qrMedium, 1},
      {15, TQRErrorLevel::qrMedium, 2},   {7, TQRErrorLevel::qrHigh, 1},
      {8, TQRErrorLevel::qrHigh, 2},      {230, TQRErrorLevel::qrLow, 9},
      {231, TQRErrorLevel::qrLow, 10},    {2953, TQRErrorLevel::qrLow, 40},
      {2331, TQRErrorLevel::qrMedium, 40}, {1663, TQRErrorLevel::qrQuartile, 40},
      {1273, TQRErrorLevel::qrHigh, 40},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.bytes) + " bytes");
    TQRMatrix matrix;
    QString error;
    ASSERT_TRUE(EncodeQRText(AsciiText(r.bytes, 5), r.level, matrix, error, -1));
    EXPECT_EQ(matrix.Version, r.version);
    EXPECT_EQ(matrix.Width, 4 * r.version + 17);
    EXPECT_EQ(matrix.Modules.size(), static_cast<size_t>(matrix.Width * matrix.Width));
  }
}

TEST(QRCodeEncode, EmptyTextIsVersionOneWithCountZero) {
  TQRMatrix matrix;
  QString error;
  ASSERT_TRUE(EncodeQRText(QString(), TQRErrorLevel::qrLow, matrix, error, 2));
  EXPECT_EQ(matrix.Version, 1);
  // The first codeword, 0100 then the count's high nibble, sits in the four
  // bottom-right modules read upward, right before left: 0,1,0,0 under mask 2
  // (columns divisible by 3 inverted; column 20 is not, so bits stand as is).
  EXPECT_FALSE(matrix.IsDark(20, 20));
  EXPECT_TRUE(matrix.IsDark(19, 20));
  EXPECT_FALSE(matrix.IsDark(20, 19));
  EXPECT_FALSE(matrix.IsDark(19, 19));
}

TEST(QRCodeEncode, TooLongTextFailsWithByteCount) {
  struct Row {
    QString text;
    TQRErrorLevel level;
    const char* message;
  } rows[] = {
      {AsciiText(2954, 1), TQRErrorLevel::qrLow, "Textul QR e prea lung (2954 octeți)."},
      {AsciiText(1274, 1), TQRErrorLevel::qrHigh, "Textul QR e prea lung (1274 octeți)."},
      // 1000 two-byte letters: counted in UTF-8 bytes, not characters.
      {QString(1000, QChar(0x0103)), TQRErrorLevel::qrHigh, "Textul QR e prea lung (2000 octeți)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    TQRMatrix matrix;
    matrix.Version = 9;
    matrix.Width = 53;
    matrix.Mask = 3;
    matrix.Modules.assign(10, true);
    QString error;
    EXPECT_FALSE(EncodeQRText(r.text, r.level, matrix, error, -1));
    EXPECT_EQ(error, QString::fromUtf8(r.message));
    EXPECT_EQ(matrix.Version, 0);
    EXPECT_EQ(matrix.Width, 0);
    EXPECT_EQ(matrix.Mask, 0);
    EXPECT_TRUE(matrix.Modules.empty());
    EXPECT_FALSE(matrix.IsDark(0, 0));
  }
}

TEST(QRCodeEncode, RomanianLettersCountAsTwoBytes) {
  // Nine letters, eighteen bytes: one more than version 1 holds at L.
  TQRMatrix matrix;
  QString error;
  ASSERT_TRUE(EncodeQRText(QString::fromUtf8("ăăăăăăăăă"), TQRErrorLevel::qrLow, matrix, error, -1));
  EXPECT_EQ(matrix.Version, 2);
  ASSERT_TRUE(EncodeQRText(QString::fromUtf8("ăăăăăăăă"), TQRErrorLevel::qrLow, matrix, error, -1));
  EXPECT_EQ(matrix.Version, 1);
}

// ---------------------------------------------------------------------------
// Masks, format and version information

TEST(QRCodeEncode, ForcedMaskIsUsedAndWrittenInBothFormatCopies) {
  for (TQRErrorLevel level : kLevels) {
    for (int mask = 0; mask < 8; ++mask) {
      SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " mask " +
                   std::to_string(mask));
      TQRMatrix matrix;
      QString error;
      ASSERT_TRUE(EncodeQRText("Vornak", level, matrix, error, mask));
      EXPECT_EQ(matrix.Mask, mask);
      EXPECT_EQ(ReadFormatCopy(matrix, 0), QRFormatBits(level, mask));
      EXPECT_EQ(ReadFormatCopy(matrix, 1), QRFormatBits(level, mask));
    }
  }
}

TEST(QRCodeEncode, AutomaticMaskIsLowestNumberedOfLowestPenalty) {
  const QString texts[] = {"", "ABC123202403051407090012", AsciiText(100, 9),
                           QString::fromUtf8("ăâîșț").repeated(30)};
  for (const QString& text : texts) {
    for (TQRErrorLevel level : kLevels) {
      SCOPED_TRACE(text.toStdString());
      int best = -1;
      int bestPenalty = 0;
      for (int mask = 0; mask < 8; ++mask) {
        TQRMatrix forced;
        QString error;
        ASSERT_TRUE(EncodeQRText(text, level, forced, error, mask));
        const int penalty = QRPenalty(forced.Modules, forced.Width);
        if (best < 0 || penalty < bestPenalty) {
          best = mask;
          bestPenalty = penalty;
        }
      }
      TQRMatrix automatic;
      QString error;
      ASSERT_TRUE(EncodeQRText(text, level, automatic, error, -1));
      EXPECT_EQ(automatic.Mask, best);
      TQRMatrix other;
      ASSERT_TRUE(EncodeQRText(text, level, other, error, -7));
      EXPECT_EQ(other.Modules, automatic.Modules);
    }
  }
}

TEST(QRCodeEncode, VersionInformationFromVersionSevenOn) {
  for (int v : {7, 8, 21, 40}) {
    SCOPED_TRACE(v);
    TQRMatrix matrix;
    QString error;
    ASSERT_TRUE(EncodeQRText(AsciiText(ByteCapacity(v, TQRErrorLevel::qrMedium), 2),
                             TQRErrorLevel::qrMedium, matrix, error, 0));
    ASSERT_EQ(matrix.Version, v);
    EXPECT_EQ(ReadVersionBlock(matrix, 0), QRVersionBits(v));
    EXPECT_EQ(ReadVersionBlock(matrix, 1), QRVersionBits(v));
  }
  // Below version 7 the areas carry data: 36 more data modules than the
  // function layout of version 7 would leave (checked through the published
  // raw codeword counts below), and no version word is found there.
  TQRMatrix matrix;
  QString error;
  ASSERT_TRUE(EncodeQRText(AsciiText(ByteCapacity(6, TQRErrorLevel::qrLow), 2),
                           TQRErrorLevel::qrLow, matrix, error, 0));
  ASSERT_EQ(matrix.Version, 6);
  EXPECT_NE(ReadVersionBlock(matrix, 0), QRVersionBits(6));
}

TEST(QRCodeEncode, IsDarkOutsideTheMatrixIsLight) {
  TQRMatrix matrix;
  QString error;
  ASSERT_TRUE(EncodeQRText("x", TQRErrorLevel::qrLow, matrix, error, -1));
  const int w = matrix.Width;
  EXPECT_TRUE(matrix.IsDark(0, 0));  // finder corner
  EXPECT_FALSE(matrix.IsDark(-1, 0));
  EXPECT_FALSE(matrix.IsDark(0, -1));
  EXPECT_FALSE(matrix.IsDark(w, 0));
  EXPECT_FALSE(matrix.IsDark(0, w));
  EXPECT_FALSE(matrix.IsDark(-1000, 5000));
  EXPECT_TRUE(matrix.IsDark(8, w - 8));  // the dark module
}

// One symbol checked module by module against a reference, since a decoder
// corrects small placement and mask faults silently. Version 2 (one
// alignment pattern, seven remainder bits), level M, mask 5; the reference
// was drawn by an independent encoder.
TEST(QRCodeEncode, MatrixEqualsReference) {
  const std::vector<std::string> reference = {
      "#######..#####..#.#######",
      "#.....#.##...#....#.....#",
      "#.###.#.#.##...#..#.###.#",
      "#.###.#.##.####.#.#.###.#",
      "#.###.#.......#...#.###.#",
      "#.....#...###.....#.....#",
      "#######.#.#.#.#.#.#######",
      "........#..##..#.........",
      "#.....#.#...##.####..###.",
      "#.####.###..#....#.##.##.",
      "..#..##.#.##.#.##.##.####",
      ".##..#..#.###....#..##.#.",
      ".#.#..#.###.#.##..##.#...",
      "#...#..#......#.#..#.##..",
      "#.#.#.##..###.##..#.#####",
      "#.##.#.###.#..#.##.####..",
      "#..####.####...##########",
      "........##..##..#...#..##",
      "#######....#....#.#.#.#.#",
      "#.....#.....##..#...##.##",
      "#.###.#...#.#.###########",
      "#.###.#.......#.###....##",
      "#.###.#...###...#..#..#.#",
      "#.....#....#..#.#.#.....#",
      "#######.###..##.#.####..#",
  };
  TQRMatrix matrix;
  QString error;
  ASSERT_TRUE(EncodeQRText("Vornak fiscal QR 2024", TQRErrorLevel::qrMedium, matrix, error, 5));
  ASSERT_EQ(matrix.Version, 2);
  ASSERT_EQ(matrix.Width, 25);
  EXPECT_EQ(matrix.Mask, 5);
  for (int y = 0; y < 25; ++y) {
    std::string row;
    for (int x = 0; x < 25; ++x) row += matrix.IsDark(x, y) ? '#' : '.';
    EXPECT_EQ(row, reference[y]) << "row " << y;
  }
}

// ---------------------------------------------------------------------------
// Building blocks against published values

TEST(QRCodeTables, RawCodewordsAndRemainderBitsPerVersion) {
  // Total codewords of each version, and the remainder bits left over.
  const int total[41] = {0,    26,   44,   70,   100,  134,  172,  196,  242,  292,  346,
                         404,  466,  532,  581,  655,  733,  815,  901,  991,  1085, 1156,
                         1258, 1364, 1474, 1588, 1706, 1828, 1921, 2051, 2185, 2323, 2465,
                         2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};
  for (int v = 1; v <= 40; ++v) {
    const int remainder = v == 1                ? 0
                          : v <= 6              ? 7
                          : v <= 13             ? 0
                          : v <= 20             ? 3
                          : v <= 27             ? 4
                          : v <= 34             ? 3
                                                : 0;
    EXPECT_EQ(QRDataModuleCount(v), total[v] * 8 + remainder) << "version " << v;
  }
  EXPECT_EQ(QRDataModuleCount(0), 0);
  EXPECT_EQ(QRDataModuleCount(41), 0);
}

TEST(QRCodeTables, DataCodewords) {
  struct Row {
    int version;
    TQRErrorLevel level;
    int data;
  } rows[] = {
      {1, TQRErrorLevel::qrLow, 19},       {1, TQRErrorLevel::qrMedium, 16},
      {1, TQRErrorLevel::qrQuartile, 13},  {1, TQRErrorLevel::qrHigh, 9},
      {5, TQRErrorLevel::qrQuartile, 62},  {7, TQRErrorLevel::qrHigh, 66},
      {10, TQRErrorLevel::qrMedium, 216},  {40, TQRErrorLevel::qrLow, 2956},
      {40, TQRErrorLevel::qrMedium, 2334}, {40, TQRErrorLevel::qrQuartile, 1666},
      {40, TQRErrorLevel::qrHigh, 1276},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(QRDataCodewords(r.version, r.level), r.data)
        << r.version << "-" << static_cast<int>(r.level);
  }
}

TEST(QRCodeTables, AlignmentPositions) {
  EXPECT_TRUE(QRAlignmentPositions(1).empty());
  EXPECT_EQ(QRAlignmentPositions(2), (std::vector<int>{6, 18}));
  EXPECT_EQ(QRAlignmentPositions(7), (std::vector<int>{6, 22, 38}));
  EXPECT_EQ(QRAlignmentPositions(32), (std::vector<int>{6, 34, 60, 86, 112, 138}));
  EXPECT_EQ(QRAlignmentPositions(40), (std::vector<int>{6, 30, 58, 86, 114, 142, 170}));
  for (int v = 2; v <= 40; ++v) {
    const std::vector<int> p = QRAlignmentPositions(v);
    ASSERT_EQ(static_cast<int>(p.size()), v / 7 + 2) << v;
    EXPECT_EQ(p.front(), 6);
    EXPECT_EQ(p.back(), 4 * v + 17 - 7) << v;
  }
}

TEST(QRCodeTables, FormatAndVersionWords) {
  struct Format {
    TQRErrorLevel level;
    int mask;
    int bits;
  } formats[] = {
      {TQRErrorLevel::qrLow, 0, 0b111011111000100},
      {TQRErrorLevel::qrLow, 7, 0b110100101110110},
      {TQRErrorLevel::qrMedium, 0, 0b101010000010010},
      {TQRErrorLevel::qrMedium, 5, 0b100000011001110},
      {TQRErrorLevel::qrQuartile, 0, 0b011010101011111},
      {TQRErrorLevel::qrQuartile, 6, 0b010111011011010},
      {TQRErrorLevel::qrHigh, 0, 0b001011010001001},
      {TQRErrorLevel::qrHigh, 7, 0b000100000111011},
  };
  for (const Format& f : formats) {
    EXPECT_EQ(QRFormatBits(f.level, f.mask), f.bits)
        << static_cast<int>(f.level) << "/" << f.mask;
  }
  EXPECT_EQ(QRVersionBits(7), 0x07C94);
  EXPECT_EQ(QRVersionBits(8), 0x085BC);
  EXPECT_EQ(QRVersionBits(21), 0x15683);
  EXPECT_EQ(QRVersionBits(40), 0x28C69);
}

TEST(QRCodeTables, ReedSolomonBlock) {
  // First block of a 5-Q symbol: 15 data codewords, 18 error codewords.
  const std::vector<uint8_t> data = {67, 85, 70, 134, 87, 38, 85, 194, 119, 50, 6, 18, 6, 103, 38};
  const std::vector<uint8_t> ecc = {213, 199, 11,  45,  115, 247, 241, 223, 229,
                                    248, 154, 117, 154, 111, 86,  161, 111, 39};
  EXPECT_EQ(QRReedSolomon(data, 18), ecc);
  // "HELLO WORLD" at 1-M: 16 data codewords, 10 error codewords.
  const std::vector<uint8_t> hello = {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17};
  const std::vector<uint8_t> helloEcc = {196, 35, 39, 119, 235, 215, 231, 226, 93, 23};
  EXPECT_EQ(QRReedSolomon(hello, 10), helloEcc);
}

TEST(QRCodeTables, MaskPatterns) {
  // Row 1 of each pattern over columns 0 to 5 (true = inverted).
  const char* rows[8] = {".#.#.#", "......", "#..#..", "..#..#",
                         "###...", "#.....", "###...", "...###"};
  // Row 1: mask 0 (1+j) even; mask 1 never; mask 2 j%3==0; mask 3 (1+j)%3==0;
  // mask 4 (0 + j/3) even; mask 5 j%2 + j%3 == 0; mask 6 (j%2 + j%3) even;
  // mask 7 ((1+j)%2 + j%3) even.
  for (int m = 0; m < 8; ++m) {
    std::string got;
    for (int x = 0; x < 6; ++x) got += QRMaskCondition(m, x, 1) ? '#' : '.';
    EXPECT_EQ(got, rows[m]) << "mask " << m;
  }
  EXPECT_TRUE(QRMaskCondition(1, 3, 0));
  EXPECT_TRUE(QRMaskCondition(4, 0, 0));
  EXPECT_FALSE(QRMaskCondition(4, 0, 2));
}

TEST(QRCodeBuilder, RejectsBadVersionAndCodewordCount) {
  EXPECT_THROW(TQRBuilder(0, TQRErrorLevel::qrLow), std::invalid_argument);
  EXPECT_THROW(TQRBuilder(41, TQRErrorLevel::qrLow), std::invalid_argument);
  TQRBuilder builder(1, TQRErrorLevel::qrLow);
  TQRMatrix matrix;
  const std::vector<uint8_t> shortData(18, 0xEC);
  EXPECT_THROW(builder.Build(shortData, 0, matrix), std::invalid_argument);
  EXPECT_EQ(matrix.Version, 0);
}

// ---------------------------------------------------------------------------
// Penalty rules on hand-made matrices

struct PenaltyCase {
  const char* name;
  std::vector<std::string> rows;
  int runs, blocks, finder;
};

TEST(QRCodePenalty, RulesOnSmallMatrices) {
  const PenaltyCase cases[] = {
      {"checkerboard 6x6", {"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}, 0, 0, 0},
      // One run of 5 (3) and one of 6 (4) in rows; columns alternate.
      {"runs of five and six",
       {"#####.", ".#.#.#", "######", ".#.#.#", "#.#.#.", ".#.#.#"}, 7, 0, 0},
      // Row 0 and column 0 each a run of 7 (5 each); squares none.
      {"run of seven in a row and a column",
       {"#######", "#.#.#.#", "##.#.#.", "#.#.#.#", "##.#.#.", "#.#.#.#", "##.#.#."}, 10, 0, 0},
      // A 3x3 dark block in a checkerboard: four overlapping squares.
      {"overlapping squares",
       {"###.#.", "###.#.", "###.#.", ".#.#.#", "#.#.#.", ".#.#.#"}, 0, 12, 0},
      // Finder-like pattern at the right edge with four light modules before it.
      {"pattern after light run",
       {"....#.###.#", "...........", "...........", "...........", "...........",
        "...........", "...........", "...........", "...........", "...........", "..........."},
       -1, -1, 40},
      // Pattern at the left edge with four light modules after it.
      {"pattern before light run",
       {"#.###.#....", "...........", "...........", "...........", "...........",
        "...........", "...........", "...........", "...........", "...........", "..........."},
       -1, -1, 40},
      // Light on both sides counts once.
      {"light on both sides",
       {"....#.###.#....", "...............", "...............", "...............",
        "...............", "...............", "...............", "...............",
        "...............", "...............", "...............", "...............",
        "...............", "...............", "..............."},
       -1, -1, 40},
      // Only three light modules inside, the rest would be outside: nothing.
      {"edge does not count as light",
       {"...#.###.#", "..........", "..........", "..........", "..........", "..........",
        "..........", "..........", "..........", ".........."},
       -1, -1, 0},
      // The pattern fills a whole 7-module line: nothing either way.
      {"pattern filling the line",
       {"#.###.#", ".......", ".......", ".......", ".......", ".......", "......."}, -1, -1, 0},
      // A dark module among the four before spoils that side.
      {"dark module in the light run",
       {"#...#.###.#", "...........", "...........", "...........", "...........",
        "...........", "...........", "...........", "...........", "...........", "..........."},
       -1, -1, 0},
  };
  for (const PenaltyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int size = static_cast<int>(c.rows.size());
    const std::vector<bool> m = Parse(c.rows);
    ASSERT_EQ(m.size(), static_cast<size_t>(size * size));
    if (c.runs >= 0) {
      EXPECT_EQ(QRPenaltyRuns(m, size), c.runs);
    }
    if (c.blocks >= 0) {
      EXPECT_EQ(QRPenaltyBlocks(m, size), c.blocks);
    }
    EXPECT_EQ(QRPenaltyFinderLike(m, size), c.finder);
    // The same matrix turned on its side scores the same through columns.
    std::vector<bool> t(m.size());
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) t[x * size + y] = m[y * size + x];
    }
    EXPECT_EQ(QRPenaltyFinderLike(t, size), c.finder);
    if (c.runs >= 0) {
      EXPECT_EQ(QRPenaltyRuns(t, size), c.runs);
    }
  }
}

TEST(QRCodePenalty, AllLightSquareScoresEveryRule) {
  const std::vector<bool> m(25, false);
  EXPECT_EQ(QRPenaltyRuns(m, 5), 30);    // ten lines of five
  EXPECT_EQ(QRPenaltyBlocks(m, 5), 48);  // sixteen squares
  EXPECT_EQ(QRPenaltyFinderLike(m, 5), 0);
  EXPECT_EQ(QRPenaltyBalance(m, 5), 90);  // 0 % dark: k = 10 - 1
  EXPECT_EQ(QRPenalty(m, 5), 168);
}

TEST(QRCodePenalty, Balance) {
  struct Row {
    int dark;
    int score;
  } rows[] = {{50, 0}, {55, 0}, {56, 10}, {45, 0}, {44, 10}, {60, 10},
              {61, 20}, {35, 20}, {0, 90}, {100, 90}};
  for (const Row& r : rows) {
    std::vector<bool> m(100, false);
    for (int i = 0; i < r.dark; ++i) m[i] = true;
    EXPECT_EQ(QRPenaltyBalance(m, 10), r.score) << r.dark << " dark of 100";
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
