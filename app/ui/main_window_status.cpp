// The status column: the device's status read every second while the main
// page is shown, the good and error presentations with the help for each
// kind of error, the device identity, the navigation items and quick
// operations that follow the state, the fiscal-QR switch and the serial
// number's copy.
#include "app/ui/main_window.h"

#include "app/ui/program_folder_check.h"
#include "app/foundation/u_com_helpers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include <mutex>

#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"

namespace {

const QString kQrConsentText = QStringLiteral(
    "Generarea codului QR în Vornak este o funcție suplimentară și nu înlocuiește codul QR "
    "prevăzut de lege.\r\n\r\n"
    "Codul QR prevăzut de lege trebuie generat de casa de marcat, independent de aplicația "
    "Vornak.\r\n\r\n"
    "Contactați furnizorul casei de marcat pentru a afla când va fi disponibilă actualizarea "
    "firmware-ului.\r\n\r\n");
const QString kQrDaisyText = QStringLiteral(
    "Casa Daisy nu poate tipări coduri QR: Vornak tipărește codul ca logo, pe un bon nefiscal "
    "imediat după bonul fiscal. Codul QR înlocuiește logo-ul încărcat în casă; după oprirea "
    "funcției, logo-ul trebuie încărcat din nou.\r\n\r\n");
const QString kQrQuestion = QStringLiteral("Ați înțeles și doriți să activați această funcție?");

}  // namespace

// ---------------------------------------------------------------------------
// The status read
// ---------------------------------------------------------------------------

void TForm1::TimerRefreshStatusTimer() {
  ApplyDateFormat();
  if (IsDeviceAccessSuspended()) return;
  if (ActivePage() == TabMain) RefreshAndPresentStatus();
}

void TForm1::RefreshAndPresentStatus() {
  if (FStatusRefreshRunning) return;
  IFiscalDevicePtr device;
  try {
    device = FiscalDevice();
  } catch (...) {
    return;  // no device object for the kind: nothing to read
  }
  FStatusRefreshRunning = true;
  LabelStatusErrors->setWordWrap(true);
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, lock, device] {
    const auto finish = [self] {
      QueueToMainThread([self] {
        if (self) self->FStatusRefreshRunning = false;
      });
    };
    // A receipt or another operation has the device: skip this read.
    if (!lock->TryAcquire()) {
      finish();
      return;
    }
    TFiscalStatus status;
    TFiscalOperationResult result;
    TFiscalCommErrorKind kind = TFiscalCommErrorKind::cekOther;
    try {
      result = device->GetStatus(status);
      if (!result.Success) kind = device->ClassifyCommError(result);
    } catch (...) {
      result = FiscalResultFromTaskError(QStringLiteral("GetStatus"), std::current_exception());
    }
    lock->Release();
    QueueToMainThread([self, result, status, kind] {
      if (self) self->StatusReadDone(result, status, kind);
    });
    finish();
  });
}

void TForm1::StatusReadDone(const TFiscalOperationResult& AResult, const TFiscalStatus& AStatus,
                            TFiscalCommErrorKind AKind) {
  if (AResult.Success) {
    PresentGoodStatus(AStatus);
    return;
  }
  const QString& message = AResult.ErrorMessage;
  // A device busy printing is working, not failing.
  if ((message.contains(QLatin1String("FPR is busy")) || message.contains(QLatin1String("ocupata"))) &&
      !message.contains(QLatin1String("hartie"))) {
    PresentGoodConnection();
    SetPrinterIsBusy(true);
    return;
  }
  PresentCommError(QStringLiteral("Eroare la citire: ") + message, AKind);
  SetPrinterIsBusy(false);
}

// ---------------------------------------------------------------------------
// Presentations
// ---------------------------------------------------------------------------

void TForm1::PresentGoodStatus(const TFiscalStatus& AStatus) {
  FFiscalized = AStatus.Fiscalized;
  FLastStatus = AStatus;
  FLastStatusRead = true;
  if (!AStatus.PaperOk) {
    QString message = QStringLiteral("Lipsa hartie");
    if (AStatus.LastError.contains(QLatin1String("hartie"), Qt::CaseInsensitive))
      message = AStatus.LastError;
    else if (!AStatus.LastError.isEmpty())
      message = QStringLiteral("Lipsa hartie") + QStringLiteral(". ") + AStatus.LastError;
    PresentCommError(message, TFiscalCommErrorKind::cekNoPaper);
    SetPrinterIsBusy(false);
    return;
  }
  PresentGoodConnection();
  RefreshAnafTransmissionWhenDue();
  if (!AStatus.LastError.isEmpty()) {
    LabelStatusErrors->setText(AStatus.LastError);
    const int textHeight = LabelStatusErrors->heightForWidth(LabelStatusErrors->width());
    LabelStatusErrors->resize(LabelStatusErrors->width(), textHeight);
    RectangleAlert->resize(RectangleAlert->width(),
                           LabelStatusErrors->y() + textHeight + 16);
    RectangleAlert->show();
  } else {
    RectangleAlert->hide();
  }
  ArrangeStatusColumnPanels();
  SetPrinterIsBusy(false);
}

