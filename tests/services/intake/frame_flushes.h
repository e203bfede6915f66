#pragma once
// The flushes to disk a receipt's frames wait for, as a register sees
// them: each frame it takes is noted with the flushes the scan thread had
// made by then and the receipt's journal entry as a program started at
// that moment would read it.
#include "app/services/intake/sent_receipts_journal.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace intaketest {

struct TFrameSeen {
  int Command = 0;
  int Flushes = 0;
  TSentReceipt Entry;
  bool HasEntry = false;
};

// The frame ACommand, taken after AFlushes flushes, with the entry under
// AKey in the journal AJournal as it is on the disk now.
inline TFrameSeen SeeFrame(int ACommand, int AFlushes, const std::filesystem::path& AJournal, const QString& AKey) {
  TFrameSeen seen;
  seen.Command = ACommand;
  seen.Flushes = AFlushes;
  TSentReceiptsJournal journal(QString::fromStdString(AJournal.string()));
  journal.Load();
  seen.HasEntry = journal.TryFind(AKey, seen.Entry);
  return seen;
}

// The flushes each frame from the counters' read (ACountersFrom) to the
// close (the first 56 from ASentAt on) waited for, and those expected: the
// sent mark's (its file and its folder) before the first frame after it
// (ASentAt), the close sent's (one flush, of the steps file) before the
// receipt is read for its close: before the first read (76) after its
// payment (53); none else. The last read before the close (the last 76
// before the 56) is told too: from it to the 56 nothing may stand.
struct TFlushesWaited {
  std::size_t Close = 0;      // the 56's frame (the frames' count: none)
  std::size_t CloseRead = 0;  // the first 76 after the payment (the frames' count: none)
  std::size_t LastRead = 0;   // the last 76 before the 56 (the frames' count: none)
  std::vector<int> Waited;
  std::vector<int> Expected;
  std::string Commands;  // the frames' commands, for a failure's message
};
inline TFlushesWaited FlushesWaited(const std::vector<TFrameSeen>& ASeen, std::size_t ACountersFrom,
                                    std::size_t ASentAt) {
  constexpr int kRead = 76;
  constexpr int kPayment = 53;
  constexpr int kClose = 56;
  TFlushesWaited out;
  out.Close = ASeen.size();
  for (std::size_t i = ASentAt; i < ASeen.size(); ++i)
    if (ASeen[i].Command == kClose) {
      out.Close = i;
      break;
    }
  out.CloseRead = ASeen.size();
  out.LastRead = ASeen.size();
  std::size_t payment = ASeen.size();
  for (std::size_t i = ASentAt; i < out.Close; ++i) {
    if (ASeen[i].Command == kPayment) {
      payment = i;
      out.CloseRead = ASeen.size();
    }
    if (ASeen[i].Command == kRead) {
      if (payment < i && out.CloseRead == ASeen.size()) out.CloseRead = i;
      out.LastRead = i;
    }
  }
  std::ostringstream commands;
  for (std::size_t i = ACountersFrom; i <= out.Close && i < ASeen.size(); ++i) {
    out.Waited.push_back(ASeen[i].Flushes - (i == 0 ? 0 : ASeen[i - 1].Flushes));
    out.Expected.push_back(i == ASentAt ? 2 : i == out.CloseRead ? 1 : 0);
    commands << ASeen[i].Command << ' ';
  }
  out.Commands = commands.str();
  return out;
}

// The flushes each frame waited for are those expected, and nothing slow
// stands between the last read of the receipt and its close: the 56 right
// after that read, neither waiting for a flush. AFlushed: what was found.
inline void ExpectFlushesBeforeTheClose(const std::vector<TFrameSeen>& ASeen, std::size_t ACountersFrom,
                                        std::size_t ASentAt, TFlushesWaited& AFlushed) {
  AFlushed = FlushesWaited(ASeen, ACountersFrom, ASentAt);
  const TFlushesWaited& flushed = AFlushed;
  const std::size_t close = flushed.Close;
  ASSERT_GT(ASentAt, ACountersFrom) << "the counters are read before the receipt is sent";
  ASSERT_LT(ASentAt, close);
  EXPECT_EQ(flushed.Waited, flushed.Expected) << "commands: " << flushed.Commands;
  ASSERT_LT(flushed.CloseRead, close) << "commands: " << flushed.Commands;
  EXPECT_EQ(flushed.LastRead + 1, close) << "commands: " << flushed.Commands;
  EXPECT_EQ(ASeen[close].Flushes, ASeen[flushed.LastRead].Flushes);
}

}  // namespace intaketest
