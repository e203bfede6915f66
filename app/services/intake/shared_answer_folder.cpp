#include "app/services/intake/shared_answer_folder.h"

#include "app/services/intake/receipt_answer_files.h"
#include "app/services/native_path.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace {

constexpr char kHeader[] = "VORNAK-CASA 1";
// A mark longer than this is no mark of ours: not read.
constexpr off_t kMostMarkBytes = 1 << 20;

std::int64_t ModifiedNs(const struct stat& ASt) {
  return static_cast<std::int64_t>(ASt.st_mtim.tv_sec) * 1000000000 + ASt.st_mtim.tv_nsec;
}

QByteArray Encoded(const QString& AText) { return QUrl::toPercentEncoding(AText); }
QString Decoded(const QByteArray& AText) { return QUrl::fromPercentEncoding(AText); }

// The file's bytes, read through a handle that never follows a link, up to
// kMostMarkBytes; empty when it is not a plain file or cannot be read.
QByteArray ReadMark(const QString& APath) {
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  QByteArray bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMostMarkBytes) {
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
      if (n <= 0) break;
      got += n;
    }
    bytes.truncate(got);
  }
  ::close(fd);
  return bytes;
}

QString UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
  return QString::number(::geteuid());
}

}  // namespace

TSharedAnswerFolder::TSharedAnswerFolder(QString AFolder, const QString& AScanFolder,
                                         std::function<std::int64_t()> AClockMs)
    : FFolder(std::move(AFolder)), FClockMs(std::move(AClockMs)) {
  const QString host = QSysInfo::machineHostName();
  const QString scan = QDir::cleanPath(QDir(AScanFolder).absolutePath());
  const QByteArray who = (host + QLatin1Char('\n') + QString::number(::geteuid()) + QLatin1Char('\n') + scan).toUtf8();
  FMarkName = QLatin1String(kMarkPrefix) +
              QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha1).toHex().left(16));
  FProgram = QStringLiteral("Vornak pe calculatorul %1 (contul %2), cu folderul de scanat %3")
                 .arg(host, UserName(), scan);
}

