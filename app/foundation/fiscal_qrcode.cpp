#include "app/foundation/fiscal_qrcode.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>

namespace {

constexpr int kMinVersion = 1;
constexpr int kMaxVersion = 40;

// Error correction codewords per block, by level (L, M, Q, H) and version.
constexpr int kEccPerBlock[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};

// Number of error correction blocks, by level (L, M, Q, H) and version.
constexpr int kBlocks[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Alignment pattern centre positions (row and column coordinates).
const std::vector<int> kAlignment[41] = {
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

int LevelIndex(TQRErrorLevel ALevel) {
  const int i = static_cast<int>(ALevel);
  return (i >= 0 && i <= 3) ? i : 0;
}

// Two-bit level indicator of the format information.
int LevelFormatBits(TQRErrorLevel ALevel) {
  switch (ALevel) {
    case TQRErrorLevel::qrLow: return 1;
    case TQRErrorLevel::qrMedium: return 0;
    case TQRErrorLevel::qrQuartile: return 3;
    case TQRErrorLevel::qrHigh: return 2;
  }
  return 1;
}

// GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
struct GaloisField {
  std::array<uint8_t, 512> exp{};
  std::array<int, 256> log{};
  GaloisField() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<uint8_t>(x);
      log[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
  }
  uint8_t Mul(uint8_t a, uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp[log[a] + log[b]];
  }
};

const GaloisField& Field() {
  static const GaloisField field;
  return field;
}

bool Bit(int AValue, int AIndex) { return ((AValue >> AIndex) & 1) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Tables and arithmetic

std::vector<int> QRAlignmentPositions(int AVersion) {
  if (AVersion < kMinVersion || AVersion > kMaxVersion) return {};
  return kAlignment[AVersion];
}

int QRDataModuleCount(int AVersion) {
  if (AVersion < kMinVersion || AVersion > kMaxVersion) return 0;
  // Counted on the function patterns the builder draws, once per version.
  static const std::array<int, 41> counts = [] {
    std::array<int, 41> result{};
    for (int v = kMinVersion; v <= kMaxVersion; ++v) {
      TQRBuilder builder(v, TQRErrorLevel::qrLow);
      builder.DrawFunctionPatterns();
      result[v] = static_cast<int>(
          std::count(builder.FIsFunction.begin(), builder.FIsFunction.end(), false));
    }
    return result;
  }();
  return counts[AVersion];
}

int QRDataCodewords(int AVersion, TQRErrorLevel ALevel) {
  if (AVersion < kMinVersion || AVersion > kMaxVersion) return 0;
  const int level = LevelIndex(ALevel);
  return QRDataModuleCount(AVersion) / 8 -
         kEccPerBlock[level][AVersion] * kBlocks[level][AVersion];
}

int QRFormatBits(TQRErrorLevel ALevel, int AMask) {
  const int data = (LevelFormatBits(ALevel) << 3) | (AMask & 7);
  // Remainder of data * x^10 divided by the BCH(15,5) generator 0x537.
  int rem = data << 10;
  for (int i = 14; i >= 10; --i) {
    if (Bit(rem, i)) rem ^= 0x537 << (i - 10);
  }
  return ((data << 10) | rem) ^ 0x5412;
}

int QRVersionBits(int AVersion) {
  // Remainder of version * x^12 divided by the BCH(18,6) generator 0x1F25.
  int rem = AVersion << 12;
  for (int i = 17; i >= 12; --i) {
    if (Bit(rem, i)) rem ^= 0x1F25 << (i - 12);
  }
  return (AVersion << 12) | rem;
}

std::vector<uint8_t> QRReedSolomon(std::span<const uint8_t> AData, int AEccLength) {
  if (AEccLength <= 0) return {};
  const GaloisField& gf = Field();
  // Generator (x - a^0)(x - a^1)...(x - a^(n-1)); coefficients from the
  // highest power down, the leading 1 left out.
  std::vector<uint8_t> gen(AEccLength, 0);
  gen[AEccLength - 1] = 1;  // the polynomial 1
  for (int i = 0; i < AEccLength; ++i) {
    // Multiply by (x + a^i).
    const uint8_t root = gf.exp[i];
    for (int j = 0; j < AEccLength; ++j) {
      gen[j] = gf.Mul(gen[j], root);
      if (j + 1 < AEccLength) gen[j] ^= gen[j + 1];
    }
  }
  std::vector<uint8_t> rem(AEccLength, 0);
  for (uint8_t b : AData) {
    const uint8_t factor = b ^ rem[0];
    std::rotate(rem.begin(), rem.begin() + 1, rem.end());
    rem[AEccLength - 1] = 0;
    for (int j = 0; j < AEccLength; ++j) rem[j] ^= gf.Mul(gen[j], factor);
  }
  return rem;
}

bool QRMaskCondition(int AMask, int X, int Y) {
  const int i = Y;
  const int j = X;
  switch (AMask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Penalty

namespace {

bool At(const std::vector<bool>& AModules, int ASize, int X, int Y) {
  return AModules[static_cast<size_t>(Y) * ASize + X];
}

// Calls AScore with each row and each column as a line of modules.
template <typename F>
int ScoreLines(const std::vector<bool>& AModules, int ASize, F AScore) {
  int total = 0;
  std::vector<bool> line(ASize);
  for (int y = 0; y < ASize; ++y) {
    for (int x = 0; x < ASize; ++x) line[x] = At(AModules, ASize, x, y);
    total += AScore(line);
  }
  for (int x = 0; x < ASize; ++x) {
    for (int y = 0; y < ASize; ++y) line[y] = At(AModules, ASize, x, y);
    total += AScore(line);
  }
  return total;
}

bool ValidSquare(const std::vector<bool>& AModules, int ASize) {
  return ASize > 0 && AModules.size() == static_cast<size_t>(ASize) * ASize;
}

}  // namespace

int QRPenaltyRuns(const std::vector<bool>& AModules, int ASize) {
  if (!ValidSquare(AModules, ASize)) return 0;
  return ScoreLines(AModules, ASize, [](const std::vector<bool>& line) {
    int score = 0;
    size_t start = 0;
    for (size_t i = 1; i <= line.size(); ++i) {
      if (i == line.size() || line[i] != line[start]) {
        const size_t run = i - start;
        if (run >= 5) score += 3 + static_cast<int>(run - 5);
        start = i;
      }
    }
    return score;
  });
}

int QRPenaltyBlocks(const std::vector<bool>& AModules, int ASize) {
  if (!ValidSquare(AModules, ASize)) return 0;
  int score = 0;
  for (int y = 0; y + 1 < ASize; ++y) {
    for (int x = 0; x + 1 < ASize; ++x) {
      const bool c = At(AModules, ASize, x, y);
      if (At(AModules, ASize, x + 1, y) == c && At(AModules, ASize, x, y + 1) == c &&
          At(AModules, ASize, x + 1, y + 1) == c) {
        score += 3;
      }
    }
  }
  return score;
}

int QRPenaltyFinderLike(const std::vector<bool>& AModules, int ASize) {
  if (!ValidSquare(AModules, ASize)) return 0;
  static constexpr bool kPattern[7] = {true, false, true, true, true, false, true};
  return ScoreLines(AModules, ASize, [](const std::vector<bool>& line) {
    const int n = static_cast<int>(line.size());
    auto lightRun = [&](int from) {  // four light modules inside the line
      if (from < 0 || from + 4 > n) return false;
      for (int k = from; k < from + 4; ++k) {
        if (line[k]) return false;
      }
      return true;
    };
    int score = 0;
    for (int i = 0; i + 7 <= n; ++i) {
      bool match = true;
      for (int k = 0; k < 7 && match; ++k) match = line[i + k] == kPattern[k];
      if (match && (lightRun(i - 4) || lightRun(i + 7))) score += 40;
    }
    return score;
  });
}

int QRPenaltyBalance(const std::vector<bool>& AModules, int ASize) {
  if (!ValidSquare(AModules, ASize)) return 0;
  const long long t = static_cast<long long>(ASize) * ASize;
  const long long d = std::count(AModules.begin(), AModules.end(), true);
  const long long a = std::llabs(20 * d - 10 * t);
  const long long k = (a + t - 1) / t - 1;  // ceiling of a / t, less one
  return k > 0 ? static_cast<int>(10 * k) : 0;
}

int QRPenalty(const std::vector<bool>& AModules, int ASize) {
  return QRPenaltyRuns(AModules, ASize) + QRPenaltyBlocks(AModules, ASize) +
         QRPenaltyFinderLike(AModules, ASize) + QRPenaltyBalance(AModules, ASize);
}

// ---------------------------------------------------------------------------
// Matrix and builder

bool TQRMatrix::IsDark(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width || Y >= Width) return false;
  const size_t index = static_cast<size_t>(Y) * Width + X;
  return index < Modules.size() && Modules[index];
}

TQRBuilder::TQRBuilder(int AVersion, TQRErrorLevel ALevel)
    : FVersion(AVersion), FSize(4 * AVersion + 17), FLevel(ALevel) {
  if (AVersion < kMinVersion || AVersion > kMaxVersion) {
    throw std::invalid_argument("QR version out of range");
  }
  FModules.assign(static_cast<size_t>(FSize) * FSize, false);
  FIsFunction.assign(static_cast<size_t>(FSize) * FSize, false);
}

void TQRBuilder::SetFunction(int X, int Y, bool ADark) {
  const size_t index = static_cast<size_t>(Y) * FSize + X;
  FModules[index] = ADark;
  FIsFunction[index] = true;
}

void TQRBuilder::DrawFinder(int CX, int CY) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = CX + dx;
      const int y = CY + dy;
      if (x < 0 || y < 0 || x >= FSize || y >= FSize) continue;
      const int dist = std::max(std::abs(dx), std::abs(dy));
      SetFunction(x, y, dist != 2 && dist != 4);
    }
  }
}

void TQRBuilder::DrawAlignment(int CX, int CY) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      SetFunction(CX + dx, CY + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
  }
}

void TQRBuilder::DrawFormatBits(int AMask) {
  const int bits = QRFormatBits(FLevel, AMask);
  // First copy, around the top-left finder.
  for (int i = 0; i <= 5; ++i) SetFunction(8, i, Bit(bits, i));
  SetFunction(8, 7, Bit(bits, 6));
  SetFunction(8, 8, Bit(bits, 7));
  SetFunction(7, 8, Bit(bits, 8));
  for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, Bit(bits, i));
  // Second copy, split between the top-right and bottom-left finders.
  for (int i = 0; i < 8; ++i) SetFunction(FSize - 1 - i, 8, Bit(bits, i));
  for (int i = 8; i < 15; ++i) SetFunction(8, FSize - 15 + i, Bit(bits, i));
  SetFunction(8, FSize - 8, true);  // the dark module
}

