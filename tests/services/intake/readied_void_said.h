#pragma once
// What the program said of a receipt the cashier left open that it voided
// (or closed) to ready the register for a file: one history line, one
// toast carrying the register's figures in brackets; nothing at all when
// nothing was open.
#include "tests/services/intake/scan_test_doubles.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdio>

namespace intaketest {

// ASaid: the history's line, empty when nothing is to be said; ATitle: the
// toast's title; AFile: the file the receipt was readied for.
inline void ExpectReadiedReceiptSaid(const scantest::TRecordingHistory& AHistory,
                                     const scantest::TRecordingToasts& AToasts, const QString& AFile,
                                     const QString& ASaid, const QString& ATitle) {
  int said = 0;
  for (const auto& l : AHistory.Lines) {
    if (!l.Text.contains(QStringLiteral("ca să pregătească casa"))) continue;
    EXPECT_EQ(l.Text, ASaid);
    ++said;
  }
  EXPECT_EQ(said, ASaid.isEmpty() ? 0 : 1);
  // The register's figures, where the line gives them (none of a
  // non-fiscal receipt).
  const qsizetype from = ASaid.indexOf(QLatin1Char('('));
  const QString figures = from < 0 ? QString() : ASaid.mid(from, ASaid.indexOf(QLatin1Char(')')) - from + 1);
  int shown = 0;
  for (const auto& t : AToasts.Toasts) {
    if (!t.Title.startsWith(QStringLiteral("Bon ")) || !t.Title.contains(QStringLiteral(" de program"))) continue;
    ++shown;
    EXPECT_EQ(t.Title, ATitle);
    EXPECT_EQ(t.FileName, AFile);
    EXPECT_TRUE(t.Text.contains(figures)) << t.Text.toStdString();
  }
  EXPECT_EQ(shown, ASaid.isEmpty() ? 0 : 1);
  if (::testing::Test::HasFailure())
    for (const auto& l : AHistory.Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
}

// The toast's title for the history's line ASaid: a non-fiscal receipt
// closed, or a fiscal one voided (one closed with cash has its own).
inline QString ReadiedTitleOf(const QString& ASaid) {
  return ASaid.contains(QStringLiteral("nefiscal")) ? QStringLiteral("Bon nefiscal închis de program")
                                                    : QStringLiteral("Bon anulat de program pe casa de marcat");
}

}  // namespace intaketest
