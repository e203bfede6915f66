#include "app/services/tax_export/u_duk_manager.h"

#include "app/bankpos/curl_global.h"
#include "app/foundation/descriptor_limit.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/online/http_answer_limit.h"
#include "platform/program_folder.h"
#include "platform/windows_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("DUK");
const QString kSummaryName = QStringLiteral("Perioada_raportare.p7b");

// Serialises updates and runs for the whole process; never destroyed, so
// a background task still running at exit can use it.
std::recursive_mutex& DukLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

QString Join(const QString& AFolder, const QString& AName) { return QDir(AFolder).filePath(AName); }

QString JarPath() { return Join(DukFolderPath(), QStringLiteral("DUKIntegrator.jar")); }
QString DukIniPath() { return Join(DukFolderPath(), QStringLiteral("duk.ini")); }
QString TempFolderPath() { return Join(DukFolderPath(), QStringLiteral("temp")); }

// The Java program that runs the validator; false when there is none.
bool FindJava(QString& AProgram) {
  AProgram.clear();
  const QString setting = GetSetting(QStringLiteral("DukJavaPath")).trimmed();
  if (!setting.isEmpty()) {
    if (!setting.contains(QLatin1Char('/'))) {
      AProgram = QStandardPaths::findExecutable(setting);
      return !AProgram.isEmpty();
    }
    AProgram = setting;
    return QFileInfo(setting).isFile();
  }
  const QString bundled = Join(DukFolderPath(), QStringLiteral("jre6/bin/java"));
  const QFileInfo info(bundled);
  if (info.isFile() && info.isExecutable()) {
    AProgram = bundled;
    return true;
  }
  AProgram = QStandardPaths::findExecutable(QStringLiteral("java"));
  return !AProgram.isEmpty();
}

void LogDuk(const QString& AMessage) {
  AppLog(QStringLiteral("DUK"), AMessage, acGeneral, alError);
}

// ---- the mirror (HTTPS only) ----

struct TCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

using TSink = std::function<bool(const char*, size_t)>;

// Where a GET's answer goes, and how much of it is taken.
struct TAnswerTarget {
  TSink Sink;
  THttpAnswerLimit Limit;
};

size_t WriteToSink(char* AData, size_t ASize, size_t ACount, void* ATarget) {
  auto* target = static_cast<TAnswerTarget*>(ATarget);
  const size_t bytes = ASize * ACount;
  if (!target->Limit.Take(bytes)) return 0;
  return target->Sink(AData, bytes) ? bytes : 0;
}

// GETs AUrl over HTTPS (redirects too) with the server's certificate and
// name checked, handing the body to ASink, at most AMaxBytes of it (an
// error answer's too). False with AError ("<url>: <reason>") when nothing
// came back, or the answer passed that size; otherwise AStatus is the HTTP
// status.
bool HttpsGet(const QString& AUrl, int AConnectMs, int AResponseMs, std::int64_t AMaxBytes, TSink ASink,
              long& AStatus, QString& AError) {
  InitCurlOnce();
  AStatus = 0;
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) {
    AError = AUrl + QStringLiteral(": ") + QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
    return false;
  }
  CURL* c = curl.get();
  char details[CURL_ERROR_SIZE] = {};
  const QByteArray url = AUrl.toUtf8();
  const QByteArray caFile = Native(GetSetting(QStringLiteral("HttpsCaFile")).trimmed());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, details);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An extra CA file replaces libcurl's bundle; the system's CA folder
  // stays in use beside it.
  if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(AConnectMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(AConnectMs) + AResponseMs);
  TAnswerTarget target{std::move(ASink), THttpAnswerLimit(AMaxBytes)};
  target.Limit.Announce(c);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    const QString reason = target.Limit.Stopped(code) ? target.Limit.TooLargeText()
                           : details[0] != '\0'       ? QString::fromUtf8(details)
                                                      : QString::fromUtf8(curl_easy_strerror(code));
    AError = AUrl + QStringLiteral(": ") + reason;
    return false;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &AStatus);
  return true;
}

QString HttpStatusError(const QString& AUrl, long AStatus) {
  return AUrl + QStringLiteral(": HTTP ") + QString::number(AStatus);
}

