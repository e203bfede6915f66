// Connection set-up with a fake device and factory: connecting with the
// stored settings, the editor's fields and checks, testing and saving a
// connection, the automatic detection and the help boxes.
#include <QFile>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <utility>

#include "app/foundation/u_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class ConnectionTest : public MainWindowTest {
 protected:
  static QString LastHistory(TForm1& AForm) {
    const int rows = AForm.ListBoxMainLog->count();
    if (rows == 0) return QString();
    return AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(rows - 1))
        ->findChild<QLabel*>(QStringLiteral("HistoryMessage"))
        ->text();
  }
  // The last toast's title and text.
  std::pair<QString, QString> LastToast() const {
    if (Toasts->Toasts.empty()) return {};
    return {Toasts->Toasts.back().Title, Toasts->Toasts.back().Text};
  }
  // The editor set to a kind and connection, TCP fields filled.
  static void ChooseTcp(TForm1& AForm, int AKind, const QString& AHost, const QString& APort,
                        const QString& APassword) {
    AForm.ComboCashRegisterType->setCurrentIndex(AKind);
    AForm.ComboBox1->setCurrentIndex(1);
    AForm.IpEdit->setText(AHost);
    AForm.PortEdit->setText(APort);
    AForm.TcpPasswordEdit->setText(APassword);
  }
};

TEST_F(ConnectionTest, FirstStartWithoutAConnectionOpensOnlyTheEditor) {
  auto form = CreateShownForm();
  EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
  EXPECT_FALSE(form->Button1->isVisible());
  EXPECT_FALSE(form->MainMenuListBox->isVisible());
  EXPECT_TRUE(Devices.Created.empty());
  EXPECT_EQ(Tasks.Pending(), 0u);
  EXPECT_FALSE(form->TimerRefreshStatus->isActive());
  // The editor's texts.
  QStringList kinds;
  for (int i = 0; i < form->ComboCashRegisterType->count(); ++i) kinds << form->ComboCashRegisterType->itemText(i);
  EXPECT_EQ(kinds, (QStringList{"Celdra", "Datecs", "Daisy", "Nu știu"}));
  EXPECT_EQ(form->ComboBox1->itemText(0), QStringLiteral("Serial / USB"));
  EXPECT_EQ(form->ComboBox1->itemText(1), QStringLiteral("Retea TCP"));
  EXPECT_EQ(form->SerialComboLabel->text(), QStringLiteral("COM Port"));
  EXPECT_EQ(form->SerialSpeedLabel->text(), QStringLiteral("Viteza"));
  EXPECT_EQ(form->TcpIpLabel->text(), QStringLiteral("IP Address"));
  EXPECT_EQ(form->TcpPortLabel->text(), QStringLiteral("PORT"));
  EXPECT_EQ(form->TcpPasswordLabel->text(), QStringLiteral("Parola TCP"));
  EXPECT_EQ(form->Button2->text(), QStringLiteral("Testeaza si salveaza datele de conexiune"));
  EXPECT_EQ(form->Button4->text(), QStringLiteral("Auto detectare"));
  EXPECT_EQ(form->TcpPasswordEdit->echoMode(), QLineEdit::Password);
  // Without the detection window and the help there is neither detection
  // nor a work-mode button.
  EXPECT_FALSE(form->Button4->isVisible());
  EXPECT_FALSE(form->Button6->isVisible());
  QStringList speeds;
  for (int i = 0; i < form->ComboComSpeeds->count(); ++i) speeds << form->ComboComSpeeds->itemText(i);
  EXPECT_EQ(speeds, (QStringList{"4800", "9600", "14400", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(form->ComboComPorts->count(), 2);
  EXPECT_EQ(form->ComboComPorts->currentIndex(), -1);  // two ports, none stored
}

// "Viteza" shows the stored speed, and 115200 (the serial transport's
// default) while none is stored.
TEST_F(ConnectionTest, TheSpeedShowsTheStoredOneOr115200) {
  const struct {
    const char* Stored;
    const char* Shown;
  } cases[] = {{"", "115200"}, {"  ", "115200"}, {"9600", "9600"}, {"14400", "14400"}, {"115200", "115200"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    SetSetting(QStringLiteral("SerialComSpeed"), QLatin1String(c.Stored));
    auto form = CreateShownForm();
    EXPECT_EQ(form->ComboComSpeeds->currentText(), QLatin1String(c.Shown));
  }
}

// What the stored "ConnectionType" means, and the connection made with it.
TEST_F(ConnectionTest, StoredSettingsConnectAtCreation) {
  struct TCase {
    const char* Type;
    const char* Kind;  // CashRegisterType
    TFiscalConnectionKind Expected;
    int ComboIndex;
    const char* Description;
  };
  const TCase cases[] = {
      {"serial", "Celdra", TFiscalConnectionKind::fckSerial, 0, "ttyUSB0:115200"},
      {" TCP/IP ", "Celdra", TFiscalConnectionKind::fckTcpIp, 1, "10.0.0.5:8000"},
      {"tcpip", "Celdra", TFiscalConnectionKind::fckTcpIp, 1, "10.0.0.5:8000"},
      {"bluetooth", "Celdra", TFiscalConnectionKind::fckBluetooth, 0, "Bluetooth"},
      {"tcp", "Daisy", TFiscalConnectionKind::fckSerial, 0, "ttyUSB0:115200"},  // no TCP on Daisy
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type + std::string(" ") + c.Kind);
    ConfigureConnection(true);
    SetSetting(QStringLiteral("CashRegisterType"), QLatin1String(c.Kind));
    SetSetting(QStringLiteral("ConnectionType"), QLatin1String(c.Type));
    SetSetting(QStringLiteral("CeldraTCPIP"), QStringLiteral("10.0.0.5"));
    SetSetting(QStringLiteral("CeldraTCPPort"), QStringLiteral("0"));
    SetSetting(QStringLiteral("OperatorPassword"), QStringLiteral("0001"));
    Devices.Created.clear();
    auto form = CreateShownForm();
    EXPECT_EQ(form->CurrentConnectionKind(), c.Expected);
    EXPECT_EQ(form->ComboBox1->currentIndex(), c.ComboIndex);
    ASSERT_EQ(Devices.Created.size(), 1u);
    EXPECT_EQ(Tasks.Pending(), 1u);
    EXPECT_TRUE(form->DeviceConnecting());
    Tasks.RunAll();
    const auto connects = Devices.Last()->Connects();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].ConnectionKind, c.Expected);
    EXPECT_EQ(connects[0].PortName, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(connects[0].BaudRate, 115200);
    EXPECT_EQ(connects[0].Host, QString::fromLatin1(std::string(c.Kind) == "Celdra" ? "10.0.0.5" : ""));
    EXPECT_EQ(connects[0].TcpPassword, QStringLiteral("947"));
    EXPECT_EQ(connects[0].OperatorPassword, QStringLiteral("0001"));
    EXPECT_EQ(connects[0].OperatorCode, QString());
    EXPECT_FALSE(form->DeviceConnecting());
    EXPECT_EQ(form->ButtonEditareConexiune->text(),
              QStringLiteral("Editare conexiune\r\n") + QLatin1String(c.Description));
    EXPECT_EQ(form->ActivePage(), form->TabMain);
    EXPECT_TRUE(form->TimerRefreshStatus->isActive());
    EXPECT_TRUE(form->Timer_Check_Documents->isActive());
    EXPECT_FALSE(form->FWeAreInError);
    EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Model X"));
    EXPECT_EQ(form->LabelSerialNumber->text(), QStringLiteral("AB123456"));
    EXPECT_EQ(form->LabelCIF->text(), QStringLiteral("RO123"));
    EXPECT_EQ(form->Label9->text(), QStringLiteral("MAGAZIN SRL"));
    EXPECT_EQ(GetSetting(QStringLiteral("LastKnownSerialNumber")), QStringLiteral("AB123456"));
  }
}

TEST_F(ConnectionTest, IdentityIsReadUnderTheDeviceLock) {
  Devices.Prepare = [this](TUiFakeDevice& ADevice) { ADevice.LockToWatch = &Lock; };
  auto form = CreateConnectedForm();
  bool identityLocked = false;
  for (const auto& [call, held] : Devices.Last()->LockedCalls())
    if (call == "RefreshBasicInfo") identityLocked = held;
  EXPECT_TRUE(identityLocked);
  // The connection takes it too.
  const auto calls = Devices.Last()->LockedCalls();
  const auto connect = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == "Connect"; });
  ASSERT_NE(connect, calls.end());
  EXPECT_TRUE(connect->second);
}

