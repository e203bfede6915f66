#pragma once
// A built library loaded in this process (run the test in a process of its
// own: the device object is made once per process) and pointed at a Celdra
// emulator that knows reports, the journal and signed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/driver/celdra_library.h"
#include "tests/driver/emulator_frames.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_journal.h"

namespace testdriver {

class EmulatedLibrary {
 public:
  explicit EmulatedLibrary(const char* path) : lib(path) {
    if (!lib.loaded()) {
      ADD_FAILURE() << "cannot load " << path;
      return;
    }
    using IntSetter = void(std::int32_t);
    using NarrowSetter = std::int32_t(const char*);
    lib.function<IntSetter>("IRC48")(0);
    lib.function<NarrowSetter>("IRC53")(emulator.portPath().c_str());
    // The device answers at once: patient time-outs cost nothing, and a
    // loaded machine never makes a late answer look like silence.
    lib.function<IntSetter>("IRC55")(10000);  // pings
    lib.function<IntSetter>("IRC57")(10000);  // most answers
    lib.function<IntSetter>("IRC58")(10000);  // multi-part answers
    lib.function<IntSetter>("IRC60")(1);      // 1 ms between pings
    testsupport::InstallJournalHandlers(emulator);
  }

  bool loaded() const { return lib.loaded(); }

  // The export of that name, of type Fn; fails the test when missing.
  template <typename Fn>
  Fn* fn(const std::string& name) const {
    Fn* f = lib.function<Fn>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // The last framed command the device received (pings aside).
  testsupport::CeldraFrame lastFrame() const { return LastFrame(emulator); }
  std::size_t frameCount() const { return FrameCount(emulator); }
  // Runs fn on the device's state under the emulator's lock.
  template <typename Fn>
  auto withState(Fn&& fn) {
    return emulator.withDevice([&](testsupport::CeldraDevice& d) { return fn(d.state()); });
  }

  testsupport::CeldraLibrary lib;
  testsupport::CeldraEmulator emulator;
};

}  // namespace testdriver
