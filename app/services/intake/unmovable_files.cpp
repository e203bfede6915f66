#include "app/services/intake/unmovable_files.h"

#include "app/foundation/u_com_helpers.h"
#include "platform/fresh_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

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

void TUnmovableFiles::Load() {
  FFiles.clear();
  FNextOrder = 0;
  QFile file(FPath);
  if (!file.open(QIODevice::ReadOnly)) return;
  // A line: device|inode|size|change time in ns|key|name (the name last:
  // it may hold "|"; the key's own "|" are counted).
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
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
    FFiles.insert_or_assign(name, entry);
  }
}

bool TUnmovableFiles::Known(const QString& AName, const QString& APath) {
  const auto it = FFiles.find(AName);
  if (it == FFiles.end()) return false;
  struct stat st {};
  if (::lstat(QFile::encodeName(APath).constData(), &st) == 0 && Same(it->second, st)) return true;
  FFiles.erase(it);
  Save();
  return false;
}

bool TUnmovableFiles::KnownAs(const QString& AName, const QString& APath, const QString& AKey) {
  const auto it = FFiles.find(AName);
  return it != FFiles.end() && it->second.Key == AKey && Known(AName, APath);
}

bool TUnmovableFiles::Record(const QString& AName, const TStayingFileIdentity& ATaken, const QString& AKey) {
  if (!ATaken.Valid) return false;
  TFile entry;
  entry.Device = ATaken.Device;
  entry.Inode = ATaken.Inode;
  entry.Size = ATaken.Size;
  entry.CTimeNs = ATaken.CTimeNs;
  entry.Key = AKey;
  entry.Order = FNextOrder++;
  FFiles.insert_or_assign(AName, entry);
  while (FFiles.size() > kMaxFiles) {
    const auto oldest = std::min_element(FFiles.begin(), FFiles.end(), [](const auto& a, const auto& b) {
      return a.second.Order < b.second.Order;
    });
    FFiles.erase(oldest);
  }
  return Save();
}

void TUnmovableFiles::KeepOnly(const std::function<bool(const QString&)>& AListed) {
  if (std::erase_if(FFiles, [&](const auto& AEntry) { return !AListed(AEntry.first); }) > 0) Save();
}

bool TUnmovableFiles::Save() {
  // In the order recorded.
  std::vector<std::pair<const QString*, const TFile*>> files;
  files.reserve(FFiles.size());
  for (const auto& [name, file] : FFiles) files.emplace_back(&name, &file);
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second->Order < b.second->Order; });
  QByteArray out;
  for (const auto& [name, file] : files)
    out += QStringLiteral("%1|%2|%3|%4|%5|%6\n")
               .arg(file->Device)
               .arg(file->Inode)
               .arg(file->Size)
               .arg(file->CTimeNs)
               .arg(file->Key, *name)
               .toUtf8();
  const QFileInfo info(FPath);
  return WriteThroughFreshFile(QFile::encodeName(info.absolutePath()),
                               QFile::encodeName(info.fileName() + QStringLiteral(".tmp")),
                               QFile::encodeName(info.fileName()), out, 0644, platform::fwDurable)
      .Ok();
}