QString MirrorBase() {
  QString base = GetSetting(QStringLiteral("DukMirrorUrl")).trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

QString FileError(const QString& AFile, int AErrno) {
  return AFile + QStringLiteral(": ") + QString::fromStdString(platform::ErrnoWords(AErrno));
}

constexpr std::int64_t kMiB = 1024 * 1024;

// Room on a disk: bytes in whole blocks, and inodes (one per file or
// folder).
struct TRoom {
  std::int64_t Bytes = 0;
  std::int64_t Inodes = 0;
};

// What AFolder's disk has left, as the limits tell it; false with AError
// when it cannot be told.
bool DiskSpaceFor(const QString& AFolder, const TDukLimits& ALimits, TDiskSpace& ASpace, QString& AError) {
  errno = 0;
  ASpace = ALimits.DiskSpace ? ALimits.DiskSpace(AFolder) : DiskSpaceOf(AFolder);
  if (ASpace.FreeBytes >= 0 && ASpace.FreeInodes >= 0) return true;
  AError = FileError(AFolder, errno != 0 ? errno : EIO);
  return false;
}

QString InodesText(std::int64_t AInodes) {
  return AInodes == kUncountedInodes ? QStringLiteral("uncounted") : QString::number(AInodes);
}

// Whether AFolder's disk holds a package of the largest size taken, and
// what the package needed when its last unpacking ran out of room
// (ANeeded, empty when it never did), and still keeps both reserves;
// AError tells why not.
bool RoomForPackage(const QString& AFolder, const QString& AArchiveName, const TRoom& ANeeded,
                    const TDukLimits& ALimits, QString& AError) {
  TDiskSpace space;
  if (!DiskSpaceFor(AFolder, ALimits, space, AError)) return false;
  const std::int64_t bytes = std::max(ALimits.MaxPackageBytes, ANeeded.Bytes) + ALimits.DiskReserveBytes;
  const std::int64_t inodes = std::max<std::int64_t>(1, ANeeded.Inodes) + ALimits.InodeReserve;
  if (space.FreeBytes >= bytes && space.FreeInodes >= inodes) return true;
  if (space.FreeBytes < bytes)
    AError = QStringLiteral("Spațiu insuficient pe disc în %1: liber %2 MiB, necesar %3 MiB.")
                 .arg(AFolder)
                 .arg(space.FreeBytes / kMiB)
                 .arg((bytes + kMiB - 1) / kMiB);
  else
    AError = QStringLiteral("Prea puține inoduri libere pe disc în %1: libere %2, necesare %3.")
                 .arg(AFolder)
                 .arg(space.FreeInodes)
                 .arg(inodes);
  if (ANeeded.Bytes > 0 || ANeeded.Inodes > 0)
    LogDuk(AArchiveName + QStringLiteral(": not fetched again: when its unpacking ran out of room it needed "
                                         "%1 bytes and %2 inodes beside the reserves of %3 bytes and %4 "
                                         "inodes; the disk has %5 bytes and %6 inodes free")
                              .arg(ANeeded.Bytes)
                              .arg(ANeeded.Inodes)
                              .arg(ALimits.DiskReserveBytes)
                              .arg(ALimits.InodeReserve)
                              .arg(space.FreeBytes)
                              .arg(InodesText(space.FreeInodes)));
  return false;
}

// Downloads the package archive into AFile, at most AMaxBytes of it. What
// lies under that name (a leftover, a link to another file) goes first: the
// archive is written into a file of its own, never through a link.
// Whatever fails, nothing of the file is left.
bool DownloadPackage(const QString& AUrl, const QString& AFile, const TDukTimeouts& ATimeouts,
                     std::int64_t AMaxBytes, QString& AError) {
  const QByteArray path = Native(AFile);
  if (::unlink(path.constData()) != 0 && errno != ENOENT) {
    AError = FileError(AFile, errno);
    return false;
  }
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!file) {
    AError = FileError(AFile, errno);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.constData());
    }
    return false;
  }
  int writeError = 0;
  long status = 0;
  const bool transferred = HttpsGet(
      AUrl, ATimeouts.ConnectMs, ATimeouts.PackageResponseMs, AMaxBytes,
      [&](const char* AData, size_t ASize) {
        errno = 0;
        if (std::fwrite(AData, 1, ASize, file) == ASize) return true;
        writeError = errno != 0 ? errno : EIO;
        return false;
      },
      status, AError);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno != 0 ? errno : EIO;
  if (writeError != 0)
    AError = FileError(AFile, writeError);
  else if (transferred && status != 200)
    AError = HttpStatusError(AUrl, status);
  else if (transferred && !closed)
    AError = FileError(AFile, closeError);
  else if (transferred)
    return true;
  ::unlink(Native(AFile).constData());
  return false;
}

