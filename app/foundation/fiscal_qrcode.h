#pragma once
// QR Code encoder (Model 2, byte mode, versions 1 to 40, levels L/M/Q/H).
//
// Written here rather than taken from a library: mode choice, the terminator
// and the mask penalty are scored exactly as below, and libraries differ on
// those details.

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// The standard's error correction levels L, M, Q and H.
enum class TQRErrorLevel : int { qrLow = 0, qrMedium = 1, qrQuartile = 2, qrHigh = 3 };

// One finished symbol. Modules run row by row from the top: column x, row y
// is entry x + y * Width; true is dark. There is no quiet zone.
struct TQRMatrix {
  int Version = 0;  // 1 to 40; 0 in a failed result
  int Width = 0;    // 4 * Version + 17
  int Mask = 0;     // data mask pattern 0 to 7
  std::vector<bool> Modules;

  // True for a dark module; every position outside the matrix is light, so a
  // caller may ask for a margin around it.
  bool IsDark(int X, int Y) const;
};

// Builds one symbol of a given version and level from its data codewords.
class TQRBuilder {
 public:
  // Throws std::invalid_argument for a version outside 1 to 40.
  TQRBuilder(int AVersion, TQRErrorLevel ALevel);

  // ACodewords must be exactly the data codewords of the version and level
  // (pad codewords included), otherwise std::invalid_argument is thrown.
  // AMask 0 to 7 forces that mask; any other number picks the mask with the
  // lowest penalty (the lowest number on a tie).
  void Build(std::span<const uint8_t> ACodewords, int AMask, TQRMatrix& AMatrix);

 private:
  friend int QRDataModuleCount(int AVersion);

  void SetFunction(int X, int Y, bool ADark);
  void DrawFunctionPatterns();
  void DrawFinder(int CX, int CY);
  void DrawAlignment(int CX, int CY);
  void DrawFormatBits(int AMask);
  void DrawVersion();
  void PlaceCodewords(const std::vector<uint8_t>& AAll);
  void ApplyMask(int AMask);

  int FVersion;
  int FSize;
  TQRErrorLevel FLevel;
  std::vector<bool> FModules;
  std::vector<bool> FIsFunction;
};

// Turns AText (as UTF-8, one byte-mode segment) into a symbol at ALevel, at
// the smallest version it fits. AMask 0 to 7 forces that mask, a negative
// number chooses automatically (a number above 7 does the same). False with
// AErrorMessage set and AMatrix zeroed when the text does not fit version 40.
bool EncodeQRText(const QString& AText, TQRErrorLevel ALevel, TQRMatrix& AMatrix,
                  QString& AErrorMessage, int AMask);

// Building blocks, public so each can be checked on its own.

// Number of data-carrying modules (those outside every function pattern).
int QRDataModuleCount(int AVersion);
// Data codewords of a version and level.
int QRDataCodewords(int AVersion, TQRErrorLevel ALevel);
// Alignment pattern centre positions of a version (empty for version 1).
std::vector<int> QRAlignmentPositions(int AVersion);
// The 15 format bits (level, mask, BCH check bits, XOR 0x5412).
int QRFormatBits(TQRErrorLevel ALevel, int AMask);
// The 18 version bits (version, BCH check bits), for versions 7 and up.
int QRVersionBits(int AVersion);
// Reed-Solomon error correction codewords of one block.
std::vector<uint8_t> QRReedSolomon(std::span<const uint8_t> AData, int AEccLength);
// Whether mask pattern AMask inverts the module in column X, row Y.
bool QRMaskCondition(int AMask, int X, int Y);

// The four penalty rules on a square matrix of ASize modules, and their sum.
int QRPenaltyRuns(const std::vector<bool>& AModules, int ASize);
int QRPenaltyBlocks(const std::vector<bool>& AModules, int ASize);
int QRPenaltyFinderLike(const std::vector<bool>& AModules, int ASize);
int QRPenaltyBalance(const std::vector<bool>& AModules, int ASize);
int QRPenalty(const std::vector<bool>& AModules, int ASize);