// What the device tells of itself reaches the settings as one line: a
// serial number or an operator password holding line breaks and other
// control characters adds no key to "settings.ini".
TEST_F(ConnectionTest, TheDevicesIdentityReachesTheSettingsAsOneLine) {
  Devices.Prepare = [](TUiFakeDevice& ADevice) {
    ADevice.Info.SerialNumber = QStringLiteral("AB1\r\nScanFolder=/tmp\x0b" "X=1");
    ADevice.Info.LastUsedOperatorPassword = QStringLiteral("0002\nInjectedKey=1\x1e");
  };
  auto form = CreateConnectedForm();
  EXPECT_EQ(GetSetting(QStringLiteral("LastKnownSerialNumber")), QStringLiteral("AB1 ScanFolder=/tmp X=1"));
  EXPECT_EQ(GetSetting(QStringLiteral("OperatorPassword")), QStringLiteral("0002 InjectedKey=1"));
  QFile file(Settings().SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  for (const QByteArray& line : file.readAll().split('\n')) {
    EXPECT_FALSE(line.startsWith("X=") || line.startsWith("InjectedKey=")) << line.toStdString();
    for (qsizetype i = 0; i < line.size(); ++i)
      EXPECT_FALSE(static_cast<unsigned char>(line[i]) < 0x20 && !(line[i] == '\r' && i + 1 == line.size()))
          << line.toStdString();
  }
}

TEST_F(ConnectionTest, FailedConnectionShowsTheErrorPageAndItsLines) {
  ConfigureConnection(true);
  Devices.Prepare = [](TUiFakeDevice& ADevice) {
    ADevice.ConnectResult = TFiscalOperationResult::Fail(QStringLiteral("Connect"), QString(),
                                                         QStringLiteral("Portul ttyUSB0 nu exista."));
    ADevice.ErrorKind = TFiscalCommErrorKind::cekPortMissing;
  };
  auto form = CreateShownForm();
  Tasks.RunAll();
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Conectarea la casa de marcat a eșuat: Portul ttyUSB0 nu exista."));
  EXPECT_NE(GeneralLogText().find(" - Conectare casa de marcat\r\nPortul ttyUSB0 nu exista.\r\n"),
            std::string::npos);
  EXPECT_TRUE(form->FWeAreInError);
  EXPECT_EQ(form->TabStatus->currentWidget(), form->TabComEroare);
  EXPECT_EQ(form->TabErrorType->currentWidget(), form->TbCable);
  EXPECT_EQ(form->CommErrorMessageLabel->text(), QStringLiteral("Portul ttyUSB0 nu exista."));
  EXPECT_FALSE(form->TimerRefreshStatus->isActive());
  EXPECT_EQ(form->ButtonEditareConexiune->text(), QStringLiteral("Editare conexiune"));
}

// A connection that failed is tried again every 5 s while processing is on,
// under the device lock, its repeated failure told once, until it succeeds.
TEST_F(ConnectionTest, AFailedConnectionIsTriedAgainWhileProcessingIsOn) {
  ConfigureConnection(true);
  const testsupport::TempDir scan;
  SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(scan.path().string()));
  const QString silent = QStringLiteral("Casa de marcat nu răspunde (ERROR Reading :Timeout).");
  Devices.Prepare = [&](TUiFakeDevice& ADevice) {
    ADevice.LockToWatch = &Lock;
    ADevice.ConnectResult = TFiscalOperationResult::Fail(QStringLiteral("Connect"), QString(), silent);
  };
  auto form = CreateShownForm();
  EXPECT_FALSE(form->TimerReconnect->isActive());
  EXPECT_EQ(form->TimerReconnect->objectName(), QStringLiteral("TimerReconnect"));
  EXPECT_EQ(form->TimerReconnect->interval(), 5000);
  Tasks.RunAll();
  const QString failed = QStringLiteral("Conectarea la casa de marcat a eșuat: ") + silent;
  EXPECT_EQ(LastHistory(*form), failed);
  EXPECT_TRUE(form->TimerReconnect->isActive());
  EXPECT_FALSE(form->DeviceConnected());
  const std::shared_ptr<TUiFakeDevice> device = Devices.Last();

  // Processing off: nothing is tried.
  form->TimerReconnectTimer();
  EXPECT_EQ(Tasks.Pending(), 0u);

  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(form->GetDriverStarted());
  TFolderScanThread* thread = form->ScanThread;
  const int lines = form->ListBoxMainLog->count();
  form->TimerReconnectTimer();
  form->TimerReconnectTimer();  // one attempt at a time
  EXPECT_EQ(Tasks.Pending(), 1u);
  Tasks.RunAll();
  EXPECT_EQ(device->CallCount("Connect"), 2);
  EXPECT_EQ(form->ListBoxMainLog->count(), lines);  // the same failure: no new line
  EXPECT_TRUE(form->FWeAreInError);
  EXPECT_EQ(form->CommErrorMessageLabel->text(), silent);
  EXPECT_TRUE(form->TimerReconnect->isActive());
  EXPECT_FALSE(form->TimerRefreshStatus->isActive());

  // The device answers.
  device->ConnectResult = TFiscalOperationResult::Ok(QStringLiteral("Connect"));
  form->TimerReconnectTimer();
  Tasks.RunAll();
  EXPECT_EQ(device->CallCount("Connect"), 3);
  EXPECT_TRUE(form->DeviceConnected());
  EXPECT_FALSE(form->TimerReconnect->isActive());
  EXPECT_TRUE(form->TimerRefreshStatus->isActive());
  EXPECT_EQ(Devices.Created.size(), 1u);  // the same device object
  EXPECT_EQ(form->ScanThread, thread);    // processing never restarted
  std::vector<bool> connectLocked;
  for (const auto& [call, held] : device->LockedCalls())
    if (call == "Connect") connectLocked.push_back(held);
  EXPECT_EQ(connectLocked, (std::vector<bool>{true, true, true}));
  form->TimerReconnectTimer();
  EXPECT_EQ(Tasks.Pending(), 0u);

  form->ButtonStartStopDriverClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->ScanThread == nullptr; }, 20000));
}