// ---- unpacking (RAR 4 and RAR 5) ----

struct TReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct TWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

QString EntryName(archive_entry* AEntry) {
  if (const char* utf8 = archive_entry_pathname_utf8(AEntry)) return QString::fromUtf8(utf8);
  if (const char* name = archive_entry_pathname(AEntry)) return QString::fromLocal8Bit(name);
  return QString();
}

// An entry path that stays inside the folder it is unpacked into: not
// absolute (no leading "/" or "\", no drive letter), no ".." part, "\"
// counting as a separator like "/".
bool IsInsideFolder(const QString& AName) {
  QString name = AName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
  if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()) return false;
  for (const QString& part : name.split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

// Whether an entry of a package can later be moved to ARelative inside
// AInstalled: every folder on its way that is there already is a folder
// (no link, which would lead the move elsewhere, and no file), and what
// lies at its place is of its own kind. AReason tells why not.
bool FitsInstalledTree(const QString& AInstalled, const QString& ARelative, bool AFolder, QString& AReason) {
  const QStringList parts = ARelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path = AInstalled;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    path += QLatin1Char('/') + parts[i];
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0) return true;  // nothing there yet
    const bool last = i + 1 == parts.size();
    if (S_ISLNK(info.st_mode)) {
      AReason = QStringLiteral("a link on the way");
      return false;
    }
    if (!last && !S_ISDIR(info.st_mode)) {
      AReason = QStringLiteral("an installed file on the way");
      return false;
    }
    if (last && S_ISDIR(info.st_mode) != AFolder) {
      AReason = AFolder ? QStringLiteral("an installed file in its place")
                        : QStringLiteral("an installed folder in its place");
      return false;
    }
  }
  return true;
}

