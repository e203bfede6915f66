// The operation runner, the quick operations of the main page and the
// reports page: its choices and presets, and the two ways a report runs
// (printed on the device while the window waits, or read into the text
// area on a pool task under the busy overlay).
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <memory>
#include <mutex>

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/widgets/segmented_buttons.h"
#include "app/widgets/u_form_helpers.h"
#include "app/ui/main_window.h"
#include "app/ui/u_numeric_vizual_input_form.h"
#include "app/ui/xml_export_window.h"

namespace {

const QString kNoDevice = QStringLiteral("Dispozitiv fiscal neinițializat.");
const QString kNotFiscalizedReports =
    QStringLiteral("Casa nu este fiscalizată, raportarea din memoria casei nu este posibilă.");
const QString kPendingZ =
    QStringLiteral("Casa solicită listarea unui raport Z, raportarea din memoria casei nu este posibilă.");
const QString kDeviceBusy = QStringLiteral(
    "Casa de marcat este ocupată cu o altă operație (ex. sincronizare Vornak Online). Încercați din "
    "nou în câteva momente.");
const QString kObtaining = QStringLiteral("Se obține raportul din casa de marcat.");
const QString kWaitingForDevice =
    QStringLiteral("Se așteaptă finalizarea operației în curs cu casa de marcat...");
// Added to the message of an error raised inside a device call that may
// have printed: nothing repeats it by itself, the operator checks first.
const QString kUnknownOutcome = QStringLiteral(
    "Nu se știe dacă operația a fost făcută: verificați casa de marcat înainte de a o repeta.");
const QString kPrintTitle = QStringLiteral("Printare raport");
const QString kDisplayTitle = QStringLiteral("Raport");

const QString kReportKindsText =
    QStringLiteral("JURNAL ELECTRONIC") + kCrLf +
    QStringLiteral(
        "Copia a ceea ce a tipărit casa de marcat: bonurile și rapoartele Z, rând cu rând, "
        "exact cum au ieșit pe hârtie.") +
    kCrLf + QStringLiteral("Folosiți-l când aveți nevoie de copia unui bon sau a unui raport Z.") + kCrLf +
    QStringLiteral("Pentru o perioadă lungă raportul este mare și durează mult.") + kCrLf + kCrLf +
    QStringLiteral("MEMORIE FISCALĂ") + kCrLf +
    QStringLiteral(
        "Doar totalurile fiecărei zile (fiecărui raport Z): vânzările și TVA-ul pe fiecare "
        "cotă. Fără bonuri.") +
    kCrLf + QStringLiteral("Folosiți-l pentru totalurile pe o perioadă (de exemplu pentru contabilitate).") +
    kCrLf + QStringLiteral("Raportul este scurt și rapid.");

// How a report read ended, besides the device's result.
enum class TReportEnd { Done, NotFiscalized, PendingZ };

// A segment of a group: its colours come from the group, so a disabled one
// is drawn faded to look disabled.
void SetSegmentEnabled(QPushButton* AButton, bool AEnabled) {
  AButton->setEnabled(AEnabled);
  if (AEnabled) {
    AButton->setGraphicsEffect(nullptr);
  } else {
    auto* faded = new QGraphicsOpacityEffect(AButton);
    faded->setOpacity(0.4);
    AButton->setGraphicsEffect(faded);
  }
}

}  // namespace

QDateTime TForm1::Now() const { return FServices.Now(); }

void TForm1::InformBox(const QString& ATitle, const QString& AText, double AFontSize) {
  FServices.Inform(ATitle, AText, AFontSize);
}

// ---------------------------------------------------------------------------
// The operation runner and the quick operations
// ---------------------------------------------------------------------------

