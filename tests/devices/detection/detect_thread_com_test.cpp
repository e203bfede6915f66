// The COM search of the device detection with its probes, ports and clock
// injected: the probe order, the one winner, ports given up, and the
// driver-library family's search through its device object.
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/devices/detection/u_thread_detect_fiscal_device.h"
#include "app/foundation/u_criticals.h"
#include "tests/devices/detection/detect_thread_fixture.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/refusing_device_fake.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::RunSearch;
using testsupport::TFakeDetectWorld;
using testsupport::TRecordingDetectReceiver;
using K = TFiscalDeviceKind;

const QString kSilent = QStringLiteral("Nu răspunde la această viteză.");
const QString kChecking = QStringLiteral("Se verifică...");

std::vector<std::pair<K, int>> KindsAndBauds(const std::vector<TFakeDetectWorld::TSerialCall>& ACalls) {
  std::vector<std::pair<K, int>> out;
  for (const auto& c : ACalls) out.emplace_back(c.Kind, c.Baud);
  return out;
}

class DetectComSearch : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::TestApplication(); }
  std::unique_ptr<ThreadDetectFiscalDevice> MakeThread(TFiscalDeviceKinds AKinds) {
    auto thread = std::make_unique<ThreadDetectFiscalDevice>(world.Seams());
    thread->Kinds = AKinds;
    thread->ConnectionKind = TFiscalConnectionKind::fckSerial;
    return thread;
  }

  TFakeDetectWorld world;
  TRecordingDetectReceiver receiver;
};

TEST_F(DetectComSearch, BothFamiliesProbeDaisyFirstThenDatecsFromTheFastestSpeed) {
  world.Ports = {"ttyS0"};
  auto thread = MakeThread({K::fdkDatecs, K::fdkDaisy});
  RunSearch(*thread, receiver);

  const std::vector<std::pair<K, int>> expected = {
      {K::fdkDaisy, 115200}, {K::fdkDatecs, 115200}, {K::fdkDatecs, 57600}, {K::fdkDatecs, 38400},
      {K::fdkDatecs, 19200}, {K::fdkDatecs, 14400},  {K::fdkDatecs, 9600},  {K::fdkDatecs, 4800}};
  EXPECT_EQ(KindsAndBauds(world.SerialCalls()), expected);

  // Every probe result names its family; the interim text does not.
  const QStringList statuses = receiver.StatusesOf("ttyS0");
  ASSERT_EQ(statuses.size(), 16);
  for (int i = 0; i < statuses.size(); i += 2) {
    EXPECT_EQ(statuses[i], kChecking);
    EXPECT_EQ(statuses[i + 1], (i == 0 ? QStringLiteral("Daisy: ") : QStringLiteral("Datecs: ")) + kSilent);
  }
  EXPECT_EQ(receiver.Rows[1].Speed, "115200");
  EXPECT_EQ(receiver.Rows[15].Speed, "4800");
  EXPECT_EQ(receiver.Phases, std::vector<int>{1});
  EXPECT_EQ(receiver.ProgressOnly(), std::vector<int>{1});
  EXPECT_FALSE(thread->Found.load());
  EXPECT_TRUE(receiver.Founds.empty());
}

TEST_F(DetectComSearch, OneFamilyShowsThePlainStatus) {
  world.Ports = {"ttyS0"};
  auto thread = MakeThread({K::fdkDatecs});
  RunSearch(*thread, receiver);
  EXPECT_EQ(world.SerialCalls().size(), 7u);
  EXPECT_EQ(receiver.StatusesOf("ttyS0").at(1), kSilent);
}

