#pragma once
// The program's look: the one colour palette every window uses and the
// application style sheet built from it. Widgets are styled by their object
// names, so a window only has to name its controls as the program does.
#include <QColor>
#include <QString>

#include <cstdint>

class QApplication;

// The palette (ARGB).
inline constexpr std::uint32_t kColorPageBackground = 0xFFF3F3F3;  // light grey
inline constexpr std::uint32_t kColorLines = 0xFFEAEAEA;           // lines and borders
inline constexpr std::uint32_t kColorMainPanel = 0xFFFEFEFE;       // panels, dialog background
inline constexpr std::uint32_t kColorGreen = 0xFF009846;           // good, running
inline constexpr std::uint32_t kColorRed = 0xFFF65659;             // error, stopped

inline QColor PaletteColor(std::uint32_t AArgb) { return QColor::fromRgba(AArgb); }
// "#rrggbb" of a palette colour, for style sheets.
QString PaletteCss(std::uint32_t AArgb);

// The application style sheet.
QString VornakStyleSheet();

// What every QApplication of the program gets before its first window: the
// style sheet, and no quitting when the last window closes (the program
// ends only through the main window's closing sequence; a toast window or a
// dialog closed while the main window sits hidden must not end it).
void SetUpApplication(QApplication& AApp);
