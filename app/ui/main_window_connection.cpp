// The device object and its connection: connecting with the stored
// settings, the connection editor, testing and saving a new connection,
// and the automatic detection.
#include "app/ui/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <mutex>

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"

namespace {

const QString kConnectionToast = QStringLiteral("Conexiune");

bool IsTcpText(const QString& AText) {
  const QString t = TrimLow(AText).toLower();
  return t == QLatin1String("tcp") || t == QLatin1String("tcpip") || t == QLatin1String("tcp/ip");
}

// A whole number from a text; 0 when it is not one.
int NumberOrZero(const QString& AText) {
  bool ok = false;
  const int value = TrimLow(AText).toInt(&ok);
  return ok ? value : 0;
}


}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

TFiscalDeviceProfile TForm1::CurrentProfile() const {
  return TFiscalDeviceProfile::FromManufacturer(GetSetting(QStringLiteral("CashRegisterType")));
}

TFiscalDeviceKind TForm1::CurrentDeviceKind() const { return CurrentProfile().Kind; }

TFiscalConnectionKind TForm1::CurrentConnectionKind() const {
  const QString stored = GetSetting(QStringLiteral("ConnectionType"));
  if (IsTcpText(stored) && CurrentProfile().CanUseTCP) return TFiscalConnectionKind::fckTcpIp;
  if (TrimLow(stored).compare(QLatin1String("bluetooth"), Qt::CaseInsensitive) == 0)
    return TFiscalConnectionKind::fckBluetooth;
  return TFiscalConnectionKind::fckSerial;
}

TFiscalDeviceProfile TForm1::ComboProfile() const {
  return TFiscalDeviceProfile::FromIndex(ComboCashRegisterType->currentIndex());
}

TFiscalDeviceKind TForm1::ComboDeviceKind() const { return ComboProfile().Kind; }

bool TForm1::ComboKindIsUnknown() const { return ComboCashRegisterType->currentIndex() > 2; }

TFiscalConnectionKind TForm1::ComboConnectionKind() const {
  return ComboBox1->currentIndex() == 1 ? TFiscalConnectionKind::fckTcpIp
                                        : TFiscalConnectionKind::fckSerial;
}

IFiscalDevicePtr TForm1::FiscalDevice() {
  const TFiscalDeviceKind kind = CurrentDeviceKind();
  if (FFiscalDevice && FFiscalDevice->GetDeviceKind() != kind) {
    FFiscalDevice->Disconnect();
    FFiscalDevice.reset();
  }
  if (!FFiscalDevice) FFiscalDevice = FServices.CreateDevice(kind);
  return FFiscalDevice;
}

IFiscalDevicePtr TForm1::FiscalDeviceOrNull() {
  try {
    return FiscalDevice();
  } catch (...) {
    return nullptr;
  }
}

void TForm1::ShowHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) {
  if (FServices.Help) FServices.Help->RenderHelpTopic(ABox, AKind, ATopic);
}

TFiscalConnectionSettings TForm1::StoredConnectionSettings() const {
  TFiscalConnectionSettings settings;
  const QString manufacturer = GetSetting(QStringLiteral("CashRegisterType"));
  settings.ConnectionKind = CurrentConnectionKind();
  settings.PortName = GetSetting(QStringLiteral("SerialComPort"));
  settings.BaudRate = NumberOrZero(GetSetting(QStringLiteral("SerialComSpeed")));
  settings.Host = GetSetting(TcpHostSettingKey(manufacturer));
  settings.TcpPort = NumberOrZero(GetSetting(TcpPortSettingKey(manufacturer)));
  settings.TcpPassword = GetSetting(QStringLiteral("CeldraTCPPassword"));
  settings.OperatorPassword = GetSetting(QStringLiteral("OperatorPassword"));
  return settings;
}

// ---------------------------------------------------------------------------
// Connecting with the stored settings
// ---------------------------------------------------------------------------

void TForm1::InitCommunicationWithCurrentSettings(bool ATabChange) { ConnectWithStoredSettings(ATabChange, false); }

