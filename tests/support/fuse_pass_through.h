#pragma once
// The calls of a pass-through test file system, as the system does them on
// the backing folder: each takes the path there (and the caller's account
// where it makes something) and gives 0 or -errno, as a FUSE call answers.
// Both the libfuse 3 folder the tests serve themselves and the libfuse 2
// share (a program of its own: the two libraries share their names) answer
// their calls through these.
#include <cerrno>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fusepass {

inline int Fail() { return -errno; }
inline int Done(bool AOk) { return AOk ? 0 : Fail(); }

// What the caller made belongs to the caller; a folder with the setgid bit
// gives its own group.
inline int GiveToCaller(const std::string& APath, uid_t AUid, gid_t AGid) {
  const std::string parent = APath.substr(0, APath.find_last_of('/'));
  struct stat folder {};
  const bool groupOfFolder = ::lstat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) != 0;
  return Done(::lchown(APath.c_str(), AUid, groupOfFolder ? static_cast<gid_t>(-1) : AGid) == 0);
}

inline int ReadLink(const std::string& APath, char* ABuffer, size_t ASize) {
  const ssize_t got = ::readlink(APath.c_str(), ABuffer, ASize - 1);
  if (got < 0) return Fail();
  ABuffer[got] = 0;
  return 0;
}

inline int MakeNode(const std::string& APath, mode_t AMode, dev_t ADevice, uid_t AUid, gid_t AGid) {
  if (::mknod(APath.c_str(), AMode, ADevice) != 0) return Fail();
  ::chmod(APath.c_str(), AMode & 07777);
  return GiveToCaller(APath, AUid, AGid);
}

inline int MakeFolder(const std::string& APath, mode_t AMode, uid_t AUid, gid_t AGid) {
  if (::mkdir(APath.c_str(), AMode) != 0) return Fail();
  // The mode asked for, the caller's umask already taken off by the
  // kernel; a setgid bit the parent gave stays.
  struct stat made {};
  ::lstat(APath.c_str(), &made);
  ::chmod(APath.c_str(), (AMode & 07777) | (made.st_mode & S_ISGID));
  return GiveToCaller(APath, AUid, AGid);
}

inline int SymLink(const char* ATarget, const std::string& APath, uid_t AUid, gid_t AGid) {
  if (::symlink(ATarget, APath.c_str()) != 0) return Fail();
  return GiveToCaller(APath, AUid, AGid);
}

// AHandle: the descriptor made, for the call's file handle.
inline int Create(const std::string& APath, int AFlags, mode_t AMode, uid_t AUid, gid_t AGid, int& AHandle) {
  const int fd = ::open(APath.c_str(), (AFlags & ~O_NOFOLLOW) | O_CREAT | O_CLOEXEC, AMode);
  if (fd < 0) return Fail();
  ::fchmod(fd, AMode & 07777);
  if (const int error = GiveToCaller(APath, AUid, AGid); error != 0) {
    ::close(fd);
    return error;
  }
  AHandle = fd;
  return 0;
}

inline int Open(const std::string& APath, int AFlags, int& AHandle) {
  const int fd = ::open(APath.c_str(), (AFlags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
  if (fd < 0) return Fail();
  AHandle = fd;
  return 0;
}

inline int Read(int AHandle, char* ABuffer, size_t ASize, off_t AOffset) {
  const ssize_t got = ::pread(AHandle, ABuffer, ASize, AOffset);
  return got < 0 ? Fail() : static_cast<int>(got);
}

inline int Write(int AHandle, const char* ABuffer, size_t ASize, off_t AOffset) {
  const ssize_t put = ::pwrite(AHandle, ABuffer, ASize, AOffset);
  return put < 0 ? Fail() : static_cast<int>(put);
}

// AEntry(name, its stat with the inode and type) for each entry, until it
// gives false.
template <typename TEntry>
int ReadFolder(const std::string& APath, TEntry&& AEntry) {
  DIR* dir = ::opendir(APath.c_str());
  if (!dir) return Fail();
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (!AEntry(entry->d_name, st)) break;
  }
  ::closedir(dir);
  return 0;
}

}  // namespace fusepass
