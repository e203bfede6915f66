#include "app/foundation/fiscal_logoconverter.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

const QString LogoDitherMethodCaptions[4] = {
    QString::fromUtf8("Prag simplu (texte, siglă cu contrast)"),
    QString::fromUtf8("Floyd–Steinberg (nuanțe, fotografii)"),
    QString::fromUtf8("Atkinson (nuanțe, imagine mai luminoasă)"),
    QString::fromUtf8("Rastru ordonat (model regulat de puncte)"),
};

namespace {

// The 4 x 4 Bayer matrix of the ordered method, [y mod 4][x mod 4].
constexpr int kBayer[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

// Dot count of a logo, 0 when either side is not above 0.
size_t DotCount(int AWidth, int AHeight) {
  if (AWidth <= 0 || AHeight <= 0) return 0;
  return static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight);
}

void PutLE16(std::vector<uint8_t>& ABytes, size_t AOffset, uint16_t AValue) {
  ABytes[AOffset] = static_cast<uint8_t>(AValue & 0xFF);
  ABytes[AOffset + 1] = static_cast<uint8_t>(AValue >> 8);
}

void PutLE32(std::vector<uint8_t>& ABytes, size_t AOffset, uint32_t AValue) {
  for (int i = 0; i < 4; ++i) ABytes[AOffset + i] = static_cast<uint8_t>(AValue >> (8 * i));
}

}  // namespace

void LogoFromBrightness(std::vector<float>& ABrightness, TLogoDitherMethod AMethod,
                        int AThreshold, TFiscalLogo& ALogo) {
  const int w = ALogo.Width;
  const int h = ALogo.Height;
  const size_t count = DotCount(w, h);
  ALogo.Pixels.assign(count, false);
  if (count == 0 || ABrightness.size() < count) return;
  const int t = std::clamp(AThreshold, 1, 254);
  const float threshold = static_cast<float>(t);

  auto spread = [&](int x, int y, float share) {
    if (x < 0 || x >= w || y >= h) return;  // outside the logo: dropped
    ABrightness[static_cast<size_t>(y) * w + x] += share;
  };

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const float v = ABrightness[i];
      bool black;
      switch (AMethod) {
        case TLogoDitherMethod::ldmFloydSteinberg: {
          black = v < threshold;
          const float e = black ? v : v - 255.0f;
          spread(x + 1, y, e * 7.0f / 16.0f);
          spread(x - 1, y + 1, e * 3.0f / 16.0f);
          spread(x, y + 1, e * 5.0f / 16.0f);
          spread(x + 1, y + 1, e / 16.0f);
          break;
        }
        case TLogoDitherMethod::ldmAtkinson: {
          black = v < threshold;
          const float share = (black ? v : v - 255.0f) / 8.0f;
          spread(x + 1, y, share);
          spread(x + 2, y, share);
          spread(x - 1, y + 1, share);
          spread(x, y + 1, share);
          spread(x + 1, y + 1, share);
          spread(x, y + 2, share);
          break;
        }
        case TLogoDitherMethod::ldmOrdered: {
          const double cell = kBayer[y % 4][x % 4];
          black = v < t + ((cell + 0.5) / 16.0 - 0.5) * 255.0;
          break;
        }
        default:
          black = v < threshold;
          break;
      }
      ALogo.Pixels[i] = black;
    }
  }
}