void TForm1::RunOpAsync(const QString& AOpName, QWidget* ABtn,
                        std::function<TFiscalOperationResult()> AWork) {
  if (ABtn) ABtn->setEnabled(false);
  QPointer<TForm1> self(this);
  QPointer<QWidget> button(ABtn);
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, button, lock, AOpName, work = std::move(AWork)] {
    TFiscalOperationResult result;
    bool unknown = false;
    {
      const std::lock_guard<TCashRegisterLock> hold(*lock);
      try {
        result = work();
      } catch (...) {
        result = FiscalResultFromTaskError(AOpName, std::current_exception());
        unknown = true;
      }
    }
    QueueToMainThread([self, button, AOpName, result, unknown] {
      if (!self) return;
      if (button) button->setEnabled(true);
      if (self->OnSimpleOpDone) {
        const TSimpleOpDoneEvent handler = std::move(self->OnSimpleOpDone);
        self->OnSimpleOpDone = nullptr;
        handler(self, AOpName, result);
        return;
      }
      if (!result.Success)
        self->ShowErrorToast(AOpName,
                             unknown ? result.ErrorMessage + kCrLf + kUnknownOutcome : result.ErrorMessage);
    });
  });
}

namespace {

// The work of a quick operation on the current device; a device that cannot
// be had fails the operation with the reason.
std::function<TFiscalOperationResult()> DeviceWork(TForm1& AForm, const QString& AOpName,
                                                   TFiscalOperationResult (IFiscalDevice::*AOperation)()) {
  IFiscalDevicePtr device;
  try {
    device = AForm.FiscalDevice();
  } catch (...) {
    const TFiscalOperationResult failed = FiscalResultFromTaskError(AOpName, std::current_exception());
    return [failed] { return failed; };
  }
  return [device, AOperation] { return ((*device).*AOperation)(); };
}

}  // namespace

void TForm1::Button3Click() {
  const QString name = QStringLiteral("Raport X");
  RunOpAsync(name, Button3, DeviceWork(*this, name, &IFiscalDevice::PrintXReport));
}

void TForm1::Button7Click() {
  const QString name = QStringLiteral("Raport Z");
  RunOpAsync(name, Button7, DeviceWork(*this, name, &IFiscalDevice::PrintZReport));
}

void TForm1::Button9Click() { ShowCashDialog(coDeposit); }

void TForm1::Button10Click() { ShowCashDialog(coWithdraw); }

void TForm1::ShowCashDialog(int AOperation) {
  TF_Numeric_input_form* dialog = FServices.CashDialog();
  if (!dialog) return;
  dialog->SetOperationKind(static_cast<TCashOperation>(AOperation));
  // Without a device object the dialog says so in its cash line.
  dialog->SetFiscalDevice(FiscalDeviceOrNull());
  ShowModalDimmed(dialog);
}

void TForm1::Button8Click() {
  if (!FServices.XmlExportWindow || FXmlExportCheckRunning) return;
  IFiscalDevicePtr device;
  try {
    device = FiscalDevice();
  } catch (...) {
    XmlExportCheckDone(nullptr, false);
    return;
  }
  // The check waits for the device lock, which a receipt in progress holds
  // for as long as it prints: the wait runs off the main thread, and the
  // window stays drawn with the busy overlay over it meanwhile.
  FXmlExportCheckRunning = true;
  Button8->setEnabled(false);
  ShowBusyRectangle(QStringLiteral("Se verifica fiscalizarea casei de marcat pentru exportul XML..."), false);
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, lock, device] {
    bool fiscalized = false;
    try {
      const std::lock_guard<TCashRegisterLock> hold(*lock);
      if (!device->IsFiscalized(fiscalized).Success) fiscalized = false;
    } catch (...) {
      fiscalized = false;
    }
    QueueToMainThread([self, device, fiscalized] {
      if (self) self->XmlExportCheckDone(device, fiscalized);
    });
  });
}

void TForm1::XmlExportCheckDone(IFiscalDevicePtr ADevice, bool AFiscalized) {
  if (FXmlExportCheckRunning) {
    FXmlExportCheckRunning = false;
    HideBusyRectangle();
    Button8->setEnabled(true);
  }
  if (!AFiscalized) {
    ShowWarningToast(QStringLiteral("Export XML"),
                     QStringLiteral("Casa nu este fiscalizată, exportul XML nu este posibil."));
    return;
  }
  IXmlExportWindow* window = FServices.XmlExportWindow();
  if (!window) return;
  window->SetFiscalDevice(ADevice);
  window->ShowModalDimmed();
}