void TQRBuilder::DrawVersion() {
  if (FVersion < 7) return;
  const int bits = QRVersionBits(FVersion);
  for (int i = 0; i < 18; ++i) {
    const bool dark = Bit(bits, i);
    const int a = FSize - 11 + i % 3;
    const int b = i / 3;
    SetFunction(a, b, dark);
    SetFunction(b, a, dark);
  }
}

void TQRBuilder::DrawFunctionPatterns() {
  for (int i = 0; i < FSize; ++i) {
    SetFunction(6, i, i % 2 == 0);
    SetFunction(i, 6, i % 2 == 0);
  }
  DrawFinder(3, 3);
  DrawFinder(FSize - 4, 3);
  DrawFinder(3, FSize - 4);
  const std::vector<int>& centres = kAlignment[FVersion];
  const size_t n = centres.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const bool nearFinder =
          (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
      if (!nearFinder) DrawAlignment(centres[i], centres[j]);
    }
  }
  DrawFormatBits(0);
  DrawVersion();
}

void TQRBuilder::PlaceCodewords(const std::vector<uint8_t>& AAll) {
  const size_t totalBits = AAll.size() * 8;
  size_t bit = 0;
  bool upward = true;
  for (int right = FSize - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;  // the vertical timing pattern
    for (int step = 0; step < FSize; ++step) {
      const int y = upward ? FSize - 1 - step : step;
      for (int k = 0; k < 2; ++k) {
        const int x = right - k;
        const size_t index = static_cast<size_t>(y) * FSize + x;
        if (FIsFunction[index]) continue;
        if (bit < totalBits) {
          FModules[index] = ((AAll[bit >> 3] >> (7 - (bit & 7))) & 1) != 0;
          ++bit;
        }
      }
    }
    upward = !upward;
  }
}