void TForm1::TimerReconnectTimer() {
  if (FDeviceConnected) {
    TimerReconnect->stop();
    return;
  }
  if (!Fisdriverstarted || FExitRequested || FDeviceConnecting || FConnectionTestRunning ||
      IsDeviceAccessSuspended())
    return;
  ConnectWithStoredSettings(false, true);
}

void TForm1::ConnectWithStoredSettings(bool ATabChange, bool ARetry) {
  const TFiscalConnectionSettings settings = StoredConnectionSettings();
  if (FDeviceConnecting) {
    AddHistoryLine(QStringLiteral("Conectarea la casa de marcat este deja în curs."), TLogLevel::llInfo);
    return;
  }
  FDeviceConnecting = true;
  IFiscalDevicePtr device;
  try {
    device = FiscalDevice();
  } catch (...) {
    // No device object for the kind: the connection fails with the reason.
    ConnectionDone(FiscalResultFromTaskError(QStringLiteral("Connect"), std::current_exception()),
                   nullptr, settings, ATabChange, ARetry);
    return;
  }
  QPointer<TForm1> self(this);
  // The scan thread may be printing on the same device object (a retry, or
  // a connection again after a failed test or detection while processing
  // is on): the connection waits for the device lock.
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, device, settings, ATabChange, ARetry, lock, exiting = FExiting] {
    TFiscalOperationResult result;
    // The closing sequence takes the lock for good: a connection still
    // waiting for it then gives up, untried.
    bool obtained = false;
    while (!(obtained = lock->TryAcquireFor(std::chrono::milliseconds(100))) && !exiting->load()) {
    }
    if (obtained) {
      const std::lock_guard<TCashRegisterLock> hold(*lock, std::adopt_lock);
      try {
        result = device->Connect(settings);
      } catch (...) {
        result = FiscalResultFromTaskError(QStringLiteral("Connect"), std::current_exception());
      }
    } else {
      result = TFiscalOperationResult::Fail(QStringLiteral("Connect"), QString(),
                                            QStringLiteral("Programul se inchide."));
    }
    QueueToMainThread([self, result, device, settings, ATabChange, ARetry] {
      if (self) self->ConnectionDone(result, device, settings, ATabChange, ARetry);
    });
  });
}

void TForm1::ConnectionDone(const TFiscalOperationResult& AResult, IFiscalDevicePtr ADevice,
                            const TFiscalConnectionSettings& ASettings, bool ATabChange, bool ARetry) {
  FDeviceConnecting = false;
  // Closing: the connection's end starts nothing and shows nothing.
  if (FExitRequested) return;
  if (!AResult.Success) {
    FDeviceConnected = false;
    // The same failure again and again is told once.
    if (!ARetry || AResult.ErrorMessage != FLastConnectionFailure) {
      AppLog(QStringLiteral("Conectare casa de marcat"), AResult.ErrorMessage, acGeneral, alError);
      AddHistoryLine(QStringLiteral("Conectarea la casa de marcat a eșuat: ") + AResult.ErrorMessage,
                     TLogLevel::llError);
    }
    FLastConnectionFailure = AResult.ErrorMessage;
    PresentCommError(AResult.ErrorMessage,
                     ADevice ? ADevice->ClassifyCommError(AResult) : TFiscalCommErrorKind::cekOther);
    // Processing waits for the device: try again while it is on.
    if (!FExitRequested && !TimerReconnect->isActive()) TimerReconnect->start();
    return;
  }
  FDeviceConnected = true;
  FLastConnectionFailure.clear();
  TimerReconnect->stop();
  QString description;
  switch (ASettings.ConnectionKind) {
    case TFiscalConnectionKind::fckTcpIp: {
      const int port = ASettings.TcpPort > 0 ? ASettings.TcpPort : CurrentProfile().DefaultTcpPort;
      description = ASettings.Host + QLatin1Char(':') + QString::number(port);
      break;
    }
    case TFiscalConnectionKind::fckBluetooth:
      description = QStringLiteral("Bluetooth");
      break;
    case TFiscalConnectionKind::fckSerial:
      description = ASettings.PortName + QLatin1Char(':') + GetSetting(QStringLiteral("SerialComSpeed"));
      break;
  }
  ButtonEditareConexiune->setText(QStringLiteral("Editare conexiune\r\n") + description);
  if (ATabChange) ShowPage(TabMain);
  PresentGoodConnection();
  TimerRefreshStatus->start();
  ClearAnafTransmission();
  RefreshDeviceIdentity();
}