// ---------------------------------------------------------------------------
// Report choices
// ---------------------------------------------------------------------------

void TForm1::SetReportType(TReportType AValue) {
  const bool displayAllowed = AValue != TReportType::PaymentMethods;
  // A report in progress keeps its own button disabled until it ends.
  ButonAfisareRaportInMemo->setEnabled(displayAllowed && !FInterfaceReportRunning);
  ButonPrintareRaport->setEnabled(!FReportPrinting);
  switch (AValue) {
    case TReportType::EJournal:
      FReportTypeButtons->Select(ButonRaportDocumente);
      TabControlReportType->setCurrentWidget(TabDocumentsIncluded);
      break;
    case TReportType::VatRates:
      FReportTypeButtons->Select(ButonRaportCoteTVA);
      TabControlReportType->setCurrentWidget(TabShortDetailed);
      break;
    case TReportType::PaymentMethods:
      FReportTypeButtons->Select(ButonRaportIncasari);
      TabControlReportType->setCurrentWidget(TabShortDetailed);
      break;
  }
  FReportType = AValue;
}

void TForm1::SetReportsRangeType(TReportRange AValue) {
  switch (AValue) {
    case TReportRange::DateRange:
      FReportRangeButtons->Select(ButonRaportDupaData);
      TabControlReportRange->setCurrentWidget(TabReportsByDate);
      CheckBoxInclFiscale->setChecked(false);
      SetSegmentEnabled(ButonRaportCoteTVA, true);
      SetSegmentEnabled(ButonRaportIncasari, true);
      break;
    case TReportRange::ZRange:
      FReportRangeButtons->Select(ButonRaportDupaZ);
      TabControlReportRange->setCurrentWidget(TabReportsByZNumber);
      SetSegmentEnabled(ButonRaportCoteTVA, true);
      SetSegmentEnabled(ButonRaportIncasari, true);
      break;
    case TReportRange::FiscalReceiptRange:
      FReportRangeButtons->Select(ButonRaportDupaBon);
      TabControlReportRange->setCurrentWidget(TabReportsByBillNumber);
      SetSegmentEnabled(ButonRaportCoteTVA, false);
      SetSegmentEnabled(ButonRaportIncasari, false);
      SetReportType(TReportType::EJournal);
      CheckBoxInclFiscale->setChecked(true);
      break;
  }
  FReportsRangeType = AValue;
}

void TForm1::UpdateReportTypeAvailability() {
  const bool payments = CurrentProfile().CanReportPayments;
  FReportTypeButtons->SetButtonVisible(ButonRaportIncasari, payments);
  if (!payments && FReportType == TReportType::PaymentMethods) SetReportType(TReportType::EJournal);
}

void TForm1::ButonRaportDocumenteClick() { SetReportType(TReportType::EJournal); }
void TForm1::ButonRaportCoteTVAClick() { SetReportType(TReportType::VatRates); }
void TForm1::ButonRaportIncasariClick() { SetReportType(TReportType::PaymentMethods); }

void TForm1::ButonRaportDupaDataClick() { SetReportsRangeType(TReportRange::DateRange); }

namespace {

// The device's counters, read only when the device lock is free at once:
// false when it is busy.
bool TryReadCounters(TForm1& AForm, TCashRegisterLock& ALock, TFiscalLastReceiptInfo& AInfo,
                     TFiscalOperationResult& AResult) {
  if (!ALock.TryAcquire()) return false;
  try {
    AResult = AForm.FiscalDevice()->GetLastReceiptAndZNumber(AInfo);
  } catch (...) {
    AResult = FiscalResultFromTaskError(QStringLiteral("GetLastReceiptAndZNumber"), std::current_exception());
  }
  ALock.Release();
  return true;
}

}  // namespace