// Unpacks AArchive into ATree, a folder of the package's own, whose entries
// are moved into AInstalled once the whole package is there. Each entry
// counts as the blocks it takes (a file's size rounded up to the file
// system's block, a block for each folder, folders on its way that are not
// there yet included) and one inode for each file or folder; before each
// entry the disk must keep both reserves beside it. Running out of room
// sets AOutOfRoom, and ANeeded tells what the whole package takes, its
// archive included, as counted so far and from the rest of the headers.
// On failure the caller removes ATree.
bool Unpack(const QString& AArchive, const QString& ATree, const QString& AInstalled, const TDukLimits& ALimits,
            bool& AOutOfRoom, TRoom& ANeeded, QString& AError) {
  AOutOfRoom = false;
  const QString shown = QFileInfo(AArchive).fileName();
  TDiskSpace start;
  if (!DiskSpaceFor(ATree, ALimits, start, AError)) return false;
  const std::int64_t block = start.BlockBytes > 0 ? start.BlockBytes : 4096;
  const auto blocks = [block](std::int64_t ABytes) {
    return (std::max<std::int64_t>(ABytes, 0) + block - 1) / block * block;
  };
  TRoom taken;                 // by the entries unpacked so far
  std::set<QString> folders;   // inside ATree, made or counted
  // What an entry adds to the tree.
  const auto roomOf = [&](const QString& ARelative, bool AFolder, std::int64_t ASize) {
    TRoom room;
    const QStringList parts = ARelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
      path += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
      if (i + 1 == parts.size() && !AFolder) break;
      if (folders.insert(path).second) {
        room.Bytes += block;
        ++room.Inodes;
      }
    }
    if (!AFolder) {
      room.Bytes += blocks(ASize);
      ++room.Inodes;
    }
    return room;
  };
  const auto relativeOf = [](archive_entry* AEntry) {
    QString relative = EntryName(AEntry);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return relative;
  };

  std::unique_ptr<archive, TReadFree> in(archive_read_new());
  archive_read_support_format_rar(in.get());
  archive_read_support_format_rar5(in.get());
  int r = archive_read_open_filename(in.get(), Native(AArchive).constData(), 64 * 1024);
  if (r != ARCHIVE_OK) {
    LogDuk(shown + QStringLiteral(": ") + QString::fromUtf8(archive_error_string(in.get())));
    AError = QStringLiteral("Arhiva %1 nu poate fi deschisă (cod %2).").arg(shown).arg(r);
    return false;
  }
  // An entry that does not fit: what the package needs in all is what this
  // unpacking took, the entry, the entries after it and the archive.
  const auto outOfRoom = [&](const QString& AName, const TRoom& AEntry, const QString& AText) {
    AOutOfRoom = true;
    ANeeded.Bytes = taken.Bytes + AEntry.Bytes + blocks(QFileInfo(AArchive).size());
    ANeeded.Inodes = taken.Inodes + AEntry.Inodes + 1;
    archive_entry* next = nullptr;
    for (int read = archive_read_next_header(in.get(), &next); read == ARCHIVE_OK || read == ARCHIVE_WARN;
         read = archive_read_next_header(in.get(), &next)) {
      const bool folder = archive_entry_filetype(next) == AE_IFDIR;
      const TRoom room = roomOf(relativeOf(next), folder, folder ? 0 : archive_entry_size(next));
      ANeeded.Bytes += room.Bytes;
      ANeeded.Inodes += room.Inodes;
    }
    LogDuk(shown + QStringLiteral(": ") + AName +
           QStringLiteral(": no room left on the disk; the package needs %1 bytes and %2 inodes beside the "
                          "reserves")
               .arg(ANeeded.Bytes)
               .arg(ANeeded.Inodes));
    AError = AText;
    return false;
  };
  const auto noBytes = [&](const QString& AName, const TRoom& AEntry, std::int64_t AFree) {
    return outOfRoom(AName, AEntry,
                     QStringLiteral("Spațiu insuficient pe disc în %1 pentru %2 din arhiva %3: liber %4 MiB, "
                                    "din care %5 MiB rămân pentru program.")
                         .arg(AInstalled, AName, shown)
                         .arg(std::max<std::int64_t>(AFree, 0) / kMiB)
                         .arg((ALimits.DiskReserveBytes + kMiB - 1) / kMiB));
  };
  const auto noInodes = [&](const QString& AName, const TRoom& AEntry, std::int64_t AFree) {
    return outOfRoom(AName, AEntry,
                     QStringLiteral("Prea puține inoduri libere pe disc în %1 pentru %2 din arhiva %3: libere "
                                    "%4, din care %5 rămân pentru program.")
                         .arg(AInstalled, AName, shown)
                         .arg(std::max<std::int64_t>(AFree, 0))
                         .arg(ALimits.InodeReserve));
  };
  std::unique_ptr<archive, TWriteFree> out(archive_write_disk_new());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  for (;;) {
    archive_entry* entry = nullptr;
    r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      LogDuk(shown + QStringLiteral(": ") + QString::fromUtf8(archive_error_string(in.get())));
      AError = QStringLiteral("Arhiva %1: eroare la citire (cod %2).").arg(shown).arg(r);
      return false;
    }
    const QString name = EntryName(entry);
    const auto refuse = [&](int ACode, const QString& AReason) {
      LogDuk(shown + QStringLiteral(": ") + name + QStringLiteral(": ") + AReason);
      AError = QStringLiteral("Arhiva %1: %2 nu poate fi despachetat (cod %3).")
                   .arg(shown, name)
                   .arg(ACode);
      return false;
    };
    // Only files and folders, and only inside the validator's folder.
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
      return refuse(ARCHIVE_FAILED, QStringLiteral("not a file or a folder"));
    if (!IsInsideFolder(name)) return refuse(ARCHIVE_FAILED, QStringLiteral("outside the folder"));
    const QString relative = relativeOf(entry);
    QString misfit;
    if (!FitsInstalledTree(AInstalled, relative, type == AE_IFDIR, misfit))
      return refuse(ARCHIVE_FAILED, misfit);

    // The disk has no more than at the start less what this unpacking took;
    // others (receipts, answers, logs) may have taken more since.
    TDiskSpace now;
    if (!DiskSpaceFor(ATree, ALimits, now, AError)) return false;
    const std::int64_t freeBytes = std::min(now.FreeBytes, start.FreeBytes - taken.Bytes);
    const std::int64_t freeInodes =
        std::min(now.FreeInodes, start.FreeInodes == kUncountedInodes ? kUncountedInodes
                                                                      : start.FreeInodes - taken.Inodes);
    const std::int64_t headerSize =
        type == AE_IFREG && archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    TRoom room = roomOf(relative, type == AE_IFDIR, headerSize);
    if (freeBytes - room.Bytes < ALimits.DiskReserveBytes) return noBytes(name, room, freeBytes);
    if (freeInodes - room.Inodes < ALimits.InodeReserve) return noInodes(name, room, freeInodes);

    const QByteArray target = Native(ATree + QLatin1Char('/') + relative);
    archive_entry_copy_pathname(entry, target.constData());
    r = archive_write_header(out.get(), entry);
    if (r < ARCHIVE_WARN) return refuse(r, QString::fromUtf8(archive_error_string(out.get())));
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      std::int64_t written = 0;
      const std::int64_t counted = blocks(headerSize);
      for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        r = archive_read_data_block(in.get(), &data, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return refuse(r, QString::fromUtf8(archive_error_string(in.get())));
        // Counted as it comes: an entry may hold more than its header says.
        written = std::max<std::int64_t>(written, offset + static_cast<std::int64_t>(size));
        if (blocks(written) > counted) {
          TRoom grown = room;
          grown.Bytes += blocks(written) - counted;
          if (freeBytes - grown.Bytes < ALimits.DiskReserveBytes) {
            archive_write_finish_entry(out.get());
            ::unlink(target.constData());
            return noBytes(name, grown, freeBytes);
          }
        }
        const la_ssize_t done = archive_write_data_block(out.get(), data, size, offset);
        if (done < ARCHIVE_WARN)
          return refuse(static_cast<int>(done), QString::fromUtf8(archive_error_string(out.get())));
      }
      room.Bytes += std::max<std::int64_t>(blocks(written) - counted, 0);
    }
    r = archive_write_finish_entry(out.get());
    if (r < ARCHIVE_WARN) return refuse(r, QString::fromUtf8(archive_error_string(out.get())));
    taken.Bytes += room.Bytes;
    taken.Inodes += room.Inodes;
  }
}