// ---------------------------------------------------------------------------
// Testing and saving a new connection
// ---------------------------------------------------------------------------

void TForm1::TestSaveAndApplyInterfaceCommSettings() {
  if (ComboKindIsUnknown()) {
    ShowWarningToast(kConnectionToast,
                     QStringLiteral("Alegeți tipul casei de marcat sau folosiți „Auto detectare”."));
    return;
  }
  const TFiscalDeviceProfile profile = ComboProfile();
  const bool tcp = ComboConnectionKind() == TFiscalConnectionKind::fckTcpIp;
  if (tcp && !profile.CanUseTCP) {
    ShowWarningToast(kConnectionToast, QStringLiteral("Conexiunea Rețea TCP nu este disponibilă pentru ") +
                                           profile.Manufacturer + QStringLiteral("."));
    return;
  }
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = tcp ? TFiscalConnectionKind::fckTcpIp : TFiscalConnectionKind::fckSerial;
  if (tcp) {
    settings.Host = IpEdit->text().trimmed();
    if (settings.Host.isEmpty()) {
      ShowWarningToast(kConnectionToast, QStringLiteral("Introduceți adresa IP."));
      return;
    }
    settings.TcpPort = NumberOrZero(PortEdit->text());
    if (settings.TcpPort <= 0) {
      settings.TcpPort = profile.DefaultTcpPort;
      PortEdit->setText(QString::number(settings.TcpPort));
    }
    settings.TcpPassword = TcpPasswordEdit->text().trimmed();
    if (profile.TcpHasPassword && settings.TcpPassword.isEmpty())
      settings.TcpPassword = DefaultSetting(QStringLiteral("CeldraTCPPassword"));
  } else {
    if (ComboComPorts->currentIndex() < 0 || ComboComPorts->currentText().isEmpty()) {
      ShowWarningToast(kConnectionToast, QStringLiteral("Selectați un port COM."));
      return;
    }
    if (ComboComSpeeds->currentIndex() < 0 || ComboComSpeeds->currentText().isEmpty()) {
      ShowWarningToast(kConnectionToast, QStringLiteral("Selectați o viteză de comunicare."));
      return;
    }
    settings.PortName = ComboComPorts->currentText();
    settings.BaudRate = NumberOrZero(ComboComSpeeds->currentText());
    settings.TcpPort = 0;
  }
  settings.OperatorPassword = GetSetting(QStringLiteral("OperatorPassword"));

  if (FConnectionTestRunning) return;
  if (!SuspendDeviceAccessAndWait()) return;
  FConnectionTestRunning = true;
  const IFiscalDevicePtr previous = FFiscalDevice;
  ShowBusyRectangle(QStringLiteral("Se testeaza conexiunea cu casa de marcat..."), false);
  // The scan thread holds the device object the test may replace: it stops
  // after its receipt in progress, sends nothing more on it, and processing
  // starts again once the test is done, on the device then in use.
  RestartProcessingForNewDevice();

  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  const TFiscalDeviceFactory factory = FServices.CreateDevice;
  const TFiscalDeviceKind kind = profile.Kind;
  FServices.RunTask([self, lock, factory, previous, kind, settings, profile] {
    TFiscalOperationResult result;
    IFiscalDevicePtr device;
    {
      const std::lock_guard<TCashRegisterLock> hold(*lock);
      try {
        if (previous) previous->Disconnect();
        device = factory(kind);
        result = device->Connect(settings);
        if (result.Success) result = device->TestConnection();
        if (!result.Success) device->Disconnect();
      } catch (...) {
        result = FiscalResultFromTaskError(QStringLiteral("TestConnection"), std::current_exception());
      }
    }
    QueueToMainThread([self, result, device, settings, profile] {
      if (self) self->ConnectionTestDone(result, device, settings, profile);
    });
  });
}

