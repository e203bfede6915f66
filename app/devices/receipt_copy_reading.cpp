#include "app/devices/receipt_copy_reading.h"

#include <QHash>

#include <vector>

#include "app/foundation/fiscal_device_intf.h"

namespace {

bool LayoutPrints(const QRegularExpression& APattern) { return !APattern.pattern().isEmpty(); }

bool IsCopyMark(const QString& ALine, const QStringList& AMarks) {
  const QString key = CopyLineKey(ALine);
  for (const QString& mark : AMarks)
    if (CopyLineKey(mark) == key) return true;
  return false;
}

// A footer's number; -1 when it is not printed or does not read.
int FooterNumber(const QRegularExpressionMatch& AMatch, const QString& AName) {
  const QString digits = AMatch.captured(AName);
  bool ok = false;
  const int value = digits.toInt(&ok);
  return ok && value >= 0 ? value : -1;
}

}  // namespace

QString CopyLineKey(const QString& ALine) { return ALine.simplified().toCaseFolded(); }

int TReceiptCopyRead::SaleCount() const {
  int count = 0;
  for (const TReceiptCopyEntry& entry : Entries) count += entry.Sale ? 1 : 0;
  return count;
}

QStringList TReceiptCopyRead::SaleNames() const {
  QStringList names;
  for (const TReceiptCopyEntry& entry : Entries)
    if (entry.Sale) names.append(entry.Name);
  return names;
}

namespace {

// The copy's lines, blanks simplified, less the file's texts: each text as
// many times as it was sent, the first lines equal to it (the last ones
// with AFromEnd).
QStringList RegisterOwnLines(const QStringList& ALines, const QStringList& AFileTextLines, bool AFromEnd) {
  QHash<QString, int> texts;
  for (const QString& text : AFileTextLines)
    if (const QString key = CopyLineKey(text); !key.isEmpty()) ++texts[key];
  std::vector<bool> isText(static_cast<std::size_t>(ALines.size()), false);
  for (qsizetype n = 0; n < ALines.size(); ++n) {
    const qsizetype i = AFromEnd ? ALines.size() - 1 - n : n;
    if (const auto it = texts.find(CopyLineKey(ALines.at(i))); it != texts.end() && *it > 0) {
      --*it;
      isText[static_cast<std::size_t>(i)] = true;
    }
  }
  QStringList own;
  for (qsizetype i = 0; i < ALines.size(); ++i)
    if (!isText[static_cast<std::size_t>(i)]) own.append(ALines.at(i));
  return own;
}

// What the register's own lines tell, by the layout.
TReceiptCopyRead ReadRegisterLines(const QStringList& own, const TReceiptCopyLayout& ALayout) {
  TReceiptCopyRead out;
  qsizetype footer = -1;
  if (LayoutPrints(ALayout.Footer)) {
    for (qsizetype i = own.size() - 1; i >= 0 && footer < 0; --i) {
      const QRegularExpressionMatch m = ALayout.Footer.match(own.at(i));
      if (!m.hasMatch()) continue;
      footer = i;
      out.HasFooter = true;
      out.Z = FooterNumber(m, QStringLiteral("z"));
      out.Receipt = FooterNumber(m, QStringLiteral("receipt"));
    }
  }
  const qsizetype markAt =
      ALayout.MarkPlace == TCopyMarkPlace::cmpBeforeFooter && footer >= 0 ? footer - 1 : own.size() - 1;

  for (qsizetype i = 0; i < own.size(); ++i) {
    if (i == footer) continue;
    const QString& line = own.at(i);
    const bool voidMark = IsCopyMark(line, ALayout.VoidMarks);
    const bool nonFiscalMark = IsCopyMark(line, ALayout.NonFiscalMarks);
    if (voidMark || nonFiscalMark) {
      if (i == markAt) {
        out.Voided = voidMark;
        out.NonFiscal = nonFiscalMark && !voidMark;
      } else {
        ++out.StrayMarks;
      }
      continue;
    }
    // An earlier line of the footer's shape tells no number.
    if (LayoutPrints(ALayout.Footer) && ALayout.Footer.match(line).hasMatch()) continue;
    if (LayoutPrints(ALayout.Total)) {
      const QRegularExpressionMatch m = ALayout.Total.match(line);
      if (m.hasMatch()) {
        if (const std::optional<TCurrency> amount = PrintedAmount(m.captured(QStringLiteral("amount")))) {
          out.Totals.append(*amount);
          continue;
        }
      }
    }
    if (ALayout.SalesBeforeTotal && !out.Totals.isEmpty()) continue;
    if (LayoutPrints(ALayout.Skip) && ALayout.Skip.match(line).hasMatch()) continue;
    if (LayoutPrints(ALayout.Sale)) {
      const QRegularExpressionMatch m = ALayout.Sale.match(line);
      const std::optional<TCurrency> amount =
          m.hasMatch() ? PrintedAmount(m.captured(QStringLiteral("amount"))) : std::nullopt;
      if (amount) {
        TReceiptCopyEntry entry;
        entry.Name = m.captured(QStringLiteral("name")).trimmed();
        entry.Amount = *amount;
        const QString firstWord = entry.Name.section(QLatin1Char(' '), 0, 0);
        entry.Sale = !ALayout.NotSaleWords.contains(firstWord, Qt::CaseInsensitive);
        if (entry.Sale && LayoutPrints(ALayout.QuantityName) && ALayout.QuantityName.match(entry.Name).hasMatch())
          entry.Name = i > 0 ? own.at(i - 1) : QString();
        out.Entries.push_back(entry);
        continue;
      }
    }
    if (LayoutPrints(ALayout.AmountLine)) {
      const QRegularExpressionMatch m = ALayout.AmountLine.match(line);
      const std::optional<TCurrency> amount =
          m.hasMatch() ? PrintedAmount(m.captured(QStringLiteral("amount"))) : std::nullopt;
      if (amount) out.Entries.push_back(TReceiptCopyEntry{false, m.captured(QStringLiteral("name")), *amount});
    }
  }
  return out;
}

}  // namespace