void TForm1::ButonRaportDupaZClick() {
  TFiscalLastReceiptInfo info;
  TFiscalOperationResult result;
  if (!FZIntervalInterfaceChangedByUser && TryReadCounters(*this, DeviceLock(), info, result)) {
    QString z = QString::number(info.LastZReportNumber);
    if (!result.Success) {
      ShowErrorToast(QStringLiteral("Raport după Z"),
                     QStringLiteral("Eroare obținere ultimul număr Z emis: ") + result.ErrorMessage);
      z = QStringLiteral("1");
    }
    StartZEdit->setText(z);
    StopZEdit->setText(z);
  }
  SetReportsRangeType(TReportRange::ZRange);
}

void TForm1::ButonRaportDupaBonClick() {
  TFiscalLastReceiptInfo info;
  TFiscalOperationResult result;
  if (TryReadCounters(*this, DeviceLock(), info, result)) {
    if (result.Success && info.TotalDocumentCounter <= 0)
      result = TFiscalOperationResult::Fail(
          QStringLiteral("GetLastReceiptAndZNumber"), QString(),
          QStringLiteral("numărul ultimului document nu s-a putut citi din jurnalul casei."));
    QString number = QString::number(info.TotalDocumentCounter);
    if (!result.Success) {
      ShowErrorToast(QStringLiteral("Raport după bon"),
                     QStringLiteral("Eroare obținere număr ultim bon fiscal: ") + result.ErrorMessage);
      number = QStringLiteral("1");
    }
    StartBonEdit->setText(number);
    StopBonEdit->setText(number);
  }
  SetReportsRangeType(TReportRange::FiscalReceiptRange);
}

void TForm1::StartZEditClick() { FZIntervalInterfaceChangedByUser = true; }

void TForm1::BtnTipRaportInfoClick() {
  InformBox(QStringLiteral("Jurnal electronic sau Memorie fiscală?"), kReportKindsText, 15);
}

TInterfaceReportRequest TForm1::InterfaceReportRequest() const {
  TInterfaceReportRequest r;
  r.RangeType = FReportsRangeType;
  r.ReportType = FReportType;
  r.StartZText = StartZEdit->text();
  r.StopZText = StopZEdit->text();
  r.StartBonText = StartBonEdit->text();
  r.StopBonText = StopBonEdit->text();
  r.StartDate = DateEditReportStart->date();
  r.StopDate = DateEditReportStop->date();
  r.Detailed = Switch1->isChecked();
  r.IncludeZ = CheckBoxInclZ->isChecked();
  r.IncludeFiscal = CheckBoxInclFiscale->isChecked();
  r.IncludeNonFiscal = CheckBoxInclNeFiscale->isChecked();
  return r;
}

void TForm1::ShowReportText(const QString& AText) {
  Memo1->setPlainText(ApplyReportFirstLineRule(AText, CurrentProfile()));
}

// ---------------------------------------------------------------------------
// Running a report
// ---------------------------------------------------------------------------

bool TForm1::ExecuteInterfaceReport(bool AShouldPrint, QString& AErrorMessage) {
  Memo1->clear();
  QString text;
  TFiscalOperationResult result;
  try {
    result = RunInterfaceReport(*FiscalDevice(), InterfaceReportRequest(), AShouldPrint, text);
  } catch (...) {
    result = FiscalResultFromTaskError(QStringLiteral("Report"), std::current_exception());
    // A print that ended in an error raised inside the device call may
    // have printed.
    if (AShouldPrint) result.ErrorMessage += kCrLf + kUnknownOutcome;
  }
  ShowReportText(text);
  AErrorMessage = result.ErrorMessage;
  return result.Success;
}

