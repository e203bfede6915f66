#pragma once
// What the window tests share: the process-wide world (a program folder, a
// runtime folder and a configuration folder of its own, set before the
// QApplication exists), a fake clock that the window's waits read and that
// each pumping round moves on, and a fixture that creates the main window
// with recording toasts, a private device lock and an injected notification
// area.
#include "app/ui/main_window.h"
#include "tests/services/scan_test_doubles.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class QListWidgetItem;

namespace uitest {

struct TUiWorld {
  std::filesystem::path ProgramFolder;  // the program folder override
  std::filesystem::path RuntimeFolder;  // XDG_RUNTIME_DIR, mode 0700
  std::filesystem::path ConfigFolder;   // XDG_CONFIG_HOME
};

// Creates the world (once) and points the environment at it. Call before
// the QApplication is created.
void SetUpUiWorld();
const TUiWorld& UiWorld();

// The application's text log "GeneralLog.txt" in the world's program
// folder (empty when missing).
std::string GeneralLogText();

// A clock for the window's waits. Each pumping round runs the pending
// events without waiting, then moves the clock on by Step and calls
// OnPump.
struct TFakeShellClock {
  std::int64_t Now = 1000000;
  std::int64_t Step = 500;
  int Pumps = 0;
  std::function<void()> OnPump;

  void Pump();
};

// Where the directory's screenshots go ("screenshots" in the build folder).
std::filesystem::path ScreenshotFolder();
// Saves a grab of the widget as "<name>-<platform>.png" there; returns the
// path.
std::filesystem::path SaveScreenshot(QWidget* AWidget, const std::string& AName);

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings that name a usable connection (serial), or none.
  static void ConfigureConnection(bool AConfigured);

  // Creates the main window with the fixture's services; not shown.
  std::unique_ptr<TForm1> CreateForm(const QStringList& AArguments = {});
  // Creates it and shows it as program entry does.
  std::unique_ptr<TForm1> CreateShownForm(const QStringList& AArguments = {});

  // Clicks the navigation item through the list's viewport.
  static void ClickNavigationItem(TForm1& AForm, QListWidgetItem* AItem);

  TMainWindowServices Services();

  std::shared_ptr<scantest::TRecordingToasts> Toasts;
  TFakeShellClock Clock;
  TCashRegisterLock Lock;
  bool TrayAvailable = true;
};

}  // namespace uitest
