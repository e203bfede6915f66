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

// A temporary name for AName: APrefix + AName + ASuffix, or, for a name too
// long for a folder to take that, "." + 32 hexadecimal digits of its
// digest + ASuffix.
QByteArray TemporaryNameFor(const QByteArray& AName, const char* APrefix, const char* ASuffix) {
  const QByteArray name = APrefix + AName + ASuffix;
  if (name.size() <= NAME_MAX) return name;
  return '.' + QCryptographicHash::hash(AName, QCryptographicHash::Sha256).toHex().left(32) + ASuffix;
}

// ABytes through the fresh temporary ATemporary in AFolder, renamed onto
// AFinal when it is not empty. Raises EFileOperationError; returns the
// line of a temporary that took a random name, and in ATaken (when given)
// the name the temporary took.
QString WriteFresh(const QByteArray& AFolder, const QByteArray& ATemporary, const QByteArray& AFinal,
                   const QByteArray& ABytes, QByteArray* ATaken = nullptr) {
  QString notice;
  const platform::TFreshWrite write =
      WriteThroughFreshFile(AFolder, ATemporary, AFinal, ABytes, 0644, 0, &notice);
  if (!write.Ok()) throw EFileOperationError(write.Error, QFile::decodeName(write.FailedPath.c_str()));
  if (ATaken) *ATaken = QByteArray::fromStdString(write.Temporary);
  return notice;
}

bool& CrossDeviceMoves() {
  static bool on = false;
  return on;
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

QString WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                                  const QByteArray& ABytes) {
  return WriteNativeFileThroughTemporary(Native(AFolder), Native(AName), ABytes);
}

QString WriteNativeFileThroughTemporary(const QByteArray& AFolder, const QByteArray& AName,
                                        const QByteArray& ABytes) {
  return WriteFresh(AFolder, TemporaryNameFor(AName, "", ".tmp"), AName, ABytes);
}

QString WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                                  const QByteArray& ABytes, const QString& ATemporaryName) {
  return WriteFresh(Native(AFolder), Native(ATemporaryName), Native(AName), ABytes);
}

QString StagedAnswerName(const QString& AName) {
  return QFile::decodeName(TemporaryNameFor(Native(AName), ".", ".vornak-raspuns.tmp"));
}