void TForm1::ConnectionTestDone(const TFiscalOperationResult& AResult, IFiscalDevicePtr ADevice,
                                const TFiscalConnectionSettings& ASettings,
                                const TFiscalDeviceProfile& AProfile) {
  if (!AResult.Success || !ADevice) {
    ResumeDeviceAccess();
    if (IsConnectionConfigured()) {
      ShowBusyRectangle(QStringLiteral("Se reconecteaza casa de marcat cu setarile salvate..."), false);
      InitCommunicationWithCurrentSettings(false);
    }
    HideBusyRectangle();
    ShowErrorToast(QStringLiteral("Test conexiune"), AResult.ErrorMessage);
    FConnectionTestRunning = false;
    RestartProcessingWhenReady();
    StartWaitingRestartWhenAllowed();
    return;
  }
  std::vector<std::pair<QString, QString>> values = {{QStringLiteral("CashRegisterType"), AProfile.Manufacturer}};
  if (ASettings.ConnectionKind == TFiscalConnectionKind::fckTcpIp) {
    values.emplace_back(QStringLiteral("ConnectionType"), QStringLiteral("tcp"));
    values.emplace_back(TcpHostSettingKey(AProfile.Manufacturer), ASettings.Host);
    values.emplace_back(TcpPortSettingKey(AProfile.Manufacturer), QString::number(ASettings.TcpPort));
    if (AProfile.TcpHasPassword) values.emplace_back(QStringLiteral("CeldraTCPPassword"), ASettings.TcpPassword);
  } else {
    values.emplace_back(QStringLiteral("ConnectionType"), QStringLiteral("serial"));
    values.emplace_back(QStringLiteral("SerialComPort"), ComboComPorts->currentText());
    values.emplace_back(QStringLiteral("SerialComSpeed"), ComboComSpeeds->currentText());
  }
  values.emplace_back(QStringLiteral("OperatorPassword"), ASettings.OperatorPassword);
  HideBusyRectangle();
  if (!SaveSettingsOrTell(kConnectionToast, values)) {
    // The connection works, but nothing of it could be saved: the program
    // goes on with what it has saved, as after a failed test, and the
    // editor stays open.
    try {
      const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
      ADevice->Disconnect();
    } catch (...) {
    }
    ResumeDeviceAccess();
    if (IsConnectionConfigured()) {
      ShowBusyRectangle(QStringLiteral("Se reconecteaza casa de marcat cu setarile salvate..."), false);
      InitCommunicationWithCurrentSettings(false);
      HideBusyRectangle();
    }
    FConnectionTestRunning = false;
    RestartProcessingWhenReady();
    StartWaitingRestartWhenAllowed();
    return;
  }
  FFiscalDevice = ADevice;
  ResumeDeviceAccess();
  InitCommunicationWithCurrentSettings(true);
  Button1->show();
  MainMenuListBox->show();
  FConnectionTestRunning = false;
  RestartProcessingWhenReady();
  StartWaitingRestartWhenAllowed();
}

// ---------------------------------------------------------------------------
// The editor
// ---------------------------------------------------------------------------

void TForm1::FillComPorts(const QString& ASelect, bool AAddMissing) {
  const QSignalBlocker blocker(ComboComPorts);
  ComboComPorts->clear();
  QStringList ports = FServices.ComPorts();
  // A port the detection found is offered even when the list does not
  // name it (a device path such as a pseudo-terminal's).
  if (AAddMissing && !ASelect.isEmpty() && !ports.contains(ASelect)) ports.append(ASelect);
  ComboComPorts->addItems(ports);
  const int index = ComboComPorts->findText(ASelect);
  if (index >= 0)
    ComboComPorts->setCurrentIndex(index);
  else if (ports.size() == 1)
    ComboComPorts->setCurrentIndex(0);
  else
    ComboComPorts->setCurrentIndex(-1);
}

