// The network search of the device detection with its subnets, port sweeps,
// probes and clock injected: what is swept, in which order, how each probe
// code reads, and the order of the findings.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "app/devices/detection/u_thread_detect_fiscal_device.h"
#include "tests/devices/detection/detect_thread_fixture.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/loopback_ports.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Ip;
using testsupport::RunSearch;
using testsupport::Subnet;
using testsupport::TFakeDetectWorld;
using testsupport::TRecordingDetectReceiver;
using K = TFiscalDeviceKind;

const QString kTcpSubject = QStringLiteral("Auto-detectare TCP | ");

class DetectTcpSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TestApplication();
    world.SleepAdvancesClock = true;
  }
  std::unique_ptr<ThreadDetectFiscalDevice> MakeThread(TFiscalDeviceKinds AKinds) {
    auto thread = std::make_unique<ThreadDetectFiscalDevice>(world.Seams());
    thread->Kinds = AKinds;
    thread->ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    return thread;
  }
  // The sweeps as (host count, port, threads).
  std::vector<std::tuple<std::size_t, int, int>> Sweeps() const {
    std::vector<std::tuple<std::size_t, int, int>> out;
    for (const auto& c : world.ScanCalls()) out.emplace_back(c.Hosts.size(), c.Port, c.Threads);
    return out;
  }

  TFakeDetectWorld world;
  TRecordingDetectReceiver receiver;
};

TEST_F(DetectTcpSearch, NoNetworkAndNoPreferredHostIsAnError) {
  auto thread = MakeThread({K::fdkCeldra, K::fdkDatecs});
  RunSearch(*thread, receiver);
  EXPECT_EQ(thread->ErrorMessage, QStringLiteral("Calculatorul nu este conectat la nicio rețea."));
  EXPECT_TRUE(world.ScanCalls().empty());
  EXPECT_TRUE(thread->TcpFindings.empty());
  EXPECT_TRUE(receiver.Phases.empty());
}

TEST_F(DetectTcpSearch, NothingOpenInA24SweepsItTwicePerFamily) {
  world.Subnets = {Subnet("127.77.0.1", 24)};
  auto thread = MakeThread({K::fdkCeldra, K::fdkDatecs, K::fdkDaisy});
  RunSearch(*thread, receiver);

  const std::vector<std::tuple<std::size_t, int, int>> expected = {
      {253, 8000, 4}, {253, 3999, 4}, {253, 8000, 4}, {253, 3999, 4}};
  EXPECT_EQ(Sweeps(), expected);
  for (const auto& call : world.ScanCalls()) EXPECT_EQ(call.TimeoutMs, 700);
  EXPECT_EQ(receiver.Phases, std::vector<int>{1012});
  EXPECT_EQ(receiver.NetworkTexts, QStringList{"127.77.0.0/24"});
  EXPECT_EQ(receiver.ProgressOnly(), (std::vector<int>{253, 506, 759, 1012}));
  const QStringList log = world.Log();
  ASSERT_EQ(log.size(), 5);
  EXPECT_EQ(log[0], kTcpSubject + "Retele: 127.77.0.0/24; adrese: 253 + 0; IP preferat: ");
  EXPECT_EQ(log[1], kTcpSubject + "Celdra, port 8000: 253 adrese, 0 cu portul deschis");
  EXPECT_EQ(log[2], kTcpSubject + "Datecs, port 3999: 253 adrese, 0 cu portul deschis");
  EXPECT_TRUE(thread->TcpFindings.empty());
  EXPECT_TRUE(world.TcpCalls().empty());
}