TReceiptCopyRead ReadRegisterCopy(const QString& AText, const QStringList& AFileTextLines,
                                  const TReceiptCopyLayout& ALayout) {
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines;
  for (const QString& raw : AText.split(kLineBreak))
    if (const QString line = raw.simplified(); !line.isEmpty()) lines.append(line);
  // A register prints a receipt's texts inside it, before its own closing
  // lines: the first lines equal to a text are the text.
  const QStringList own = RegisterOwnLines(lines, AFileTextLines, false);
  TReceiptCopyRead out = ReadRegisterLines(own, ALayout);
  // A text equal to a sale or amount line printed more often than it was
  // sent: which of them is the text cannot be told, and where that changes
  // the order of the sales and amounts, neither reading holds.
  if (const QStringList last = RegisterOwnLines(lines, AFileTextLines, true); last != own)
    out.EntriesOrderKnown = ReadRegisterLines(last, ALayout).Entries == out.Entries;
  // A text equal to a mark, set aside where the mark's place is: the text
  // printed last, or the register's mark with the text never printed.
  // Where taking it for the mark reads otherwise, the mark is not known.
  QStringList notMarks;
  for (const QString& text : AFileTextLines)
    if (!IsCopyMark(text, ALayout.VoidMarks) && !IsCopyMark(text, ALayout.NonFiscalMarks)) notMarks.append(text);
  if (notMarks.size() != AFileTextLines.size()) {
    const TReceiptCopyRead marks = ReadRegisterLines(RegisterOwnLines(lines, notMarks, false), ALayout);
    out.MarksKnown = marks.Voided == out.Voided && marks.NonFiscal == out.NonFiscal;
  }
  return out;
}
