// The window tests' own main: the world and the QApplication exist before
// any test runs. The same executable also serves as the child process some
// tests start (VORNAK_UI_TEST_CHILD names what the child does).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>

#include "app/widgets/vornak_style.h"
#include "tests/ui/ui_child.h"
#include "tests/ui/ui_fixture.h"

int main(int argc, char** argv) {
  if (const char* child = std::getenv(uitest::kChildVariable); child && *child)
    return uitest::RunChild(child, argc, argv);
  uitest::SetUpUiWorld();
  // Windows are tested offscreen unless a platform is named (xvfb-run with
  // QT_QPA_PLATFORM=xcb gives real windows for the screenshots).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUpApplication(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