void TQRBuilder::ApplyMask(int AMask) {
  for (int y = 0; y < FSize; ++y) {
    for (int x = 0; x < FSize; ++x) {
      const size_t index = static_cast<size_t>(y) * FSize + x;
      if (!FIsFunction[index] && QRMaskCondition(AMask, x, y)) {
        FModules[index] = !FModules[index];
      }
    }
  }
}

void TQRBuilder::Build(std::span<const uint8_t> ACodewords, int AMask, TQRMatrix& AMatrix) {
  const int level = LevelIndex(FLevel);
  const int dataLength = QRDataCodewords(FVersion, FLevel);
  if (static_cast<int>(ACodewords.size()) != dataLength) {
    throw std::invalid_argument("QR data codeword count does not match the version and level");
  }
  FModules.assign(static_cast<size_t>(FSize) * FSize, false);
  FIsFunction.assign(static_cast<size_t>(FSize) * FSize, false);
  DrawFunctionPatterns();

  // Blocks: the short ones first, then those one data codeword longer.
  const int blocks = kBlocks[level][FVersion];
  const int eccLength = kEccPerBlock[level][FVersion];
  const int raw = QRDataModuleCount(FVersion) / 8;
  const int shortBlocks = blocks - raw % blocks;
  const int shortData = raw / blocks - eccLength;
  std::vector<std::span<const uint8_t>> data;
  std::vector<std::vector<uint8_t>> ecc;
  size_t offset = 0;
  for (int b = 0; b < blocks; ++b) {
    const size_t length = static_cast<size_t>(shortData + (b < shortBlocks ? 0 : 1));
    data.push_back(ACodewords.subspan(offset, length));
    ecc.push_back(QRReedSolomon(data.back(), eccLength));
    offset += length;
  }
  std::vector<uint8_t> all;
  all.reserve(static_cast<size_t>(raw));
  for (int i = 0; i <= shortData; ++i) {
    for (int b = 0; b < blocks; ++b) {
      if (static_cast<size_t>(i) < data[b].size()) all.push_back(data[b][i]);
    }
  }
  for (int i = 0; i < eccLength; ++i) {
    for (int b = 0; b < blocks; ++b) all.push_back(ecc[b][i]);
  }
  PlaceCodewords(all);

  int mask = AMask;
  if (mask < 0 || mask > 7) {
    int best = INT_MAX;
    for (int m = 0; m < 8; ++m) {
      ApplyMask(m);
      DrawFormatBits(m);
      const int penalty = QRPenalty(FModules, FSize);
      if (penalty < best) {
        best = penalty;
        mask = m;
      }
      ApplyMask(m);  // masking twice restores the modules
    }
  }
  ApplyMask(mask);
  DrawFormatBits(mask);

  AMatrix.Version = FVersion;
  AMatrix.Width = FSize;
  AMatrix.Mask = mask;
  AMatrix.Modules = FModules;
}