void TForm1::PresentGoodConnection() {
  if (FWeAreInError) {
    FWeAreInError = false;
    RefreshDeviceIdentity();
    // The Z automation starts with the first good result after an error.
    Timer_Check_Documents->start();
    // The identity could not be read: its error page stays.
    if (FWeAreInError) return;
  }
  TabStatus->setCurrentWidget(TabComActiva);
  UpdateNavigationItems();
  UpdateHttpApiState();
}

void TForm1::PresentCommError(const QString& AMessage, TFiscalCommErrorKind AKind) {
  BuildErrorHelp(AKind);
  FLastCommErrorKind = AKind;
  FWeAreInError = true;
  QString shown = AMessage;
  shown.remove(QStringLiteral("Eroare la citire:"));
  CommErrorMessageLabel->setText(shown);
  // A message longer than the label's four lines reads whole as its tooltip.
  CommErrorMessageLabel->setToolTip(shown.trimmed());
  // A register out of paper answers: its banner says what it lacks, never
  // that it cannot be reached.
  const bool noPaper = AKind == TFiscalCommErrorKind::cekNoPaper;
  LabelBadStatus->setText(noPaper ? QStringLiteral("Casa de marcat răspunde, dar nu are hârtie")
                                  : QStringLiteral("Comunicarea cu casa de marcat nu se poate realiza"));
  if (BadStatusRectangle->property("paper").toBool() != noPaper) {
    BadStatusRectangle->setProperty("paper", noPaper);
    BadStatusRectangle->style()->unpolish(BadStatusRectangle);
    BadStatusRectangle->style()->polish(BadStatusRectangle);
  }
  TabStatus->setCurrentWidget(TabComEroare);
  UpdateNavigationItems();
  UpdateHttpApiState();
  switch (AKind) {
    case TFiscalCommErrorKind::cekNoPaper:
      TabErrorType->setCurrentWidget(TbErrPaper);
      break;
    case TFiscalCommErrorKind::cekNoConnection:
    case TFiscalCommErrorKind::cekPortBusy:
    case TFiscalCommErrorKind::cekPortMissing:
      TabErrorType->setCurrentWidget(TbCable);
      break;
    case TFiscalCommErrorKind::cekOther:
    case TFiscalCommErrorKind::cekWrongMode:
      TabErrorType->setCurrentWidget(TbErrRegOp);
      break;
  }
}

void TForm1::BuildErrorHelp(TFiscalCommErrorKind AKind) {
  const bool portBusy = AKind == TFiscalCommErrorKind::cekPortBusy;
  const TFiscalDeviceKind kind = CurrentDeviceKind();
  if (FErrorHelpBuilt && FErrorHelpKind == kind && FErrorHelpPortBusy == portBusy) return;
  if (FServices.Help) {
    ShowHelpTopic(HelpWrongModeBox, kind, TFiscalHelpTopicId::htWrongMode);
    ShowHelpTopic(HelpNoPaperBox, kind, TFiscalHelpTopicId::htNoPaper);
    ShowHelpTopic(HelpNoConnectionBox, kind,
                  portBusy ? TFiscalHelpTopicId::htPortBusy : TFiscalHelpTopicId::htNoConnection);
    ButonHelpRegOper->setText(FServices.Help->WorkModeHelpButton(kind));
  }
  ButonHelpRegOper->setVisible(FServices.Help != nullptr);
  FErrorHelpKind = kind;
  FErrorHelpPortBusy = portBusy;
  FErrorHelpBuilt = true;
}

TFiscalHelpTopicId TForm1::ErrorHelpTopic(TFiscalCommErrorKind AKind) {
  switch (AKind) {
    case TFiscalCommErrorKind::cekNoPaper:
      return TFiscalHelpTopicId::htNoPaper;
    case TFiscalCommErrorKind::cekPortBusy:
      return TFiscalHelpTopicId::htPortBusy;
    case TFiscalCommErrorKind::cekNoConnection:
    case TFiscalCommErrorKind::cekPortMissing:
      return TFiscalHelpTopicId::htNoConnection;
    case TFiscalCommErrorKind::cekOther:
    case TFiscalCommErrorKind::cekWrongMode:
      break;
  }
  return TFiscalHelpTopicId::htWrongMode;
}

