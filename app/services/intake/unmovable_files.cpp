#include "app/services/intake/unmovable_files.h"

#include "app/foundation/u_com_helpers.h"
#include "platform/fresh_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::int64_t ChangeNs(const struct stat& ASt) {
  return static_cast<std::int64_t>(ASt.st_ctim.tv_sec) * 1000000000 + ASt.st_ctim.tv_nsec;
}

// The account's name and number, as the shop sees it.
QString AccountText(uid_t AUid) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(AUid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(AUid);
  return QString::number(AUid);
}

// The account whose rights the program's file calls use.
uid_t ProgramAccount() {
  // setfsuid with an account that cannot be answers the one in force and
  // changes nothing.
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

}  // namespace

QString UnmovableReason(const QString& AFolder, const QString& APath, int AMoveError) {
  if (AMoveError != EPERM) return QString();
  struct stat folder {};
  struct stat file {};
  // The folder the file lies in, wherever its path leads; the file itself,
  // never its target.
  if (::stat(QFile::encodeName(AFolder).constData(), &folder) != 0 ||
      ::lstat(QFile::encodeName(APath).constData(), &file) != 0)
    return QString();
  const uid_t program = ProgramAccount();
  // Root keeps its right to act as any file's owner, unless its file
  // calls run under another account.
  if ((folder.st_mode & S_ISVTX) == 0 || program == 0 || file.st_uid == program || folder.st_uid == program)
    return QString();
  return QStringLiteral(
             "folderul %1 are bitul sticky (t), iar fisierul este al contului %2: contul programului, %3, nu "
             "il poate muta si nici sterge")
      .arg(AFolder, AccountText(file.st_uid), AccountText(program));
}

QString UnmovableAdvice() {
  return QStringLiteral(
      "Pentru ca bonurile sa poata fi mutate in BonOK si BonERR, folderul de scanat trebuie sa fie al contului "
      "sub care ruleaza programul, sau sa nu aiba bitul sticky si sa poata fi scris de un grup comun contului "
      "programului si contului programului de vanzare.");
}

bool TUnmovableFiles::Same(const TFile& AFile, const struct stat& ASt) {
  return S_ISREG(ASt.st_mode) && AFile.Device == static_cast<std::uint64_t>(ASt.st_dev) &&
         AFile.Inode == static_cast<std::uint64_t>(ASt.st_ino) && AFile.Size == ASt.st_size &&
         AFile.CTimeNs == ChangeNs(ASt);
}

QByteArray TUnmovableFiles::IdentityLine(const QString& AName, const TFile& AFile) {
  return QStringLiteral("%1|%2|%3|%4|%5|%6\n")
      .arg(AFile.Device)
      .arg(AFile.Inode)
      .arg(AFile.Size)
      .arg(AFile.CTimeNs)
      .arg(AFile.Key, AName)
      .toUtf8();
}

void TUnmovableFiles::Load() {
  FFiles.clear();
  FEntries.clear();
  FNextOrder = 0;
  FLinesOnDisk = 0;
  QFile file(FPath);
  if (!file.open(QIODevice::ReadOnly)) return;
  // A journal entry counts only with its file's line right after it, of
  // the same key (both written in one append): an entry cut short by a stop
  // is never taken for whole.
  std::optional<TSentReceipt> pending;
  for (QByteArray raw : file.readAll().split('\n')) {
    // Only the line's end is taken off: a name may begin or end with a
    // blank.
    if (raw.endsWith('\r')) raw.chop(1);
    if (raw.isEmpty()) continue;
    ++FLinesOnDisk;
    std::optional<TSentReceipt> entryBefore = std::exchange(pending, std::nullopt);
    // A journal entry: its receipt's, recorded with the line after it.
    if (raw.contains('\t')) {
      TSentReceipt entry;
      if (TSentReceiptsJournal::ParseLine(raw, entry)) pending = entry;
      continue;
    }
    // device|inode|size|change time in ns|key|name (the name last: it may
    // hold "|"; the key's own "|" are counted).
    const QString line = QString::fromUtf8(raw);
    const QStringList parts = line.split(QLatin1Char('|'));
    // Four numbers, the key's four fields, the name.
    if (parts.size() < 9) continue;
    bool ok[4] = {};
    TFile entry;
    entry.Device = parts[0].toULongLong(&ok[0]);
    entry.Inode = parts[1].toULongLong(&ok[1]);
    entry.Size = parts[2].toLongLong(&ok[2]);
    entry.CTimeNs = parts[3].toLongLong(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) continue;
    entry.Key = parts.mid(4, 4).join(QLatin1Char('|'));
    const QString name = parts.mid(8).join(QLatin1Char('|'));
    if (name.isEmpty()) continue;
    entry.Order = FNextOrder++;
    if (entryBefore && entryBefore->Key == entry.Key) FEntries.insert(entry.Key, *entryBefore);
    FFiles.insert_or_assign(name, entry);
  }
}

