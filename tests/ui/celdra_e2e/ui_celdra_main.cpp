// The window tests on the real device route: the built driver library,
// loaded once per process from a program folder of its own, and the device
// emulators behind it. The library's world is made before the windows'
// world, which then points the program folder at its own.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/widgets/vornak_style.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/ui/ui_fixture.h"

int main(int argc, char** argv) {
  testsupport::World();
  uitest::SetUpUiWorld();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUpApplication(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