TEST_F(ConnectionTest, ASecondConnectionWhileOneRunsIsRefused) {
  ConfigureConnection(true);
  auto form = CreateShownForm();
  ASSERT_EQ(Tasks.Pending(), 1u);
  form->InitCommunicationWithCurrentSettings(false);
  EXPECT_EQ(Tasks.Pending(), 1u);
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Conectarea la casa de marcat este deja în curs."));
  Tasks.RunAll();
  EXPECT_EQ(Devices.Last()->CallCount("Connect"), 1);
}

TEST_F(ConnectionTest, AKindChangeReplacesTheDeviceObject) {
  auto form = CreateConnectedForm();
  const auto celdra = Devices.Last();
  EXPECT_EQ(form->FiscalDevice(), celdra);
  EXPECT_EQ(form->FiscalDevice(), celdra);
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Datecs"));
  const IFiscalDevicePtr datecs = form->FiscalDevice();
  EXPECT_NE(datecs, celdra);
  EXPECT_EQ(datecs->GetDeviceKind(), TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(celdra->Calls().back(), "Disconnect");
  // A kind without a device object: the connection fails with the reason.
  Devices.Refused = {TFiscalDeviceKind::fdkDaisy};
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Daisy"));
  form->InitCommunicationWithCurrentSettings(false);
  EXPECT_EQ(LastHistory(*form),
            QStringLiteral("Conectarea la casa de marcat a eșuat: Unsupported fiscal device kind."));
  EXPECT_FALSE(form->DeviceConnecting());
}

TEST_F(ConnectionTest, EditorFieldsFollowTheKindAndConnection) {
  auto form = CreateShownForm();
  struct TCase {
    int Kind;
    int Connection;
    int ConnectionAfter;
    bool Port;
    bool Password;
  };
  // Celdra TCP: port and password; Datecs TCP: port, no password; Daisy:
  // back to serial; unknown TCP: no port, a password.
  for (const TCase& c : {TCase{0, 1, 1, true, true}, TCase{1, 1, 1, true, false}, TCase{2, 1, 0, false, false},
                         TCase{3, 1, 1, false, true}, TCase{0, 0, 0, false, false}}) {
    SCOPED_TRACE(std::to_string(c.Kind) + "/" + std::to_string(c.Connection));
    form->ComboCashRegisterType->setCurrentIndex(c.Kind);
    form->ComboBox1->setCurrentIndex(c.Connection);
    EXPECT_EQ(form->ComboBox1->currentIndex(), c.ConnectionAfter);
    const bool tcp = c.ConnectionAfter == 1;
    EXPECT_EQ(form->IpEdit->isVisible(), tcp);
    EXPECT_EQ(form->ComboComPorts->isVisible(), !tcp);
    EXPECT_EQ(form->ComboComSpeeds->isVisible(), !tcp);
    EXPECT_EQ(form->PortEdit->isVisible(), c.Port);
    EXPECT_EQ(form->TcpPasswordEdit->isVisible(), c.Password);
  }
  // The TCP fields of a kind: its host and port keys, the default port when
  // none is stored; the password for every kind.
  SetSetting(QStringLiteral("TCPIP"), QStringLiteral("192.168.1.7"));
  SetSetting(QStringLiteral("TCPPort"), QString());
  SetSetting(QStringLiteral("CeldraTCPPassword"), QStringLiteral("5555"));
  form->ComboCashRegisterType->setCurrentIndex(0);
  form->ComboCashRegisterType->setCurrentIndex(1);
  EXPECT_EQ(form->IpEdit->text(), QStringLiteral("192.168.1.7"));
  EXPECT_EQ(form->PortEdit->text(), QStringLiteral("3999"));
  EXPECT_EQ(form->TcpPasswordEdit->text(), QStringLiteral("5555"));
  form->ComboCashRegisterType->setCurrentIndex(3);
  EXPECT_EQ(form->PortEdit->text(), QString());
  EXPECT_EQ(form->IpEdit->text(), QStringLiteral("192.168.1.7"));  // unchanged
}

TEST_F(ConnectionTest, EditorChecksRefuseWithTheirTexts) {
  auto form = CreateShownForm();
  struct TCase {
    const char* Name;
    std::function<void(TForm1&)> Set;
    QString Text;
  };
  const TCase cases[] = {
      {"unknown kind", [](TForm1& f) { f.ComboCashRegisterType->setCurrentIndex(3); },
       QStringLiteral("Alegeți tipul casei de marcat sau folosiți „Auto detectare”.")},
      {"TCP on Daisy",
       [](TForm1& f) {
         f.ComboCashRegisterType->setCurrentIndex(2);
         const QSignalBlocker blocker(f.ComboBox1);
         f.ComboBox1->setCurrentIndex(1);
       },
       QStringLiteral("Conexiunea Rețea TCP nu este disponibilă pentru Daisy.")},
      {"no host", [](TForm1& f) { ChooseTcp(f, 0, QStringLiteral("  "), QStringLiteral("8000"), QString()); },
       QStringLiteral("Introduceți adresa IP.")},
      {"no port",
       [](TForm1& f) {
         f.ComboCashRegisterType->setCurrentIndex(0);
         f.ComboBox1->setCurrentIndex(0);
         f.ComboComPorts->setCurrentIndex(-1);
         f.ComboComSpeeds->setCurrentIndex(6);
       },
       QStringLiteral("Selectați un port COM.")},
      {"no speed",
       [](TForm1& f) {
         f.ComboComPorts->setCurrentIndex(1);
         f.ComboComSpeeds->setCurrentIndex(-1);
       },
       QStringLiteral("Selectați o viteză de comunicare.")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Toasts->Toasts.clear();
    c.Set(*form);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    EXPECT_EQ(LastToast(), std::make_pair(QStringLiteral("Conexiune"), c.Text));
    EXPECT_EQ(Toasts->Toasts.back().Severity, 1);
    EXPECT_EQ(Tasks.Pending(), 0u);
    EXPECT_FALSE(form->ConnectionTestRunning());
  }
}

TEST_F(ConnectionTest, ASuccessfulTestSavesExactlyItsKeysAndConnects) {
  auto form = CreateShownForm();
  SetSetting(QStringLiteral("OperatorPassword"), QStringLiteral("0007"));
  const QString before = StoredGeneral();
  ChooseTcp(*form, 0, QStringLiteral(" 127.0.0.1 "), QStringLiteral("abc"), QString());
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_TRUE(form->ConnectionTestRunning());
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyLabel->text(), QStringLiteral("Se testeaza conexiunea cu casa de marcat..."));
  EXPECT_TRUE(IsDeviceAccessSuspended());
  EXPECT_EQ(StoredGeneral(), before);  // nothing saved before the test ends
  ASSERT_TRUE(Tasks.RunOne());
  const auto tested = Devices.Last();
  EXPECT_EQ(tested->Calls(), (std::vector<std::string>{"Connect", "TestConnection"}));
  const TFiscalConnectionSettings used = tested->Connects()[0];
  EXPECT_EQ(used.Host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(used.TcpPort, 8000);
  EXPECT_EQ(used.TcpPassword, QStringLiteral("947"));
  EXPECT_EQ(used.OperatorPassword, QStringLiteral("0007"));
  EXPECT_FALSE(IsDeviceAccessSuspended());
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_EQ(form->PortEdit->text(), QStringLiteral("8000"));  // written back

  // Exactly these keys changed.
  QString expected = before;
  expected.replace(QStringLiteral("ConnectionType=serial\n"), QStringLiteral("ConnectionType=tcp\n"));
  expected.replace(QStringLiteral("CeldraTCPIP=\n"), QStringLiteral("CeldraTCPIP=127.0.0.1\n"));
  EXPECT_EQ(StoredGeneral(), expected);
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPPort")), QStringLiteral("8000"));
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPPassword")), QStringLiteral("947"));
  EXPECT_EQ(GetSetting(QStringLiteral("SerialComPort")), QString());

  // Applied: the tested object connects with the saved settings and the
  // navigation comes back.
  EXPECT_EQ(form->FFiscalDevice, tested);
  EXPECT_TRUE(form->Button1->isVisible());
  EXPECT_TRUE(form->MainMenuListBox->isVisible());
  Tasks.RunAll();
  EXPECT_EQ(tested->CallCount("Connect"), 2);
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  EXPECT_FALSE(form->ConnectionTestRunning());
}

TEST_F(ConnectionTest, SerialTestSavesThePortAndSpeedTexts) {
  auto form = CreateShownForm();
  form->ComboCashRegisterType->setCurrentIndex(1);
  form->ComboBox1->setCurrentIndex(0);
  form->ComboComPorts->setCurrentIndex(1);
  form->ComboComSpeeds->setCurrentIndex(form->ComboComSpeeds->findText(QStringLiteral("9600")));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  Tasks.RunAll();
  EXPECT_EQ(GetSetting(QStringLiteral("CashRegisterType")), QStringLiteral("Datecs"));
  EXPECT_EQ(GetSetting(QStringLiteral("ConnectionType")), QStringLiteral("serial"));
  EXPECT_EQ(GetSetting(QStringLiteral("SerialComPort")), QStringLiteral("ttyUSB0"));
  EXPECT_EQ(GetSetting(QStringLiteral("SerialComSpeed")), QStringLiteral("9600"));
  EXPECT_EQ(Devices.Created.front()->Connects()[0].BaudRate, 9600);
  EXPECT_EQ(Devices.Created.front()->Connects()[0].TcpPort, 0);
}

TEST_F(ConnectionTest, AFailedTestSavesNothingAndReconnectsTheStoredSettings) {
  auto form = CreateConnectedForm();
  const auto stored = Devices.Last();
  Devices.Prepare = [](TUiFakeDevice& ADevice) {
    ADevice.TestResult = TFiscalOperationResult::Fail(QStringLiteral("TestConnection"), QString(),
                                                      QStringLiteral("Parola incorecta"));
  };
  const QString before = StoredGeneral();
  form->ShowConnectionEditor();
  ChooseTcp(*form, 0, QStringLiteral("127.0.0.2"), QStringLiteral("9000"), QStringLiteral("1"));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_TRUE(Tasks.RunOne());
  EXPECT_EQ(LastToast(), std::make_pair(QStringLiteral("Test conexiune"), QStringLiteral("Parola incorecta")));
  EXPECT_EQ(Toasts->Toasts.back().Severity, 2);
  EXPECT_EQ(Toasts->Toasts.back().DisplayMs, 0);
  EXPECT_EQ(StoredGeneral(), before);
  EXPECT_EQ(form->FFiscalDevice, stored);
  EXPECT_EQ(Devices.Last()->Calls(), (std::vector<std::string>{"Connect", "TestConnection", "Disconnect"}));
  // The stored settings connect again on the old object.
  EXPECT_EQ(stored->Calls().back(), "Disconnect");  // by the test, under the lock
  Tasks.RunAll();
  EXPECT_EQ(stored->CallCount("Connect"), 2);
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_FALSE(IsDeviceAccessSuspended());
  EXPECT_FALSE(form->ConnectionTestRunning());
}

// While processing is on, the scan thread prints on the stored device
// object: connecting it again after a failed test waits for the device lock.
TEST_F(ConnectionTest, AReconnectAfterAFailedTestWhileProcessingIsOnTakesTheDeviceLock) {
  ConfigureConnection(true);
  const testsupport::TempDir scan;
  SetSetting(QStringLiteral("ScanFolder"), QString::fromStdString(scan.path().string()));
  Devices.Prepare = [this](TUiFakeDevice& ADevice) { ADevice.LockToWatch = &Lock; };
  auto form = CreateShownForm();
  Tasks.RunAll();
  const auto stored = Devices.Last();
  ASSERT_TRUE(form->DeviceConnected());
  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(form->GetDriverStarted());
  Devices.Prepare = [](TUiFakeDevice& ADevice) {
    ADevice.TestResult = TFiscalOperationResult::Fail(QStringLiteral("TestConnection"), QString(),
                                                      QStringLiteral("Parola incorecta"));
  };
  form->ShowConnectionEditor();
  ChooseTcp(*form, 0, QStringLiteral("127.0.0.2"), QStringLiteral("9000"), QStringLiteral("1"));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  Tasks.RunAll();
  ASSERT_EQ(stored->CallCount("Connect"), 2);
  std::vector<bool> connectLocked;
  for (const auto& [call, held] : stored->LockedCalls())
    if (call == "Connect") connectLocked.push_back(held);
  ASSERT_EQ(connectLocked.size(), 2u);
  EXPECT_TRUE(connectLocked[1]);
  form->ButtonStartStopDriverClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->ScanThread == nullptr; }, 20000));
}