bool TUnmovableFiles::Known(const QString& AName, const QString& APath) {
  const auto it = FFiles.find(AName);
  if (it == FFiles.end()) return false;
  struct stat st {};
  if (::lstat(QFile::encodeName(APath).constData(), &st) == 0 && Same(it->second, st)) return true;
  // Its entry stays known by its key: the same receipt met again (its
  // change time moved by a chmod, say) is still the one answered.
  FFiles.erase(it);
  return false;
}

bool TUnmovableFiles::KnownAs(const QString& AName, const QString& APath, const QString& AKey) {
  const auto it = FFiles.find(AName);
  return it != FFiles.end() && it->second.Key == AKey && Known(AName, APath);
}

bool TUnmovableFiles::Record(const QString& AName, const TStayingFileIdentity& ATaken, const QString& AKey,
                             const std::optional<TSentReceipt>& AEntry) {
  if (!ATaken.Valid) return false;
  // Full: refused, none let go (its journal entry may be the only one).
  if (FFiles.size() >= kMaxFiles && FFiles.find(AName) == FFiles.end()) return false;
  TFile entry;
  entry.Device = ATaken.Device;
  entry.Inode = ATaken.Inode;
  entry.Size = ATaken.Size;
  entry.CTimeNs = ATaken.CTimeNs;
  entry.Key = AKey;
  entry.Order = FNextOrder++;
  const bool withEntry = AEntry && AEntry->Key == AKey;
  QByteArray lines;
  if (withEntry) lines += TSentReceiptsJournal::SerializeLine(*AEntry);
  lines += IdentityLine(AName, entry);
  const std::size_t count = withEntry ? 2 : 1;
  // Grown to twice what it keeps: written whole, with this file.
  const std::size_t kept = 2 * (FFiles.size() + 1);
  if (FLinesOnDisk + count > 2 * kept + kSlackLines) {
    const auto previous = FFiles.find(AName);
    std::optional<TFile> before;
    if (previous != FFiles.end()) before = previous->second;
    const std::optional<TSentReceipt> entryBefore =
        FEntries.contains(AKey) ? std::optional<TSentReceipt>(FEntries.value(AKey)) : std::nullopt;
    FFiles.insert_or_assign(AName, entry);
    if (withEntry) FEntries.insert(AKey, *AEntry);
    if (Rewrite()) return true;
    // Not saved: as it was.
    if (before)
      FFiles.insert_or_assign(AName, *before);
    else
      FFiles.erase(AName);
    if (entryBefore)
      FEntries.insert(AKey, *entryBefore);
    else if (withEntry)
      FEntries.remove(AKey);
    return false;
  }
  if (!Append(lines, count)) return false;
  FFiles.insert_or_assign(AName, entry);
  if (withEntry) FEntries.insert(AKey, *AEntry);
  return true;
}

bool TUnmovableFiles::KeepEntry(const TSentReceipt& AEntry) {
  if (Keeps(AEntry)) return true;
  if (AEntry.State != TSentReceiptState::srsDoneOk && AEntry.State != TSentReceiptState::srsDoneError)
    return false;
  const auto file = FFiles.find(AEntry.FileName);
  if (file == FFiles.end() || file->second.Key != AEntry.Key) return false;
  if (!Append(TSentReceiptsJournal::SerializeLine(AEntry) + IdentityLine(AEntry.FileName, file->second), 2))
    return false;
  FEntries.insert(AEntry.Key, AEntry);
  return true;
}

