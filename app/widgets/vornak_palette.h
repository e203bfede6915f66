#pragma once
// The one colour palette every window of the program uses (ARGB).
#include <QColor>
#include <QString>

#include <cstdint>

inline constexpr std::uint32_t kColorPageBackground = 0xFFF3F3F3;  // light grey
inline constexpr std::uint32_t kColorLines = 0xFFEAEAEA;           // lines and borders
inline constexpr std::uint32_t kColorMainPanel = 0xFFFEFEFE;       // panels, dialog background
inline constexpr std::uint32_t kColorGreen = 0xFF009846;           // good, running, selected
inline constexpr std::uint32_t kColorRed = 0xFFF65659;             // error, stopped
// The accents paled, with light text, on a button that cannot be pressed.
inline constexpr std::uint32_t kColorGreenDisabled = 0xFF8CCBA8;
inline constexpr std::uint32_t kColorRedDisabled = 0xFFFAAAAC;
inline constexpr std::uint32_t kColorTextDisabledOnAccent = 0xFFF0F0F0;
inline constexpr std::uint32_t kColorWhite = 0xFFFFFFFF;
inline constexpr std::uint32_t kColorBlack = 0xFF000000;

inline QColor PaletteColor(std::uint32_t AArgb) { return QColor::fromRgba(AArgb); }

// "#rrggbb" of a colour, for style sheets.
inline QString PaletteCss(std::uint32_t AArgb) { return PaletteColor(AArgb).name(QColor::HexRgb); }
