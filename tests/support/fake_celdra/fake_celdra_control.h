#pragma once
// Test-side access to the recording stand-in of the driver library
// (fake_celdra.cpp): its control functions are looked up in the loaded
// module, the one the program's binding also uses.
//
// Values the exports answer with are set by key, "EXPORT.what":
//   EXPORT.ok     "0" makes the export fail (default: succeed)
//   EXPORT.msg    the message text; without it a success gives "Succes" and
//                 a failure leaves a null message
//   others        the export's outputs, listed in fake_celdra.cpp
// IRP5 keeps the receipt bytes it was given as "IRP5.received", then copies
// every "IRP5.then.KEY" onto KEY, so a test scripts what the device answers
// after the receipt (e.g. "IRP5.then.IFD81.last"). "IRP5.nullerror" "1"
// leaves its error text null when "IRP5.error" is not set. IRP9 answers
// "IRP9.stage", "IRP9.cancel", "IRP9.sales" and "IRP9.failure", IRP10
// "IRP10.last" and "IRP10.total", IRP11 "IRP11.verdict", "IRP11.closed" and
// the figures (see fake_celdra.cpp).
// A key set to null is removed.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport {

class FakeCeldra {
 public:
  // The module loaded from APath (it must be loaded already).
  explicit FakeCeldra(const std::filesystem::path& APath) {
    void* module = dlopen(APath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) throw std::runtime_error("the fake driver library is not loaded");
    reset_ = Lookup<void (*)()>(module, "FakeCeldra_Reset");
    log_ = Lookup<const char* (*)()>(module, "FakeCeldra_Log");
    set_ = Lookup<void (*)(const char*, const char*, unsigned)>(module, "FakeCeldra_Set");
    get_ = Lookup<const char* (*)(const char*, unsigned*)>(module, "FakeCeldra_Get");
  }

  // Empties the log and every value; the settings go back to their initial
  // values.
  void Reset() const { reset_(); }
  // The calls so far, one "NAME(args)" line each.
  std::string Log() const { return log_(); }
  void Set(const std::string& AKey, const std::string& AValue) const {
    set_(AKey.c_str(), AValue.data(), static_cast<unsigned>(AValue.size()));
  }
  void Unset(const std::string& AKey) const { set_(AKey.c_str(), nullptr, 0); }
  // The value of AKey; empty when it is not set.
  std::string Get(const std::string& AKey) const {
    unsigned length = 0;
    const char* value = get_(AKey.c_str(), &length);
    return value ? std::string(value, length) : std::string();
  }

 private:
  template <class T>
  static T Lookup(void* AModule, const char* AName) {
    void* address = dlsym(AModule, AName);
    if (!address) throw std::runtime_error(std::string("missing ") + AName);
    return reinterpret_cast<T>(address);
  }

  void (*reset_)() = nullptr;
  const char* (*log_)() = nullptr;
  void (*set_)(const char*, const char*, unsigned) = nullptr;
  const char* (*get_)(const char*, unsigned*) = nullptr;
};

}  // namespace testsupport