std::optional<TSentReceipt> TUnmovableFiles::EntryOf(const QString& AKey) const {
  const auto it = FEntries.constFind(AKey);
  if (it == FEntries.constEnd()) return std::nullopt;
  return *it;
}

bool TUnmovableFiles::Keeps(const TSentReceipt& AEntry) const {
  if (AEntry.State != TSentReceiptState::srsDoneOk && AEntry.State != TSentReceiptState::srsDoneError)
    return false;
  const auto file = FFiles.find(AEntry.FileName);
  if (file == FFiles.end() || file->second.Key != AEntry.Key) return false;
  const auto kept = FEntries.constFind(AEntry.Key);
  return kept != FEntries.constEnd() && kept->State == AEntry.State && kept->FileName == AEntry.FileName &&
         FormatSentReceiptData(kept->Data) == FormatSentReceiptData(AEntry.Data);
}

void TUnmovableFiles::KeepOnly(const std::function<bool(const QString&)>& AListed) {
  std::erase_if(FFiles, [&](const auto& AEntry) { return !AListed(AEntry.first); });
}

void TUnmovableFiles::KeepOnlyListed(const std::vector<QString>& ASortedNames) {
  auto listed = ASortedNames.begin();
  for (auto it = FFiles.begin(); it != FFiles.end();) {
    while (listed != ASortedNames.end() && QString::compare(*listed, it->first) < 0) ++listed;
    if (listed != ASortedNames.end() && *listed == it->first)
      ++it;
    else
      it = FFiles.erase(it);
  }
}

bool TUnmovableFiles::Append(const QByteArray& ALines, std::size_t ACount) {
  const QByteArray path = QFile::encodeName(FPath);
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  const bool created = ok && st.st_size == 0;
  QByteArray out;
  // A line cut short by a stop in an earlier append is ended first, so that
  // it never swallows the first of these.
  if (ok && st.st_size > 0) {
    const int reader = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    char last = '\n';
    if (reader < 0 || ::pread(reader, &last, 1, st.st_size - 1) != 1) ok = false;
    if (reader >= 0) ::close(reader);
    if (last != '\n') out += '\n';
  }
  out += ALines;
  ok = ok && platform::WriteAllBytes(fd, out.constData(), static_cast<std::size_t>(out.size())) &&
       platform::SyncFile(fd);
  ok = ::close(fd) == 0 && ok;
  // A new file's name reaches the disk with its folder.
  if (ok && created) ok = platform::SyncFolder(QFile::encodeName(QFileInfo(FPath).absolutePath()).toStdString());
  if (ok) FLinesOnDisk += ACount;
  return ok;
}

bool TUnmovableFiles::Rewrite() {
  // In the order recorded, each file's journal entry before it.
  std::vector<std::pair<const QString*, const TFile*>> files;
  files.reserve(FFiles.size());
  for (const auto& [name, file] : FFiles) files.emplace_back(&name, &file);
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second->Order < b.second->Order; });
  QByteArray out;
  std::size_t lines = 0;
  QHash<QString, TSentReceipt> entries;
  for (const auto& [name, file] : files) {
    if (const auto kept = FEntries.constFind(file->Key); kept != FEntries.constEnd()) {
      out += TSentReceiptsJournal::SerializeLine(*kept);
      entries.insert(file->Key, *kept);
      ++lines;
    }
    out += IdentityLine(*name, *file);
    ++lines;
  }
  const QFileInfo info(FPath);
  if (!WriteThroughFreshFile(QFile::encodeName(info.absolutePath()),
                             QFile::encodeName(info.fileName() + QStringLiteral(".tmp")),
                             QFile::encodeName(info.fileName()), out, 0644, platform::fwDurable)
           .Ok())
    return false;
  FLinesOnDisk = lines;
  FEntries = std::move(entries);
  return true;
}
