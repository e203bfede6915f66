// The main window with the Celdra device object, the built driver library
// and the emulated device, over a pseudo-terminal and over loopback TCP:
// connecting with the stored settings, the status and identity, a silent
// device and its return, and a connection tested and saved through the
// editor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Transport;
using testsupport::World;

constexpr int kWaitMs = 60000;

class CeldraWindowTest : public MainWindowTest, public ::testing::WithParamInterface<Transport> {
 protected:
  bool Serial() const { return GetParam() == Transport::Serial; }
  static QString PortPath() { return QString::fromStdString(World().serial.portPath()); }
  static int TcpPort() { return World().tcp.port(); }

  template <class Fn>
  auto OnDevice(Fn&& AFn) {
    if (Serial()) return World().serial.withDevice(AFn);
    return World().tcp.withDevice(AFn);
  }
  const std::shared_ptr<testsupport::CeldraRegisterModel>& Model() const {
    return Serial() ? World().serialModel : World().tcpModel;
  }

  void SetUp() override {
    MainWindowTest::SetUp();
    UseThreadPool = true;
    UseRealDevices = true;
    OnDevice([](testsupport::CeldraDevice& d) {
      d.clearFrames();
      d.state() = testsupport::CeldraDeviceState();
      d.setPingStatus('@');
    });
    *Model() = testsupport::CeldraRegisterModel();
    ComPorts = {Serial() ? PortPath() : QStringLiteral("ttyS0")};
  }
  void TearDown() override {
    OnDevice([](testsupport::CeldraDevice& d) { d.setPingStatus('@'); });
    MainWindowTest::TearDown();
  }

  // Stored settings naming this case's device.
  void StoreConnection() {
    ConfigureConnection(false);
    if (Serial()) {
      SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("serial"));
      SetSetting(QStringLiteral("SerialComPort"), PortPath());
      SetSetting(QStringLiteral("SerialComSpeed"), QStringLiteral("115200"));
    } else {
      SetSetting(QStringLiteral("ConnectionType"), QStringLiteral("tcp"));
      SetSetting(QStringLiteral("CeldraTCPIP"), QStringLiteral("127.0.0.1"));
      SetSetting(QStringLiteral("CeldraTCPPort"), QString::number(TcpPort()));
      SetSetting(QStringLiteral("CeldraTCPPassword"), QString::fromLatin1(testsupport::kTcpPassword));
    }
  }
  QString Description() const {
    return Serial() ? PortPath() + QStringLiteral(":115200")
                    : QStringLiteral("127.0.0.1:") + QString::number(TcpPort());
  }

  static bool WaitFor(const std::function<bool()>& ACondition) {
    return QTest::qWaitFor(ACondition, kWaitMs);
  }
};

