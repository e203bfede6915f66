#pragma once
// A path of the program (a QString) in the form the system calls take: its
// bytes in the file-name encoding, or a std::filesystem path of them.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <filesystem>

#include <sys/statvfs.h>

inline QByteArray Native(const QString& APath) { return QFile::encodeName(APath); }
inline std::filesystem::path FsPath(const QString& APath) { return std::filesystem::path(Native(APath).toStdString()); }

// The bytes of the folder's file system that the program may still fill;
// -1 with errno set when they cannot be told.
inline std::int64_t FreeBytesOnDisk(const QString& AFolder) {
  struct statvfs info {};
  if (::statvfs(Native(AFolder).constData(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}