TEST_F(DetectTcpSearch, TheRestOfAWiderNetworkFollowsTheSecond24Pass) {
  world.Subnets = {Subnet("127.77.1.9", 22)};
  auto thread = MakeThread({K::fdkDatecs});
  RunSearch(*thread, receiver);

  // 1021 hosts besides this computer: its /24 first, then the rest.
  const std::vector<std::tuple<std::size_t, int, int>> expected = {
      {253, 3999, 4}, {253, 3999, 4}, {768, 3999, 16}};
  EXPECT_EQ(Sweeps(), expected);
  const auto calls = world.ScanCalls();
  EXPECT_EQ(calls[0].Hosts.front(), Ip("127.77.1.1"));
  EXPECT_EQ(calls[2].Hosts.front(), Ip("127.77.0.1"));
  EXPECT_EQ(receiver.Phases, std::vector<int>{768 + 2 * 253});
  EXPECT_EQ(world.Log().at(0), kTcpSubject + "Retele: 127.77.0.0/22; adrese: 253 + 768; IP preferat: ");
}

TEST_F(DetectTcpSearch, APreferredHostOutsideTheNetworksIsSweptFirstAndAlwaysProbed) {
  world.Subnets = {Subnet("127.77.0.1", 24)};
  world.OpenHosts = [](const TFakeDetectWorld::TScanCall& ACall) {
    return ACall.Port == 3999 ? std::vector<std::uint32_t>{Ip("127.77.0.40")} : std::vector<std::uint32_t>{};
  };
  auto thread = MakeThread({K::fdkCeldra, K::fdkDatecs});
  thread->PreferredHost = "10.9.8.7";
  RunSearch(*thread, receiver);

  const auto sweeps = world.ScanCalls();
  ASSERT_EQ(sweeps.size(), 4u);  // nothing confirmed: the /24 a second time
  EXPECT_EQ(sweeps[0].Hosts.size(), 254u);
  EXPECT_EQ(sweeps[0].Hosts.front(), Ip("10.9.8.7"));
  EXPECT_EQ(world.Log().at(0), kTcpSubject + "Retele: 127.77.0.0/24; adrese: 254 + 0; IP preferat: 10.9.8.7");

  // The preferred host for each family, the open host behind it.
  std::set<std::pair<K, QString>> probed;
  for (const auto& c : world.TcpCalls()) probed.emplace(c.Kind, c.Host);
  const std::set<std::pair<K, QString>> expected = {
      {K::fdkCeldra, "10.9.8.7"}, {K::fdkDatecs, "10.9.8.7"}, {K::fdkDatecs, "127.77.0.40"}};
  EXPECT_EQ(probed, expected);
  // Rows of the candidates, their probe results prefixed with the family.
  EXPECT_EQ(receiver.StatusesOf("10.9.8.7").at(0), "Port deschis, se verifică...");
  EXPECT_TRUE(receiver.StatusesOf("10.9.8.7").contains("Datecs: Nu răspunde ca o casă Datecs."));
  EXPECT_TRUE(receiver.StatusesOf("10.9.8.7").contains("Celdra: Nu răspunde ca o casă Celdra."));
  EXPECT_TRUE(receiver.StatusesOf("127.77.0.40").contains("Datecs: Nu răspunde ca o casă Datecs."));
}

TEST_F(DetectTcpSearch, ThePreferredHostsFindingsComeFirst) {
  world.Subnets = {Subnet("127.77.0.1", 24)};
  world.OpenHosts = [](const TFakeDetectWorld::TScanCall&) {
    return std::vector<std::uint32_t>{Ip("127.77.0.3"), Ip("127.77.0.9"), Ip("127.77.0.5")};
  };
  world.DatecsAnswers = {{true, "Găsit!"}};
  auto thread = MakeThread({K::fdkDatecs});
  thread->PreferredHost = "127.77.0.9";
  thread->TcpPort = 4100;
  RunSearch(*thread, receiver);

  ASSERT_EQ(thread->TcpFindings.size(), 3u);
  EXPECT_EQ(thread->TcpFindings[0].Host, "127.77.0.9");
  EXPECT_EQ(thread->TcpFindings[1].Host, "127.77.0.3");
  EXPECT_EQ(thread->TcpFindings[2].Host, "127.77.0.5");
  for (const TDetectResult& r : thread->TcpFindings) {
    EXPECT_EQ(r.Kind, K::fdkDatecs);
    EXPECT_EQ(r.ConnectionKind, TFiscalConnectionKind::fckTcpIp);
    EXPECT_EQ(r.TcpPort, 4100);  // the typed port: one family sought
    EXPECT_TRUE(r.TcpPassword.isEmpty());
    EXPECT_EQ(r.State, TDetectState::dsOk);
  }
  EXPECT_EQ(thread->TcpFindings[0].Address(), "127.77.0.9 : 4100");
  // Found: no second pass.
  EXPECT_EQ(world.ScanCalls().size(), 1u);
  EXPECT_EQ(world.Log().at(1), kTcpSubject + "Datecs, port 4100: 253 adrese, 3 cu portul deschis: 127.77.0.3 "
                                             "127.77.0.5 127.77.0.9");
}

