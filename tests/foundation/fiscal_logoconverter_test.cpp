#include "app/foundation/fiscal_logoconverter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

// A logo from rows of '#' (black) and '.' (white).
TFiscalLogo LogoOf(const std::vector<std::string>& ARows) {
  TFiscalLogo logo;
  logo.Height = static_cast<int>(ARows.size());
  logo.Width = ARows.empty() ? 0 : static_cast<int>(ARows[0].size());
  for (const std::string& row : ARows) {
    for (char c : row) logo.Pixels.push_back(c == '#');
  }
  return logo;
}

std::vector<std::string> RowsOf(const TFiscalLogo& ALogo) {
  std::vector<std::string> rows;
  for (int y = 0; y < ALogo.Height; ++y) {
    std::string row;
    for (int x = 0; x < ALogo.Width; ++x) row += ALogo.Pixels[y * ALogo.Width + x] ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

QImage Uniform(int AWidth, int AHeight, QColor AColor) {
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  image.fill(AColor);
  return image;
}

QRectF Whole(const QImage& AImage) { return QRectF(0, 0, AImage.width(), AImage.height()); }

int CountBlack(const TFiscalLogo& ALogo) {
  return static_cast<int>(std::count(ALogo.Pixels.begin(), ALogo.Pixels.end(), true));
}

bool RowIs(const TFiscalLogo& ALogo, int AY, bool ABlack) {
  for (int x = 0; x < ALogo.Width; ++x) {
    if (ALogo.Pixels[AY * ALogo.Width + x] != ABlack) return false;
  }
  return true;
}

TFiscalLogo FromBuffer(std::vector<float> ABuffer, int AWidth, int AHeight,
                       TLogoDitherMethod AMethod, int AThreshold) {
  TFiscalLogo logo = TFiscalLogo::Blank(AWidth, AHeight);
  LogoFromBrightness(ABuffer, AMethod, AThreshold, logo);
  return logo;
}

constexpr TLogoDitherMethod kAllMethods[] = {
    TLogoDitherMethod::ldmThreshold, TLogoDitherMethod::ldmFloydSteinberg,
    TLogoDitherMethod::ldmAtkinson, TLogoDitherMethod::ldmOrdered};


// ---------------------------------------------------------------------------
// Packing and BMP

TEST(LogoPacking, RowsOf384And100Dots) {
  TFiscalLogo wide = TFiscalLogo::Blank(384, 2);
  wide.Pixels[384 + 0] = true;    // row 1, first dot
  wide.Pixels[384 + 9] = true;    // row 1, second byte, second bit
  wide.Pixels[384 + 383] = true;  // row 1, last dot
  std::vector<uint8_t> bytes;
  PackLogoRow(wide, 1, true, bytes);
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0x40);
  EXPECT_EQ(bytes[47], 0x01);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 45);
  PackLogoRow(wide, 0, true, bytes);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 48);

  TFiscalLogo narrow = TFiscalLogo::Blank(100, 1);
  for (int x = 0; x < 100; x += 3) narrow.Pixels[x] = true;  // dots 0, 3, 6, ... 99
  PackLogoRow(narrow, 0, true, bytes);
  ASSERT_EQ(bytes.size(), 13u);
  EXPECT_EQ(bytes[0], 0x92);   // 1001 0010: dots 0, 3, 6
  EXPECT_EQ(bytes[1], 0x49);   // 0100 1001: dots 9, 12, 15
  EXPECT_EQ(bytes[12], 0x90);  // dots 96 and 99; the low four bits stay 0
  PackLogoRow(narrow, 0, false, bytes);
  ASSERT_EQ(bytes.size(), 13u);
  EXPECT_EQ(bytes[0], 0x6D);
  EXPECT_EQ(bytes[12], 0x60);  // dots 97, 98 white; bits past dot 99 stay 0
}

TEST(LogoBmp, ZeroHighLogoIsTheHeaderAlone) {
  const TFiscalLogo logo = TFiscalLogo::Blank(100, 0);
  std::vector<uint8_t> bytes;
  LogoToBmpBytes(logo, bytes);
  const std::vector<uint8_t> expected = {
      0x42, 0x4D, 62, 0, 0, 0,  0, 0, 0, 0,  62, 0, 0, 0,  // file header
      40, 0, 0, 0,  100, 0, 0, 0,  0, 0, 0, 0,  1, 0,  1, 0,  0, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,  0, 0, 0, 0,
      0x00, 0x00, 0x00, 0x00,  0xFF, 0xFF, 0xFF, 0x00,  // palette
  };
  EXPECT_EQ(bytes, expected);
}

