#pragma once
// What the soaks of the receipt intake share, whichever register stands
// behind the scan thread: their size and seed from the environment, the
// answer's fields, and the ledger that checks every customer's file against
// the fiscal receipts the register's own journal shows.
//
// The ledger's judgement, for files of the same content (customers buying
// the same, under the same name or not) taken together: the receipts that
// hold any of their sales (the cashier's own receipts aside) are no more
// than the customers; a file answered printed names a receipt holding all
// of its sales and its total, and no other file names the same one; every
// file is answered under its name, or, when another file took its name while
// it was held, recorded in the journal as printed without an answer; a file
// not printed is answered "interrupted" or not sent again, never failed,
// unless it went to the register twice with nothing issued and is answered
// not printed rather than sent a third time; a file answered not issued has
// none of its goods on a receipt of the program's, and one withdrawn while it
// waited for the cashier's receipt is never printed and never answered but
// not issued.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/soak_answer_taker.h"

namespace soaktest {

// A number from the environment; ADefault when it is not set.
inline int EnvNumber(const char* AName, int ADefault) {
  const char* text = std::getenv(AName);
  if (!text || !*text) return ADefault;
  return std::atoi(text);
}

// Free-text lines of the files that read as the register's own: its void
// mark in its forms and any case, and its receipt numbers as they are
// printed (a return citing the receipt it refunds). On a file's receipt
// they are the file's text, never the register's word.
inline const std::vector<std::string> kRegisterLikeTexts = {"ANULAT", "BON ANULAT", "bon anulat",
                                                            "Retur bon Z:0812 BF:0040"};

// What the program's journal recorded, looked at after each run of passes
// (it keeps entries for a while only): every key it held, and the receipts
// it recorded without an answer, their name another file's.
struct TJournalWatch {
  struct TUnanswered {
    std::string name;
    bool printed = false;
    int number = 0;        // the receipt number recorded, when printed
    bool byKilled = false;  // first seen after a run that was killed (its toast died with it)
  };
  std::set<std::string> keys;
  std::map<std::string, TUnanswered> unanswered;  // by key
  std::map<std::string, std::string> newestKey;   // by name: the key of its entry seen last

  void Look(const std::filesystem::path& AJournal, bool AAfterKilledRun) {
    if (!std::filesystem::exists(AJournal)) return;
    TSentReceiptsJournal journal(QString::fromStdString(AJournal.string()));
    try {
      journal.Load();
    } catch (...) {
      return;
    }
    for (const TSentReceipt& entry : journal.Items()) {
      const std::string key = entry.Key.toStdString();
      if (keys.insert(key).second) newestKey[entry.FileName.toStdString()] = key;
      if (!entry.Data.Unanswered || unanswered.count(key)) continue;
      TUnanswered record;
      record.name = entry.FileName.toStdString();
      record.printed = entry.Data.Printed.has_value();
      if (record.printed) record.number = entry.Data.Printed->LastBill;
      record.byKilled = AAfterKilledRun;
      unanswered[key] = record;
    }
  }
};

// What a stopped program throws from its step hook.
struct TStopped {};

// The program stops (throws TStopped) once, when the scan thread reaches
// AAt, or the post-processing does.
inline void StopOnceAt(TFolderScanThread& AThread, TFolderScanThread::TScanStep AAt) {
  auto fired = std::make_shared<bool>(false);
  AThread.SetStepHookForTests([AAt, fired](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == AAt && !*fired) {
      *fired = true;
      throw TStopped{};
    }
  });
}
inline void StopOnceAt(TReceiptPostProcessor& APost, TReceiptPostProcessor::TPostStep AAt) {
  auto fired = std::make_shared<bool>(false);
  APost.SetStepHookForTests([AAt, fired](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == AAt && !*fired) {
      *fired = true;
      throw TStopped{};
    }
  });
}

// A stop at one of eight steps: 0 to 2 the scan thread's (journal written,
// before the device, device answered), from 3 on the post-processing's from
// its journal's "printed" on.
inline void StopOnceAtStep(TFolderScanThread& AThread, TReceiptPostProcessor& APost, int AStep) {
  using TScan = TFolderScanThread::TScanStep;
  using TPost = TReceiptPostProcessor::TPostStep;
  if (AStep < 3) {
    StopOnceAt(AThread, AStep == 0 ? TScan::ssJournalWritten : AStep == 1 ? TScan::ssBeforeDevice : TScan::ssDeviceAnswered);
    return;
  }
  StopOnceAt(APost, static_cast<TPost>(AStep - 3 + static_cast<int>(TPost::psJournalPrinted)));
}