TEST_P(CeldraWindowTest, StoredSettingsConnectReadTheIdentityAndFollowTheDevice) {
  ClearEventStore();
  StoreConnection();
  auto form = CreateShownForm();
  ASSERT_TRUE(WaitFor([&] { return !form->FWeAreInError && !form->Label3->text().isEmpty(); }));
  EXPECT_EQ(form->ButtonEditareConexiune->text(), QStringLiteral("Editare conexiune\r\n") + Description());
  EXPECT_TRUE(form->TimerRefreshStatus->isActive());
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
  EXPECT_EQ(form->Label3->text(), QStringLiteral("CELDRA FP 1.02 11032024"));
  EXPECT_EQ(form->LabelSerialNumber->text(), QStringLiteral("CD00012345"));
  EXPECT_EQ(form->LabelCIF->text(), QStringLiteral("RO1234567"));
  EXPECT_TRUE(form->Label9->text().contains(QStringLiteral("SC EXEMPLU SRL"))) << form->Label9->text().toStdString();
  EXPECT_EQ(GetSetting(QStringLiteral("LastKnownSerialNumber")), QStringLiteral("CD00012345"));
  // The status timer reads the status.
  ASSERT_TRUE(WaitFor([&] { return form->FLastStatusRead; }));
  EXPECT_TRUE(form->FFiscalized);

  // Later events carry the device.
  form->AddHistoryLine(QStringLiteral("eveniment după conectare"), TLogLevel::llOK);
  ShutdownEventStore();
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({}, {}, QStringLiteral("eveniment după conectare"), {}, 10, events, error));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].DeviceSerial, QStringLiteral("CD00012345"));
  ResetEventStoreForTesting();

  // A silent device: the error page on the help page of its class.
  OnDevice([](testsupport::CeldraDevice& d) { d.setPingStatus(std::nullopt); });
  ASSERT_TRUE(WaitFor([&] { return form->FWeAreInError; }));
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComEroare);
  const QString shown = form->CommErrorMessageLabel->text();
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_FALSE(shown.contains(QStringLiteral("Eroare la citire:")));
  TCeldraFiscalDevice classifier;
  const TFiscalCommErrorKind kind =
      classifier.ClassifyCommError(TFiscalOperationResult::Fail(QString(), QString(), shown));
  EXPECT_EQ(form->FLastCommErrorKind, kind);
  const QWidget* page = kind == TFiscalCommErrorKind::cekNoPaper ? form->TbErrPaper
                        : (kind == TFiscalCommErrorKind::cekOther || kind == TFiscalCommErrorKind::cekWrongMode)
                            ? form->TbErrRegOp
                            : form->TbCable;
  EXPECT_EQ(form->TabErrorType->currentWidget(), page);

  // It answers again: the good page, the identity read again.
  form->Label3->clear();
  OnDevice([](testsupport::CeldraDevice& d) { d.setPingStatus('@'); });
  ASSERT_TRUE(WaitFor([&] { return !form->FWeAreInError && !form->Label3->text().isEmpty(); }));
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
  EXPECT_EQ(form->Label3->text(), QStringLiteral("CELDRA FP 1.02 11032024"));
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(WaitFor([&] { return !form->StatusRefreshRunning(); }));
}

TEST_P(CeldraWindowTest, EditorTestsAndSavesExactlyTheConnectionsKeys) {
  ConfigureConnection(false);
  SetSetting(QStringLiteral("OperatorPassword"), QStringLiteral("0000"));
  auto form = CreateShownForm();
  ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
  const QString before = StoredGeneral();

  form->ComboCashRegisterType->setCurrentIndex(0);
  if (Serial()) {
    form->ComboBox1->setCurrentIndex(0);
    form->ComboComPorts->setCurrentIndex(form->ComboComPorts->findText(PortPath()));
    form->ComboComSpeeds->setCurrentIndex(form->ComboComSpeeds->findText(QStringLiteral("115200")));
  } else {
    form->ComboBox1->setCurrentIndex(1);
    form->IpEdit->setText(QStringLiteral("127.0.0.1"));
    form->PortEdit->setText(QString::number(TcpPort()));
    form->TcpPasswordEdit->setText(QString::fromLatin1(testsupport::kTcpPassword));
  }
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !form->ConnectionTestRunning(); }));
  EXPECT_TRUE(Toasts->Toasts.empty()) << Toasts->Toasts.back().Text.toStdString();
  EXPECT_TRUE(form->Button1->isVisible());
  EXPECT_TRUE(form->MainMenuListBox->isVisible());

  QString expected = before;
  if (Serial()) {
    expected.replace(QStringLiteral("SerialComPort=\n"), QStringLiteral("SerialComPort=") + PortPath() + '\n');
    expected.replace(QStringLiteral("SerialComSpeed=\n"), QStringLiteral("SerialComSpeed=115200\n"));
  } else {
    expected.replace(QStringLiteral("ConnectionType=serial\n"), QStringLiteral("ConnectionType=tcp\n"));
    expected.replace(QStringLiteral("CeldraTCPIP=\n"), QStringLiteral("CeldraTCPIP=127.0.0.1\n"));
    expected.replace(QStringLiteral("CeldraTCPPort=8000\n"),
                     QStringLiteral("CeldraTCPPort=") + QString::number(TcpPort()) + '\n');
    expected.replace(QStringLiteral("CeldraTCPPassword=947\n"),
                     QStringLiteral("CeldraTCPPassword=") + QString::fromLatin1(testsupport::kTcpPassword) + '\n');
  }
  EXPECT_EQ(StoredGeneral(), expected);
  ASSERT_TRUE(WaitFor([&] { return !form->FWeAreInError && !form->Label3->text().isEmpty(); }));
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_EQ(form->ButtonEditareConexiune->text(), QStringLiteral("Editare conexiune\r\n") + Description());

  // A failed test: its message, nothing saved, the stored settings again.
  const QString saved = StoredGeneral();
  form->ShowConnectionEditor();
  form->ComboBox1->setCurrentIndex(1);
  form->IpEdit->setText(QStringLiteral("127.0.0.1"));
  form->PortEdit->setText(QString::number(testsupport::ClosedPort()));
  form->TcpPasswordEdit->setText(QStringLiteral("1"));
  Toasts->Toasts.clear();
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !form->ConnectionTestRunning(); }));
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Test conexiune"));
  EXPECT_FALSE(Toasts->Toasts[0].Text.isEmpty());
  EXPECT_EQ(StoredGeneral(), saved);
  ASSERT_TRUE(WaitFor([&] { return !form->DeviceConnecting(); }));
  EXPECT_FALSE(form->FWeAreInError);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(WaitFor([&] { return !form->StatusRefreshRunning(); }));
}

