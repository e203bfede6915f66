#pragma once
// The files of the scan folder that no move can take away: another
// account's file in a folder with the sticky bit, which only the file's or
// the folder's owner may rename or delete. Such a file is answered once and
// then stays where it is; it is recorded here by its name, its identity
// (device and inode), its size and its change time as the handle it was
// taken through showed them (never what the name holds when the record is
// written: the sales program may have put its next receipt there), with
// its key, so that
// later passes, and later starts, pass it by without reading it again, as
// long as all four stay as they were. The record is kept in
// "bonuri_nemutate.txt" in the program's folder, beside the journal of sent
// receipts (which keeps only the latest receipts: a file it has forgotten
// would be taken for a new receipt), written through a fresh temporary file
// renamed into place.
#include "app/services/intake/sent_receipts_journal.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sys/stat.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The record's file name in the program's folder.
inline constexpr char kUnmovableFilesFileName[] = "bonuri_nemutate.txt";

// Why no move of the program's can take the file APath (in the folder
// AFolder) away, as the history and the main page tell it, once its move
// failed with AMoveError (errno): the kernel refused it (EPERM) because the
// folder has the sticky bit and neither the file nor the folder is the
// program's account's (nor may it act as their owner). Empty when the move
// failed otherwise (a later move may work), or when the file or the folder
// cannot be examined. The move's own error decides; the file's and the
// folder's owners only say why. By default, what such a move answers.
QString UnmovableReason(const QString& AFolder, const QString& APath, int AMoveError = EPERM);

// What the shop can do about such files, in its words.
QString UnmovableAdvice();

// What is recorded of a file that stays: the taken file as the fstat of
// the handle it was taken through gave it, never what its name holds later.
struct TStayingFileIdentity {
  bool Valid = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t CTimeNs = 0;
};

// The record on the disk: appended to, one file at a time, each addition
// flushed before it counts; written whole again (through a fresh temporary
// renamed into place) only when it has grown to twice what it keeps. Each
// file recorded takes two lines: the sent-receipts journal's entry of the
// receipt (its line as the journal writes it: state word, TAB, key, ...),
// then "device|inode|size|change ns|key|name". A program that knows only
// the second kind of line skips the first (it is no such line). The last
// line of a name counts. With its entry kept here, the journal need not
// carry a staying file's entry (TSentReceiptsJournal::SetKeptElsewhere):
// however many files stay, it stays short, and whether a file that stays
// was answered is never forgotten.
class TUnmovableFiles {
 public:
  // More files than this are not recorded: the next is refused (its entry
  // then stays in the journal), none of those recorded is let go.
  static constexpr std::size_t kMaxFiles = 10000;
  // The record is written whole again when it holds more lines than twice
  // those it keeps and this many more.
  static constexpr std::size_t kSlackLines = 256;

  // APath: the record's file.
  explicit TUnmovableFiles(QString APath) : FPath(std::move(APath)) {}

  // Reads the record (none when the file is missing; a line that cannot be
  // read is left out).
  void Load();
  // Whether the file AName, at APath, is the file recorded under its name,
  // as lstat shows it now (never its target). A file changed since, or
  // another file under the name, is let go from the record (nothing is
  // written: its journal entry stays known, EntryOf).
  bool Known(const QString& AName, const QString& APath);
  // Known, and recorded with the key AKey.
  bool KnownAs(const QString& AName, const QString& APath, const QString& AKey);
  // Records the file taken under the name AName, of key AKey, by what was
  // taken (ATaken), whatever the name holds by now: another file under the
  // name is not the one recorded. AEntry: its journal entry (answered), kept
  // with it. False when ATaken is not known, the record is full or it
  // cannot be saved (then nothing of it counts as recorded).
  bool Record(const QString& AName, const TStayingFileIdentity& ATaken, const QString& AKey,
              const std::optional<TSentReceipt>& AEntry = std::nullopt);
  // Keeps AEntry (answered) with its file, recorded already with its key
  // (a record written by an older program keeps no entries): true when it
  // is kept, on the disk, by now.
  bool KeepEntry(const TSentReceipt& AEntry);
  // The journal entry kept of the receipt of key AKey (of a file recorded,
  // or let go since, as long as the record's file holds it), or none.
  std::optional<TSentReceipt> EntryOf(const QString& AKey) const;
  // Whether AEntry (answered) is kept here, on the disk, as it is: its file
  // recorded as staying with its key and that very entry.
  bool Keeps(const TSentReceipt& AEntry) const;
  // Lets go of every name AListed says is no longer in the folder (nothing
  // is written).
  void KeepOnly(const std::function<bool(const QString&)>& AListed);
  // The same for the names listed, in ordinal order (QString::compare):
  // one walk along both, whatever their number.
  void KeepOnlyListed(const std::vector<QString>& ASortedNames);
  std::size_t Count() const { return FFiles.size(); }
  bool Empty() const { return FFiles.empty(); }
  const QString& Path() const { return FPath; }
  // Lines the record's file holds (as far as this object wrote or read it).
  std::size_t LinesOnDisk() const { return FLinesOnDisk; }

 private:
  struct TFile {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t CTimeNs = 0;
    QString Key;
    std::uint64_t Order = 0;  // when it was recorded, in the record's order
  };
  static bool Same(const TFile& AFile, const struct stat& ASt);
  static QByteArray IdentityLine(const QString& AName, const TFile& AFile);
  // Appends ALines (whole lines), flushed; false on any failure.
  bool Append(const QByteArray& ALines, std::size_t ACount);
  // Writes the record whole (what it keeps), durably.
  bool Rewrite();
  QString FPath;
  std::map<QString, TFile> FFiles;
  // The journal entries kept, by key.
  QHash<QString, TSentReceipt> FEntries;
  std::uint64_t FNextOrder = 0;
  std::size_t FLinesOnDisk = 0;
};