// ---- moving a package into place ----

const QString kReadyName = QStringLiteral("ready");
const QString kNeededRoomSection = QStringLiteral("NeededRoom");

void DeleteIfPresent(const QString& APath) {
  if (::unlink(Native(APath).constData()) != 0 && errno != ENOENT)
    throw EFileOperationError(errno, APath);
}

void RemoveTree(const QString& AFolder) {
  std::error_code error;
  std::filesystem::remove_all(FsPath(AFolder), error);
  if (error) throw EFileOperationError(error.value(), AFolder);
}

// Writes what the file system of AFolder holds in memory to the disk, so
// that what was written there before outlives a power cut.
bool SyncDisk(const QString& AFolder, QString& AError) {
  const int fd = ::open(Native(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && ::syncfs(fd) == 0) {
    ::close(fd);
    return true;
  }
  AError = FileError(AFolder, errno);
  if (fd >= 0) ::close(fd);
  return false;
}

// Moves every entry under AFrom to its place under ATo: a folder that is
// not there yet goes whole, one that is takes the entries of its own, a
// file replaces the one there. What was moved is no longer under AFrom, so
// a move that stopped goes on where it stopped. A link on the way is never
// followed.
bool MoveEntries(const QString& AFrom, const QString& ATo, const QString& ARelative, const TDukLimits& ALimits,
                 QString& AError) {
  const QStringList names =
      QDir(AFrom).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString from = AFrom + QLatin1Char('/') + name;
    const QString to = ATo + QLatin1Char('/') + name;
    const QString relative = ARelative.isEmpty() ? name : ARelative + QLatin1Char('/') + name;
    struct stat source {}, target {};
    if (::lstat(Native(from).constData(), &source) != 0) {
      AError = FileError(from, errno);
      return false;
    }
    const bool there = ::lstat(Native(to).constData(), &target) == 0;
    if (!there && errno != ENOENT) {
      AError = FileError(to, errno);
      return false;
    }
    if (there && S_ISDIR(source.st_mode) && S_ISDIR(target.st_mode)) {
      if (!MoveEntries(from, to, relative, ALimits, AError)) return false;
      continue;
    }
    if (there && (S_ISDIR(source.st_mode) || S_ISDIR(target.st_mode))) {
      AError = FileError(to, S_ISDIR(target.st_mode) ? EISDIR : ENOTDIR);
      return false;
    }
    if (ALimits.BeforeMove) ALimits.BeforeMove(relative);
    if (::rename(Native(from).constData(), Native(to).constData()) != 0) {
      AError = FileError(to, errno);
      return false;
    }
  }
  return true;
}

// Moves a package unpacked whole in APackageFolder into "DUK", records its
// version (forgetting the room it once needed), then removes the folder.
bool InstallUnpacked(const QString& APackageFolder, const QString& AName, const QString& AVersion,
                     const TDukLimits& ALimits, QString& AError) {
  const QString tree = Join(APackageFolder, QStringLiteral("files"));
  if (!MoveEntries(tree, DukFolderPath(), QString(), ALimits, AError) || !SyncDisk(DukFolderPath(), AError))
    return false;
  UpdateIniFile(DukIniPath(), [&](TIniImage& AIni) {
    AIni.WriteString(kSection, AName, AVersion);
    AIni.DeleteKey(kNeededRoomSection, AName);
    if (AIni.ReadSection(kNeededRoomSection).isEmpty()) AIni.EraseSection(kNeededRoomSection);
  });
  RemoveTree(APackageFolder);
  return true;
}

