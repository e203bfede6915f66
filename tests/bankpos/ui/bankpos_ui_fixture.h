#pragma once
// What the card-terminal window tests share: a temporary program folder
// with a "settings.ini" each test writes, the information and question
// boxes recorded, a COM list the test sets, the editor driven without its
// modal loop, and a gate that holds a scripted sale until the test lets it
// go.
#include "app/bankpos/ui/u_form_bank_pos.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/recording_boxes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace uitest::bankposui {

// An information box, or a question (FontSize 0): the shared TBox.
class TRecordingBankPosBoxes final : public IDialogBoxes {
 public:
  void Inform(const QString& ATitle, const QString& AText, double AFontSize) override {
    Informed.push_back({ATitle, AText, AFontSize});
  }
  int Ask(const QString& ATitle, const QString& AText) override {
    Asked.push_back({ATitle, AText, 0});
    return Answer;
  }
  std::vector<TBox> Informed;
  std::vector<TBox> Asked;
  int Answer = kModalNo;
};

// Holds a scripted sale until Release; the sale records what it was asked.
class TSaleGate {
 public:
  void Enter(std::int64_t AAmount) {
    Amount = AAmount;
    ++Calls;
    std::unique_lock lock(FLock);
    // Bounded, so that a broken test never hangs the suite.
    FReleased.wait_for(lock, std::chrono::seconds(60), [this] { return FOpen; });
  }
  void Release() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FReleased.notify_all();
  }
  std::atomic<std::int64_t> Amount{0};
  std::atomic<int> Calls{0};

 private:
  std::mutex FLock;
  std::condition_variable FReleased;
  bool FOpen = false;
};

// Runs the pending events until APredicate holds (at most 10 s).
inline bool WaitUntil(const std::function<bool()>& APredicate) {
  return QTest::qWaitFor(APredicate, 10000);
}

// The colour a label's text is drawn in.
inline QColor TextColor(QLabel* ALabel) {
  ALabel->ensurePolished();
  return ALabel->palette().color(QPalette::WindowText);
}

// Terminal sections put into the program's own "settings.ini" for the life
// of the object (for the main window, which reads the program's folder).
class TProgramTerminals {
 public:
  explicit TProgramTerminals(const char* AIni) : FTerminals(TIniImage::FromBytes(QByteArray(AIni))) { Edit(true); }
  ~TProgramTerminals() { Edit(false); }
  TProgramTerminals(const TProgramTerminals&) = delete;
  TProgramTerminals& operator=(const TProgramTerminals&) = delete;

 private:
  void Edit(bool AAdd) {
    UpdateIniFile(SettingsFilePath(), [&](TIniImage& AImage) {
      for (const QString& section : FTerminals.ReadSections()) {
        AImage.EraseSection(section);
        if (AAdd)
          for (const QString& key : FTerminals.ReadSection(section))
            AImage.WriteString(section, key, FTerminals.ReadString(section, key));
      }
    });
  }
  TIniImage FTerminals;
};

class BankPosUiTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEventStoreForTesting(); }
  void TearDown() override {
    QCoreApplication::processEvents();
    ResetEventStoreForTesting();
  }

  std::filesystem::path SettingsFile() const { return Program.path() / "settings.ini"; }
  void WriteSettings(const std::string& AText) {
    testsupport::WriteFileBytes(SettingsFile(), "\xEF\xBB\xBF" + AText);
  }
  std::string SettingsBytes() const {
    return std::filesystem::exists(SettingsFile()) ? testsupport::ReadFileBytes(SettingsFile()) : std::string();
  }
  // No file can be made in the program's folder: every write of
  // "settings.ini" fails (until the fixture goes).
  void BlockSettingsWrites() { SettingsBlocker.emplace(Program.path()); }

  // The windows' services: recorded boxes, the test's COM list, and the
  // editor shown without its modal loop while AAct works on it; the modal
  // result is what the window ended with (0 while it is open).
  TBankPosWindowServices Services(std::function<void(TF_BankPos&)> AAct = {}) {
    TBankPosWindowServices services;
    services.Boxes = Boxes;
    services.ComPorts = [this] { return Ports; };
    services.RunModal = [this, AAct](QDialog& ADialog) {
      ++ModalRuns;
      auto& form = static_cast<TF_BankPos&>(ADialog);
      form.setResult(kModalNone);
      form.show();
      if (AAct) AAct(form);
      const int result = form.result();
      form.hide();
      return result;
    };
    return services;
  }

  // The process-wide settings store keeps the folder it first saw: it is
  // made before the program folder moves to the test's own.
  static bool BindSettingsStore() {
    (void)Settings();
    return true;
  }
  const bool SettingsStoreBound = BindSettingsStore();
  testsupport::ScopedProgramFolder Program;
  std::optional<testsupport::TFreshFileBlocker> SettingsBlocker;
  std::shared_ptr<TRecordingBankPosBoxes> Boxes = std::make_shared<TRecordingBankPosBoxes>();
  QStringList Ports{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
  int ModalRuns = 0;
};

}  // namespace uitest::bankposui
