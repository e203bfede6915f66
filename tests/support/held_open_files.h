#pragma once
// Files held open for writing by other processes, as a sales program
// stopped mid-write or an editor keeps them. Child processes write and hold
// them, so the test process's own descriptors stay free (and its limit
// untouched); each child holds at most a few hundred, well within a default
// limit of 1,024.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Creates (or truncates) each file, writes the text into it and keeps all
// of them open for writing until closeAll or destruction.
class HeldOpenFiles {
 public:
  HeldOpenFiles(const std::vector<std::filesystem::path>& files, const std::string& text);
  ~HeldOpenFiles();
  HeldOpenFiles(const HeldOpenFiles&) = delete;
  HeldOpenFiles& operator=(const HeldOpenFiles&) = delete;

  // Whether every file was created, written and is held open.
  bool ok() const { return ok_; }
  // Closes them all (the children end).
  void closeAll();

 private:
  struct Holder {
    pid_t pid = -1;
    int release = -1;  // closing it ends the child
  };
  std::vector<Holder> holders_;
  bool ok_ = true;
};

// One file written in two parts by a child process: the first part at once,
// then the file is held open until finish() writes the rest and closes it.
// With a staging name, the child writes the first part under it and renames
// the file onto its name while still holding it open (a sales program that
// hands the file over before it has finished writing).
class HeldOpenWriter {
 public:
  HeldOpenWriter(const std::filesystem::path& file, const std::string& first, const std::string& rest,
                 const std::filesystem::path& staging = {});
  ~HeldOpenWriter();
  HeldOpenWriter(const HeldOpenWriter&) = delete;
  HeldOpenWriter& operator=(const HeldOpenWriter&) = delete;

  // Whether the first part is written and the file held open under its name.
  bool ok() const { return ok_; }
  // Writes the rest, closes the file and waits for the child; true when all
  // of it was written.
  bool finish();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int done_ = -1;
  bool ok_ = false;
};

}  // namespace testsupport