// What a program stopped during an update left in "DUK/temp": a package
// that had unpacked whole is moved into place and recorded (counted in
// AInstalled), the folder of one that had not is removed, and so is an
// archive whose download or unpacking never ended. Nothing else there is
// touched.
bool FinishStoppedInstalls(const TDukLimits& ALimits, int& AInstalled, QString& AError) {
  const QDir temp(TempFolderPath());
  const QStringList names =
      temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : names) {
    const QString path = temp.filePath(name);
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0) continue;
    if (name.endsWith(QLatin1String(".rar")) && !S_ISDIR(info.st_mode)) {
      DeleteIfPresent(path);
      continue;
    }
    if (!name.endsWith(QLatin1String(".unpack")) || !S_ISDIR(info.st_mode)) continue;
    const QString ready = Join(path, kReadyName);
    if (QFileInfo(ready).isFile()) {
      const TIniImage mark = TIniImage::FromFile(ready);
      const QString key = mark.ReadString(QStringLiteral("Package"), QStringLiteral("Name"));
      if (!key.isEmpty()) {
        LogDuk(name + QStringLiteral(": unpacked whole before the program stopped; moving it into place"));
        if (!InstallUnpacked(path, key, mark.ReadString(QStringLiteral("Package"), QStringLiteral("Version")),
                             ALimits, AError))
          return false;
        ++AInstalled;
        continue;
      }
    }
    RemoveTree(path);
  }
  return true;
}

// What the package needed when its unpacking ran out of room, while the
// index still names the version that did; nothing otherwise.
TRoom RecordedNeed(const TIniImage& AIni, const QString& AName, const QString& AVersion) {
  // "<bytes> <inodes> <version>"
  const QString value = AIni.ReadString(kNeededRoomSection, AName);
  const qsizetype first = value.indexOf(QLatin1Char(' '));
  const qsizetype second = first < 0 ? -1 : value.indexOf(QLatin1Char(' '), first + 1);
  if (second < 0 || value.mid(second + 1) != AVersion) return {};
  bool bytesOk = false, inodesOk = false;
  const TRoom room{value.left(first).toLongLong(&bytesOk),
                   value.mid(first + 1, second - first - 1).toLongLong(&inodesOk)};
  if (!bytesOk || !inodesOk || room.Bytes < 0 || room.Inodes < 0) return {};
  return room;
}

void RecordNeed(const QString& AName, const QString& AVersion, const TRoom& ANeeded) {
  UpdateIniFile(DukIniPath(), [&](TIniImage& AIni) {
    AIni.WriteString(kNeededRoomSection, AName,
                     QStringLiteral("%1 %2 %3").arg(ANeeded.Bytes).arg(ANeeded.Inodes).arg(AVersion));
  });
}

// ---- the version index ----

struct TIndexLine {
  QString Line;
  QString Name;     // the key in "duk.ini"
  QString Package;  // the name without "DUK_"
  QString Version;
};

// A line "DUK_<package>=<version>" whose package name can be a file name.
bool ParseIndexLine(const QString& ALine, TIndexLine& AOut) {
  const qsizetype equals = ALine.indexOf(QLatin1Char('='));
  if (equals < 0) return false;
  AOut.Line = ALine;
  AOut.Name = ALine.left(equals).trimmed();
  AOut.Version = ALine.mid(equals + 1).trimmed();
  if (!AOut.Name.startsWith(QLatin1String("DUK_"), Qt::CaseInsensitive)) return false;
  AOut.Package = AOut.Name.mid(4);
  if (AOut.Package.isEmpty() || AOut.Package.contains(QLatin1String(".."))) return false;
  for (QChar c : AOut.Package)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) return false;
  return true;
}

QString PackageUrl(const QString& ABase, const QString& APackage) {
  return ABase + QStringLiteral("/services/DUK/") +
         QString::fromLatin1(QUrl::toPercentEncoding(APackage)) + QStringLiteral(".rar");
}

