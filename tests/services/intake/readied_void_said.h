#pragma once
// What the program said of a receipt the cashier left open that it voided
// (or closed) to ready the register for a file: one history line, one
// toast carrying the register's figures in brackets; nothing at all when
// nothing was open.
#include "tests/services/intake/scan_test_doubles.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

namespace intaketest {

// ASaid: the history's lines, in order, each with its toast's title; AFile:
// the file the receipts were readied for.
inline void ExpectReadiedReceiptsSaid(const scantest::TRecordingHistory& AHistory,
                                      const scantest::TRecordingToasts& AToasts, const QString& AFile,
                                      const std::vector<std::pair<QString, QString>>& ASaid) {
  std::vector<QString> lines;
  for (const auto& l : AHistory.Lines)
    if (l.Text.contains(QStringLiteral("ca să pregătească casa"))) lines.push_back(l.Text);
  ASSERT_EQ(lines.size(), ASaid.size());
  std::vector<const scantest::TToast*> shown;
  for (const auto& t : AToasts.Toasts)
    if (t.Title.startsWith(QStringLiteral("Bon ")) && t.Title.contains(QStringLiteral(" de program")))
      shown.push_back(&t);
  ASSERT_EQ(shown.size(), ASaid.size());
  for (std::size_t i = 0; i < ASaid.size(); ++i) {
    EXPECT_EQ(lines[i], ASaid[i].first);
    EXPECT_EQ(shown[i]->Title, ASaid[i].second);
    EXPECT_EQ(shown[i]->FileName, AFile);
    // The register's figures, where the line gives them (none of a
    // non-fiscal receipt).
    const QString& said = ASaid[i].first;
    const qsizetype from = said.indexOf(QLatin1Char('('));
    const QString figures = from < 0 ? QString() : said.mid(from, said.indexOf(QLatin1Char(')')) - from + 1);
    EXPECT_TRUE(shown[i]->Text.contains(figures)) << shown[i]->Text.toStdString();
  }
  if (::testing::Test::HasFailure())
    for (const auto& l : AHistory.Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
}

// ASaid: the history's one line, empty when nothing is to be said; ATitle:
// its toast's title.
inline void ExpectReadiedReceiptSaid(const scantest::TRecordingHistory& AHistory,
                                     const scantest::TRecordingToasts& AToasts, const QString& AFile,
                                     const QString& ASaid, const QString& ATitle) {
  ExpectReadiedReceiptsSaid(AHistory, AToasts, AFile,
                            ASaid.isEmpty() ? std::vector<std::pair<QString, QString>>{}
                                            : std::vector<std::pair<QString, QString>>{{ASaid, ATitle}});
}

// The toast's title for the history's line ASaid: a non-fiscal receipt
// closed, or a fiscal one voided (one closed with cash has its own).
inline QString ReadiedTitleOf(const QString& ASaid) {
  return ASaid.contains(QStringLiteral("nefiscal")) ? QStringLiteral("Bon nefiscal închis de program")
                                                    : QStringLiteral("Bon anulat de program pe casa de marcat");
}

}  // namespace intaketest