TEST(LogoBmp, HundredWideLogoRowsBottomUpBlackIsZero) {
  TFiscalLogo logo = TFiscalLogo::Blank(100, 2);
  logo.Pixels[0] = true;         // top row: first dot black
  logo.Pixels[100 + 99] = true;  // bottom row: last dot black
  std::vector<uint8_t> bytes;
  LogoToBmpBytes(logo, bytes);
  ASSERT_EQ(bytes.size(), 62u + 2 * 16);
  EXPECT_EQ(bytes[2], 94);   // total size
  EXPECT_EQ(bytes[18], 100);  // width
  EXPECT_EQ(bytes[22], 2);   // height, positive
  EXPECT_EQ(bytes[34], 32);  // pixel-row size
  // First stored row: the logo's bottom row; white dots are 1 bits.
  std::vector<uint8_t> bottom(16, 0xFF);
  bottom[12] = 0xE0;  // dots 96-98 white, dot 99 black, padding bits 0
  bottom[13] = bottom[14] = bottom[15] = 0;
  std::vector<uint8_t> top(16, 0xFF);
  top[0] = 0x7F;  // dot 0 black
  top[12] = 0xF0;
  top[13] = top[14] = top[15] = 0;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 62, bytes.begin() + 78), bottom);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 78, bytes.end()), top);
  // The same bytes read back through Qt's BMP reader.
  QImage image;
  ASSERT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"));
  ASSERT_EQ(image.size(), QSize(100, 2));
  EXPECT_EQ(qGray(image.pixel(0, 0)), 0);
  EXPECT_EQ(qGray(image.pixel(1, 0)), 255);
  EXPECT_EQ(qGray(image.pixel(99, 1)), 0);
  EXPECT_EQ(qGray(image.pixel(98, 1)), 255);
}

TEST(LogoBmp, RowSizeOf384WideLogo) {
  const TFiscalLogo logo = TFiscalLogo::Blank(384, 3);
  std::vector<uint8_t> bytes;
  LogoToBmpBytes(logo, bytes);
  ASSERT_EQ(bytes.size(), 62u + 3 * 48);
  EXPECT_EQ(bytes[34] | bytes[35] << 8, 144);
  EXPECT_TRUE(std::all_of(bytes.begin() + 62, bytes.end(), [](uint8_t b) { return b == 0xFF; }));
}

// ---------------------------------------------------------------------------
// The decision step on a brightness buffer

TEST(LogoDecision, ThresholdIsClamped) {
  struct Row {
    float value;
    int threshold;
    bool black;
  } rows[] = {
      {0, 0, true},      {0, -50, true},   {0.5f, 0, true},  {1, 0, false},
      {254, 255, false}, {253.9f, 255, true}, {255, 1000, false}, {253, 254, true},
      {127, 128, true},  {128, 128, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.value) + " at " + std::to_string(r.threshold));
    for (TLogoDitherMethod m : {TLogoDitherMethod::ldmThreshold, TLogoDitherMethod::ldmFloydSteinberg,
                                TLogoDitherMethod::ldmAtkinson, static_cast<TLogoDitherMethod>(9)}) {
      EXPECT_EQ(FromBuffer({r.value}, 1, 1, m, r.threshold).Pixels[0], r.black);
    }
  }
}

TEST(LogoDecision, OrderedThresholdsPerMatrixCell) {
  // Cell 0 at (0,0), cell 15 at (0,3), cell 5 at (3,3) of a 4x4 buffer.
  struct Row {
    int x, y;
    float value;
    bool black;
  } rows[] = {
      {0, 0, 8.46f, true},    {0, 0, 8.46875f, false}, {0, 0, 8.47f, false},
      {0, 3, 247.53f, true},  {0, 3, 247.53125f, false},
      // Cell 5: 128 + (5.5 / 16 - 0.5) * 255 = 88.15625.
      {3, 3, 88.15f, true},   {3, 3, 88.15625f, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.value));
    std::vector<float> buffer(16, 255.0f);
    buffer[r.y * 4 + r.x] = r.value;
    EXPECT_EQ(FromBuffer(buffer, 4, 4, TLogoDitherMethod::ldmOrdered, 128).Pixels[r.y * 4 + r.x],
              r.black);
  }
  // A threshold of 300 acts as 254: cell 0 turns black below 134.46875.
  std::vector<float> buffer(16, 255.0f);
  buffer[0] = 134.4f;
  EXPECT_TRUE(FromBuffer(buffer, 4, 4, TLogoDitherMethod::ldmOrdered, 300).Pixels[0]);
  buffer[0] = 134.5f;
  EXPECT_FALSE(FromBuffer(buffer, 4, 4, TLogoDitherMethod::ldmOrdered, 300).Pixels[0]);
}

