#pragma once
// The crop frame of the logo editor: a rectangle over a picture, with grips
// at its corners and edges. Dragging inside moves it, dragging a grip moves
// that corner or edge; it always stays inside its parent (the picture) and
// never gets smaller than MinimumSize, or the picture when that is smaller.
// Every change of its bounds, by the mouse or by SetFrame, is announced
// with Changed.
#include <QPoint>
#include <QRect>
#include <QWidget>

class TCropSelection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int GripSize = 5;
  static constexpr int MinimumSize = 3 * GripSize;

  explicit TCropSelection(QWidget* AParent);

  // Puts the frame at ARect (parent coordinates), kept inside the parent.
  void SetFrame(const QRect& ARect);
  // The frame in parent coordinates.
  QRect Frame() const { return geometry(); }

 signals:
  void Changed();

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

 private:
  // Which edges a press at APos (own coordinates) takes; none: the whole frame.
  enum TEdge { eNone = 0, eLeft = 1, eTop = 2, eRight = 4, eBottom = 8 };
  int EdgesAt(const QPoint& APos) const;
  void UpdateCursor(int AEdges);
  QRect Bounds() const;

  bool FDragging = false;
  int FEdges = eNone;
  QPoint FPressAt;     // parent coordinates
  QRect FPressFrame;   // the frame when the mouse was pressed
};
