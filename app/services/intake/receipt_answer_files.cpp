#include "app/services/intake/receipt_answer_files.h"

#include "app/foundation/u_com_helpers.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes the whole block; a failed write closes AFd and raises.
void WriteAll(int AFd, const QByteArray& ABytes, const QString& AName) {
  if (WriteAllBytes(AFd, ABytes)) return;
  const int error = errno;
  ::close(AFd);
  throw EFileOperationError(error, AName);
}

// Writes ABytes to APath, creating or emptying it (or, with AExclusive,
// failing when it exists). ANative: the path's bytes, when APath cannot
// carry them.
void WriteNewFile(const QString& APath, const QByteArray& ABytes, bool AExclusive,
                  const QByteArray& ANative = QByteArray()) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (AExclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open((ANative.isEmpty() ? Native(APath) : ANative).constData(), flags, 0644);
  if (fd < 0) throw EFileOperationError(errno, APath);
  WriteAll(fd, ABytes, APath);
  if (::close(fd) != 0) throw EFileOperationError(errno, APath);
}

}  // namespace

QString ErrnoText(int AErrorCode) {
  return QString::fromStdString(std::generic_category().message(AErrorCode));
}

QString JoinPath(const QString& AFolder, const QString& AName) {
  return QDir(AFolder).filePath(AName);
}

EFileOperationError::EFileOperationError(int AErrorCode, const QString& AFileName)
    : std::runtime_error(std::generic_category().message(AErrorCode) + " (" +
                         AFileName.toStdString() + ")"),
      FErrorCode(AErrorCode) {}

void WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                               const QByteArray& ABytes) {
  WriteNativeFileThroughTemporary(Native(AFolder), Native(AName), ABytes);
}

void WriteNativeFileThroughTemporary(const QByteArray& AFolder, const QByteArray& AName,
                                     const QByteArray& ABytes) {
  QByteArray temporary = AName + ".tmp";
  // A name within a few bytes of the longest a folder takes leaves no room
  // for ".tmp": the answer would never be written. Such a name gets a short
  // temporary name of its own instead.
  if (temporary.size() > NAME_MAX)
    temporary = '.' + QCryptographicHash::hash(AName, QCryptographicHash::Sha256).toHex().left(32) + ".tmp";
  const QByteArray target = AFolder + '/' + AName;
  const QByteArray temporaryPath = AFolder + '/' + temporary;
  WriteNewFile(QFile::decodeName(temporaryPath), ABytes, false, temporaryPath);
  if (::rename(temporaryPath.constData(), target.constData()) != 0)
    throw EFileOperationError(errno, QFile::decodeName(target));
}

void WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                               const QByteArray& ABytes, const QString& ATemporaryName) {
  const QString target = JoinPath(AFolder, AName);
  const QString temporary = JoinPath(AFolder, ATemporaryName);
  WriteNewFile(temporary, ABytes, false);
  if (::rename(Native(temporary).constData(), Native(target).constData()) != 0)
    throw EFileOperationError(errno, target);
}

QString StagedAnswerName(const QString& AName) {
  const QString suffix = QStringLiteral(".vornak-raspuns.tmp");
  const QString name = QLatin1Char('.') + AName + suffix;
  if (Native(name).size() <= NAME_MAX) return name;
  return QLatin1Char('.') +
         QString::fromLatin1(QCryptographicHash::hash(Native(AName), QCryptographicHash::Sha256).toHex().left(32)) +
         suffix;
}

void StageAnswerFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes) {
  const QString target = JoinPath(AFolder, AName);
  struct stat st {};
  if (::stat(Native(target).constData(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EFileOperationError(EISDIR, target);
  WriteNewFile(JoinPath(AFolder, StagedAnswerName(AName)), ABytes, false);
}

void PlaceStagedAnswer(const QString& AFolder, const QString& AName) {
  const QString target = JoinPath(AFolder, AName);
  if (::rename(Native(JoinPath(AFolder, StagedAnswerName(AName))).constData(),
               Native(target).constData()) != 0)
    throw EFileOperationError(errno, target);
}

bool HasStagedAnswer(const QString& AFolder, const QString& AName) {
  struct stat st {};
  return ::lstat(Native(JoinPath(AFolder, StagedAnswerName(AName))).constData(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

bool DeleteFileIfPresent(const QString& APath, QString& AError) {
  if (::unlink(Native(APath).constData()) == 0 || errno == ENOENT) return true;
  AError = ErrnoText(errno);
  return false;
}

TMoveResult MoveReceiptFile(const QString& ASource, const QString& ADest, QString& AError) {
  if (::rename(Native(ASource).constData(), Native(ADest).constData()) == 0)
    return TMoveResult::Moved;
  const int error = errno;
  if (error != EXDEV) {
    AError = ErrnoText(error);
    return TMoveResult::Failed;
  }
  try {
    WriteNewFile(ADest, ReadWholeFile(ASource), false);
  } catch (const EFileOperationError& e) {
    AError = ErrnoText(e.ErrorCode());
    return TMoveResult::Failed;
  }
  ::unlink(Native(ASource).constData());
  return TMoveResult::CopiedAcross;
}

QString CopyFileUnderFreeName(const QString& ASource, const QString& AFolder,
                              const std::function<QString(int)>& AName) {
  const QByteArray bytes = ReadWholeFile(ASource);
  // The copy is complete under a name of its own before it gets its final
  // name, so the final name never shows half a file.
  const QString firstName = AName(0);
  // A name within a few bytes of the longest a folder takes leaves no room
  // for the suffix: a short temporary name of its own instead.
  const QString stem = Native(firstName + QStringLiteral(".100.copy")).size() > NAME_MAX
                           ? QLatin1Char('.') +
                                 QString::fromLatin1(QCryptographicHash::hash(Native(firstName),
                                                                              QCryptographicHash::Sha256)
                                                         .toHex()
                                                         .left(32))
                           : firstName;
  const QString first = JoinPath(AFolder, stem);
  QString temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = first + QStringLiteral(".%1.copy").arg(attempt);
    try {
      WriteNewFile(temporary, bytes, true);
      break;
    } catch (const EFileOperationError& e) {
      if (e.ErrorCode() != EEXIST || attempt >= 100) throw;
    }
  }
  for (int counter = 0;; ++counter) {
    const QString name = AName(counter);
    const QString target = JoinPath(AFolder, name);
    if (::link(Native(temporary).constData(), Native(target).constData()) == 0) {
      ::unlink(Native(temporary).constData());
      return name;
    }
    const int error = errno;
    if (error != EEXIST) {
      ::unlink(Native(temporary).constData());
      throw EFileOperationError(error, target);
    }
  }
}

QByteArray ReadWholeFile(const QString& APath) {
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFileOperationError(errno, APath);
  QByteArray bytes;
  if (!ReadAllAndClose(fd, bytes)) throw EFileOperationError(errno, APath);
  return bytes;
}

void WriteWholeFile(const QString& APath, const QByteArray& ABytes) {
  WriteNewFile(APath, ABytes, false);
}

void AppendToFile(const QString& APath, const QByteArray& ABytes) {
  const int fd = ::open(Native(APath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw EFileOperationError(errno, APath);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw EFileOperationError(error, APath);
  }
  if (info.st_nlink > 1) {
    // Its bytes are another name's too (a hard link, perhaps outside every
    // folder of the program): the name gets a file of its own with them and
    // the new lines, and the other names keep theirs.
    ::close(fd);
    const QFileInfo file(APath);
    WriteFileThroughTemporary(file.absolutePath(), file.fileName(), ReadWholeFile(APath) + ABytes);
    return;
  }
  WriteAll(fd, ABytes, APath);
  if (::close(fd) != 0) throw EFileOperationError(errno, APath);
}

void StripCommentLines(const QString& APath) {
  struct stat info {};
  if (::stat(Native(APath).constData(), &info) != 0 && errno == ENOENT) return;
  const QByteArray bytes = ReadWholeFile(APath);
  bool changed = false;
  const QByteArray stripped = StripCommentLinesText(bytes, changed);
  if (!changed) return;
  const QFileInfo file(APath);
  WriteFileThroughTemporary(file.absolutePath(), file.fileName(), stripped);
}
