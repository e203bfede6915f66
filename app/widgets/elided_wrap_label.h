#pragma once
// A label for texts of several lines that may not fit its box: the text is
// wrapped at the label's width (at word boundaries, a word wider than the
// box anywhere) and, when it needs more lines than the label's height
// holds, the last line that fits ends in "…" with the rest of the text
// cut. A QLabel with word wrap cuts such a text mid-line instead.
//
// text() stays the whole text; only the painting differs. The label's
// horizontal alignment is kept; lines start at the top.
#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>

class TElidedWrapLabel : public QLabel {
 public:
  explicit TElidedWrapLabel(QWidget* AParent = nullptr) : QLabel(AParent) {}
  TElidedWrapLabel(const QString& AText, QWidget* AParent) : QLabel(AText, AParent) {}

  // The lines as painted now, and whether the text was cut to fit.
  QStringList ShownLines() const;
  bool IsElided() const;

  // AText wrapped at ABox's width in AFont, as many lines as ABox's height
  // holds (at least one); when the text needs more, the last of them ends
  // in "…". AElided (optional) tells whether anything was left out.
  static QStringList WrapAndElide(const QString& AText, const QFont& AFont, const QSize& ABox,
                                  bool* AElided = nullptr);

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
};
