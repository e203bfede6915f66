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
#include <QString>

#include <sys/stat.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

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

class TUnmovableFiles {
 public:
  // More names than this are not recorded (the oldest is let go).
  static constexpr std::size_t kMaxFiles = 10000;

  // APath: the record's file.
  explicit TUnmovableFiles(QString APath) : FPath(std::move(APath)) {}

  // Reads the record (none when the file is missing; a line that cannot be
  // read is left out).
  void Load();
  // Whether the file AName, at APath, is the file recorded under its name,
  // as lstat shows it now (never its target). A file changed since, or
  // another file under the name, is let go from the record.
  bool Known(const QString& AName, const QString& APath);
  // Known, and recorded with the key AKey.
  bool KnownAs(const QString& AName, const QString& APath, const QString& AKey);
  // Records the file taken under the name AName, of key AKey, by what was
  // taken (ATaken), whatever the name holds by now: another file under the
  // name is not the one recorded. False when ATaken is not known or the
  // record cannot be saved.
  bool Record(const QString& AName, const TStayingFileIdentity& ATaken, const QString& AKey);
  // Lets go of every name AListed says is no longer in the folder.
  void KeepOnly(const std::function<bool(const QString&)>& AListed);
  std::size_t Count() const { return FFiles.size(); }
  bool Empty() const { return FFiles.empty(); }
  const QString& Path() const { return FPath; }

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
  bool Save();
  QString FPath;
  std::map<QString, TFile> FFiles;
  std::uint64_t FNextOrder = 0;
};
