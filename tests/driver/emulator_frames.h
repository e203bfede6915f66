#pragma once
// What an emulated device received, pings aside: the last framed command
// and how many there were; and how many descriptors of this process are open
// on its port.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/celdra_emulator.h"

namespace testdriver {

// The last framed command the device received; a failure when there is none.
inline testsupport::CeldraFrame LastFrame(const testsupport::CeldraEmulator& AEmulator) {
  const auto frames = AEmulator.frames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (it->kind == testsupport::CeldraFrame::Kind::Frame) return *it;
  ADD_FAILURE() << "no frame received";
  return {};
}

inline std::size_t FrameCount(const testsupport::CeldraEmulator& AEmulator) {
  std::size_t n = 0;
  for (const auto& f : AEmulator.frames()) n += f.kind == testsupport::CeldraFrame::Kind::Frame;
  return n;
}

// How many descriptors of this process are open on the path (an emulator
// keeps one of its own on its port).
inline int OpenDescriptors(const std::string& APath) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == APath) ++n;
  }
  return n;
}

}  // namespace testdriver
