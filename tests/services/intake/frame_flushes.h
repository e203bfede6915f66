#pragma once
// The flushes to disk a receipt's frames wait for, as a register sees
// them: each frame it takes is noted with the flushes the scan thread had
// made by then and the receipt's journal entry as a program started at
// that moment would read it.
#include "app/services/intake/sent_receipts_journal.h"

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
// (ASentAt), the close sent's before the 56, none else.
struct TFlushesWaited {
  std::size_t Close = 0;  // the 56's frame (the frames' count: none)
  std::vector<int> Waited;
  std::vector<int> Expected;
  std::string Commands;  // the frames' commands, for a failure's message
};
inline TFlushesWaited FlushesWaited(const std::vector<TFrameSeen>& ASeen, std::size_t ACountersFrom,
                                    std::size_t ASentAt) {
  TFlushesWaited out;
  out.Close = ASeen.size();
  for (std::size_t i = ASentAt; i < ASeen.size(); ++i)
    if (ASeen[i].Command == 56) {
      out.Close = i;
      break;
    }
  std::ostringstream commands;
  for (std::size_t i = ACountersFrom; i <= out.Close && i < ASeen.size(); ++i) {
    out.Waited.push_back(ASeen[i].Flushes - (i == 0 ? 0 : ASeen[i - 1].Flushes));
    out.Expected.push_back(i == ASentAt || i == out.Close ? 2 : 0);
    commands << ASeen[i].Command << ' ';
  }
  out.Commands = commands.str();
  return out;
}

}  // namespace intaketest