// Receipt processing started from the window prints a receipt dropped into
// the scan folder once and moves it to "BonOK"; the scan thread's line
// reaches the history.
TEST_P(CeldraWindowTest, ProcessingFromTheWindowPrintsADroppedReceiptOnce) {
  // The device takes fiscal receipts (kept for the rest of the run).
  OnDevice([](testsupport::CeldraDevice& d) { testsupport::AddFiscalReceiptCommands(d); });
  StoreConnection();
  testsupport::TempDir scan;
  SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(scan.path().string()));
  auto form = CreateShownForm();
  ASSERT_TRUE(WaitFor([&] { return !form->FWeAreInError; }));
  ASSERT_EQ(form->ButtonStartStopDriver->text(), QStringLiteral("Printare este oprită! \r\nStart procesare"));
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted());
  EXPECT_EQ(form->ButtonStartStopDriver->text(), QStringLiteral("Printare este pornită\r\nStop procesare"));

  const std::string product = Serial() ? "PAINE FEREASTRA SERIAL" : "PAINE FEREASTRA TCP";
  const std::string name = Serial() ? "fereastra_serial.txt" : "fereastra_tcp.txt";
  const std::string receipt = "S^" + product + "^500^1000^buc^A^1\r\nP^1^500\r\n";
  testsupport::WriteFileBytes(scan.path() / (name + ".tmp"), receipt);
  std::filesystem::rename(scan.path() / (name + ".tmp"), scan.path() / name);

  const auto historyHas = [&](const QString& AText) {
    for (int i = 0; i < form->ListBoxMainLog->count(); ++i) {
      auto* label = form->ListBoxMainLog->itemWidget(form->ListBoxMainLog->item(i))
                        ->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
      if (label && label->text().contains(AText)) return true;
    }
    return false;
  };
  const bool moved = WaitFor([&] { return std::filesystem::exists(scan.path() / "BonOK" / name); });
  if (!moved) {
    for (int i = 0; i < form->ListBoxMainLog->count(); ++i) {
      auto* label = form->ListBoxMainLog->itemWidget(form->ListBoxMainLog->item(i))
                        ->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
      ADD_FAILURE() << "history: " << (label ? label->text().toStdString() : std::string());
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scan.path()))
      ADD_FAILURE() << "file: " << entry.path();
  }
  ASSERT_TRUE(moved);
  EXPECT_EQ(testsupport::ReadFileBytes(scan.path() / "BonOK" / name), receipt);
  EXPECT_FALSE(std::filesystem::exists(scan.path() / name));
  ASSERT_TRUE(WaitFor([&] { return historyHas(QString::fromStdString(name)); }));

  TFolderScanThread* thread = form->ScanThread;
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form->ScanThread != thread; }));
  EXPECT_FALSE(form->GetDriverStarted());
  const testsupport::CeldraDeviceState state = OnDevice([](testsupport::CeldraDevice& d) { return d.state(); });
  EXPECT_EQ(std::count_if(state.journal.begin(), state.journal.end(),
                          [&](const std::string& l) { return l.find(product) != std::string::npos; }),
            1);
}