QString TrimmedFileText(const QString& APath) {
  if (!QFileInfo::exists(APath)) return QString();
  try {
    return ReadTextFileAutoEncoding(APath).trimmed();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

// The Windows number of the reason a program cannot be started.
int StartErrorNumber(const QString& AProgram, const QProcess& AProcess) {
  if (::access(Native(AProgram).constData(), X_OK) != 0)
    return static_cast<int>(platform::WindowsErrorFromErrno(errno));
  // Qt names the reason with the C library's words; find which it was.
  for (int error : {ENOENT, EACCES, ENOEXEC, ENOTDIR, ELOOP, ENOMEM, E2BIG, ETXTBSY, EPERM}) {
    if (AProcess.errorString().endsWith(QString::fromLocal8Bit(std::strerror(error))) ||
        AProcess.errorString().endsWith(QString::fromStdString(platform::ErrnoWords(error))))
      return static_cast<int>(platform::WindowsErrorFromErrno(error));
  }
  return static_cast<int>(platform::WindowsErrorFromErrno(-1));
}

}  // namespace

QString DukFolderPath() {
  return QFile::decodeName(QByteArray::fromStdString((platform::ProgramFolder() / "DUK").string()));
}

bool IsDukInstalled() {
  QString java;
  return QFileInfo(JarPath()).isFile() && FindJava(java);
}

bool UpdateDUK(QString& AMessage, const TDukTimeouts& ATimeouts, const TDukLimits& ALimits) {
  std::lock_guard lock(DukLock());
  AMessage.clear();
  const QString base = MirrorBase();
  const QString indexUrl = base + QStringLiteral("/services/DUK/DUK.versions");
  QByteArray body;
  long status = 0;
  QString error;
  const bool read = HttpsGet(
      indexUrl, ATimeouts.ConnectMs, ATimeouts.IndexResponseMs, kShortTextAnswerMaxBytes,
      [&](const char* AData, size_t ASize) {
        body.append(AData, static_cast<qsizetype>(ASize));
        return true;
      },
      status, error);
  if (read && status != 200) error = HttpStatusError(indexUrl, status);
  if (!read || status != 200) {
    AMessage = QStringLiteral("DUK: versiunile nu pot fi citite de pe server: ") + error;
    return false;
  }

  // UTF-8; a byte-order mark in front is not part of the first line.
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) {
    AMessage = QStringLiteral("DUK: lista de versiuni de pe server e goală.");
    return false;
  }
  // Every line is checked before anything is downloaded.
  std::vector<TIndexLine> lines;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    TIndexLine parsed;
    if (!ParseIndexLine(line, parsed)) {
      AMessage = QStringLiteral("DUK: rând neașteptat în lista de versiuni: ") + line;
      return false;
    }
    lines.push_back(parsed);
  }

  if (!QDir().mkpath(TempFolderPath())) {
    AMessage = QStringLiteral("DUK: ") + TempFolderPath() + QStringLiteral(": ") +
               QString::fromStdString(platform::ErrnoWords(errno));
    return false;
  }
  int installed = 0;
  if (!FinishStoppedInstalls(ALimits, installed, error)) {
    AMessage = QStringLiteral("DUK: ") + error;
    return false;
  }
  for (const TIndexLine& line : lines) {
    const TIniImage ini = TIniImage::FromFile(DukIniPath());
    if (ini.ReadString(kSection, line.Name) == line.Version) continue;
    const QString archiveName = line.Package + QStringLiteral(".rar");
    const QString archiveFile = Join(TempFolderPath(), archiveName);
    const QString packageFolder = Join(TempFolderPath(), line.Package + QStringLiteral(".unpack"));
    const QString tree = Join(packageFolder, QStringLiteral("files"));
    if (!RoomForPackage(TempFolderPath(), archiveName, RecordedNeed(ini, line.Name, line.Version), ALimits,
                        error) ||
        !DownloadPackage(PackageUrl(base, line.Package), archiveFile, ATimeouts, ALimits.MaxPackageBytes,
                         error)) {
      AMessage = QStringLiteral("DUK: ") + error;
      return false;
    }
    RemoveTree(packageFolder);
    bool outOfRoom = false;
    TRoom needed;
    bool unpacked = QDir().mkpath(tree);
    if (!unpacked) error = FileError(tree, errno);
    unpacked = unpacked && Unpack(archiveFile, tree, DukFolderPath(), ALimits, outOfRoom, needed, error) &&
               SyncDisk(tree, error);
    DeleteIfPresent(archiveFile);
    if (!unpacked) {
      RemoveTree(packageFolder);
      if (outOfRoom) RecordNeed(line.Name, line.Version, needed);
      AMessage = QStringLiteral("DUK: ") + error;
      return false;
    }
    // From here on the package is whole: a program stopped while moving it
    // finishes the move at its next update or run.
    TIniImage mark;
    mark.WriteString(QStringLiteral("Package"), QStringLiteral("Name"), line.Name);
    mark.WriteString(QStringLiteral("Package"), QStringLiteral("Version"), line.Version);
    SaveIniAtomically(mark, Join(packageFolder, kReadyName));
    if (!InstallUnpacked(packageFolder, line.Name, line.Version, ALimits, error)) {
      AMessage = QStringLiteral("DUK: ") + error;
      return false;
    }
    ++installed;
  }

  if (!IsDukInstalled()) {
    AMessage = QStringLiteral("DUK: după actualizare lipsesc java.exe sau DUKIntegrator.jar.");
    return false;
  }
  if (installed > 0) AMessage = QStringLiteral("DUK actualizat (%1 componente).").arg(installed);
  return true;
}