void TForm1::RefreshDeviceIdentity() {
  if (FInterfaceReportRunning) return;
  IFiscalDevicePtr device;
  try {
    device = FiscalDevice();
  } catch (const std::exception& e) {
    PresentCommError(QString::fromUtf8(e.what()), TFiscalCommErrorKind::cekOther);
    return;
  }
  const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
  TFiscalBasicInfo info;
  TFiscalOperationResult result;
  try {
    result = device->RefreshBasicInfo(info);
  } catch (...) {
    result = FiscalResultFromTaskError(QStringLiteral("RefreshBasicInfo"), std::current_exception());
  }
  if (!result.Success) {
    PresentCommError(result.ErrorMessage, device->ClassifyCommError(result));
    return;
  }
  FDeviceBasicInfo = info;
  SetEventDeviceInfo(info.Model, info.SerialNumber);

  Label3->setText(info.Model);
  const QString shownSerial = LabelSerialNumber->text();
  LabelSerialNumber->setText(info.SerialNumber);
  LabelCIF->setText(info.FiscalNumber);
  Label9->setText(info.HeaderText);

  // The device's own operator password replaces the stored one. What the
  // device gives reaches the settings as one line.
  const QString password = DeviceValueLine(info.LastUsedOperatorPassword);
  if (!password.isEmpty() && password != GetSetting(QStringLiteral("OperatorPassword")))
    SaveSettingsOrTell(QStringLiteral("Setări"), {{QStringLiteral("OperatorPassword"), password}}, false);

  PresentGoodConnection();
  RefreshAndPresentStatus();

  // The online panel is told the device while the lock is held: once the
  // link is idle, and again when the serial number changed.
  if (OnlineLink().LinkState() == olIdle) UpdateOnlineDevice();
  const QString serial = DeviceValueLine(info.SerialNumber);
  const QString knownSerial = GetSetting(QStringLiteral("LastKnownSerialNumber"));
  if (!serial.isEmpty() && (serial != shownSerial || serial != knownSerial)) {
    if (serial != knownSerial)
      SaveSettingsOrTell(QStringLiteral("Setări"), {{QStringLiteral("LastKnownSerialNumber"), serial}}, false);
    UpdateOnlineDevice();
  }
}

// ---------------------------------------------------------------------------
// Navigation items and quick operations
// ---------------------------------------------------------------------------

void TForm1::SetNavigationItemEnabled(QListWidgetItem* AItem, bool AEnabled) {
  if (!AItem) return;
  Qt::ItemFlags flags = AItem->flags();
  flags.setFlag(Qt::ItemIsSelectable, AEnabled);
  AItem->setFlags(flags);
  AItem->setData(NavigationOpacityRole, AEnabled ? 1.0 : 0.4);
}

bool TForm1::NavigationItemEnabled(const QListWidgetItem* AItem) {
  return AItem && AItem->flags().testFlag(Qt::ItemIsSelectable);
}

void TForm1::UpdateNavigationItems() {
  SetNavigationItemEnabled(MVItemCashRegisterSettings, !FWeAreInError);
  QString reason;
  SetNavigationItemEnabled(MVItemReports, CanShowReports(reason));
  UpdateReportTypeAvailability();
  UpdateQuickOperations();
}

void TForm1::UpdateQuickOperations() {
  const bool qrBox = SupportsFiscalQR(CurrentDeviceKind());
  RectPrintQR->setVisible(qrBox);
  QPushButton* const buttons[] = {Button3, Button7, Button9, Button10, Button8};
  for (int i = 0; i < 5; ++i) {
    if (qrBox)
      buttons[i]->setGeometry(16 + i * 80, 4, 72, 48);
    else
      buttons[i]->setGeometry(16 + i * 99, 4, 80, 48);
  }
  const bool enabled = IsPrintQrEnabled();
  FUpdatingPrintQR = true;
  SwitchPrintQR->setChecked(enabled);
  FUpdatingPrintQR = false;
  RectPrintQR->setToolTip(enabled ? QStringLiteral("Printare QR activată")
                                  : QStringLiteral("Printare QR dezactivată"));
  UpdateDaisyLogoControls();
}

void TForm1::SwitchPrintQRSwitch() {
  if (FUpdatingPrintQR) return;
  const bool on = SwitchPrintQR->isChecked();
  if (on) {
    QString text = kQrConsentText;
    if (CurrentDeviceKind() == TFiscalDeviceKind::fdkDaisy) text += kQrDaisyText;
    text += kQrQuestion;
    if (FServices.Ask(QStringLiteral("Cod QR"), text) != 6) {
      UpdateQuickOperations();
      return;
    }
  }
  try {
    SetPrintQrEnabled(on);
  } catch (const std::exception& e) {
    // The switch goes back to what is saved.
    const QString text = SettingsNotSavedText(e);
    AddHistoryLine(text.simplified(), TLogLevel::llError);
    InformBox(QStringLiteral("Cod QR"), text, 13);
    UpdateQuickOperations();
    return;
  }
  UpdateQuickOperations();
  AddHistoryLine(on ? QStringLiteral("Printare QR activată.") : QStringLiteral("Printare QR dezactivată."),
                 TLogLevel::llOK);
}

void TForm1::LabelSerialNumberDblClick() {
  QGuiApplication::clipboard()->setText(LabelSerialNumber->text());
}

void TForm1::SetPrinterIsBusy(bool AValue) {
  FPrinterIsBusy = AValue;
  LabelCommStatus->hide();
}
