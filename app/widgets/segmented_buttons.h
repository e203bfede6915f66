#pragma once
// A group of buttons standing side by side that acts as one segmented
// selector: the visible buttons share the group's span exactly (neighbours
// overlap by one unit), the outer corners of the group are rounded, and the
// selected button is green while the others are white.
//
// The span is taken from the buttons as they stand when the group is made.
// Positions are worked out in floating point and the buttons placed at the
// rounded values; the exact ones stay readable through SegmentX and
// SegmentWidth. Each button's corner style is kept in its property
// "StyleLookup": "Buttonstyle" (all corners), "ButtonstyleOnlyLeftCorners",
// "ButtonstyleOnlyRightCorners" or "ButtonstyleNoCorners".
#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;

class TSegmentedButtons : public QObject {
  Q_OBJECT

 public:
  static constexpr int CornerRadius = 6;

  TSegmentedButtons(QObject* AOwner, const QList<QAbstractButton*>& AButtons);

  // Makes AButton the selected one and repaints the group; a button outside
  // the group (or none) leaves none selected.
  void Select(QAbstractButton* AButton);
  // Shows or hides one button and spreads the visible ones again.
  void SetButtonVisible(QAbstractButton* AButton, bool AVisible);
  QAbstractButton* Selected() const { return FSelected; }

  double Left() const { return FLeft; }
  double Width() const { return FWidth; }
  // The exact position and width the button was last laid out with.
  static double SegmentX(const QAbstractButton* AButton);
  static double SegmentWidth(const QAbstractButton* AButton);
  static QString StyleLookup(const QAbstractButton* AButton);

 private:
  void LayoutButtons();
  void ApplySelectionColors();
  // Hidden buttons count as hidden even while the window is not shown.
  static bool IsShown(const QAbstractButton* AButton);

  QList<QPointer<QAbstractButton>> FButtons;
  QAbstractButton* FSelected = nullptr;
  double FLeft = 0;
  double FWidth = 0;
};
