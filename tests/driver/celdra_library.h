#pragma once
// A built Celdra library as a host sees it: loaded with dlopen, its exports
// looked up by name. CELDRA_LIBRARY_PATH and CELDRA32_LIBRARY_PATH (set by
// the build) give the two libraries' paths.
#include <dlfcn.h>

#include <string>

namespace testsupport {

class CeldraLibrary {
 public:
  explicit CeldraLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~CeldraLibrary() {
    if (handle_) ::dlclose(handle_);
  }
  CeldraLibrary(const CeldraLibrary&) = delete;
  CeldraLibrary& operator=(const CeldraLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const std::string& name) const { return ::dlsym(handle_, name.c_str()); }
  // The export of that name as a function of type Fn (null when missing).
  template <typename Fn>
  Fn* function(const std::string& name) const {
    return reinterpret_cast<Fn*>(symbol(name));
  }

 private:
  void* handle_;
};

}  // namespace testsupport