TEST_F(DetectComSearch, TwoAnsweringPortsGiveOneResult) {
  world.Ports = {"ttyS0", "ttyS1"};
  // Both probes are under way before either answers.
  std::atomic<int> started{0};
  world.SerialAnswer = [&](const TFakeDetectWorld::TSerialCall&, QString& AStatus) {
    started.fetch_add(1);
    for (int i = 0; i < 5000 && started.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AStatus = QStringLiteral("Găsit!");
    return true;
  };
  auto thread = MakeThread({K::fdkDaisy});
  RunSearch(*thread, receiver);

  ASSERT_TRUE(thread->Found.load());
  ASSERT_EQ(receiver.Founds.size(), 1u);
  const TDetectResult& found = thread->FoundResult;
  EXPECT_TRUE(found.Com == "ttyS0" || found.Com == "ttyS1") << found.Com.toStdString();
  EXPECT_EQ(found.Kind, K::fdkDaisy);
  EXPECT_EQ(found.ConnectionKind, TFiscalConnectionKind::fckSerial);
  EXPECT_EQ(found.Speed, "115200");
  EXPECT_EQ(receiver.Founds[0].Com, found.Com);
  EXPECT_EQ(thread->CurrentCom, found.Com);
  EXPECT_EQ(thread->CurrentSpeed, "115200");
  // Both rows tell what their probe saw.
  EXPECT_TRUE(receiver.StatusesOf("ttyS0").contains("Găsit!"));
  EXPECT_TRUE(receiver.StatusesOf("ttyS1").contains("Găsit!"));
}

TEST_F(DetectComSearch, APortIsGivenUpWhenItCannotOpenOrAStepIsSlow) {
  struct Case {
    const char* name;
    std::function<bool(TFakeDetectWorld&, QString&)> answer;
    std::size_t probes;
    QString firstStatus;
  };
  const Case cases[] = {
      {"cannot open",
       [](TFakeDetectWorld&, QString& s) {
         s = "Portul nu poate fi deschis: Device or resource busy";
         return false;
       },
       1, "Portul nu poate fi deschis: Device or resource busy"},
      {"step of 3001 ms",
       [](TFakeDetectWorld& w, QString& s) {
         w.Clock.fetch_add(3001);
         s = kSilent;
         return false;
       },
       1, kSilent},
      {"step of 3000 ms",
       [](TFakeDetectWorld& w, QString& s) {
         w.Clock.fetch_add(3000);
         s = kSilent;
         return false;
       },
       7, kSilent},
      {"exception",
       [](TFakeDetectWorld&, QString&) -> bool { throw std::runtime_error("Port vanished"); }, 7,
       "Port vanished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDetectWorld w;
    w.Ports = {"ttyUSB0"};
    w.SerialAnswer = [&](const TFakeDetectWorld::TSerialCall&, QString& s) { return c.answer(w, s); };
    TRecordingDetectReceiver r;
    ThreadDetectFiscalDevice thread(w.Seams());
    thread.Kinds = {K::fdkDatecs};
    RunSearch(thread, r);
    EXPECT_EQ(w.SerialCalls().size(), c.probes);
    ASSERT_GE(r.StatusesOf("ttyUSB0").size(), 2);
    EXPECT_EQ(r.StatusesOf("ttyUSB0")[1], c.firstStatus);
    EXPECT_EQ(r.ProgressOnly(), std::vector<int>{1});
  }
}

TEST_F(DetectComSearch, AnInterruptionEndsEveryPortBeforeItsNextStep) {
  world.Ports = {"ttyS0", "ttyS1"};
  auto thread = MakeThread({K::fdkDatecs, K::fdkCeldra});
  std::atomic<int> probing{0};
  world.SerialAnswer = [&](const TFakeDetectWorld::TSerialCall&, QString& s) {
    // Both ports are probing before the search is interrupted.
    probing.fetch_add(1);
    for (int i = 0; i < 5000 && probing.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread->requestInterruption();
    s = kSilent;
    return false;
  };
  RunSearch(*thread, receiver);
  EXPECT_EQ(world.SerialCalls().size(), 2u);
  EXPECT_EQ(receiver.Phases, std::vector<int>{2});  // no driver-library search after it
  EXPECT_FALSE(thread->Found.load());
}

TEST_F(DetectComSearch, NoPortEndsAtOnce) {
  auto thread = MakeThread({K::fdkDatecs, K::fdkDaisy, K::fdkCeldra});
  RunSearch(*thread, receiver);
  EXPECT_FALSE(thread->Found.load());
  EXPECT_TRUE(world.SerialCalls().empty());
  EXPECT_EQ(receiver.Phases, (std::vector<int>{0, 0}));
}

// ---- The driver-library family through its device object -------------------

// Connects only where told; records what it was asked, and whether the
// device lock was held meanwhile.
class TConnectingDevice : public TRefusingDeviceFake {
 public:
  QString AnswerPort;
  int AnswerBaud = 0;
  // Connect succeeds here but the device does not answer.
  int MuteBaud = -1;

  TFiscalOperationResult Connect(const TFiscalConnectionSettings& ASettings) override {
    Connects.push_back(ASettings);
    LockHeld = LockHeld && std::async(std::launch::async, [] {
                             if (!GlobalCashRegisterLock().TryAcquire()) return true;
                             GlobalCashRegisterLock().Release();
                             return false;
                           }).get();
    if ((ASettings.PortName == AnswerPort && ASettings.BaudRate == AnswerBaud) || ASettings.BaudRate == MuteBaud)
      return TFiscalOperationResult::Ok("Connect", {});
    return TFiscalOperationResult::Fail("Connect", {}, "Nu răspunde casa de marcat.");
  }
  TFiscalOperationResult TestConnection() override {
    ++Tests;
    if (Connects.back().BaudRate == MuteBaud) return TFiscalOperationResult::Fail("Test", {}, "Fără răspuns.");
    return TFiscalOperationResult::Ok("Test", {});
  }
  QString GetDeviceName() override { return "Celdra"; }
  TFiscalDeviceKind GetDeviceKind() override { return K::fdkCeldra; }
  TFiscalOperationResult Disconnect() override {
    ++Disconnects;
    return TFiscalOperationResult::Ok("Disconnect", {});
  }

  std::vector<TFiscalConnectionSettings> Connects;
  int Tests = 0;
  int Disconnects = 0;
  bool LockHeld = true;
};

TEST_F(DetectComSearch, DriverLibraryFamilyIsSearchedOnlyWhenNothingWasFoundAndItIsSought) {
  struct Case {
    const char* name;
    TFiscalDeviceKinds kinds;
    bool datecsAnswers;
    std::size_t connects;
  };
  const Case cases[] = {
      {"Datecs found first", {K::fdkDatecs, K::fdkCeldra}, true, 0},
      {"nothing found", {K::fdkDatecs, K::fdkCeldra}, false, 7},
      {"not sought", {K::fdkDatecs}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDetectWorld w;
    w.Ports = {"ttyS0"};
    w.SerialAnswer = [&](const TFakeDetectWorld::TSerialCall& ACall, QString& s) {
      const bool ok = c.datecsAnswers && ACall.Baud == 57600;
      s = ok ? QStringLiteral("Găsit!") : kSilent;
      return ok;
    };
    auto device = std::make_shared<TConnectingDevice>();
    TRecordingDetectReceiver r;
    ThreadDetectFiscalDevice thread(w.Seams());
    thread.Kinds = c.kinds;
    thread.FiscalDevice = device;
    RunSearch(thread, r);
    EXPECT_EQ(device->Connects.size(), c.connects);
    EXPECT_EQ(thread.Found.load(), c.datecsAnswers);
    EXPECT_EQ(r.Founds.size(), c.datecsAnswers ? 1u : 0u);
    if (c.datecsAnswers) {
      EXPECT_EQ(thread.FoundResult.Kind, K::fdkDatecs);
      EXPECT_EQ(thread.FoundResult.Speed, "57600");
      EXPECT_EQ(r.StatusesOf("ttyS0").last(), "Datecs: Găsit!");
    }
  }
}

TEST_F(DetectComSearch, WithoutADeviceObjectEveryTryFailsAndTriesAreNumbered) {
  world.Ports = {"ttyS0", "ttyS1"};
  auto thread = MakeThread({K::fdkCeldra});
  RunSearch(*thread, receiver);

  EXPECT_EQ(receiver.Phases, std::vector<int>{14});
  ASSERT_EQ(receiver.Rows.size(), 28u);
  for (int i = 0; i < 14; ++i) {
    const testsupport::TDetectRow& trying = receiver.Rows[2 * i];
    const testsupport::TDetectRow& failed = receiver.Rows[2 * i + 1];
    EXPECT_EQ(trying.Com, i < 7 ? "ttyS0" : "ttyS1");
    EXPECT_EQ(trying.Speed, world.Speeds[6 - i % 7]);
    EXPECT_EQ(trying.Status, "Se incearcă conexiunea");
    EXPECT_EQ(trying.Progress, i + 1);
    EXPECT_EQ(failed.Status, "Fiscal device is not assigned.");
    EXPECT_EQ(failed.Progress, i + 1);
  }
  EXPECT_FALSE(thread->Found.load());
  EXPECT_TRUE(world.SerialCalls().empty());
}

TEST_F(DetectComSearch, DriverLibraryFamilyIsFoundThroughItsDeviceObject) {
  world.Ports = {"ttyS0", "ttyS1"};
  auto device = std::make_shared<TConnectingDevice>();
  device->AnswerPort = "ttyS1";
  device->AnswerBaud = 57600;
  device->MuteBaud = 9600;
  auto thread = MakeThread({K::fdkCeldra});
  thread->FiscalDevice = device;
  RunSearch(*thread, receiver);

  ASSERT_TRUE(thread->Found.load());
  EXPECT_EQ(thread->FoundResult.Kind, K::fdkCeldra);
  EXPECT_EQ(thread->FoundResult.ConnectionKind, TFiscalConnectionKind::fckSerial);
  EXPECT_EQ(thread->FoundResult.Com, "ttyS1");
  EXPECT_EQ(thread->FoundResult.Speed, "57600");
  EXPECT_EQ(thread->CurrentCom, "ttyS1");
  EXPECT_EQ(thread->CurrentSpeed, "57600");
  ASSERT_EQ(receiver.Founds.size(), 1u);
  EXPECT_EQ(receiver.Founds[0].Address(), QStringLiteral("ttyS1  \u00B7  57600"));

  // Seven speeds of the first port, the fastest first, then two of the second.
  ASSERT_EQ(device->Connects.size(), 9u);
  EXPECT_EQ(device->Connects[0].BaudRate, 115200);
  EXPECT_EQ(device->Connects[6].BaudRate, 4800);
  EXPECT_EQ(device->Connects[8].PortName, "ttyS1");
  EXPECT_EQ(device->Connects[8].ConnectionKind, TFiscalConnectionKind::fckSerial);
  EXPECT_TRUE(device->Connects[8].OperatorPassword.isEmpty());
  // Tested only where it connected; let go after every failure.
  EXPECT_EQ(device->Tests, 2);
  EXPECT_EQ(device->Disconnects, 8);
  EXPECT_TRUE(device->LockHeld);
  EXPECT_EQ(receiver.Rows.back().Status, "Găsit!");
  EXPECT_EQ(receiver.Rows.back().Progress, 9);
}

// ---- Reports ------------------------------------------------------------------

// Counts the calls that reach it, in a count that outlives it.
class TCountingReceiver : public TRecordingDetectReceiver {
 public:
  explicit TCountingReceiver(std::shared_ptr<int> ACalls) : FCalls(std::move(ACalls)) {}
  void StartPhase(int) override { ++*FCalls; }
  void UpdateStatus(const QString&, const QString&, const QString&, int) override { ++*FCalls; }

 private:
  std::shared_ptr<int> FCalls;
};

TEST_F(DetectComSearch, ReportsToAReceiverThatIsGoneAreDropped) {
  world.Ports = {"ttyS0"};
  auto calls = std::make_shared<int>(0);
  auto gone = std::make_unique<TCountingReceiver>(calls);
  auto thread = MakeThread({K::fdkCeldra, K::fdkDatecs});
  thread->SetReceiver(gone.get(), gone.get());
  gone.reset();
  thread->start();
  thread->WaitProcessingEvents();  // the waiting phase starts do not hang
  QCoreApplication::processEvents();
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(world.SerialCalls().size(), 7u);
}

TEST_F(DetectComSearch, AThreadEndedWithoutServingItsReportsDoesNotHang) {
  world.Ports = {"ttyS0"};
  auto thread = MakeThread({K::fdkCeldra});
  thread->SetReceiver(&receiver, &receiver);
  thread->start();
  // The search waits for its phase start, which the main thread never runs
  // here; ending the thread object interrupts it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  thread.reset();
  QCoreApplication::processEvents();
  EXPECT_LT(receiver.Rows.size(), 14u);
}

TEST(DetectKinds, CountsAndTellsMembers) {
  TFiscalDeviceKinds kinds{K::fdkDaisy, K::fdkCeldra, K::fdkDaisy};
  EXPECT_EQ(kinds.Count(), 2);
  EXPECT_TRUE(kinds.Contains(K::fdkCeldra));
  EXPECT_FALSE(kinds.Contains(K::fdkDatecs));
  kinds.Exclude(K::fdkCeldra);
  EXPECT_EQ(kinds, TFiscalDeviceKinds{K::fdkDaisy});
  EXPECT_TRUE(TFiscalDeviceKinds().IsEmpty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