QString StageAnswerFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes,
                        QString& ANotice) {
  const QString target = JoinPath(AFolder, AName);
  struct stat st {};
  if (::stat(Native(target).constData(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EFileOperationError(EISDIR, target);
  QByteArray taken;
  ANotice = WriteFresh(Native(AFolder), Native(StagedAnswerName(AName)), QByteArray(), ABytes, &taken);
  return QFile::decodeName(taken);
}

void PlaceStagedAnswer(const QString& AFolder, const QString& AName, const QString& AStagedName) {
  const QString target = JoinPath(AFolder, AName);
  const QString staged = AStagedName.isEmpty() ? StagedAnswerName(AName) : AStagedName;
  if (::rename(Native(JoinPath(AFolder, staged)).constData(), Native(target).constData()) != 0)
    throw EFileOperationError(errno, target);
}

bool HasStagedAnswer(const QString& AFolder, const QString& AName, const QString& AStagedName) {
  const QString staged = AStagedName.isEmpty() ? StagedAnswerName(AName) : AStagedName;
  struct stat st {};
  return ::lstat(Native(JoinPath(AFolder, staged)).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFileIfPresent(const QString& APath, QString& AError) {
  if (::unlink(Native(APath).constData()) == 0 || errno == ENOENT) return true;
  AError = ErrnoText(errno);
  return false;
}

TMoveResult MoveReceiptFile(const QString& ASource, const QString& ADest, QString& AError,
                            QString* ANotice) {
  return MoveNativeReceiptFile(Native(ASource), Native(ADest), AError, ANotice);
}

TMoveResult MoveNativeReceiptFile(const QByteArray& ASource, const QByteArray& ADest, QString& AError,
                                  QString* ANotice) {
  const int error = CrossDeviceMoves()                                         ? EXDEV
                    : ::rename(ASource.constData(), ADest.constData()) == 0 ? 0
                                                                            : errno;
  if (error == 0) return TMoveResult::Moved;
  if (error != EXDEV) {
    AError = ErrnoText(error);
    return TMoveResult::Failed;
  }
  try {
    // The entry itself, a plain file: a link put under the name meanwhile
    // is not followed, a FIFO not waited on.
    const int fd = ::open(ASource.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EFileOperationError(errno, QFile::decodeName(ASource));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw EFileOperationError(EINVAL, QFile::decodeName(ASource));
    }
    QByteArray bytes;
    if (!ReadAllAndClose(fd, bytes)) throw EFileOperationError(errno, QFile::decodeName(ASource));
    const qsizetype slash = ADest.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : ADest.left(slash);
    const QByteArray name = ADest.mid(slash + 1);
    const QString notice = WriteFresh(folder, TemporaryNameFor(name, ".", ".tmp"), name, bytes);
    if (ANotice && !notice.isEmpty()) *ANotice = notice;
  } catch (const EFileOperationError& e) {
    AError = ErrnoText(e.ErrorCode());
    return TMoveResult::Failed;
  }
  ::unlink(ASource.constData());
  return TMoveResult::CopiedAcross;
}

void SetCrossDeviceMovesForTests(bool AOn) { CrossDeviceMoves() = AOn; }

QString CopyFileUnderFreeName(const QString& ASource, const QString& AFolder,
                              const std::function<QString(int)>& AName, QString* ANotice) {
  const QByteArray bytes = ReadWholeFile(ASource);
  // The copy is complete under a name of its own before it gets its final
  // name, so the final name never shows half a file.
  QByteArray taken;
  const QString notice =
      WriteFresh(Native(AFolder), TemporaryNameFor(Native(AName(0)), "", ".copy"), QByteArray(), bytes, &taken);
  if (ANotice && !notice.isEmpty()) *ANotice = notice;
  const QString temporary = JoinPath(AFolder, QFile::decodeName(taken));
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
  // A FIFO under the name gives what is in it now, never a wait.
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EFileOperationError(errno, APath);
  QByteArray bytes;
  if (!ReadAllAndClose(fd, bytes)) throw EFileOperationError(errno, APath);
  return bytes;
}

QString WriteWholeFile(const QString& APath, const QByteArray& ABytes) {
  const QFileInfo file(APath);
  const QByteArray name = Native(file.fileName());
  return WriteFresh(Native(file.absolutePath()), TemporaryNameFor(name, ".", ".tmp"), name, ABytes);
}

QString AppendToFile(const QString& APath, const QByteArray& ABytes) {
  // Only a plain file of the name itself: never through a link, never
  // waiting on a FIFO put under the name.
  const int fd = ::open(Native(APath).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EFileOperationError(errno, APath);
  struct stat info {};
  const int statError = ::fstat(fd, &info) == 0 ? 0 : errno;
  if (statError != 0 || !S_ISREG(info.st_mode)) {
    const int error = statError != 0 ? statError : EINVAL;
    ::close(fd);
    throw EFileOperationError(error, APath);
  }
  if (info.st_nlink > 1) {
    // Its bytes are another name's too (a hard link, perhaps outside every
    // folder of the program): the name gets a file of its own with them and
    // the new lines, and the other names keep theirs.
    ::close(fd);
    const QFileInfo file(APath);
    return WriteFileThroughTemporary(file.absolutePath(), file.fileName(), ReadWholeFile(APath) + ABytes);
  }
  const bool written = WriteAllBytes(fd, ABytes);
  const int error = errno;
  if (::close(fd) != 0 && written) throw EFileOperationError(errno, APath);
  if (!written) throw EFileOperationError(error, APath);
  return QString();
}

QString StripCommentLines(const QString& APath) {
  struct stat info {};
  if (::stat(Native(APath).constData(), &info) != 0 && errno == ENOENT) return QString();
  const QByteArray bytes = ReadWholeFile(APath);
  bool changed = false;
  const QByteArray stripped = StripCommentLinesText(bytes, changed);
  if (!changed) return QString();
  const QFileInfo file(APath);
  return WriteFileThroughTemporary(file.absolutePath(), file.fileName(), stripped);
}