bool TSharedAnswerFolder::FolderThere() const {
  // Another user's link in its place leads wherever that user chose:
  // nothing of this program's is written there through it.
  struct stat entry {}, folder {};
  const QByteArray native = Native(FFolder);
  if (::lstat(native.constData(), &entry) != 0 || (S_ISLNK(entry.st_mode) && !IsTrustedLink(entry))) return false;
  return ::stat(native.constData(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

std::int64_t TSharedAnswerFolder::Now() const {
  if (FClockMs) return FClockMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString TSharedAnswerFolder::Path(const QString& AName) const { return QDir(FFolder).filePath(AName); }

void TSharedAnswerFolder::Look() {
  if (!FolderThere()) {
    FOthers.clear();
    return;
  }
  if (!FOwnRead) {
    FOwnRead = true;
    ReadOwnMark();
  }
  ReadOthers();
  const std::int64_t now = Now();
  for (auto it = FTaken.begin(); it != FTaken.end();) {
    if (now - it->second >= kTakenMs && !FInHand.count(it->first)) {
      it = FTaken.erase(it);
      FDirty = true;
    } else {
      ++it;
    }
  }
  // Written from the first name this program takes on: a folder where it
  // took nothing yet gets nothing of it.
  // Alone in the folder, it is written again only as often as it must be
  // to stay fresh: a program that comes finds it within that time.
  for (auto it = FWithheld.begin(); it != FWithheld.end();)
    it = now - it->second.AtMs >= kTakenMs ? FWithheld.erase(it) : std::next(it);
  if (!FInHand.empty() || !FTaken.empty() || !FWaiting.empty() || FWrittenMs >= 0)
    if ((FDirty && Shared()) || FWrittenMs < 0 || now - FWrittenMs >= kRenewMs) WriteMark();
}

void TSharedAnswerFolder::ReadOwnMark() {
  // What an earlier run of this program wrote there: its answers are its
  // own still, its names taken lately still taken.
  const QByteArray bytes = ReadMark(Path(FMarkName));
  if (!bytes.startsWith(kHeader)) return;
  const std::int64_t now = Now();
  for (const QByteArray& line : bytes.split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2 && (parts[0] == "in" || parts[0] == "taken")) {
      FTaken[Decoded(parts[1])] = now;
    } else if (parts.size() == 3 && parts[0] == "answer") {
      bool ok = false;
      const std::uint64_t inode = parts[1].toULongLong(&ok);
      const QString name = Decoded(parts[2]);
      if (!ok || FAnswers.count(name)) continue;
      FAnswers[name] = inode;
      FAnswerOrder.push_back(name);
    }
  }
}

void TSharedAnswerFolder::ReadOthers() {
  DIR* dir = ::opendir(Native(FFolder).constData());
  if (!dir) {
    FOthers.clear();
    return;
  }
  const std::int64_t now = Now();
  const std::int64_t wallNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
  std::set<QString> present;
  while (const dirent* entry = ::readdir(dir)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (!name.startsWith(QLatin1String(kMarkPrefix)) || name == FMarkName || name.endsWith(QLatin1String(".tmp")))
      continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    present.insert(name);
    auto known = FKnown.find(name);
    const bool first = known == FKnown.end();
    if (!first && known->second.MTimeNs == ModifiedNs(st) && known->second.Size == st.st_size) continue;
    TOther& other = FKnown[name];
    // Seen for the first time: fresh only when written lately (by the wall
    // clock, the only one the two programs share); seen changing: fresh now.
    if (first) {
      other.SeenChangedMs = std::llabs(wallNs - ModifiedNs(st)) < kStaleMs * 1000000 ? now : now - kStaleMs;
      other.ChangedMs = now - std::clamp<std::int64_t>((wallNs - ModifiedNs(st)) / 1000000, 0, kTakenMs);
    } else {
      other.SeenChangedMs = now;
      other.ChangedMs = now;
    }
    other.MTimeNs = ModifiedNs(st);
    other.Size = st.st_size;
    other.Names.clear();
    other.InHand.clear();
    other.Waiting.clear();
    other.Answers.clear();
    other.Stopped = false;
    other.Program = name;
    const QByteArray bytes = ReadMark(Path(name));
    if (!bytes.startsWith(kHeader)) continue;
    for (const QByteArray& line : bytes.split('\n')) {
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() == 2 && parts[0] == "program")
        other.Program = Decoded(parts[1]);
      else if (parts.size() == 2 && (parts[0] == "in" || parts[0] == "taken"))
        other.Names.insert(Decoded(parts[1]));
      if (parts.size() == 2 && parts[0] == "in") other.InHand.insert(Decoded(parts[1]));
      if (parts.size() == 2 && parts[0] == "wait") other.Waiting.insert(Decoded(parts[1]));
      if (parts.size() == 1 && parts[0] == "stopped") other.Stopped = true;
      if (parts.size() == 3 && parts[0] == "answer") {
        bool ok = false;
        const std::uint64_t inode = parts[1].toULongLong(&ok);
        if (ok) other.Answers[Decoded(parts[2])] = inode;
      }
    }
  }
  ::closedir(dir);
  for (auto it = FKnown.begin(); it != FKnown.end();) it = present.count(it->first) ? std::next(it) : FKnown.erase(it);
  FOthers.clear();
  for (const auto& [name, other] : FKnown)
    if (!other.Stopped && now - other.SeenChangedMs < kStaleMs) FOthers.emplace(name, &other);
}

bool TSharedAnswerFolder::WriteMark(bool AStopped) {
  QByteArray text = QByteArray(kHeader) + "\nprogram " + Encoded(FProgram) + '\n';
  if (AStopped) {
    text += "stopped\n";
  } else {
    for (const QString& name : FInHand) text += "in " + Encoded(name) + '\n';
    for (const auto& [name, when] : FTaken)
      if (!FInHand.count(name)) text += "taken " + Encoded(name) + '\n';
    for (const QString& name : FWaiting)
      if (!FInHand.count(name)) text += "wait " + Encoded(name) + '\n';
  }
  for (const QString& name : FAnswerOrder) text += "answer " + QByteArray::number(static_cast<qulonglong>(FAnswers[name])) + ' ' + Encoded(name) + '\n';
  const QByteArray temporary = Native(Path(FMarkName + QStringLiteral(".tmp")));
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  qsizetype put = 0;
  while (put < text.size()) {
    const ssize_t n = ::write(fd, text.constData() + put, static_cast<size_t>(text.size() - put));
    if (n <= 0) break;
    put += n;
  }
  const bool whole = put == text.size();
  ::close(fd);
  if (!whole || ::rename(temporary.constData(), Native(Path(FMarkName)).constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  FWrittenMs = Now();
  FDirty = false;
  FWrittenNames = FInHand;
  FWrittenWaiting = FWaiting;
  for (const auto& [name, when] : FTaken) FWrittenNames.insert(name);
  return true;
}

QStringList TSharedAnswerFolder::OtherPrograms() const {
  QStringList programs;
  for (const auto& [mark, other] : FOthers)
    if (!programs.contains(other->Program)) programs << other->Program;
  return programs;
}

QString TSharedAnswerFolder::HeldByOther(const QString& AName) const {
  for (const auto& [mark, other] : FOthers)
    if (other->Names.count(AName)) return other->Program;
  return QString();
}

bool TSharedAnswerFolder::Claim(const QString& AName) {
  if (!HeldByOther(AName).isEmpty()) return false;
  if (FInHand.count(AName)) return true;
  FInHand.insert(AName);
  FTaken[AName] = Now();
  FDirty = true;
  // Alone, a name the mark names already (taken lately, or in hand) is
  // held off by a program that comes: nothing to write. A new name is
  // written before the file is taken, alone or not: a program that comes
  // meanwhile reads it.
  if (!Shared() && FWrittenNames.count(AName) && !WaitingUnwritten()) return true;
  // No folder yet (it is made with the first file taken): the mark follows
  // once it is made (Publish).
  if (!FolderThere()) return true;
  const bool written = WriteMark();
  // The other program may have claimed it meanwhile, having looked before
  // this mark said so: read again, and it is the other's. (Both yielding
  // at once, both claim it again at a later pass.)
  ReadOthers();
  if ((written || !Shared()) && HeldByOther(AName).isEmpty()) return true;
  FInHand.erase(AName);
  FTaken.erase(AName);
  FDirty = true;
  WriteMark();
  return false;
}

void TSharedAnswerFolder::Publish() {
  bool pending = false;
  for (const QString& name : FInHand) pending = pending || !FWrittenNames.count(name);
  if (!pending || !FolderThere()) return;
  WriteMark();
}

void TSharedAnswerFolder::KeepInHand(const std::function<bool(const QString&)>& AListed) {
  for (auto it = FInHand.begin(); it != FInHand.end();) {
    if (AListed(*it)) {
      ++it;
    } else {
      FTaken[*it] = Now();
      it = FInHand.erase(it);
      FDirty = true;
    }
  }
}

void TSharedAnswerFolder::SetWaiting(std::set<QString> ANames) {
  if (ANames == FWaiting) return;
  FWaiting = std::move(ANames);
  FDirty = true;
}

bool TSharedAnswerFolder::WaitingUnwritten() const {
  for (const QString& name : FWaiting)
    if (!FInHand.count(name) && !FWrittenWaiting.count(name) && !FWrittenNames.count(name)) return true;
  return false;
}

void TSharedAnswerFolder::PublishWaiting() {
  // A name the written mark does not name at all is written now, alone or
  // not: a program about to answer a receipt of that name reads it first.
  if (WaitingUnwritten() && FolderThere()) WriteMark();
}

QString TSharedAnswerFolder::WaitingAtOther(const QString& AName) {
  if (!FolderThere()) return QString();
  ReadOthers();
  for (const auto& [mark, other] : FOthers)
    if (other->Waiting.count(AName) || other->InHand.count(AName)) return other->Program;
  return QString();
}

void TSharedAnswerFolder::Withhold(const QString& AName, const QString& AOther) {
  const std::int64_t now = Now();
  FTaken[AName] = now;
  FWithheld[AName] = TWithheld{AOther, now};
  FWaiting.erase(AName);
  FDirty = true;
  if (FolderThere()) WriteMark();
}

std::map<QString, TSharedAnswerFolder::TWithheld> TSharedAnswerFolder::Withheld() {
  const std::int64_t now = Now();
  for (auto it = FWithheld.begin(); it != FWithheld.end();)
    it = now - it->second.AtMs >= kTakenMs ? FWithheld.erase(it) : std::next(it);
  return FWithheld;
}

void TSharedAnswerFolder::NoteAnswer(const QString& AName) {
  struct stat st {};
  if (::lstat(Native(Path(AName)).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (FAnswers.count(AName)) FAnswerOrder.erase(std::find(FAnswerOrder.begin(), FAnswerOrder.end(), AName));
  FAnswers[AName] = static_cast<std::uint64_t>(st.st_ino);
  FAnswerOrder.push_back(AName);
  // Answered: no longer in hand (a file that stays in the scan folder
  // stays listed), taken from now for its ten minutes.
  if (FInHand.erase(AName)) FTaken[AName] = Now();
  FWaiting.erase(AName);
  while (FAnswerOrder.size() > kMaxAnswers) {
    FAnswers.erase(FAnswerOrder.front());
    FAnswerOrder.erase(FAnswerOrder.begin());
  }
  FDirty = true;
}

bool TSharedAnswerFolder::AnswerIsOurs(const QString& AName) const {
  struct stat st {};
  if (::lstat(Native(Path(AName)).constData(), &st) != 0) return true;
  const auto known = FAnswers.find(AName);
  return known != FAnswers.end() && known->second == static_cast<std::uint64_t>(st.st_ino);
}

QString TSharedAnswerFolder::AnswerOfOther(const QString& AName) const {
  const std::int64_t now = Now();
  // The file under the name is looked at only where a mark names it.
  std::optional<std::uint64_t> inode;
  for (const auto& [mark, other] : FKnown) {
    const auto answer = other.Answers.find(AName);
    if (answer == other.Answers.end() || now - other.ChangedMs >= kTakenMs) continue;
    if (!inode) {
      struct stat st {};
      if (::lstat(Native(Path(AName)).constData(), &st) != 0) return QString();
      inode = static_cast<std::uint64_t>(st.st_ino);
    }
    if (answer->second == *inode) return other.Program;
  }
  return QString();
}

bool TSharedAnswerFolder::OthersAnswerStands(const QString& AName) const {
  if (Shared()) return !AnswerIsOurs(AName);
  return !AnswerOfOther(AName).isEmpty() && !AnswerIsOurs(AName);
}

void TSharedAnswerFolder::Leave() {
  // Its answers stay known as its own, to the others (a sales program may
  // read one late) and to its next start.
  if (FAnswers.empty() || !FolderThere() || !WriteMark(true))
    ::unlink(Native(Path(FMarkName)).constData());
  ::unlink(Native(Path(FMarkName + QStringLiteral(".tmp"))).constData());
  FWrittenMs = -1;
  FWrittenNames.clear();
  FWrittenWaiting.clear();
  FDirty = true;
}