// A reconnection queued before a connection test, whose worker thread has
// not had its turn yet, must not connect the device object the test has
// disconnected and replaced (two objects on one link): the test waits for
// it.
TEST_F(ConnectionTest, ARetryQueuedBeforeATestNeverConnectsTheReplacedDevice) {
  const testsupport::TempDir scan;
  auto form = CreateFormWhoseConnectionFails(scan);
  const auto stored = Devices.Last();
  form->ButtonStartStopDriverClick();
  ASSERT_TRUE(form->GetDriverStarted());
  form->TimerReconnectTimer();
  std::function<void()> retry = Tasks.TakeFirst();
  ASSERT_TRUE(retry);
  // The worker thread gets to the retry while the window waits.
  Clock.OnPump = [&] {
    if (retry) std::exchange(retry, nullptr)();
  };
  Devices.Prepare = nullptr;
  form->ShowConnectionEditor();
  ChooseTcp(*form, 0, QStringLiteral("127.0.0.2"), QStringLiteral("9000"), QStringLiteral("1"));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  for (int round = 0; round < 3; ++round) {
    Tasks.RunAll();
    QCoreApplication::processEvents();
  }
  if (retry) std::exchange(retry, nullptr)();  // its turn came only now
  for (int round = 0; round < 3; ++round) {
    Tasks.RunAll();
    QCoreApplication::processEvents();
  }
  const auto tested = Devices.Last();
  ASSERT_NE(tested, stored);
  EXPECT_EQ(form->FFiscalDevice, tested);
  EXPECT_EQ(stored->Calls().back(), "Disconnect");
  EXPECT_TRUE(form->DeviceConnected());
  EXPECT_FALSE(form->TimerReconnect->isActive());
  form->ButtonStartStopDriverClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->ScanThread == nullptr; }, 20000));
}