// One open driver-library host at the typed port, probed with the answers
// given.
struct CeldraCase {
  const char* name;
  std::vector<TFakeDetectWorld::TCeldraAnswer> answers;
  std::size_t tries;
  bool confirmed;
  TDetectState state;
  QString status;
};

TEST_F(DetectTcpSearch, DriverLibraryProbeCodesReadAsStatesAndTexts) {
  const CeldraCase cases[] = {
      {"password 80", {{80, 0}}, 1, true, TDetectState::dsPasswordWrong, "Casa Celdra, are altă parolă TCP"},
      {"password 112", {{112, 0}}, 1, true, TDetectState::dsPasswordWrong, "Casa Celdra, are altă parolă TCP"},
      {"busy", {{96, 0}}, 3, true, TDetectState::dsBusy, "Casa Celdra, ocupată cu altă conexiune"},
      {"ready", {{0x40, 0}}, 1, true, TDetectState::dsOk, "Găsit!"},
      {"zero", {{0, 0}}, 1, true, TDetectState::dsOk, "Găsit!"},
      {"refused", {{-5, 10061}}, 3, false, TDetectState::dsOk, "Conexiune refuzată (portul nu este deschis)."},
      {"network error", {{-7, 10050}}, 3, false, TDetectState::dsOk, "Eroare de rețea (WSA 10050)."},
      {"unreachable", {{-6, 10065}}, 3, false, TDetectState::dsOk, "Adresă inaccesibilă (WSA 10065)."},
      {"not the family", {{-3, 0}}, 1, false, TDetectState::dsOk, "Nu este o casă Celdra."},
      {"no answer", {{-2, 0}}, 1, false, TDetectState::dsOk, "Nu răspunde ca o casă Celdra."},
      {"no connection", {{-1, 10060}}, 3, false, TDetectState::dsOk, "Nu răspunde la conectare (WSA 10060)."},
      {"invalid", {{-9, 0}}, 1, false, TDetectState::dsOk, "Adresă invalidă (-9)."},
  };
  for (const CeldraCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDetectWorld w;
    w.SleepAdvancesClock = true;
    w.Subnets = {Subnet("127.77.0.1", 24)};
    w.OpenHosts = [](const TFakeDetectWorld::TScanCall&) { return std::vector<std::uint32_t>{Ip("127.77.0.5")}; };
    w.CeldraAnswers = c.answers;
    TRecordingDetectReceiver r;
    ThreadDetectFiscalDevice thread(w.Seams());
    thread.Kinds = {K::fdkCeldra};
    thread.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    thread.TcpPort = 8000;
    thread.TcpPassword = "5150";
    RunSearch(thread, r);

    // Unconfirmed: probed again in the second /24 pass.
    const std::size_t passes = c.confirmed ? 1 : 2;
    ASSERT_EQ(w.TcpCalls().size(), c.tries * passes);
    EXPECT_EQ(w.TcpCalls()[0].Password, "5150");
    EXPECT_EQ(r.StatusesOf("127.77.0.5").last(), c.status);
    ASSERT_EQ(thread.TcpFindings.size(), c.confirmed ? 1u : 0u);
    if (c.confirmed) {
      EXPECT_EQ(thread.TcpFindings[0].State, c.state);
      EXPECT_EQ(thread.TcpFindings[0].TcpPassword, "5150");
    }
  }
}

