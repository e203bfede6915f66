#include "app/widgets/segmented_buttons.h"

#include <QAbstractButton>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

constexpr char kSegmentX[] = "segmentX";
constexpr char kSegmentWidth[] = "segmentWidth";
constexpr char kStyleLookup[] = "StyleLookup";

}  // namespace

TSegmentedButtons::TSegmentedButtons(QObject* AOwner, const QList<QAbstractButton*>& AButtons)
    : QObject(AOwner) {
  double left = std::numeric_limits<double>::max();
  double right = std::numeric_limits<double>::lowest();
  for (QAbstractButton* button : AButtons) {
    if (!button) continue;
    FButtons.append(button);
    left = std::min<double>(left, button->x());
    right = std::max<double>(right, button->x() + button->width());
  }
  if (!FButtons.isEmpty()) {
    FLeft = left;
    FWidth = right - left;
  }
  LayoutButtons();
}

bool TSegmentedButtons::IsShown(const QAbstractButton* AButton) {
  return AButton && !AButton->isHidden();
}

void TSegmentedButtons::LayoutButtons() {
  QList<QAbstractButton*> visible;
  for (const QPointer<QAbstractButton>& button : FButtons)
    if (IsShown(button)) visible.append(button);
  const int n = static_cast<int>(visible.size());
  if (n == 0) return;
  const double w = (n - 1 + FWidth) / n;
  for (int i = 0; i < n; ++i) {
    QAbstractButton* button = visible[i];
    const double x = i * (w - 1) + FLeft;
    button->setProperty(kSegmentX, x);
    button->setProperty(kSegmentWidth, w);
    button->setGeometry(static_cast<int>(std::lround(x)), button->y(),
                        static_cast<int>(std::lround(w)), button->height());
    const bool first = i == 0;
    const bool last = i == n - 1;
    const int r = CornerRadius;
    if (n == 1) {
      button->setProperty(kStyleLookup, QStringLiteral("Buttonstyle"));
      SetButtonCornerRadii(button, r, r, r, r);
    } else if (first) {
      button->setProperty(kStyleLookup, QStringLiteral("ButtonstyleOnlyLeftCorners"));
      SetButtonCornerRadii(button, r, 0, 0, r);
    } else if (last) {
      button->setProperty(kStyleLookup, QStringLiteral("ButtonstyleOnlyRightCorners"));
      SetButtonCornerRadii(button, 0, r, r, 0);
    } else {
      button->setProperty(kStyleLookup, QStringLiteral("ButtonstyleNoCorners"));
      SetButtonCornerRadii(button, 0, 0, 0, 0);
    }
  }
  ApplySelectionColors();
}

void TSegmentedButtons::ApplySelectionColors() {
  for (const QPointer<QAbstractButton>& button : FButtons)
    if (button) ApplyButtonColor(button, button == FSelected ? kColorGreen : kColorWhite);
}

void TSegmentedButtons::Select(QAbstractButton* AButton) {
  FSelected = nullptr;
  for (const QPointer<QAbstractButton>& button : FButtons)
    if (button && button == AButton) FSelected = AButton;
  ApplySelectionColors();
}

void TSegmentedButtons::SetButtonVisible(QAbstractButton* AButton, bool AVisible) {
  if (!AButton || IsShown(AButton) == AVisible) return;
  AButton->setVisible(AVisible);
  LayoutButtons();
}

double TSegmentedButtons::SegmentX(const QAbstractButton* AButton) {
  return AButton->property(kSegmentX).toDouble();
}

double TSegmentedButtons::SegmentWidth(const QAbstractButton* AButton) {
  return AButton->property(kSegmentWidth).toDouble();
}

QString TSegmentedButtons::StyleLookup(const QAbstractButton* AButton) {
  return AButton->property(kStyleLookup).toString();
}
