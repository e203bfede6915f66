#include "app/foundation/u_app_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_event_store.h"
#include "platform/program_folder.h"

namespace {

// One lock for all four files. It is never freed, so late calls during
// shutdown (the event store's last batch logs through here) still find it.
std::mutex& LogLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

bool ReadAllAt(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0)
      return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Size of the file; 0 when it is missing or cannot be measured.
std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void AppendToFile(const std::string& path, const QByteArray& entry) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0)
    return;
  WriteAllBytes(fd, entry);
  ::close(fd);
}

void WriteEntryToFile(const std::filesystem::path& file, const QByteArray& entry) {
  const auto size = static_cast<std::uint64_t>(entry.size());
  if (size > kAppLogMaxBytes)
    return;  // already in the event store
  const std::string path = file.string();
  if (size + FileSize(path) <= kAppLogMaxBytes) {
    AppendToFile(path, entry);
    return;
  }
  if (TrimLogFile(file, kAppLogKeepBytes, entry) != TLogTrimResult::NotCut)
    return;
  if (size + FileSize(path) <= kAppLogMaxBytes)
    AppendToFile(path, entry);
}

}  // namespace

const char* AppLogFileName(TAppLogCategory category) {
  switch (category) {
    case acEmail: return "EmailLog.txt";
    case acOnline: return "OnlineVornak.txt";
    case acBankPos: return "POSBancar.txt";
    case acGeneral: break;
  }
  return "GeneralLog.txt";
}

const char* AppLogSourceText(TAppLogCategory category) {
  switch (category) {
    case acEmail: return "email";
    case acOnline: return "online";
    case acBankPos: return "bankpos";
    case acGeneral: break;
  }
  return "general";
}

const char* AppLogLevelText(TAppLogLevel level) {
  switch (level) {
    case alWarning: return "warning";
    case alError: return "error";
    case alInfo: break;
  }
  return "info";
}

QString FormatLogTimestamp(const QDateTime& time) {
  const QDate d = time.date();
  const QTime t = time.time();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                t.hour(), t.minute(), t.second(), t.msec());
  return QString::fromLatin1(buf);
}

QByteArray BuildAppLogEntry(const QDateTime& time, const QString& subject, const QString& message) {
  QString flat = subject;
  flat.replace(QChar(u'\r'), QChar(u' '));
  flat.replace(QChar(u'\n'), QChar(u' '));
  QString text;
  text.reserve(30 + flat.size() + message.size());
  text += FormatLogTimestamp(time);
  text += QLatin1String(" - ");
  text += flat;
  text += QLatin1String("\r\n");
  text += message;
  text += QLatin1String("\r\n");
  return text.toUtf8();
}

TLogTrimResult TrimLogFile(const std::filesystem::path& file, std::uint64_t keep,
                           const QByteArray& entry) {
  const std::string path = file.string();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return TLogTrimResult::NotCut;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= keep) {
    ::close(fd);
    return TLogTrimResult::NotCut;
  }
  std::vector<char> tail(keep);
  bool ok = ReadAllAt(fd, tail.data(), tail.size(), static_cast<off_t>(st.st_size - keep));
  ::close(fd);
  if (!ok)
    return TLogTrimResult::NotCut;

  std::size_t start = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] == '\n') {
      start = i + 1;
      break;
    }
  }
  const std::size_t keptSize = tail.size() - start;
  const bool add =
      keptSize + static_cast<std::uint64_t>(entry.size()) <= kAppLogMaxBytes;

  std::string tmpName = path + ".XXXXXX";
  int tmp = ::mkostemp(tmpName.data(), O_CLOEXEC);
  if (tmp < 0)
    return TLogTrimResult::NotCut;
  ok = ::fchmod(tmp, st.st_mode & 07777) == 0 &&
       WriteAllBytes(tmp, tail.data() + start, keptSize) &&
       (!add || WriteAllBytes(tmp, entry)) && ::fsync(tmp) == 0;
  if (::close(tmp) != 0)
    ok = false;
  if (ok && ::rename(tmpName.c_str(), path.c_str()) == 0)
    return add ? TLogTrimResult::CutEntryAdded : TLogTrimResult::CutEntryDropped;
  ::unlink(tmpName.c_str());
  return TLogTrimResult::NotCut;
}

void AppLog(const QString& subject, const QString& message, TAppLogCategory category,
            TAppLogLevel level) {
  try {
    if (subject.isEmpty() && message.isEmpty())
      return;
    // The event goes first, outside the log lock.
    StoreEvent(QString::fromLatin1(AppLogLevelText(level)),
               QString::fromLatin1(AppLogSourceText(category)), subject, message, QString());

    std::lock_guard guard(LogLock());
    const auto file = platform::ProgramFolder() / AppLogFileName(category);
    WriteEntryToFile(file, BuildAppLogEntry(QDateTime::currentDateTime(), subject, message));
  } catch (...) {
    // The entry is lost; the caller is never told.
  }
}