TEST(LogoDecision, FloydSteinbergSpreadsTheError) {
  // 3 x 2 of 120 at threshold 128, worked by hand:
  // (0,0) 120 black, e 120 -> (1,0) 172.5, (0,1) 157.5, (1,1) 127.5
  // (1,0) 172.5 white, e -82.5 -> (2,0) 83.90625, (0,1) 142.03125,
  //       (1,1) 101.71875, (2,1) 114.84375
  // (2,0) 83.90625 black -> (1,1) 117.451171875, (2,1) 141.064453125
  // (0,1) 142.03125 white, e -112.96875 -> (1,1) 68.02734375
  // (1,1) black -> (2,1) 170.83; (2,1) white.
  EXPECT_EQ(RowsOf(FromBuffer(std::vector<float>(6, 120.0f), 3, 2,
                              TLogoDitherMethod::ldmFloydSteinberg, 128)),
            (std::vector<std::string>{"#.#", ".#."}));
  // The plain threshold makes them all black.
  EXPECT_EQ(RowsOf(FromBuffer(std::vector<float>(6, 120.0f), 3, 2,
                              TLogoDitherMethod::ldmThreshold, 128)),
            (std::vector<std::string>{"###", "###"}));
  // A share to the right of the last column is dropped, not carried into
  // the next row: 120 black, then 60 + 120 * 5/16 = 97.5 stays black.
  EXPECT_EQ(RowsOf(FromBuffer({120.0f, 60.0f}, 1, 2, TLogoDitherMethod::ldmFloydSteinberg, 128)),
            (std::vector<std::string>{"#", "#"}));
}

TEST(LogoDecision, AtkinsonSpreadsThreeQuartersOfTheError) {
  // 3 x 3 of 120 at threshold 128, worked by hand (shares of e / 8):
  // (0,0) black +15 -> (1,0) 135 (2,0) 135 (0,1) 135 (1,1) 135 (0,2) 135
  // (1,0) white -15 -> (2,0) 120 (0,1) 120 (1,1) 120 (2,1) 105 (1,2) 105
  // (2,0) black +15 -> (1,1) 135 (2,1) 120 (2,2) 135
  // (0,1) black +15 -> (1,1) 150 (2,1) 135 (0,2) 150 (1,2) 120
  // (1,1) white -13.125 -> (2,1) 121.875 (0,2) 136.875 (1,2) 106.875 (2,2) 121.875
  // (2,1) black +15.234375 -> (1,2) 122.109375 (2,2) 137.109375
  // (0,2) white -14.765625 -> (1,2) 107.34375 (2,2) 122.34375
  // (1,2) black +13.41796875 -> (2,2) 135.76171875, white.
  EXPECT_EQ(RowsOf(FromBuffer(std::vector<float>(9, 120.0f), 3, 3, TLogoDitherMethod::ldmAtkinson,
                              128)),
            (std::vector<std::string>{"#.#", "#.#", ".#."}));
  // One row of four 100s: the next two dots get e / 8 each, so the fourth
  // ends at 100 + 14.0625 + 15.8203125 = 129.8828125 and turns white
  // (sharing the whole error, e / 6 each, would give "##.#").
  // d0 black -> d1 112.5, d2 112.5; d1 black -> d2 126.5625, d3 114.0625;
  // d2 black -> d3 129.8828125.
  EXPECT_EQ(RowsOf(FromBuffer(std::vector<float>(4, 100.0f), 4, 1, TLogoDitherMethod::ldmAtkinson,
                              128)),
            (std::vector<std::string>{"###."}));
}

TEST(LogoDecision, ShortBufferGivesWhiteLogo) {
  std::vector<float> buffer(3, 0.0f);
  TFiscalLogo logo = TFiscalLogo::Blank(2, 2);
  LogoFromBrightness(buffer, TLogoDitherMethod::ldmThreshold, 128, logo);
  EXPECT_EQ(logo.Pixels, std::vector<bool>(4, false));
}

// ---------------------------------------------------------------------------
// Whole conversions

