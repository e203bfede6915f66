#pragma once
// The common frame of the IFD exports.
//
// Every IFD export is one call of executeFiscalOperation and nothing else:
//
//   extern "C" CELDRA_API bool IFD33(const char** message) noexcept {
//     return executeFiscalOperation<"IFD33">(
//         [&](FiscalDevice& device) { return device.IFD33(); }, message);
//   }
//
// The template argument is the name under which the function is exported
// (it goes into the exception texts). The operation runs one FiscalDevice
// method with the export's arguments and returns that method's result; it
// may throw (reply conversions do). Turn 16-bit arguments into the method's
// wide texts with WideText inside the operation, so a failure there is
// caught as well. The frame catches everything, so the export may be
// declared noexcept.
//
// What the frame does, in order:
//   1. *message = "Succes".
//   2. Gets the device object, making it and its link engine at the first
//      use of the process. When that throws, the export returns false with
//      the exception text below, the busy flag is not touched and the next
//      call tries to make the object again.
//   3. Takes the busy flag (compare-and-swap 0 -> 1). When another operation
//      holds it: false with kBusyText at once, nothing sent.
//   4. Waits until the device is ready (FiscalDevice::WaitForDeviceReady);
//      on failure: false with the device object's error text, the operation
//      is not run.
//   5. Runs the operation; false gives the device object's error text.
//   6. An exception from steps 4 and 5 gives false with
//        "Exceptie la executia functiei: " + name + "\r\n" + what()
//      for a std::exception, or
//        "Exceptie necunoscuta la executia functiei: " + name
//      for anything else.
//   7. Gives the busy flag back (compare-and-swap 1 -> 0) on every path that
//      took it.
//
// Lifetime of *message: "Succes" and kBusyText live as long as the process;
// the device object's error text until the next device command; an exception
// text until the same export catches its next exception (each export keeps
// its own, made at its first call and destroyed at process exit).
//
// A null message pointer is allowed: the result flag alone is returned.
#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>

#include "driver/link/fiscal_device.h"
#include "driver/link/singleton.h"

namespace ifd {

inline constexpr const char* kSuccessText = "Succes";
inline constexpr const char* kBusyText = "Comanda nu a putut fi executata! Alta operatiune rula in paralel";
inline constexpr const char* kExceptionPrefix = "Exceptie la executia functiei: ";
inline constexpr const char* kUnknownExceptionPrefix = "Exceptie necunoscuta la executia functiei: ";

// An export's name as a template argument ("IFD51").
template <std::size_t N>
struct ExportName {
  constexpr ExportName(const char (&text)[N]) { std::copy_n(text, N, value); }
  char value[N];
};

// The text the frame gives for a std::exception caught while it runs.
std::string ExceptionText(const char* exportName, const std::exception& exception);

// The text for any other exception, made at compile time, so giving it
// never allocates.
template <ExportName Name>
struct UnknownExceptionText {
  static constexpr std::size_t kPrefixLength = std::char_traits<char>::length(kUnknownExceptionPrefix);
  static constexpr auto text = [] {
    std::array<char, kPrefixLength + sizeof(Name.value)> out{};
    std::copy_n(kUnknownExceptionPrefix, kPrefixLength, out.begin());
    std::copy_n(Name.value, sizeof(Name.value), out.begin() + kPrefixLength);
    return out;
  }();
};

// Gives the busy flag back when it leaves scope.
class BusyRelease {
 public:
  explicit BusyRelease(FiscalDevice& device) : m_device(device) {}
  ~BusyRelease() { m_device.releaseBusy(); }
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;

 private:
  FiscalDevice& m_device;
};

}  // namespace ifd

// One 16-bit text argument of an export as the wide text the device command
// methods take: one wide character per 16-bit unit; null stays null.
class WideText {
 public:
  explicit WideText(const char16_t* text) : m_null(text == nullptr) {
    if (text != nullptr)
      for (const char16_t* p = text; *p != u'\0'; ++p) m_text.push_back(static_cast<wchar_t>(*p));
  }
  const wchar_t* get() const { return m_null ? nullptr : m_text.c_str(); }
  operator const wchar_t*() const { return get(); }

 private:
  bool m_null;
  std::wstring m_text;
};

template <ifd::ExportName Name, typename Operation>
bool executeFiscalOperation(Operation&& operation, const char** messageOut) noexcept {
  // This export's exception text, and a lock for writing it (it is written
  // under the busy flag, except when making the device object failed, which
  // several threads can meet at once).
  static std::string internalErrorString;
  static std::mutex internalErrorLock;

  const char* ignored = nullptr;
  const char*& message = messageOut != nullptr ? *messageOut : ignored;

  auto keepException = [&](std::string text) {
    std::lock_guard<std::mutex> lock(internalErrorLock);
    internalErrorString = std::move(text);
    message = internalErrorString.c_str();
  };

  message = ifd::kSuccessText;
  try {
    FiscalDevice* device = nullptr;
    try {
      device = &Singleton<FiscalDevice>::instance();
    } catch (const std::exception& e) {
      keepException(ifd::ExceptionText(Name.value, e));
      return false;
    } catch (...) {
      message = ifd::UnknownExceptionText<Name>::text.data();
      return false;
    }

    if (!device->tryTakeBusy()) {
      message = ifd::kBusyText;
      return false;
    }
    const ifd::BusyRelease release(*device);

    try {
      if (!device->WaitForDeviceReady()) {
        message = device->getExceptionString();
        return false;
      }
      if (!operation(*device)) {
        message = device->getExceptionString();
        return false;
      }
      return true;
    } catch (const std::exception& e) {
      keepException(ifd::ExceptionText(Name.value, e));
    } catch (...) {
      message = ifd::UnknownExceptionText<Name>::text.data();
    }
    return false;
  } catch (...) {
    // Only building an exception text can get here (out of memory); the
    // busy flag is given back by then.
    message = ifd::UnknownExceptionText<Name>::text.data();
    return false;
  }
}
