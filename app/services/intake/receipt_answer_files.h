#pragma once
// File operations of the answer folders. Each reports a failure with the
// system's text for the error, so callers can log it and go on.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

// A failed file operation: the system's text for errno, then " (" + the file
// name + ")".
class EFileOperationError : public std::runtime_error {
 public:
  EFileOperationError(int AErrorCode, const QString& AFileName);
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};

// The system's text for an errno value.
QString ErrnoText(int AErrorCode);

// AName inside AFolder.
QString JoinPath(const QString& AFolder, const QString& AName);

// Writes ABytes to AFolder/AName + ".tmp" (created or emptied), then renames
// it onto AFolder/AName, which the rename replaces in one step, so a reader
// sees the old answer or the new one, never part of one. A name too long for
// ".tmp" to be added goes through "." + 32 hex digits of its digest +
// ".tmp" instead. A failure raises EFileOperationError; a failed rename
// leaves the temporary file behind.
void WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                               const QByteArray& ABytes);
// The same for a folder and a name given as their bytes (a name that is not
// UTF-8 text).
void WriteNativeFileThroughTemporary(const QByteArray& AFolder, const QByteArray& AName,
                                     const QByteArray& ABytes);
// The same through the temporary name ATemporaryName in AFolder.
void WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                               const QByteArray& ABytes, const QString& ATemporaryName);

// An answer is first written whole under a name of its own and takes its
// real name only later (see TReceiptPostProcessor::PostProcess).
// The name it waits under: hidden, ending in ".tmp" (no answer's name, and
// passed over by whoever lists the answers): "." + AName +
// ".vornak-raspuns.tmp", or, for a name too long for that, "." + 32
// hexadecimal digits of its digest + ".vornak-raspuns.tmp".
QString StagedAnswerName(const QString& AName);
// Writes ABytes under StagedAnswerName(AName) in AFolder, created or
// emptied. A failure raises EFileOperationError, as does a folder lying
// under AName itself (the answer could never take its name).
void StageAnswerFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes);
// Renames the staged answer of AName onto AName in one step, replacing the
// file there; a failure raises EFileOperationError.
void PlaceStagedAnswer(const QString& AFolder, const QString& AName);
// Whether a staged answer of AName lies in AFolder.
bool HasStagedAnswer(const QString& AFolder, const QString& AName);

// Deletes the file when present. False with the system's error text when it
// is there and cannot be deleted (a folder of that name included).
bool DeleteFileIfPresent(const QString& APath, QString& AError);

// How MoveReceiptFile ended.
enum class TMoveResult {
  Moved,          // renamed into place
  CopiedAcross,   // on another file system: copied over the destination,
                  // then the source deleted (its deletion may have failed)
  Failed,         // nothing moved; AError tells why
};

// Moves a file onto ADest, replacing a file already there. Across file
// systems (EXDEV) the file is copied over ADest and the source is deleted,
// a failure to delete it being ignored.
TMoveResult MoveReceiptFile(const QString& ASource, const QString& ADest, QString& AError);

// Copies ASource into AFolder under the first free name that AName gives for
// counters 0, 1, 2, ..., never replacing a file: the copy is written under a
// temporary name and then linked to its final name, which fails when the
// name is taken. The chosen name is returned; a failure raises
// EFileOperationError.
QString CopyFileUnderFreeName(const QString& ASource, const QString& AFolder,
                              const std::function<QString(int ACounter)>& AName);

// The whole file; a failure raises EFileOperationError.
QByteArray ReadWholeFile(const QString& APath);
// Writes ABytes to APath, creating or emptying it in place; a failure raises
// EFileOperationError.
void WriteWholeFile(const QString& APath, const QByteArray& ABytes);
// Appends ABytes to the file; a failure raises EFileOperationError. A file
// with other names (a hard link) is not written through: the name gets a
// file of its own, its bytes and ABytes, written through a temporary file;
// the other names keep the bytes they had.
void AppendToFile(const QString& APath, const QByteArray& ABytes);

// The file's text without its "#" lines (see StripCommentLinesText), written
// back only when a line was dropped. A missing file is left alone; an
// unreadable one raises EFileOperationError.
void StripCommentLines(const QString& APath);
