#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Removes the folder and its contents when the process exits normally, for
// folders that live to the end of the process (a world a whole test program
// shares, never destroyed). A forked child that calls exit() leaves it alone.
void RemoveAtExit(const std::filesystem::path& folder);

// Whole-file helpers for fixtures.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// Makes the program folder point at a temporary folder for the life of the
// object, then restores the default lookup.
class ScopedProgramFolder {
 public:
  ScopedProgramFolder();
  ~ScopedProgramFolder();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace testsupport
