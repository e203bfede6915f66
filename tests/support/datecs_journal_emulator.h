#pragma once
// The electronic journal of the Datecs device emulator: the documents a
// Datecs register keeps, and its two journal commands. Test code only.
//
//   124  start, stop, type      search by date: the answer holds the start
//                               and stop as sent, then RepFirstDoc, FirstDoc,
//                               RepLastDoc and LastDoc. Type 1 gives the Z
//                               and receipt number of the first and last
//                               receipt; type 2 the first and last Z (twice);
//                               the others the first and last Z and global
//                               number. Nothing in range: emptySearchError.
//   125  "0", number, type      select a document: global number, Z, record
//                               number, date, type, Z.
//   125  "1", number, type      the next line of the selected document; after
//                               the last, "-100003".
//   125  "3", number, type      print the document (recorded in printed).
// Selection by type: 0 global number; 1 Z x 10000 + receipt number; 2 the Z;
// 3, 4, 5 the global number of a document of that type; 20 the whole journal
// of that Z (its first data field the global number of its first document,
// then every line of its documents in order). A document that does not exist
// answers "-100001".
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/datecs_emulator.h"

namespace testsupport {

struct DatecsJournalDocument {
  int number = 0;   // global journal number
  int type = 1;     // 1 fiscal receipt, 2 Z report, 3 with client code, 4 non-fiscal, 5 cash
  int z = 0;        // the Z period it belongs to (a Z report: the Z it closes)
  int record = 0;   // receipt number within the Z, or the record number shown
  QString date;     // "dd-mm-yy hh:nn:ss"
  QStringList lines;
  // Lines (by index) that end with " TD:" and the document number in eight
  // digits, in its own reads and in the Z journal alike.
  std::set<int> tdLines;
  // In the Z journal, but refused when selected on its own.
  bool refusedAlone = false;

  // The lines as the device gives them, TD numbers added.
  QStringList deviceLines() const;
};

class DatecsJournal {
 public:
  std::vector<DatecsJournalDocument> documents;
  // The error of a search that finds nothing ("-100001" or "-105000").
  QString emptySearchError = QStringLiteral("-100001");
  // Searches of type 5 refused with "-112103".
  bool refuseCashSearch = false;
  // Answers of search and select with a leading "0" field.
  bool leadingZero = false;
  // The four range values of a search of that type, instead of the computed ones.
  std::map<int, std::array<QString, 4>> searchOverride;
  // Z journals given as they are: Z -> (first document, lines).
  std::map<int, std::pair<int, QStringList>> dumpOverride;
  // Z journals that never end.
  std::set<int> endlessDumps;
  // Documents whose line reads never end.
  std::set<int> endlessDocuments;

  // Records.
  std::vector<std::pair<int, int>> printed;  // (number, type)
  int commands = 0;

  // Adds a document; returns it for further setting.
  DatecsJournalDocument& add(int number, int type, int z, int record, const QString& date, QStringList lines);

  // Answers one journal command (124 or 125).
  DatecsReply answer(int cmd, const QStringList& params);
  // Makes the emulator's device answer 124 and 125 from this journal (the
  // journal must outlive the device's use of it).
  void install(DatecsDevice& device);

 private:
  const DatecsJournalDocument* find(int number, int type) const;
  DatecsReply search(const QStringList& params) const;

  // The selection of command 125.
  int selectedNumber_ = -1;
  int selectedType_ = -1;
  QStringList selectedLines_;
  int cursor_ = 0;
  bool endless_ = false;
};

}  // namespace testsupport
