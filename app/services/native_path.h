#pragma once
// A path of the program (a QString) in the form the system calls take: its
// bytes in the file-name encoding, or a std::filesystem path of them.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <limits>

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

// What a folder's file system has left for the program.
struct TDiskSpace {
  std::int64_t FreeBytes = -1;  // the bytes it may still fill; -1 when unknown
  // The files and folders it may still make (one inode each);
  // kUncountedInodes when the file system keeps no count of them.
  std::int64_t FreeInodes = -1;
  std::int64_t BlockBytes = 4096;  // the unit a file's bytes take room in
};
constexpr std::int64_t kUncountedInodes = std::numeric_limits<std::int64_t>::max();

// What statvfs tells. A file system that makes inodes as it needs them
// (btrfs, tmpfs without a limit) reports none at all.
inline TDiskSpace DiskSpaceFrom(const struct statvfs& AInfo) {
  TDiskSpace space;
  const std::int64_t unit = static_cast<std::int64_t>(AInfo.f_frsize != 0 ? AInfo.f_frsize : AInfo.f_bsize);
  space.BlockBytes = unit > 0 ? unit : 4096;
  space.FreeBytes = static_cast<std::int64_t>(AInfo.f_bavail) * space.BlockBytes;
  space.FreeInodes = AInfo.f_files == 0 ? kUncountedInodes : static_cast<std::int64_t>(AInfo.f_favail);
  return space;
}

// The folder's file system as statvfs sees it; FreeBytes -1 with errno set
// when it cannot be told.
inline TDiskSpace DiskSpaceOf(const QString& AFolder) {
  struct statvfs info {};
  if (::statvfs(Native(AFolder).constData(), &info) != 0) return TDiskSpace();
  return DiskSpaceFrom(info);
}
