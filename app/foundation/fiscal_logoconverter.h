#pragma once
// The receipt logo converter: a picture to the one-bit logo of a fiscal
// device (by threshold or by one of three dithering methods), a logo back to
// a black-and-white picture, and the two forms the device drivers send (rows
// of packed bits, and a 1-bit BMP image).
#include "app/foundation/fiscal_device_intf.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

// The conversion method; the value is the position in the logo editor's list.
// Any other value converts like ldmThreshold.
enum class TLogoDitherMethod : uint8_t {
  ldmThreshold = 0,
  ldmFloydSteinberg = 1,
  ldmAtkinson = 2,
  ldmOrdered = 3,
};

// The operator-facing caption of each method, in value order.
extern const QString LogoDitherMethodCaptions[4];

// Converts the ASource part of APicture (pixel coordinates, left/top to
// right/bottom) into a logo of AWidth x AHeight dots. With AKeepProportions
// the part is scaled to fit and centred between white bands, otherwise it is
// stretched over the whole logo. A null picture, a source part without area
// or a logo without dots gives a white logo of the requested size.
void ConvertImageToLogo(const QImage& APicture, const QRectF& ASource, int AWidth, int AHeight,
                        bool AKeepProportions, TLogoDitherMethod AMethod, int AThreshold,
                        bool AInvert, TFiscalLogo& ALogo);

// The decision step of a conversion: ABrightness holds Width x Height values
// (0 black, 255 white) in the logo's dot order and is used as the working
// buffer (dithering spreads the error into it). AThreshold is clamped to 1
// to 254. ALogo must already have its size; its Pixels are set.
void LogoFromBrightness(std::vector<float>& ABrightness, TLogoDitherMethod AMethod,
                        int AThreshold, TFiscalLogo& ALogo);

// An opaque black-and-white picture of the logo, at least 1 x 1. A logo
// without dots gives a 1 x 1 transparent picture.
QImage LogoToPreviewBitmap(const TFiscalLogo& ALogo);

// One logo row as (Width + 7) div 8 bytes, the leftmost dot in the most
// significant bit of the first byte; a bit is set where the dot equals
// AValue (true marks black dots, false white ones).
void PackLogoRow(const TFiscalLogo& ALogo, int ARow, bool AValue, std::vector<uint8_t>& ABytes);

// The logo as a 1-bit BMP image: 62-byte header with a black/white palette,
// rows bottom-up, each padded to a multiple of four bytes, 1 bits white.
void LogoToBmpBytes(const TFiscalLogo& ALogo, std::vector<uint8_t>& ABytes);
