#pragma once
// Writes that fail on purpose. The program writes its files through fresh
// temporary files (platform/fresh_file.h), which get past anything put in
// the way of a name; a blocker in a folder makes every such create directly
// in it fail instead, as a full disk or a folder the program may not write
// would: a folder is put under each name (the random ones too) just before
// it is created. The folders go with the blocker.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class TFreshFileBlocker {
 public:
  // Every create directly in AFolder; with AName, only the create of that
  // name and of the random names tried after it.
  explicit TFreshFileBlocker(std::filesystem::path AFolder, std::string AName = std::string());
  ~TFreshFileBlocker();
  TFreshFileBlocker(const TFreshFileBlocker&) = delete;
  TFreshFileBlocker& operator=(const TFreshFileBlocker&) = delete;

 private:
  std::filesystem::path FFolder;
  std::string FName;
  bool FArmed = false;  // the name was tried: random names that follow are its
  std::mutex FLock;
  std::vector<std::filesystem::path> FPut;
};

}  // namespace testsupport