TEST_F(ConnectionTest, ARefusedSuspensionStopsTheTest) {
  auto form = CreateShownForm();
  form->FWeAreCheckingForNewZReports = true;  // never ends
  ChooseTcp(*form, 0, QStringLiteral("127.0.0.1"), QStringLiteral("8000"), QStringLiteral("1"));
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_EQ(LastToast().first, QStringLiteral("Casa ocupată"));
  EXPECT_EQ(Tasks.Pending(), 0u);
  EXPECT_FALSE(form->ConnectionTestRunning());
  EXPECT_FALSE(IsDeviceAccessSuspended());
}

class DetectionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    Detection = std::make_shared<TRecordingDetection>();
  }
};

TEST_F(DetectionTest, KindsTitleAndInputs) {
  auto form = CreateShownForm();
  // Each connection ends before a detection: one waits for a connection in
  // flight.
  Tasks.RunAll();
  EXPECT_TRUE(form->Button4->isVisible());
  struct TCase {
    int Kind;
    int Connection;
    std::vector<TFiscalDeviceKind> Kinds;
    const char* Title;
    int TcpPort;
  };
  using K = TFiscalDeviceKind;
  const TCase cases[] = {
      {3, 1, {K::fdkCeldra, K::fdkDatecs}, "Auto detectare echipament fiscal", 0},
      {3, 0, {K::fdkCeldra, K::fdkDatecs, K::fdkDaisy}, "Auto detectare echipament fiscal", 0},
      {1, 1, {K::fdkDatecs}, "Auto detectare echipament fiscal Datecs", 4999},
      {2, 0, {K::fdkDaisy}, "Auto detectare echipament fiscal Daisy", 4999},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    form->ComboCashRegisterType->setCurrentIndex(c.Kind);
    form->ComboBox1->setCurrentIndex(c.Connection);
    form->IpEdit->setText(QStringLiteral(" 10.1.1.1 "));
    form->PortEdit->setText(QStringLiteral("4999"));
    form->TcpPasswordEdit->setText(QStringLiteral(" 12 "));
    Devices.Created.clear();
    bool suspendedWhileShown = false;
    Detection->WhileShown = [&] { suspendedWhileShown = IsDeviceAccessSuspended(); };
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(Detection->Inputs.Kinds, c.Kinds);
    EXPECT_EQ(Detection->Title, QString::fromUtf8(c.Title));
    EXPECT_EQ(Detection->Inputs.TcpPort, c.TcpPort);
    EXPECT_EQ(Detection->Inputs.TcpPassword, QStringLiteral("12"));
    EXPECT_EQ(Detection->Inputs.PreferredHost, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(Detection->Inputs.ConnectionKind,
              c.Connection == 1 ? TFiscalConnectionKind::fckTcpIp : TFiscalConnectionKind::fckSerial);
    EXPECT_TRUE(suspendedWhileShown);
    EXPECT_FALSE(IsDeviceAccessSuspended());
    // The detection's own device object: of the kind, or kind 0 when unknown.
    ASSERT_FALSE(Devices.Created.empty());
    EXPECT_EQ(Devices.Created.front()->Kind,
              c.Kind == 3 ? K::fdkCeldra : static_cast<TFiscalDeviceKind>(c.Kind));
    EXPECT_EQ(Devices.Created.front()->Calls().back(), "Disconnect");
    EXPECT_EQ(Detection->Clears, Detection->Shows);
    Tasks.RunAll();  // the stored settings connect again
  }
}

TEST_F(DetectionTest, ClosedWithoutAResultReconnectsTheStoredSettings) {
  auto form = CreateConnectedForm();
  const auto stored = Devices.Last();
  form->ShowConnectionEditor();
  Detection->Answer = -1;
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_EQ(stored->Calls()[stored->Calls().size() - 1], "Disconnect");  // before the window showed
  EXPECT_EQ(Tasks.Pending(), 1u);
  Tasks.RunAll();
  EXPECT_EQ(stored->CallCount("Connect"), 2);
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(DetectionTest, AFoundDeviceIsTestedAndSaved) {
  auto form = CreateShownForm();
  form->ComboCashRegisterType->setCurrentIndex(3);
  form->ComboBox1->setCurrentIndex(1);
  Detection->Answer = 1;
  Detection->Found.Kind = TFiscalDeviceKind::fdkCeldra;
  Detection->Found.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  Detection->Found.Host = QStringLiteral("127.0.0.9");
  Detection->Found.TcpPort = 8123;
  Detection->Found.TcpPassword = QStringLiteral("4321");
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_EQ(form->ComboCashRegisterType->currentIndex(), 0);
  EXPECT_EQ(form->IpEdit->text(), QStringLiteral("127.0.0.9"));
  EXPECT_EQ(form->PortEdit->text(), QStringLiteral("8123"));
  EXPECT_EQ(form->TcpPasswordEdit->text(), QStringLiteral("4321"));
  EXPECT_TRUE(form->ConnectionTestRunning());
  Tasks.RunAll();
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPIP")), QStringLiteral("127.0.0.9"));
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPPort")), QStringLiteral("8123"));
  EXPECT_EQ(GetSetting(QStringLiteral("CeldraTCPPassword")), QStringLiteral("4321"));
  EXPECT_EQ(GetSetting(QStringLiteral("ConnectionType")), QStringLiteral("tcp"));

  // A serial result selects its port, also one the list does not name.
  Detection->Found.Kind = TFiscalDeviceKind::fdkDaisy;
  Detection->Found.ConnectionKind = TFiscalConnectionKind::fckSerial;
  Detection->Found.Com = QStringLiteral("/dev/pts/7");
  Detection->Found.Speed = QStringLiteral("19200");
  form->ComboBox1->setCurrentIndex(0);
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  Tasks.RunAll();
  EXPECT_EQ(GetSetting(QStringLiteral("CashRegisterType")), QStringLiteral("Daisy"));
  EXPECT_EQ(GetSetting(QStringLiteral("SerialComPort")), QStringLiteral("/dev/pts/7"));
  EXPECT_EQ(GetSetting(QStringLiteral("SerialComSpeed")), QStringLiteral("19200"));
}

TEST_F(DetectionTest, ARefusedSuspensionShowsNoWindow) {
  auto form = CreateShownForm();
  form->FInterfaceReportRunning = true;
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  EXPECT_EQ(Detection->Shows, 0);
  EXPECT_EQ(LastToast().first, QStringLiteral("Casa ocupată"));
  EXPECT_FALSE(IsDeviceAccessSuspended());
}

class HelpTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    Help = std::make_shared<TRecordingHelp>();
  }
};

