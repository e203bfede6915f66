#pragma once
// Identity of a file on the file system: the same device and inode is the
// same file, whatever name it has now.
#include <sys/types.h>

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