// The answer's fields ("BONOK", "NRBON", ...) by name.
inline std::map<std::string, std::string> AnswerFields(const std::string& AText) {
  std::map<std::string, std::string> fields;
  std::istringstream in(AText);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// One customer's receipt file as the sales program handed it over, and
// what became of it.
struct TSoakCustomer {
  std::string name;     // its file's name in the scan folder
  std::string content;  // its bytes: customers with the same bytes bought the same
  std::vector<std::string> sales;  // its sales' names as the register prints them
  std::int64_t total = 0;          // in bani
  std::string story;               // what befell it, for the failure's text
  bool answered = false;           // an answer under its name was read
  std::string answer;
  // Not answered under its name, since another file took the name while it
  // was held: the journal's record of it, when there is one ("printed",
  // "interrupted"), else empty; and the receipt number it records.
  std::string recorded;
  int recordedNumber = 0;
  // Taken by the program (its journal knows it); a file the sales program
  // took back before the program took it owes no answer.
  bool taken = true;
  // Its goods went to the register on two receipts of the program's (the
  // register's count): nothing issued, it may be answered not printed
  // rather than sent a third time.
  bool sentTwice = false;
  // Dropped while the cashier's receipt stood open after a file that ended
  // not printed, and withdrawn (deleted, or renamed away for good) while it
  // waited for her: answered not issued, or, its name taken by a new file,
  // kept from that file's answer; never printed.
  bool withdrawnInWait = false;
  // Its own attempt's receipt voided at the till and hers opened, it waited
  // for her receipt, and was withdrawn meanwhile: answered not printed (or
  // kept from the new file under its name), never printed.
  bool withdrawnHeld = false;
};

// A fiscal receipt the register closed, as its journal shows it.
struct TSoakReceipt {
  int number = 0;
  std::vector<std::string> sales;  // the names of its sale lines
  std::int64_t total = 0;
  bool cashiers = false;  // opened at the till by the cashier
  // The cashier's, of a file's very goods rung by hand after she voided the
  // program's receipt of that file: the file's goods printed, though never
  // the file's own receipt (a printed answer cannot name it).
  bool byHand = false;
};

struct TSoakVerdict {
  int printed = 0;      // answered printed (or recorded so)
  int interrupted = 0;  // answered "interrupted" (or recorded so)
  int interruptedNeverPrinted = 0;  // of those, whose goods are on no receipt
  int notSentAgain = 0;  // of those, answered not sent again, their file gone
  int withdrawn = 0;     // taken back by the sales program before they were taken
  int notSentAThirdTime = 0;  // answered not printed after two attempts that issued nothing
  int withdrawnInWaitAnswered = 0;  // withdrawn while they waited for her receipt, answered not issued
  int withdrawnInWaitKept = 0;      // ... kept from the new file under their name
  int withdrawnHeldAnswered = 0;    // withdrawn while held for her receipt, answered not printed
  std::vector<std::string> violations;
};

inline TSoakVerdict JudgeSoak(const std::vector<TSoakCustomer>& ACustomers,
                              const std::vector<TSoakReceipt>& AReceipts,
                              const std::string& AInterruptedText, const std::string& ANotSentAgainMark) {
  TSoakVerdict verdict;
  std::map<std::string, std::vector<const TSoakCustomer*>> byContent;
  for (const TSoakCustomer& c : ACustomers) byContent[c.content].push_back(&c);
  std::set<int> named;
  for (const auto& [content, customers] : byContent) {
    const TSoakCustomer& first = *customers.front();
    // The receipts holding any of these files' sales, and those holding
    // the whole file.
    std::set<int> holding;
    std::set<int> byProgram;  // of those, the ones not rung by hand
    std::set<int> whole;
    for (const TSoakReceipt& r : AReceipts) {
      if (r.cashiers) continue;
      std::size_t found = 0;
      for (const std::string& sale : first.sales) found += std::count(r.sales.begin(), r.sales.end(), sale) > 0;
      if (found == 0) continue;
      holding.insert(r.number);
      if (!r.byHand) byProgram.insert(r.number);
      if (found == first.sales.size() && r.total == first.total && r.sales.size() == first.sales.size() && !r.byHand)
        whole.insert(r.number);
    }
    std::string names;
    for (const TSoakCustomer* c : customers) names += (names.empty() ? "" : ", ") + c->name + " (" + c->story + ")";
    if (holding.size() > customers.size())
      verdict.violations.push_back("printed on " + std::to_string(holding.size()) + " receipts, for " +
                                   std::to_string(customers.size()) + " files: " + names);
    int printedHere = 0;
    int notPrintedHere = 0;
    for (const TSoakCustomer* c : customers) {
      std::string bonok;
      int number = 0;
      if ((c->withdrawnInWait || c->withdrawnHeld) && !holding.empty())
        verdict.violations.push_back(c->name + " withdrawn while it waited for her receipt, printed; " + c->story);
      if (c->withdrawnHeld && c->answered) {
        if (AnswerFields(c->answer)["BONOK"] != "0")
          verdict.violations.push_back(c->name + " withdrawn while held for her receipt, answered " + c->answer +
                                       "; " + c->story);
        else
          ++verdict.withdrawnHeldAnswered;
      }
      if (c->answered) {
        const std::map<std::string, std::string> fields = AnswerFields(c->answer);
        bonok = fields.count("BONOK") ? fields.at("BONOK") : "";
        number = fields.count("NRBON") ? std::atoi(fields.at("NRBON").c_str()) : 0;
        // Not printed: "interrupted", or, its file gone from the folder
        // before it could go again, not sent again; never a failure the
        // sales program would hand over again.
        const std::string info = fields.count("ERRINFO") ? fields.at("ERRINFO") : "";
        const bool notIssued = bonok == "0" && info != AInterruptedText && !intaketest::IsInterruptedText(info) &&
                               info.find(ANotSentAgainMark) != std::string::npos;
        if (c->withdrawnInWait && !notIssued)
          verdict.violations.push_back(c->name + " withdrawn while it waited for her receipt, answered otherwise "
                                       "than not issued: " + c->answer + "; " + c->story);
        if (c->withdrawnInWait && notIssued) ++verdict.withdrawnInWaitAnswered;
        if (notIssued && customers.size() == 1 && !byProgram.empty())
          verdict.violations.push_back(c->name + " answered not issued, printed on receipt " +
                                       std::to_string(*byProgram.begin()) + "; " + c->story);
        if (bonok == "0" && info != AInterruptedText && !intaketest::IsInterruptedText(info)) {
          if (info.find(ANotSentAgainMark) != std::string::npos)
            ++verdict.notSentAgain;
          else if (c->sentTwice && holding.empty())
            ++verdict.notSentAThirdTime;
          else
            verdict.violations.push_back(c->name + " answered failed, not \"interrupted\": " + c->answer + "; " +
                                         c->story);
        }
      } else if (c->recorded == "printed") {
        bonok = "1";
        number = c->recordedNumber;
      } else if (c->recorded == "interrupted") {
        bonok = "0";
        verdict.withdrawnInWaitKept += c->withdrawnInWait;
      } else if (!c->taken) {
        ++verdict.withdrawn;
        continue;
      } else {
        verdict.violations.push_back(c->name + " never answered; " + c->story);
        continue;
      }
      if (bonok == "1") {
        ++verdict.printed;
        ++printedHere;
        if (!whole.count(number))
          verdict.violations.push_back(c->name + " answered printed with receipt " + std::to_string(number) +
                                       ", which does not hold it whole; " + c->story);
        else if (!named.insert(number).second)
          verdict.violations.push_back(c->name + " answered with receipt " + std::to_string(number) +
                                       ", named for another file too; " + c->story);
      } else {
        ++verdict.interrupted;
        ++notPrintedHere;
      }
    }
    // The receipts not named by a printed answer belong to files not
    // answered printed; the rest of those never printed.
    const int unnamed = static_cast<int>(holding.size()) - printedHere;
    verdict.interruptedNeverPrinted += std::max(0, notPrintedHere - std::max(0, unnamed));
  }
  return verdict;
}

}  // namespace soaktest