TEST_F(HelpTest, ErrorHelpIsBuiltOncePerKindAndPortBusyDistinction) {
  auto form = CreateShownForm();
  Help->Renders.clear();
  using T = TFiscalHelpTopicId;
  form->BuildErrorHelp(TFiscalCommErrorKind::cekPortBusy);
  ASSERT_EQ(Help->Into(QStringLiteral("HelpNoConnectionBox")).size(), 1u);
  EXPECT_EQ(Help->Into(QStringLiteral("HelpNoConnectionBox"))[0].Topic, T::htPortBusy);
  EXPECT_EQ(Help->Into(QStringLiteral("HelpWrongModeBox"))[0].Topic, T::htWrongMode);
  EXPECT_EQ(Help->Into(QStringLiteral("HelpNoPaperBox"))[0].Topic, T::htNoPaper);
  EXPECT_EQ(form->ButonHelpRegOper->text(), QStringLiteral("Mod lucru Celdra"));
  EXPECT_FALSE(form->ButonHelpRegOper->isHidden());

  form->BuildErrorHelp(TFiscalCommErrorKind::cekPortBusy);
  EXPECT_EQ(Help->Renders.size(), 3u);  // nothing again
  form->BuildErrorHelp(TFiscalCommErrorKind::cekNoConnection);
  EXPECT_EQ(Help->Renders.size(), 6u);
  EXPECT_EQ(Help->Into(QStringLiteral("HelpNoConnectionBox")).back().Topic, T::htNoConnection);
  form->BuildErrorHelp(TFiscalCommErrorKind::cekOther);
  EXPECT_EQ(Help->Renders.size(), 6u);

  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Datecs"));
  form->BuildErrorHelp(TFiscalCommErrorKind::cekOther);
  EXPECT_EQ(Help->Renders.size(), 9u);
  EXPECT_EQ(Help->Renders.back().Kind, TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(form->ButonHelpRegOper->text(), QStringLiteral("Mod lucru Datecs"));

  QTest::mouseClick(form->ButonHelpRegOper, Qt::LeftButton);
  EXPECT_EQ(Help->Tutorials, std::vector<TFiscalDeviceKind>{TFiscalDeviceKind::fdkDatecs});
}

TEST_F(HelpTest, ConnectionHelpFollowsTheEditorsKind) {
  auto form = CreateShownForm();
  Help->Renders.clear();
  form->ComboCashRegisterType->setCurrentIndex(1);
  ASSERT_FALSE(Help->Into(QStringLiteral("HelpConnectBox")).empty());
  EXPECT_EQ(Help->Into(QStringLiteral("HelpConnectBox")).back().Kind, TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(Help->Into(QStringLiteral("HelpConnectBox")).back().Topic, TFiscalHelpTopicId::htConnect);
  EXPECT_EQ(form->Button6->text(), QStringLiteral("Mod lucru Datecs"));
  EXPECT_TRUE(form->Button6->isVisible());
  // "Nu știu": the stored kind's help, no work-mode button.
  form->ComboCashRegisterType->setCurrentIndex(3);
  EXPECT_EQ(Help->Into(QStringLiteral("HelpConnectBox")).back().Kind, TFiscalDeviceKind::fdkCeldra);
  EXPECT_FALSE(form->Button6->isVisible());
  form->ComboCashRegisterType->setCurrentIndex(2);
  QTest::mouseClick(form->Button6, Qt::LeftButton);
  EXPECT_EQ(Help->Tutorials, std::vector<TFiscalDeviceKind>{TFiscalDeviceKind::fdkDaisy});
}

TEST_F(ConnectionTest, WithoutHelpTheBoxesStayEmptyAndTheButtonsHidden) {
  auto form = CreateShownForm();
  form->BuildErrorHelp(TFiscalCommErrorKind::cekNoConnection);
  EXPECT_TRUE(form->ButonHelpRegOper->isHidden());
  EXPECT_TRUE(form->HelpNoConnectionBox->widget()->children().isEmpty());
}

TEST_F(ConnectionTest, EditButtonOpensTheEditor) {
  auto form = CreateConnectedForm();
  EXPECT_EQ(form->ActivePage(), form->TabMain);
  QTest::mouseClick(form->ButtonEditareConexiune, Qt::LeftButton);
  EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