void TForm1::ButonPrintareRaportClick() {
  if (FReportPrinting) return;
  TCashRegisterLock& lock = DeviceLock();
  if (!lock.TryAcquire()) {
    ShowWarningToast(kPrintTitle, kDeviceBusy);
    return;
  }
  FReportPrinting = true;
  ButonPrintareRaport->setEnabled(false);
  ButonPrintareRaport->repaint();

  const IFiscalDevicePtr device = FiscalDeviceOrNull();
  bool fiscalized = false;
  bool zNeeded = false;
  try {
    if (device && !device->IsFiscalized(fiscalized).Success) fiscalized = false;
    if (device && fiscalized &&
        ReportNeedsPendingZCheck(CurrentProfile(), FReportsRangeType, DateEditReportStop->date(), Now()) &&
        !device->IsZReportNeeded(zNeeded).Success)
      zNeeded = false;
  } catch (...) {
    fiscalized = false;
  }
  if (!device) {
    ShowErrorToast(kPrintTitle, kNoDevice);
  } else if (!fiscalized) {
    ShowWarningToast(kPrintTitle, kNotFiscalizedReports);
  } else if (zNeeded) {
    ShowWarningToast(kPrintTitle, kPendingZ);
  } else {
    QString error;
    if (!ExecuteInterfaceReport(true, error)) ShowErrorToast(kPrintTitle, error);
  }
  lock.Release();

  // What the operator did while the device printed reaches the button
  // while it is still disabled: a second click does not print again.
  QCoreApplication::processEvents();
  FReportPrinting = false;
  ButonPrintareRaport->setEnabled(true);
}

void TForm1::ButonAfisareRaportInMemoClick() {
  if (FInterfaceReportRunning) return;
  const IFiscalDevicePtr device = FiscalDeviceOrNull();
  if (!device) {
    ShowErrorToast(kDisplayTitle, kNoDevice);
    return;
  }
  const TFiscalDeviceProfile profile = CurrentProfile();
  const TInterfaceReportRequest request = InterfaceReportRequest();
  const bool checkPendingZ = ReportNeedsPendingZCheck(profile, request.RangeType, request.StopDate, Now());
  const auto cancellable = std::dynamic_pointer_cast<IFiscalCancellableDevice>(device);
  if (cancellable) cancellable->ResetCancelRequest();
  Memo1->clear();
  ButonAfisareRaportInMemo->setEnabled(false);
  FInterfaceReportRunning = true;
  ShowBusyRectangle(kObtaining, profile.CanCancelReportRequests);

  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  const auto overlayText = [self](const QString& AText) {
    QueueToMainThread([self, AText] {
      if (self && self->BusyRect->isVisible()) self->BusyLabel->setText(AText);
    });
  };
  FServices.RunTask([self, lock, device, cancellable, request, checkPendingZ, overlayText] {
    if (!lock->TryAcquire()) {
      overlayText(kWaitingForDevice);
      lock->Acquire();
      overlayText(kObtaining);
    }
    TFiscalOperationResult result;
    TReportEnd end = TReportEnd::Done;
    QString text;
    try {
      // The checks talk to the device too, so they wait for the lock with
      // the report itself.
      bool fiscalized = false;
      bool zNeeded = false;
      if (!device->IsFiscalized(fiscalized).Success || !fiscalized)
        end = TReportEnd::NotFiscalized;
      else if (checkPendingZ && device->IsZReportNeeded(zNeeded).Success && zNeeded)
        end = TReportEnd::PendingZ;
      else
        result = RunInterfaceReport(*device, request, false, text);
    } catch (...) {
      result = FiscalResultFromTaskError(QStringLiteral("Report"), std::current_exception());
    }
    lock->Release();
    if (cancellable) cancellable->ResetCancelRequest();
    QueueToMainThread([self, result, end, text] {
      if (!self) return;
      self->HideBusyRectangle();
      self->FInterfaceReportRunning = false;
      self->ButonAfisareRaportInMemo->setEnabled(self->FReportType != TReportType::PaymentMethods);
      if (end == TReportEnd::NotFiscalized)
        self->ShowWarningToast(kDisplayTitle, kNotFiscalizedReports);
      else if (end == TReportEnd::PendingZ)
        self->ShowWarningToast(kDisplayTitle, kPendingZ);
      else if (result.Success)
        self->ShowReportText(text);
      else if (result.ErrorCode != FiscalErrorCode::Cancelled)
        self->ShowErrorToast(kDisplayTitle, result.ErrorMessage);
    });
  });
}

void TForm1::BusyCancelClick() {
  const auto cancellable = std::dynamic_pointer_cast<IFiscalCancellableDevice>(FiscalDeviceOrNull());
  if (!cancellable) return;
  cancellable->RequestCancel();
  BusyCancel->setEnabled(false);
  BusyLabel->setText(QStringLiteral("Se anulează operația..."));
}