TEST(LogoConvert, NoPictureOrNoAreaGivesWhiteLogo) {
  const QImage black = Uniform(10, 10, Qt::black);
  struct Row {
    const char* name;
    QImage picture;
    QRectF source;
  } rows[] = {
      {"no picture", QImage(), QRectF(0, 0, 10, 10)},
      {"zero width", black, QRectF(QPointF(3, 0), QPointF(3, 10))},
      {"zero height", black, QRectF(QPointF(0, 5), QPointF(10, 5))},
      {"negative width", black, QRectF(QPointF(8, 0), QPointF(2, 10))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TFiscalLogo logo = LogoOf({"##", "##"});
    ConvertImageToLogo(r.picture, r.source, 48, 16, true, TLogoDitherMethod::ldmThreshold, 128,
                       false, logo);
    EXPECT_EQ(logo.Width, 48);
    EXPECT_EQ(logo.Height, 16);
    EXPECT_EQ(logo.Pixels, std::vector<bool>(48 * 16, false));
  }
  // A logo without dots stays empty.
  TFiscalLogo logo;
  ConvertImageToLogo(black, Whole(black), 0, 16, true, TLogoDitherMethod::ldmThreshold, 128,
                     false, logo);
  EXPECT_EQ(logo.Width, 0);
  EXPECT_TRUE(logo.Pixels.empty());
}

TEST(LogoConvert, UniformGreyPicture) {
  const QImage grey = Uniform(16, 8, QColor(200, 200, 200));
  TFiscalLogo logo;
  ConvertImageToLogo(grey, Whole(grey), 16, 8, false, TLogoDitherMethod::ldmThreshold, 128, false,
                     logo);
  EXPECT_EQ(CountBlack(logo), 0);

  ConvertImageToLogo(grey, Whole(grey), 16, 8, false, TLogoDitherMethod::ldmOrdered, 128, false,
                     logo);
  const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(logo.Pixels[y * 16 + x], bayer[y % 4][x % 4] >= 13) << x << "," << y;
    }
  }
  EXPECT_EQ(CountBlack(logo), 3 * 8);

  // Error diffusion of 200 at 128: about 55/255 of the dots black, scattered.
  ConvertImageToLogo(grey, Whole(grey), 16, 8, false, TLogoDitherMethod::ldmFloydSteinberg, 128,
                     false, logo);
  EXPECT_GT(CountBlack(logo), 16);
  EXPECT_LT(CountBlack(logo), 40);
  for (int y = 0; y < 8; ++y) EXPECT_FALSE(RowIs(logo, y, true)) << y;
}

TEST(LogoConvert, InversionOfWhitePictureIsAllBlack) {
  const QImage white = Uniform(20, 20, Qt::white);
  for (TLogoDitherMethod m : {TLogoDitherMethod::ldmThreshold, TLogoDitherMethod::ldmFloydSteinberg,
                              TLogoDitherMethod::ldmAtkinson}) {
    for (int threshold : {-5, 1, 128, 254, 400}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(m)) + " at " + std::to_string(threshold));
      TFiscalLogo logo;
      ConvertImageToLogo(white, Whole(white), 12, 6, false, m, threshold, true, logo);
      EXPECT_EQ(CountBlack(logo), 72);
      ConvertImageToLogo(white, Whole(white), 12, 6, false, m, threshold, false, logo);
      EXPECT_EQ(CountBlack(logo), 0);
    }
  }
}

TEST(LogoConvert, TransparentPartsBlendWithWhite) {
  QImage picture = Uniform(10, 10, QColor(0, 0, 0, 0));  // fully transparent black
  TFiscalLogo logo;
  ConvertImageToLogo(picture, Whole(picture), 10, 10, false, TLogoDitherMethod::ldmThreshold, 200,
                     false, logo);
  EXPECT_EQ(CountBlack(logo), 0);
}

