#include "app/widgets/elided_wrap_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace {

const QChar kEllipsis(0x2026);

// One wrapped line: its paragraph and where it starts and ends there.
struct TWrappedLine {
  int Paragraph = 0;
  int Start = 0;
  int Length = 0;
};

QString TrimmedRight(QString AText) {
  while (!AText.isEmpty() && AText.back().isSpace()) AText.chop(1);
  return AText;
}

// The text's own line breaks, "\r\n", "\r" and "\n" alike.
QStringList Paragraphs(const QString& AText) {
  QString text = AText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.split(QLatin1Char('\n'));
}

}  // namespace

QStringList TElidedWrapLabel::WrapAndElide(const QString& AText, const QFont& AFont, const QSize& ABox,
                                          bool* AElided) {
  if (AElided) *AElided = false;
  const QFontMetrics metrics(AFont);
  const int width = std::max(1, ABox.width());
  const QStringList paragraphs = Paragraphs(AText);

  std::vector<TWrappedLine> lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (int p = 0; p < paragraphs.size(); ++p) {
    const QString& paragraph = paragraphs[p];
    if (paragraph.isEmpty()) {
      lines.push_back({p, 0, 0});
      continue;
    }
    QTextLayout layout(paragraph, AFont);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines.push_back({p, line.textStart(), line.textLength()});
    }
    layout.endLayout();
  }

  // As many lines as the height holds, never fewer than one.
  const int spacing = std::max(1, metrics.lineSpacing());
  const int fitting = ABox.height() < metrics.height() ? 1 : 1 + (ABox.height() - metrics.height()) / spacing;
  const auto lineText = [&](const TWrappedLine& ALine) {
    return TrimmedRight(paragraphs[ALine.Paragraph].mid(ALine.Start, ALine.Length));
  };

  QStringList shown;
  if (static_cast<int>(lines.size()) <= fitting) {
    for (const TWrappedLine& line : lines) shown << lineText(line);
    return shown;
  }
  for (int i = 0; i < fitting - 1; ++i) shown << lineText(lines[static_cast<size_t>(i)]);

  // The last line that fits takes the rest of the text, cut with "…".
  const TWrappedLine& last = lines[static_cast<size_t>(fitting - 1)];
  QString rest = paragraphs[last.Paragraph].mid(last.Start);
  for (int p = last.Paragraph + 1; p < paragraphs.size(); ++p) rest += QLatin1Char(' ') + paragraphs[p];
  rest = rest.simplified();
  QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
  if (!elided.endsWith(kEllipsis)) {
    // The rest happens to fit on the line (only blanks or line breaks were
    // left out): the mark still says that more follows.
    elided = lineText(last);
    while (!elided.isEmpty() && metrics.horizontalAdvance(elided + kEllipsis) > width) elided.chop(1);
    elided = TrimmedRight(elided) + kEllipsis;
  }
  shown << elided;
  if (AElided) *AElided = true;
  return shown;
}

QStringList TElidedWrapLabel::ShownLines() const {
  return WrapAndElide(text(), font(), contentsRect().size());
}

bool TElidedWrapLabel::IsElided() const {
  bool elided = false;
  WrapAndElide(text(), font(), contentsRect().size(), &elided);
  return elided;
}

void TElidedWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QRect box = contentsRect();
  const QFontMetrics metrics(font());
  const int horizontal = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask);
  int y = box.top();
  for (const QString& line : ShownLines()) {
    painter.drawText(QRect(box.left(), y, box.width(), metrics.height()), horizontal | Qt::AlignTop, line);
    y += metrics.lineSpacing();
  }
}