bool GenerateA4200(const QString& AExportFolder, QString& APdfPath, QString& AErrorMessage,
                   const TDukTimeouts& ATimeouts) {
  APdfPath.clear();
  AErrorMessage.clear();
  const QString summary = Join(AExportFolder, kSummaryName);
  if (!QFileInfo(summary).isFile()) {
    AErrorMessage = QStringLiteral("Lipsește fișierul Perioada_raportare.p7b din export.");
    return false;
  }
  {
    // A validator whose update stopped halfway is never run.
    std::lock_guard lock(DukLock());
    QString error;
    int finished = 0;
    if (!FinishStoppedInstalls({}, finished, error)) {
      AErrorMessage = QStringLiteral("DUKIntegrator nu este instalat. DUK: ") + error;
      return false;
    }
  }
  if (!IsDukInstalled()) {
    QString message;
    if (!UpdateDUK(message, ATimeouts)) {
      AErrorMessage = QStringLiteral("DUKIntegrator nu este instalat. ") + message;
      return false;
    }
  }

  std::lock_guard lock(DukLock());
  const QString answer = Join(AExportFolder, QStringLiteral("answer.txt"));
  const QString produced = summary + QStringLiteral(".pdf");
  const QString details = summary + QStringLiteral(".err.txt");
  const QString pdf = Join(AExportFolder, QStringLiteral("A4200_De_Semnat.p7b.pdf"));
  for (const QString& file : {answer, produced, details, pdf}) DeleteIfPresent(file);

  QString java;
  FindJava(java);
  QProcess process;
  process.setProgram(java);
  process.setArguments({QStringLiteral("-jar"), JarPath(), QStringLiteral("-p"), QStringLiteral("A4200"),
                        summary, answer});
  process.setWorkingDirectory(AExportFolder);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  StartWithInheritedDescriptorLimit(process);
  process.start();
  if (!process.waitForStarted(ATimeouts.RunMs)) {
    AErrorMessage = QStringLiteral("DUKIntegrator nu poate fi pornit (eroare Windows %1).")
                        .arg(StartErrorNumber(java, process));
    return false;
  }
  if (!process.waitForFinished(ATimeouts.RunMs)) {
    process.kill();
    process.waitForFinished(10000);
    AErrorMessage = QStringLiteral("DUKIntegrator nu a terminat în %1 s.").arg(ATimeouts.RunMs / 1000);
    return false;
  }
  // A validator killed by a signal has no exit code of its own.
  const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  const QString answerText = TrimmedFileText(answer);
  if (exitCode == 0 && answerText.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0 &&
      QFileInfo(produced).isFile()) {
    if (::rename(Native(produced).constData(), Native(pdf).constData()) != 0)
      throw EFileOperationError(errno, pdf);
    DeleteIfPresent(answer);
    APdfPath = pdf;
    return true;
  }

  AErrorMessage = QStringLiteral("DUKIntegrator nu a generat declarația");
  if (exitCode != 0) AErrorMessage += QStringLiteral(" (cod %1)").arg(exitCode);
  AErrorMessage += QLatin1Char('.');
  if (!answerText.isEmpty()) AErrorMessage += kCrLf + answerText;
  const QString detailsText = TrimmedFileText(details);
  if (!detailsText.isEmpty()) AErrorMessage += kCrLf + detailsText;
  AppLog(QStringLiteral("Declaratia A4200"), AExportFolder + kCrLf + AErrorMessage, acGeneral, alError);
  return false;
}