TEST_F(DetectTcpSearch, DriverLibraryProbeIsTriedAgainWithALongerLastWait) {
  world.Subnets = {Subnet("127.77.0.1", 24)};
  world.OpenHosts = [](const TFakeDetectWorld::TScanCall&) { return std::vector<std::uint32_t>{Ip("127.77.0.5")}; };
  world.CeldraAnswers = {{-1, 10061}, {96, 0}, {0, 0}};
  auto thread = MakeThread({K::fdkCeldra});
  RunSearch(*thread, receiver);

  const auto calls = world.TcpCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].TimeoutMs, 1000);
  EXPECT_EQ(calls[1].TimeoutMs, 1000);
  EXPECT_EQ(calls[2].TimeoutMs, 3000);
  EXPECT_EQ(calls[1].At - calls[0].At, 1500);
  EXPECT_EQ(calls[2].At - calls[1].At, 1500);
  EXPECT_EQ(calls[0].Port, 8000);
  // The empty typed password gives the family's default one.
  EXPECT_EQ(calls[0].Password, "947");
  EXPECT_TRUE(world.Log().contains(kTcpSubject +
                                   "Celdra 127.77.0.5:8000 [1: R=-1 WSA=10061] [2: R=96 WSA=0] [3: R=0 WSA=0]"));
  ASSERT_EQ(thread->TcpFindings.size(), 1u);
  EXPECT_EQ(thread->TcpFindings[0].State, TDetectState::dsOk);
  EXPECT_EQ(thread->TcpFindings[0].TcpPassword, "947");
}