void TForm1::LoadSettingsIntoControls() {
  EditPath->setText(GetSetting(QStringLiteral("ScanFolder")));
  LoadDeviceSettingsIntoControls();
  {
    const QSignalBlocker blocker(ComboCashRegisterType);
    ComboCashRegisterType->clear();
    for (int i = 0; i < TFiscalDeviceProfile::kCount; ++i)
      ComboCashRegisterType->addItem(TFiscalDeviceProfile::FromIndex(i).Manufacturer);
    ComboCashRegisterType->addItem(QStringLiteral("Nu știu"));
    ComboCashRegisterType->setCurrentIndex(static_cast<int>(CurrentProfile().Kind));
  }
  {
    const QSignalBlocker blocker(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems({QStringLiteral("Serial / USB"), QStringLiteral("Retea TCP")});
    ComboBox1->setCurrentIndex(CurrentConnectionKind() == TFiscalConnectionKind::fckTcpIp ? 1 : 0);
  }
  FillTcpFields();
  {
    const QSignalBlocker blocker(ComboComSpeeds);
    ComboComSpeeds->clear();
    ComboComSpeeds->addItems(CreateBaudRateList());
    // No speed stored yet: the serial transport's default, 115200.
    QString speed = GetSetting(QStringLiteral("SerialComSpeed")).trimmed();
    if (speed.isEmpty()) speed = QStringLiteral("115200");
    ComboComSpeeds->setCurrentIndex(ComboComSpeeds->findText(speed));
  }
  FillComPorts(GetSetting(QStringLiteral("SerialComPort")), false);
  UpdateConnectionFields();
}

void TForm1::FillTcpFields() {
  if (ComboKindIsUnknown()) {
    PortEdit->clear();
    TcpPasswordEdit->setText(GetSetting(QStringLiteral("CeldraTCPPassword")));
    return;
  }
  const TFiscalDeviceProfile profile = ComboProfile();
  IpEdit->setText(GetSetting(TcpHostSettingKey(profile.Manufacturer)));
  QString port = GetSetting(TcpPortSettingKey(profile.Manufacturer));
  if (port.isEmpty() && profile.DefaultTcpPort > 0) port = QString::number(profile.DefaultTcpPort);
  PortEdit->setText(port);
  TcpPasswordEdit->setText(GetSetting(QStringLiteral("CeldraTCPPassword")));
}

void TForm1::UpdateConnectionFields() {
  const bool known = !ComboKindIsUnknown();
  const TFiscalDeviceProfile profile = ComboProfile();
  bool tcp = ComboConnectionKind() == TFiscalConnectionKind::fckTcpIp;
  if (known && !profile.CanUseTCP && tcp) {
    const QSignalBlocker blocker(ComboBox1);
    ComboBox1->setCurrentIndex(0);
    tcp = false;
  }
  for (QWidget* serial : {static_cast<QWidget*>(SerialComboLabel), static_cast<QWidget*>(ComboComPorts),
                          static_cast<QWidget*>(SerialSpeedLabel), static_cast<QWidget*>(ComboComSpeeds)}) {
    serial->setVisible(!tcp);
    serial->setEnabled(!tcp);
  }
  TcpIpLabel->setVisible(tcp);
  IpEdit->setVisible(tcp);
  IpEdit->setEnabled(tcp);
  const bool port = tcp && known;
  TcpPortLabel->setVisible(port);
  PortEdit->setVisible(port);
  PortEdit->setEnabled(port);
  const bool password = tcp && (!known || profile.TcpHasPassword);
  TcpPasswordLabel->setVisible(password);
  TcpPasswordEdit->setVisible(password);
  TcpPasswordEdit->setEnabled(password);

  // Detection only where the detection window is part of the program.
  Button4->setVisible(FServices.Detection != nullptr);
  Button4->setEnabled(FServices.Detection != nullptr);

  const TFiscalDeviceKind helpKind = known ? profile.Kind : CurrentProfile().Kind;
  if (FServices.Help) {
    ShowHelpTopic(HelpConnectBox, helpKind, TFiscalHelpTopicId::htConnect);
    Button6->setText(FServices.Help->WorkModeHelpButton(helpKind));
  }
  Button6->setVisible(known && FServices.Help != nullptr);
}

void TForm1::Button6Click() {
  if (!FServices.Help) return;
  const TFiscalDeviceKind kind =
      sender() == Button6 && !ComboKindIsUnknown() ? ComboDeviceKind() : CurrentDeviceKind();
  FServices.Help->ShowWorkModeTutorial(kind);
}

void TForm1::ButtonEditareConexiuneClick() { ShowConnectionEditor(); }

// ---------------------------------------------------------------------------
// Automatic detection
// ---------------------------------------------------------------------------

void TForm1::Button4Click() {
  if (!FServices.Detection) return;
  const bool unknown = ComboKindIsUnknown();
  const TFiscalConnectionKind connection = ComboConnectionKind();
  std::vector<TFiscalDeviceKind> kinds;
  if (unknown) {
    for (int i = 0; i < TFiscalDeviceProfile::kCount; ++i) {
      const TFiscalDeviceProfile p = TFiscalDeviceProfile::FromIndex(i);
      if (connection == TFiscalConnectionKind::fckTcpIp && !p.CanUseTCP) continue;
      kinds.push_back(p.Kind);
    }
  } else {
    kinds.push_back(ComboDeviceKind());
  }

  if (!SuspendDeviceAccessAndWait()) return;
  if (FFiscalDevice) {
    const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
    FFiscalDevice->Disconnect();
  }
  IFiscalDevicePtr detecting;
  try {
    const TFiscalDeviceKind kind = unknown ? TFiscalDeviceKind::fdkCeldra : ComboDeviceKind();
    detecting = FServices.CreateDevice(kind);
  } catch (const std::exception& e) {
    // No device object for the kind: nothing to detect with.
    ResumeDeviceAccess();
    ShowErrorToast(QStringLiteral("Auto detectare"), QString::fromUtf8(e.what()));
    InitCommunicationWithCurrentSettings(false);
    return;
  }

  TAutoDetectInputs inputs;
  inputs.FiscalDevice = detecting;
  inputs.Kinds = kinds;
  inputs.ConnectionKind = connection;
  inputs.TcpPort = unknown ? 0 : NumberOrZero(PortEdit->text());
  inputs.TcpPassword = TcpPasswordEdit->text().trimmed();
  inputs.PreferredHost = IpEdit->text().trimmed();
  const QString title = unknown ? QStringLiteral("Auto detectare echipament fiscal")
                                : QStringLiteral("Auto detectare echipament fiscal ") +
                                      ComboProfile().Manufacturer;
  FServices.Detection->SetInputs(inputs, title);
  const int modal = FServices.Detection->ShowModalDimmed();

  FServices.Detection->ClearFiscalDevice();
  {
    const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
    detecting->Disconnect();
  }
  detecting.reset();
  ResumeDeviceAccess();

  if (modal <= 0) {
    InitCommunicationWithCurrentSettings(false);
    return;
  }
  const TDetectResult found = FServices.Detection->Result();
  if (ComboCashRegisterType->currentIndex() != static_cast<int>(found.Kind)) {
    const QSignalBlocker blocker(ComboCashRegisterType);
    ComboCashRegisterType->setCurrentIndex(static_cast<int>(found.Kind));
    FillTcpFields();
    UpdateConnectionFields();
  }
  const bool tcp = found.ConnectionKind == TFiscalConnectionKind::fckTcpIp;
  {
    const QSignalBlocker blocker(ComboBox1);
    ComboBox1->setCurrentIndex(tcp ? 1 : 0);
  }
  UpdateConnectionFields();
  if (tcp) {
    IpEdit->setText(found.Host);
    PortEdit->setText(QString::number(found.TcpPort));
    if (TFiscalDeviceProfile::ForKind(found.Kind).TcpHasPassword) TcpPasswordEdit->setText(found.TcpPassword);
  } else {
    FillComPorts(found.Com, true);
    ComboComSpeeds->setCurrentIndex(ComboComSpeeds->findText(found.Speed));
  }
  TestSaveAndApplyInterfaceCommSettings();
}