// A shop's first start: no settings, no scan folder. The program makes the
// default folder "Bonuri"; the connection editor (its speed already on
// 115200) is the only step; then a receipt dropped into "Bonuri" prints.
TEST_P(CeldraWindowTest, FirstStartPrintsAReceiptDroppedIntoTheDefaultFolder) {
  ConfigureConnection(false);
  SetSetting(QStringLiteral("ScanFolder"), DefaultSetting(QStringLiteral("ScanFolder")));
  const std::filesystem::path bonuri = UiWorld().ProgramFolder / "Bonuri";
  std::filesystem::remove_all(bonuri);
  // The device takes fiscal receipts for this case; its other handlers come
  // back at the end.
  const std::string receiptCommands = "01<=425>3869";
  std::vector<testsupport::CeldraHandler> before;
  OnDevice([&](testsupport::CeldraDevice& d) {
    for (const char c : receiptCommands) before.push_back(d.handler(static_cast<std::uint8_t>(c)));
    testsupport::AddFiscalReceiptCommands(d);
    return 0;
  });
  struct TRestore {
    std::function<void()> Run;
    ~TRestore() { Run(); }
  } restore{[&] {
    OnDevice([&](testsupport::CeldraDevice& d) {
      // A command without a handler of its own got the default reply.
      for (std::size_t i = 0; i < receiptCommands.size(); ++i)
        d.setHandler(static_cast<std::uint8_t>(receiptCommands[i]),
                     before[i] ? before[i]
                               : testsupport::CeldraHandler([](const testsupport::CeldraFrame&,
                                                               testsupport::CeldraDeviceState&) {
                                   return testsupport::Reply();
                                 }));
      return 0;
    });
  }};

  auto form = CreateShownForm();
  ASSERT_EQ(form->ActivePage(), form->TabConfigureConnection);
  EXPECT_TRUE(std::filesystem::is_directory(bonuri));

  form->ComboCashRegisterType->setCurrentIndex(0);
  if (Serial()) {
    form->ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(form->ComboComSpeeds->currentText(), QStringLiteral("115200"));
    form->ComboComPorts->setCurrentIndex(form->ComboComPorts->findText(PortPath()));
  } else {
    form->ComboBox1->setCurrentIndex(1);
    form->IpEdit->setText(QStringLiteral("127.0.0.1"));
    form->PortEdit->setText(QString::number(TcpPort()));
    form->TcpPasswordEdit->setText(QString::fromLatin1(testsupport::kTcpPassword));
  }
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !form->ConnectionTestRunning(); }));
  ASSERT_TRUE(Toasts->Toasts.empty()) << Toasts->Toasts.back().Text.toStdString();
  ASSERT_TRUE(WaitFor([&] { return !form->FWeAreInError && !form->Label3->text().isEmpty(); }));

  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted()) << (Toasts->Toasts.empty() ? std::string()
                                                                    : Toasts->Toasts.back().Text.toStdString());
  // Written under a name the extensions do not match, then renamed.
  testsupport::WriteFileBytes(bonuri / "primul.tmp", "S^PRIMUL BON^500^1000^buc^A^1\r\nP^1^500\r\n");
  std::filesystem::rename(bonuri / "primul.tmp", bonuri / "primul.inp");
  const auto printed = [&] {
    return OnDevice([](testsupport::CeldraDevice& d) {
      const auto& journal = d.state().journal;
      return std::count_if(journal.begin(), journal.end(),
                           [](const std::string& l) { return l.find("PRIMUL BON") != std::string::npos; });
    });
  };
  ASSERT_TRUE(WaitFor([&] { return printed() == 1 && std::filesystem::exists(bonuri / "BonOK" / "primul.inp"); }));
  EXPECT_FALSE(std::filesystem::exists(bonuri / "primul.inp"));

  TFolderScanThread* thread = form->ScanThread;
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form->ScanThread != thread; }));
  EXPECT_EQ(printed(), 1);
  form->TimerRefreshStatus->stop();
  ASSERT_TRUE(WaitFor([&] { return !form->StatusRefreshRunning(); }));
}

INSTANTIATE_TEST_SUITE_P(Celdra, CeldraWindowTest, ::testing::Values(Transport::Serial, Transport::Tcp),
                         testsupport::TransportName);

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
