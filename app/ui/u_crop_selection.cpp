#include "app/ui/u_crop_selection.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/widgets/vornak_palette.h"

namespace {

// AValue kept between ALow and AHigh; ALow wins when the range is empty.
int Between(int AValue, int ALow, int AHigh) {
  return std::max(ALow, std::min(AValue, std::max(ALow, AHigh)));
}

}  // namespace

TCropSelection::TCropSelection(QWidget* AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("CropSelection"));
  setMouseTracking(true);
  setCursor(Qt::SizeAllCursor);
}

QRect TCropSelection::Bounds() const {
  return parentWidget() ? parentWidget()->rect() : QRect();
}

void TCropSelection::SetFrame(const QRect& ARect) {
  const QRect bounds = Bounds();
  QRect r = ARect.normalized().intersected(bounds);
  const int minW = std::min(MinimumSize, bounds.width());
  const int minH = std::min(MinimumSize, bounds.height());
  if (r.width() < minW) r.setWidth(minW);
  if (r.height() < minH) r.setHeight(minH);
  // A frame grown to its minimum may stick out: move it back in.
  r.moveLeft(Between(r.left(), bounds.left(), bounds.left() + bounds.width() - r.width()));
  r.moveTop(Between(r.top(), bounds.top(), bounds.top() + bounds.height() - r.height()));
  if (r == geometry()) return;
  setGeometry(r);
  update();
  emit Changed();
}

int TCropSelection::EdgesAt(const QPoint& APos) const {
  int edges = eNone;
  if (APos.x() < GripSize) edges |= eLeft;
  if (APos.x() >= width() - GripSize) edges |= eRight;
  if (APos.y() < GripSize) edges |= eTop;
  if (APos.y() >= height() - GripSize) edges |= eBottom;
  // A frame narrower than two grips: its left grip wins.
  if ((edges & eLeft) && (edges & eRight)) edges &= ~eRight;
  if ((edges & eTop) && (edges & eBottom)) edges &= ~eBottom;
  return edges;
}

void TCropSelection::UpdateCursor(int AEdges) {
  const bool horizontal = AEdges & (eLeft | eRight);
  const bool vertical = AEdges & (eTop | eBottom);
  if (horizontal && vertical) {
    const bool falling = (AEdges & eLeft) == ((AEdges & eTop) ? eLeft : 0);
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    setCursor(Qt::SizeVerCursor);
  } else {
    setCursor(Qt::SizeAllCursor);
  }
}

void TCropSelection::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(AEvent);
    return;
  }
  FDragging = true;
  FEdges = EdgesAt(AEvent->position().toPoint());
  FPressAt = mapToParent(AEvent->position().toPoint());
  FPressFrame = geometry();
  AEvent->accept();
}

void TCropSelection::mouseMoveEvent(QMouseEvent* AEvent) {
  if (!FDragging) {
    UpdateCursor(EdgesAt(AEvent->position().toPoint()));
    return;
  }
  const QRect bounds = Bounds();
  const QPoint delta = mapToParent(AEvent->position().toPoint()) - FPressAt;
  if (FEdges == eNone) {
    QRect r = FPressFrame.translated(delta);
    r.moveLeft(Between(r.left(), bounds.left(), bounds.left() + bounds.width() - r.width()));
    r.moveTop(Between(r.top(), bounds.top(), bounds.top() + bounds.height() - r.height()));
    SetFrame(r);
    return;
  }
  // Edges as exclusive right/bottom coordinates, so widths add up.
  int left = FPressFrame.left();
  int top = FPressFrame.top();
  int right = FPressFrame.left() + FPressFrame.width();
  int bottom = FPressFrame.top() + FPressFrame.height();
  const int minW = std::min(MinimumSize, bounds.width());
  const int minH = std::min(MinimumSize, bounds.height());
  const int boundsRight = bounds.left() + bounds.width();
  const int boundsBottom = bounds.top() + bounds.height();
  if (FEdges & eLeft) left = Between(left + delta.x(), bounds.left(), right - minW);
  if (FEdges & eRight) right = Between(right + delta.x(), left + minW, boundsRight);
  if (FEdges & eTop) top = Between(top + delta.y(), bounds.top(), bottom - minH);
  if (FEdges & eBottom) bottom = Between(bottom + delta.y(), top + minH, boundsBottom);
  SetFrame(QRect(left, top, right - left, bottom - top));
}

void TCropSelection::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) FDragging = false;
  QWidget::mouseReleaseEvent(AEvent);
}

void TCropSelection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  // A dashed two-tone line shows on dark and light pictures alike.
  p.setPen(QPen(Qt::white, 1));
  p.drawRect(frame);
  QPen dash(PaletteColor(kColorGreen), 1, Qt::DashLine);
  p.setPen(dash);
  p.drawRect(frame);
  // The grips: the four corners and the middle of each edge.
  const int g = GripSize;
  const int xs[] = {0, (width() - g) / 2, width() - g};
  const int ys[] = {0, (height() - g) / 2, height() - g};
  p.setPen(QPen(PaletteColor(kColorGreen), 1));
  p.setBrush(Qt::white);
  for (int iy = 0; iy < 3; ++iy)
    for (int ix = 0; ix < 3; ++ix)
      if (ix != 1 || iy != 1) p.drawRect(QRect(xs[ix], ys[iy], g - 1, g - 1));
}