TEST_F(DetectTcpSearch, DatecsProbeIsTriedAgainOnlyWhenTheConnectionDidNotOpen) {
  struct Case {
    const char* name;
    std::vector<TFakeDetectWorld::TDatecsAnswer> answers;
    std::size_t tries;
    bool found;
  };
  const QString notOpened = "Conexiunea nu s-a deschis.";
  const Case cases[] = {
      {"never opens", {{false, notOpened}}, 3, false},
      {"opens the second time", {{false, notOpened}, {true, "Găsit!"}}, 2, true},
      {"no answer", {{false, "Nu răspunde ca o casă Datecs."}}, 1, false},
      {"unrecognised", {{false, "Răspuns nerecunoscut: BCC"}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDetectWorld w;
    w.SleepAdvancesClock = true;
    w.Subnets = {Subnet("127.77.0.1", 30)};
    w.OpenHosts = [](const TFakeDetectWorld::TScanCall&) { return std::vector<std::uint32_t>{Ip("127.77.0.2")}; };
    w.DatecsAnswers = c.answers;
    TRecordingDetectReceiver r;
    ThreadDetectFiscalDevice thread(w.Seams());
    thread.Kinds = {K::fdkDatecs};
    thread.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    RunSearch(thread, r);

    const auto calls = w.TcpCalls();
    ASSERT_GE(calls.size(), c.tries);
    for (std::size_t i = 1; i < c.tries; ++i) EXPECT_EQ(calls[i].At - calls[i - 1].At, 1500);
    if (calls.size() > c.tries) {
      EXPECT_EQ(calls[c.tries].At, calls[c.tries - 1].At);  // the next pass at once
    }
    EXPECT_EQ(thread.TcpFindings.size(), c.found ? 1u : 0u);
    const QString last = c.answers[std::min(c.tries, c.answers.size()) - 1].Status;
    EXPECT_TRUE(w.Log().contains(kTcpSubject + "Datecs 127.77.0.2:3999: " + last));
  }
}

TEST_F(DetectTcpSearch, AnInterruptionDuringTheRestPassEndsWithinABatchPerScanThread) {
  testsupport::LoopbackPort closed;  // refused on every loopback address
  world.Subnets = {Subnet("127.77.0.1", 16)};
  ThreadDetectFiscalDevice* running = nullptr;
  std::atomic<int> restDone{0};
  world.Sweep = [&](const std::vector<std::uint32_t>& AHosts, int APort, int ATimeoutMs,
                    const TNetScan::TCancelledFunc& ACancelled, const TNetScan::TProgressProc& AOnProgress,
                    int AThreads) {
    const bool rest = AThreads == 16;
    return TNetScan::FindOpenPort(
        AHosts, APort, ATimeoutMs, ACancelled,
        [&, rest, AOnProgress](int ADone) {
          AOnProgress(ADone);
          if (!rest) return;
          int seen = restDone.load();
          while (ADone > seen && !restDone.compare_exchange_weak(seen, ADone)) {
          }
          if (ADone >= TNetScan::kBatchSize) running->requestInterruption();
        },
        AThreads);
  };
  auto thread = MakeThread({K::fdkDatecs});
  thread->TcpPort = closed.port();
  running = thread.get();
  RunSearch(*thread, receiver);

  ASSERT_EQ(world.ScanCalls().size(), 3u);
  EXPECT_EQ(world.ScanCalls()[2].Hosts.size(), 65533u - 253u);
  EXPECT_GE(restDone.load(), TNetScan::kBatchSize);
  EXPECT_LE(restDone.load(), TNetScan::kBatchSize * (1 + 16));
  EXPECT_TRUE(thread->TcpFindings.empty());
  EXPECT_TRUE(world.TcpCalls().empty());
}

TEST_F(DetectTcpSearch, AnInterruptionEndsTheTriesOfANetworkProbe) {
  world.Subnets = {Subnet("127.77.0.1", 24)};
  world.OpenHosts = [](const TFakeDetectWorld::TScanCall&) { return std::vector<std::uint32_t>{Ip("127.77.0.5")}; };
  world.CeldraAnswers = {{-1, 10060}};
  auto thread = MakeThread({K::fdkCeldra});
  world.OnTcpProbe = [&thread] { thread->requestInterruption(); };
  RunSearch(*thread, receiver);
  // No second try, no second pass.
  EXPECT_EQ(world.TcpCalls().size(), 1u);
  EXPECT_EQ(world.ScanCalls().size(), 1u);
  EXPECT_TRUE(world.Log().contains(kTcpSubject + "Celdra 127.77.0.5:8000 [1: R=-1 WSA=10060]"));
}

TEST(DetectHostList, NamesUpToTwentyHosts) {
  EXPECT_EQ(ThreadDetectFiscalDevice::HostListText({}), "");
  EXPECT_EQ(ThreadDetectFiscalDevice::HostListText({Ip("10.0.0.1"), Ip("10.0.0.2")}), ": 10.0.0.1 10.0.0.2");
  std::vector<std::uint32_t> many;
  for (unsigned i = 1; i <= 21; ++i) many.push_back(Ip("10.0.0.0") + i);
  const QString text = ThreadDetectFiscalDevice::HostListText(many);
  EXPECT_TRUE(text.startsWith(": 10.0.0.1 10.0.0.2 "));
  EXPECT_TRUE(text.endsWith(" 10.0.0.20 ..."));
  many.pop_back();
  EXPECT_TRUE(ThreadDetectFiscalDevice::HostListText(many).endsWith(" 10.0.0.20"));
}

TEST(DetectTcpPort, TheTypedPortServesOnlyASingleFamily) {
  ThreadDetectFiscalDevice thread;
  thread.TcpPort = 4100;
  thread.Kinds = {K::fdkDatecs};
  EXPECT_EQ(thread.TcpPortForKind(K::fdkDatecs), 4100);
  EXPECT_EQ(thread.TcpPortForKind(K::fdkCeldra), 8000);
  thread.Kinds = {K::fdkDatecs, K::fdkCeldra};
  EXPECT_EQ(thread.TcpPortForKind(K::fdkDatecs), 3999);
  thread.Kinds = {K::fdkDatecs};
  thread.TcpPort = 0;
  EXPECT_EQ(thread.TcpPortForKind(K::fdkDatecs), 3999);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
