// The device windows' tests run with a QApplication of their own, made
// before any test, over a program folder of their own (the settings store
// writes its file there).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/program_folder.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  // Never destroyed (kept reachable here): the settings store keeps the
  // folder for the whole process.
  static testsupport::TempDir* const folder = new testsupport::TempDir();
  testsupport::RemoveAtExit(folder->path());
  platform::SetProgramFolder(folder->path());
  // Offscreen unless a platform is named (xvfb-run with QT_QPA_PLATFORM=xcb
  // gives real windows for the screenshots).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
