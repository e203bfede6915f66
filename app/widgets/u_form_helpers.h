#pragma once
// Helpers every window uses: the modal show over a dimmed owner, the window
// shadow, button colours and the grid header height.
//
// Main thread only.
#include <QString>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QDialog;
class QFont;
class QIcon;
class QLayout;
class QStackedWidget;
class QTableView;
class QWidget;

// AWidget, named AName: for building a window's widgets in one expression.
template <class T>
T* Named(T* AWidget, const char* AName) {
  AWidget->setObjectName(QLatin1String(AName));
  return AWidget;
}

// A new page of AControl, named AName, added after its pages.
QWidget* NewPage(QStackedWidget* AControl, const char* AName);

// The glyph of a list's add (APlus, a green "+") or delete (a red "-")
// button.
QIcon ItemGlyph(bool APlus);

// Object name of the dimming overlay ShowModalDimmed lays over the owner.
inline constexpr char kDimOverlayName[] = "DimOverlay";

// Shows AForm modally and returns its result. The owner is the active
// window, or the application's main form when there is none or the active
// window is AForm itself; while the owner is visible (and is not AForm) a
// black overlay of opacity 0.4 covers it. The overlay goes on every path,
// also when the modal show raises.
int ShowModalDimmed(QDialog* AForm);

// The index of ALayout's item that holds AControl; -1 when either is null
// or no item holds it.
int IndexOfControlInGridPanel(const QLayout* ALayout, const QWidget* AControl);

// Gives a borderless window the window manager's shadow. A frameless Qt
// window has no portable way to ask for one, so this does nothing; a
// window's own one-pixel frame is what outlines it.
void ApplyFormShadow(QWidget* AForm);

// Paints a button's background with AColor (ARGB) and picks a readable text
// colour: white on the green and red accents, black on anything else. A
// disabled accent button is drawn in the paled accent with light text. A
// widget that is not a button is left as it is.
void ApplyButtonColor(QWidget* AButton, std::uint32_t AColor);
// The colours ApplyButtonColor gave the button (ARGB); 0 when it never did.
std::uint32_t ButtonColor(const QWidget* AButton);
std::uint32_t ButtonTextColor(const QWidget* AButton);
// The radii of a button's corners (top-left, top-right, bottom-right,
// bottom-left), kept with its colour.
void SetButtonCornerRadii(QAbstractButton* AButton, int ATopLeft, int ATopRight, int ABottomRight,
                          int ABottomLeft);

// Makes the grid's header as high as two lines of its text, so that
// word-wrapped column titles show whole.
void ApplyGridHeaderHeight(QTableView* AGrid);

// The height of AText laid out word-wrapped with AFont in a box AWidth wide
// and at most AMaxHeight high.
int MeasureWrappedTextHeight(const QString& AText, const QFont& AFont, int AWidth,
                             int AMaxHeight = 10000);
// A text measurement as the toasts and the history panel take it, so tests
// can fix a text's height.
using TTextHeightMeasure = std::function<int(const QString& AText, const QFont& AFont, int AWidth)>;