TEST(LogoConvert, KeepProportionsCentresBetweenWhiteBands) {
  // 200 x 60 into 100 x 50: scale 0.5, 100 x 30 placed 10 dots down. The
  // picture's top half is black, its bottom half white.
  QImage picture = Uniform(200, 60, Qt::white);
  {
    QPainter p(&picture);
    p.fillRect(0, 0, 200, 30, Qt::black);
  }
  TFiscalLogo kept;
  ConvertImageToLogo(picture, Whole(picture), 100, 50, true, TLogoDitherMethod::ldmThreshold, 128,
                     false, kept);
  for (int y = 0; y < 50; ++y) {
    const bool black = y >= 10 && y < 25;
    EXPECT_TRUE(RowIs(kept, y, black)) << "row " << y;
  }
  TFiscalLogo stretched;
  ConvertImageToLogo(picture, Whole(picture), 100, 50, false, TLogoDitherMethod::ldmThreshold, 128,
                     false, stretched);
  for (int y = 0; y < 50; ++y) {
    EXPECT_TRUE(RowIs(stretched, y, y < 25)) << "row " << y;
  }
  // A tall picture keeps white bands left and right instead: 60 x 200 into
  // 100 x 50 is 15 x 50 placed 42.5 dots in; the dots fully outside stay white.
  const QImage tall = Uniform(60, 200, Qt::black);
  ConvertImageToLogo(tall, Whole(tall), 100, 50, true, TLogoDitherMethod::ldmThreshold, 128, false,
                     kept);
  for (int x = 0; x < 100; ++x) {
    const bool inside = x >= 43 && x < 57;
    const bool outside = x < 42 || x >= 58;
    if (inside) {
      EXPECT_TRUE(kept.Pixels[20 * 100 + x]) << x;
    }
    if (outside) {
      EXPECT_FALSE(kept.Pixels[20 * 100 + x]) << x;
    }
  }
}

TEST(LogoConvert, SourceRectangleSelectsThePart) {
  // Left half black, right half white; converting only the right half gives
  // a white logo, only the left half a black one.
  QImage picture = Uniform(40, 20, Qt::white);
  {
    QPainter p(&picture);
    p.fillRect(0, 0, 20, 20, Qt::black);
  }
  TFiscalLogo logo;
  ConvertImageToLogo(picture, QRectF(QPointF(20, 0), QPointF(40, 20)), 8, 8, false,
                     TLogoDitherMethod::ldmThreshold, 128, false, logo);
  EXPECT_EQ(CountBlack(logo), 0);
  ConvertImageToLogo(picture, QRectF(QPointF(0, 0), QPointF(20, 20)), 8, 8, false,
                     TLogoDitherMethod::ldmThreshold, 128, false, logo);
  EXPECT_EQ(CountBlack(logo), 64);
}

TEST(LogoConvert, ShrinkingAveragesFineDetail) {
  // A one-pixel checkerboard shrunk 40 times reads as mid grey everywhere,
  // not as whichever pixels a sampler happens to hit.
  QImage board(400, 400, QImage::Format_ARGB32);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  TFiscalLogo logo;
  ConvertImageToLogo(board, Whole(board), 10, 10, false, TLogoDitherMethod::ldmThreshold, 100,
                     false, logo);
  EXPECT_EQ(CountBlack(logo), 0);
  ConvertImageToLogo(board, Whole(board), 10, 10, false, TLogoDitherMethod::ldmThreshold, 155,
                     false, logo);
  EXPECT_EQ(CountBlack(logo), 100);
}

// ---------------------------------------------------------------------------
// Preview and captions

TEST(LogoPreview, BlackAndWhiteOpaqueDots) {
  const TFiscalLogo logo = LogoOf({"#..", ".##"});
  const QImage image = LogoToPreviewBitmap(logo);
  ASSERT_EQ(image.size(), QSize(3, 2));
  const std::vector<std::string> rows = {"#..", ".##"};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const QRgb expected = rows[y][x] == '#' ? qRgba(0, 0, 0, 255) : qRgba(255, 255, 255, 255);
      EXPECT_EQ(image.pixel(x, y), expected) << x << "," << y;
    }
  }
  const QImage empty = LogoToPreviewBitmap(TFiscalLogo::Blank(0, 0));
  EXPECT_EQ(empty.size(), QSize(1, 1));
  const QImage flat = LogoToPreviewBitmap(TFiscalLogo::Blank(5, 0));
  EXPECT_EQ(flat.size(), QSize(5, 1));
}

TEST(LogoPreview, CaptionsInValueOrder) {
  EXPECT_EQ(LogoDitherMethodCaptions[0], QString::fromUtf8("Prag simplu (texte, siglă cu contrast)"));
  EXPECT_EQ(LogoDitherMethodCaptions[1], QString::fromUtf8("Floyd–Steinberg (nuanțe, fotografii)"));
  EXPECT_EQ(LogoDitherMethodCaptions[2],
            QString::fromUtf8("Atkinson (nuanțe, imagine mai luminoasă)"));
  EXPECT_EQ(LogoDitherMethodCaptions[3],
            QString::fromUtf8("Rastru ordonat (model regulat de puncte)"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