// ---------------------------------------------------------------------------
// Text to symbol

namespace {

class BitWriter {
 public:
  void Append(uint32_t AValue, int ACount) {
    for (int i = ACount - 1; i >= 0; --i) bits_.push_back(((AValue >> i) & 1) != 0);
  }
  size_t Size() const { return bits_.size(); }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(bits_.size() / 8, 0);
    for (size_t i = 0; i < out.size() * 8; ++i) {
      if (bits_[i]) out[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

}  // namespace

bool EncodeQRText(const QString& AText, TQRErrorLevel ALevel, TQRMatrix& AMatrix,
                  QString& AErrorMessage, int AMask) {
  AMatrix = TQRMatrix{};
  AErrorMessage.clear();
  const QByteArray bytes = AText.toUtf8();
  const size_t count = static_cast<size_t>(bytes.size());

  int version = 0;
  for (int v = kMinVersion; v <= kMaxVersion; ++v) {
    const size_t capacity = static_cast<size_t>(QRDataCodewords(v, ALevel)) * 8;
    const size_t needed = 4 + (v <= 9 ? 8 : 16) + 8 * count;
    if (needed <= capacity) {
      version = v;
      break;
    }
  }
  if (version == 0) {
    AErrorMessage = QString::fromUtf8("Textul QR e prea lung (%1 octeți).").arg(count);
    return false;
  }

  const size_t capacity = static_cast<size_t>(QRDataCodewords(version, ALevel)) * 8;
  BitWriter stream;
  stream.Append(0x4, 4);  // byte mode
  stream.Append(static_cast<uint32_t>(count), version <= 9 ? 8 : 16);
  for (char c : bytes) stream.Append(static_cast<uint8_t>(c), 8);
  const size_t left = capacity - stream.Size();
  stream.Append(0, left < 4 ? static_cast<int>(left) : 4);  // terminator
  if (stream.Size() % 8 != 0) stream.Append(0, static_cast<int>(8 - stream.Size() % 8));
  for (uint8_t pad = 0xEC; stream.Size() < capacity; pad ^= 0xEC ^ 0x11) stream.Append(pad, 8);

  TQRBuilder builder(version, ALevel);
  builder.Build(stream.Bytes(), AMask, AMatrix);
  return true;
}