void ConvertImageToLogo(const QImage& APicture, const QRectF& ASource, int AWidth, int AHeight,
                        bool AKeepProportions, TLogoDitherMethod AMethod, int AThreshold,
                        bool AInvert, TFiscalLogo& ALogo) {
  ALogo = TFiscalLogo::Blank(AWidth, AHeight);
  const double sourceWidth = ASource.right() - ASource.left();
  const double sourceHeight = ASource.bottom() - ASource.top();
  if (APicture.isNull() || !(sourceWidth > 0) || !(sourceHeight > 0)) return;
  if (DotCount(AWidth, AHeight) == 0) return;

  QImage surface(AWidth, AHeight, QImage::Format_ARGB32);
  if (surface.isNull()) return;  // no memory for a surface of that size
  surface.fill(QColor(255, 255, 255, 255));

  QRectF target(0, 0, AWidth, AHeight);
  if (AKeepProportions) {
    const float s = std::min(static_cast<float>(AWidth / sourceWidth),
                             static_cast<float>(AHeight / sourceHeight));
    const double targetWidth = sourceWidth * s;
    const double targetHeight = sourceHeight * s;
    target = QRectF((AWidth - targetWidth) / 2.0, (AHeight - targetHeight) / 2.0, targetWidth,
                    targetHeight);
  }
  {
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(target, APicture,
                      QRectF(ASource.left(), ASource.top(), sourceWidth, sourceHeight));
  }

  std::vector<float> brightness(DotCount(AWidth, AHeight));
  for (int y = 0; y < AHeight; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(surface.constScanLine(y));
    for (int x = 0; x < AWidth; ++x) {
      const QRgb c = line[x];
      double v = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
      if (AInvert) v = 255.0 - v;
      brightness[static_cast<size_t>(y) * AWidth + x] = static_cast<float>(v);
    }
  }
  LogoFromBrightness(brightness, AMethod, AThreshold, ALogo);
}

QImage LogoToPreviewBitmap(const TFiscalLogo& ALogo) {
  QImage image(std::max(ALogo.Width, 1), std::max(ALogo.Height, 1), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  const size_t count = DotCount(ALogo.Width, ALogo.Height);
  if (count == 0) return image;
  const QRgb black = qRgba(0, 0, 0, 255);
  const QRgb white = qRgba(255, 255, 255, 255);
  for (int y = 0; y < ALogo.Height; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < ALogo.Width; ++x) {
      const size_t i = static_cast<size_t>(y) * ALogo.Width + x;
      line[x] = (i < ALogo.Pixels.size() && ALogo.Pixels[i]) ? black : white;
    }
  }
  return image;
}

void PackLogoRow(const TFiscalLogo& ALogo, int ARow, bool AValue, std::vector<uint8_t>& ABytes) {
  const int width = std::max(ALogo.Width, 0);
  ABytes.assign(static_cast<size_t>((width + 7) / 8), 0);
  if (ARow < 0 || ARow >= ALogo.Height) return;
  for (int x = 0; x < width; ++x) {
    const size_t i = static_cast<size_t>(ARow) * width + x;
    // A dot missing from an inconsistent logo counts as white.
    const bool dot = i < ALogo.Pixels.size() && ALogo.Pixels[i];
    if (dot == AValue) ABytes[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
}

void LogoToBmpBytes(const TFiscalLogo& ALogo, std::vector<uint8_t>& ABytes) {
  const int width = std::max(ALogo.Width, 0);
  const int height = std::max(ALogo.Height, 0);
  const size_t rowSize = static_cast<size_t>((width + 31) / 32) * 4;
  const size_t pixelSize = static_cast<size_t>(height) * rowSize;
  ABytes.assign(62 + pixelSize, 0);
  ABytes[0] = 0x42;
  ABytes[1] = 0x4D;
  PutLE32(ABytes, 2, static_cast<uint32_t>(62 + pixelSize));
  PutLE32(ABytes, 6, 0);
  PutLE32(ABytes, 10, 62);
  PutLE32(ABytes, 14, 40);
  PutLE32(ABytes, 18, static_cast<uint32_t>(width));
  PutLE32(ABytes, 22, static_cast<uint32_t>(height));
  PutLE16(ABytes, 26, 1);
  PutLE16(ABytes, 28, 1);
  PutLE32(ABytes, 30, 0);
  PutLE32(ABytes, 34, static_cast<uint32_t>(pixelSize));
  PutLE32(ABytes, 38, 0);
  PutLE32(ABytes, 42, 0);
  PutLE32(ABytes, 46, 2);
  PutLE32(ABytes, 50, 0);
  PutLE32(ABytes, 54, 0x00000000);  // palette 0: black
  ABytes[58] = 0xFF;                // palette 1: white
  ABytes[59] = 0xFF;
  ABytes[60] = 0xFF;
  ABytes[61] = 0x00;
  std::vector<uint8_t> packed;
  size_t offset = 62;
  for (int row = height - 1; row >= 0; --row) {
    PackLogoRow(ALogo, row, false, packed);
    std::copy(packed.begin(), packed.end(), ABytes.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += rowSize;
  }
}
