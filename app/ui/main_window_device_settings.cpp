// The cash-register settings page's family settings and the driver page's
// total correction switch.
//
// One page of RegisterSettingsTabs is shown, by the configured family:
// Celdra (and any other family) the postponed printing, Datecs the receipt
// layout, Daisy the logo-printing switch; the Datecs and Daisy pages open
// the logo and footer editors. The layout and the logo-printing state are
// read and written on pool tasks that wait for the device lock; the
// controls stay disabled while one runs, and a completion that arrives
// after the window has gone does nothing.
#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>

#include <cmath>
#include <memory>

#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/u_settings.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/u_device_dialog_work.h"
#include "app/ui/u_form_footer.h"
#include "app/ui/u_form_logo.h"

namespace {

const QString kNoLayout = QStringLiteral("Casa conectată nu are aceste setări.");
const QString kNotSaved = QStringLiteral("Modificările nu sunt încă salvate în casa de marcat.");
const QString kRetry = QStringLiteral(" Redeschideți setările casei pentru a reîncerca.");
const QString kQrAsLogo = QStringLiteral(
    "Printare QR este pornită: QR-ul se tipărește ca logo, deci logo-ul nu se poate folosi. După "
    "oprirea ei, logo-ul trebuie încărcat din nou.");

// A setting read as a Boolean text: "1" or another non-zero number, or
// "true"; anything else is false.
bool SettingIsOn(const QString& AKey) {
  const QString value = GetSetting(AKey).trimmed();
  if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok && number != 0;
}

QString OnOff(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }

// The key of the Daisy logo height of the last known device; empty when
// no serial number is known.
QString LogoHeightKey() {
  const QString serial = GetSetting(QStringLiteral("LastKnownSerialNumber"));
  return serial.isEmpty() ? QString() : QStringLiteral("LogoHeight_") + serial;
}

QLabel* StatusLabel(QWidget* AParent, const char* AName, const QRect& AGeometry) {
  auto* label = Named(new QLabel(AParent), AName);
  label->setGeometry(AGeometry);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setStyleSheet(QStringLiteral("color: #808080;"));
  return label;
}

QCheckBox* NewCheck(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry) {
  auto* check = Named(new QCheckBox(AText, AParent), AName);
  check->setGeometry(AGeometry);
  check->setCursor(Qt::PointingHandCursor);
  return check;
}

QPushButton* NewButton(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry) {
  auto* button = Named(new QPushButton(AText, AParent), AName);
  button->setGeometry(AGeometry);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// ---------------------------------------------------------------------------
// Structure
// ---------------------------------------------------------------------------

void TForm1::BuildCashRegisterSettingsPage() {
  BuildVatBox();
  BuildDepartmentsGrid();
  BuildDeviceSettingsBox();

  CheckAutoCorrectTotals =
      NewCheck(TabSettings, "CheckAutoCorrectTotals",
               QStringLiteral("Corectează automat totaluri incorecte cu diferență mai mică de 1 leu"),
               QRect(24, 60, 620, 28));
  connect(CheckAutoCorrectTotals, &QCheckBox::toggled, this, &TForm1::CheckAutoCorrectTotalsChange);
}

void TForm1::BuildDeviceSettingsBox() {
  DeviceSettingsBox = Named(new QFrame(TabCashRegisterSettings), "DeviceSettingsBox");
  DeviceSettingsBox->setGeometry(16, 174, 420, 360);
  DeviceSettingsBox->setStyleSheet(QStringLiteral("#DeviceSettingsBox { background: %1; border-radius: 8px; }")
                                       .arg(PaletteCss(kColorPageBackground)));
  auto* title = Named(new QLabel(QStringLiteral("Setari casă de marcat"), DeviceSettingsBox),
                      "LabelDeviceSettingsTitle");
  title->setGeometry(12, 6, 300, 22);
  title->setStyleSheet(QStringLiteral("font-weight: bold; color: #333333;"));

  RegisterSettingsTabs = Named(new QStackedWidget(DeviceSettingsBox), "RegisterSettingsTabs");
  RegisterSettingsTabs->setGeometry(12, 34, 400, 318);
  TabRegCeldra = Named(new QWidget(RegisterSettingsTabs), "TabRegCeldra");
  TabRegDatecs = Named(new QWidget(RegisterSettingsTabs), "TabRegDatecs");
  TabRegDaisy = Named(new QWidget(RegisterSettingsTabs), "TabRegDaisy");
  for (QWidget* page : {TabRegCeldra, TabRegDatecs, TabRegDaisy}) RegisterSettingsTabs->addWidget(page);
  constexpr int width = 400;

  // Celdra.
  CheckPostponedPrinting = NewCheck(
      TabRegCeldra, "CheckPostponedPrinting",
      QStringLiteral("Tipărirea bonului începe după transmiterea datelor către casă"), QRect(0, 4, width, 28));
  connect(CheckPostponedPrinting, &QCheckBox::toggled, this, &TForm1::CheckPostponedPrintingChange);

  // Datecs.
  LabelPrintQuality = Named(new QLabel(QStringLiteral("Calitatea printului (contrast): 0"), TabRegDatecs),
                            "LabelPrintQuality");
  LabelPrintQuality->setGeometry(0, 0, width, 20);
  TrackPrintQuality = Named(new QSlider(Qt::Horizontal, TabRegDatecs), "TrackPrintQuality");
  TrackPrintQuality->setGeometry(0, 22, width - 8, 24);
  TrackPrintQuality->setRange(0, 20);
  TrackPrintQuality->setSingleStep(1);
  TrackPrintQuality->setPageStep(1);
  TrackPrintQuality->setTickPosition(QSlider::TicksBelow);
  TrackPrintQuality->setTickInterval(1);
  connect(TrackPrintQuality, &QSlider::valueChanged, this, &TForm1::TrackPrintQualityChange);
  const std::pair<QCheckBox**, std::pair<const char*, const char*>> checks[] = {
      {&CheckEmptyLineAfterTotal, {"CheckEmptyLineAfterTotal", "Linie goală după total"}},
      {&CheckDoubleHeightTotal, {"CheckDoubleHeightTotal", "Totalul cu înălțime dublă"}},
      {&CheckBoldPayments, {"CheckBoldPayments", "Metodele de plată îngroșate"}},
      {&CheckItemsCount, {"CheckItemsCount", "Numărul de articole la sfârșitul bonului"}},
      {&CheckLogoPrint, {"CheckLogoPrint", "Logo pe bon"}}};
  int y = 52;
  for (const auto& [field, names] : checks) {
    *field = NewCheck(TabRegDatecs, names.first, QString::fromUtf8(names.second), QRect(0, y, width, 24));
    connect(*field, &QCheckBox::toggled, this, &TForm1::LayoutControlChange);
    y += 26;
  }
  LabelLayoutStatus = StatusLabel(TabRegDatecs, "LabelLayoutStatus", QRect(0, y + 2, width, 52));
  ButtonApplyLayout = NewButton(TabRegDatecs, "ButtonApplyLayout", QStringLiteral("Aplică"),
                                QRect(0, y + 58, 110, 34));
  ApplyButtonColor(ButtonApplyLayout, kColorGreen);
  ButtonApplyLayout->hide();
  connect(ButtonApplyLayout, &QPushButton::clicked, this, &TForm1::ButtonApplyLayoutClick);
  ButtonLogoDatecs = NewButton(TabRegDatecs, "ButtonLogoDatecs", QStringLiteral("Logo pe bon..."),
                               QRect(0, 278, 192, 36));
  ButtonFooterDatecs = NewButton(TabRegDatecs, "ButtonFooterDatecs", QStringLiteral("Text subsol..."),
                                 QRect(width - 192, 278, 192, 36));

  // Daisy.
  CheckDaisyLogoPrint = NewCheck(TabRegDaisy, "CheckDaisyLogoPrint", QStringLiteral("Logo tipărit pe bon"),
                                 QRect(0, 4, width, 26));
  CheckDaisyLogoPrint->setEnabled(false);
  connect(CheckDaisyLogoPrint, &QCheckBox::toggled, this, &TForm1::CheckDaisyLogoPrintChange);
  LabelDaisySettings = StatusLabel(TabRegDaisy, "LabelDaisySettings", QRect(0, 36, width, 72));
  ButtonLogoDaisy = NewButton(TabRegDaisy, "ButtonLogoDaisy", QStringLiteral("Logo pe bon..."),
                              QRect(0, 278, 192, 36));
  ButtonFooterDaisy = NewButton(TabRegDaisy, "ButtonFooterDaisy", QStringLiteral("Text subsol..."),
                                QRect(width - 192, 278, 192, 36));

  for (QPushButton* button : {ButtonLogoDatecs, ButtonLogoDaisy})
    connect(button, &QPushButton::clicked, this, &TForm1::ButtonLogoClick);
  for (QPushButton* button : {ButtonFooterDatecs, ButtonFooterDaisy})
    connect(button, &QPushButton::clicked, this, &TForm1::ButtonFooterClick);
  SetLayoutControlsEnabled(false);
}

// ---------------------------------------------------------------------------
// Opening the page
// ---------------------------------------------------------------------------

void TForm1::FillFiscalDeviceSettings() {
  ReadAndSetVatRatesOnInterface();
  ReadAndSetDepartmentsOnInterface();
  ShowFamilySettingsPage();
}

void TForm1::ShowFamilySettingsPage() {
  const TFiscalDeviceKind kind = CurrentProfile().Kind;
  QWidget* page = kind == TFiscalDeviceKind::fdkDatecs  ? TabRegDatecs
                  : kind == TFiscalDeviceKind::fdkDaisy ? TabRegDaisy
                                                        : TabRegCeldra;
  RegisterSettingsTabs->setCurrentWidget(page);
  if (page == TabRegDatecs) ReadReceiptLayoutAsync();
  if (page == TabRegDaisy) ReadLogoPrintingAsync();
}

// ---------------------------------------------------------------------------
// Receipt layout (Datecs)
// ---------------------------------------------------------------------------

QList<QWidget*> TForm1::LayoutControls() const {
  return {TrackPrintQuality, CheckEmptyLineAfterTotal, CheckDoubleHeightTotal, CheckBoldPayments,
          CheckItemsCount,   CheckLogoPrint,           ButtonApplyLayout};
}

void TForm1::SetLayoutControlsEnabled(bool AEnabled) {
  for (QWidget* control : LayoutControls()) control->setEnabled(AEnabled);
}

TFiscalReceiptLayout TForm1::LayoutFromControls() const {
  TFiscalReceiptLayout layout;
  layout.PrintQuality = TrackPrintQuality->value();
  layout.EmptyLineAfterTotal = CheckEmptyLineAfterTotal->isChecked();
  layout.DoubleHeightTotal = CheckDoubleHeightTotal->isChecked();
  layout.BoldPayments = CheckBoldPayments->isChecked();
  layout.ItemsCount = CheckItemsCount->isChecked();
  layout.LogoPrint = CheckLogoPrint->isChecked();
  return layout;
}

void TForm1::UpdateLayoutApplyState() {
  const TFiscalReceiptLayout shown = LayoutFromControls();
  const TFiscalReceiptLayout& loaded = FLoadedLayout;
  const bool changed =
      FLayoutLoaded &&
      (shown.PrintQuality != loaded.PrintQuality || shown.EmptyLineAfterTotal != loaded.EmptyLineAfterTotal ||
       shown.DoubleHeightTotal != loaded.DoubleHeightTotal || shown.BoldPayments != loaded.BoldPayments ||
       shown.ItemsCount != loaded.ItemsCount || shown.LogoPrint != loaded.LogoPrint);
  ButtonApplyLayout->setVisible(changed);
  if (FLayoutLoaded) LabelLayoutStatus->setText(changed ? kNotSaved : QString());
}

void TForm1::ReadReceiptLayoutAsync() {
  IFiscalDevicePtr device = FiscalDeviceOrNull();
  auto capability = std::dynamic_pointer_cast<IFiscalReceiptLayout>(device);
  if (!capability) {
    SetLayoutControlsEnabled(false);
    LabelLayoutStatus->setText(kNoLayout);
    return;
  }
  FLayoutLoaded = false;
  ButtonApplyLayout->hide();
  SetLayoutControlsEnabled(false);
  LabelLayoutStatus->setText(QStringLiteral("Se citesc setările din casa de marcat..."));
  auto layout = std::make_shared<TFiscalReceiptLayout>();
  RunDeviceDialogWork(
      {FServices.RunTask, &DeviceLock()}, this, QStringLiteral("ReadReceiptLayout"),
      [capability, layout] { return capability->ReadReceiptLayout(*layout); },
      [this, layout](const TFiscalOperationResult& AResult) {
        if (!AResult.Success) {
          LabelLayoutStatus->setText(QStringLiteral("Citirea setărilor a eșuat: ") + AResult.ErrorMessage + kRetry);
          AddHistoryLine(QStringLiteral("Aspect bon: citirea setărilor a eșuat: ") + AResult.ErrorMessage,
                         TLogLevel::llError);
          return;
        }
        SetLayoutControlsEnabled(true);
        {
          const QSignalBlocker blockTrack(TrackPrintQuality);
          TrackPrintQuality->setValue(layout->PrintQuality);
        }
        LabelPrintQuality->setText(
            QStringLiteral("Calitatea printului (contrast): %1").arg(TrackPrintQuality->value()));
        const std::pair<QCheckBox*, bool> flags[] = {{CheckEmptyLineAfterTotal, layout->EmptyLineAfterTotal},
                                                     {CheckDoubleHeightTotal, layout->DoubleHeightTotal},
                                                     {CheckBoldPayments, layout->BoldPayments},
                                                     {CheckItemsCount, layout->ItemsCount},
                                                     {CheckLogoPrint, layout->LogoPrint}};
        for (const auto& [check, value] : flags) {
          const QSignalBlocker blocker(check);
          check->setChecked(value);
        }
        FLoadedLayout = *layout;
        FLayoutLoaded = true;
        UpdateLayoutApplyState();
      });
}

void TForm1::TrackPrintQualityChange() {
  LabelPrintQuality->setText(QStringLiteral("Calitatea printului (contrast): %1").arg(TrackPrintQuality->value()));
  UpdateLayoutApplyState();
}

void TForm1::LayoutControlChange() { UpdateLayoutApplyState(); }

void TForm1::ButtonApplyLayoutClick() {
  auto capability = std::dynamic_pointer_cast<IFiscalReceiptLayout>(FiscalDeviceOrNull());
  if (!capability) return;
  const TFiscalReceiptLayout layout = LayoutFromControls();
  SetLayoutControlsEnabled(false);
  LabelLayoutStatus->setText(QStringLiteral("Se scriu setările în casa de marcat..."));
  RunDeviceDialogWork(
      {FServices.RunTask, &DeviceLock()}, this, QStringLiteral("WriteReceiptLayout"),
      [capability, layout] { return capability->WriteReceiptLayout(layout); },
      [this](const TFiscalOperationResult& AResult) {
        if (AResult.Success) {
          AddHistoryLine(QStringLiteral("Aspect bon: setările au fost scrise în casa de marcat."), TLogLevel::llOK);
          ReadReceiptLayoutAsync();
          return;
        }
        SetLayoutControlsEnabled(true);
        LabelLayoutStatus->setText(QStringLiteral("Scrierea setărilor a eșuat: ") + AResult.ErrorMessage);
        AddHistoryLine(QStringLiteral("Aspect bon: scrierea setărilor a eșuat: ") + AResult.ErrorMessage,
                       TLogLevel::llError);
      });
}

// ---------------------------------------------------------------------------
// Logo printing (Daisy)
// ---------------------------------------------------------------------------

int TForm1::StoredLogoHeight() const {
  const QString key = LogoHeightKey();
  if (key.isEmpty()) return 0;
  bool ok = false;
  const int height = GetSetting(key).trimmed().toInt(&ok);
  return ok ? height : 0;
}

void TForm1::ReadLogoPrintingAsync() {
  FLogoPrintingLoaded = false;
  CheckDaisyLogoPrint->setEnabled(false);
  auto capability = std::dynamic_pointer_cast<IFiscalLogoPrinting>(FiscalDeviceOrNull());
  if (!capability) {
    LabelDaisySettings->clear();
    return;
  }
  LabelDaisySettings->setText(QStringLiteral("Se citește setarea din casa de marcat..."));
  struct TState {
    bool Enabled = false;
    int Height = 0;
  };
  auto state = std::make_shared<TState>();
  RunDeviceDialogWork(
      {FServices.RunTask, &DeviceLock()}, this, QStringLiteral("ReadLogoPrinting"),
      [capability, state] { return capability->ReadLogoPrinting(state->Enabled, state->Height); },
      [this, state](const TFiscalOperationResult& AResult) {
        if (!AResult.Success) {
          LabelDaisySettings->setText(QStringLiteral("Citirea setării a eșuat: ") + AResult.ErrorMessage + kRetry);
          return;
        }
        const QString key = LogoHeightKey();
        if (state->Height > 0 && !key.isEmpty() && GetSetting(key) != QString::number(state->Height))
          SaveSettingsOrTell(QStringLiteral("Setări casa de marcat"), {{key, QString::number(state->Height)}}, false);
        // Not written back: changes count only once the state is loaded.
        CheckDaisyLogoPrint->setChecked(state->Enabled);
        FLogoPrintingLoaded = true;
        LabelDaisySettings->clear();
        UpdateDaisyLogoControls();
      });
}

void TForm1::CheckDaisyLogoPrintChange() {
  if (!FLogoPrintingLoaded) return;
  auto capability = std::dynamic_pointer_cast<IFiscalLogoPrinting>(FiscalDeviceOrNull());
  if (!capability) return;
  const bool enabled = CheckDaisyLogoPrint->isChecked();
  const int height = StoredLogoHeight();
  if (enabled && height < 1) {
    LabelDaisySettings->setText(QStringLiteral(
        "Înălțimea logo-ului nu este cunoscută: încărcați din nou logo-ul (Logo pe bon...)."));
    FLogoPrintingLoaded = false;
    CheckDaisyLogoPrint->setChecked(false);
    FLogoPrintingLoaded = true;
    return;
  }
  CheckDaisyLogoPrint->setEnabled(false);
  FLogoPrintingWriting = true;
  LabelDaisySettings->setText(QStringLiteral("Se scrie setarea în casa de marcat..."));
  RunDeviceDialogWork(
      {FServices.RunTask, &DeviceLock()}, this, QStringLiteral("WriteLogoPrinting"),
      [capability, enabled, height] { return capability->WriteLogoPrinting(enabled, height); },
      [this, enabled](const TFiscalOperationResult& AResult) {
        FLogoPrintingWriting = false;
        if (AResult.Success) {
          AddHistoryLine(QStringLiteral("Logo pe bon: %1.")
                             .arg(enabled ? QStringLiteral("pornit") : QStringLiteral("oprit")),
                         TLogLevel::llOK);
          ReadLogoPrintingAsync();
          return;
        }
        LabelDaisySettings->setText(QStringLiteral("Scrierea setării a eșuat: ") + AResult.ErrorMessage);
        AddHistoryLine(QStringLiteral("Logo pe bon: scrierea setării a eșuat: ") + AResult.ErrorMessage,
                       TLogLevel::llError);
        CheckDaisyLogoPrint->setEnabled(true);
        UpdateDaisyLogoControls();
      });
}

bool TForm1::DaisyQrAsLogoActive() const {
  return CurrentDeviceKind() == TFiscalDeviceKind::fdkDaisy && IsPrintQrEnabled();
}

void TForm1::UpdateDaisyLogoControls() {
  if (DaisyQrAsLogoActive()) {
    ButtonLogoDaisy->setEnabled(false);
    CheckDaisyLogoPrint->setEnabled(false);
    LabelDaisySettings->setText(kQrAsLogo);
    return;
  }
  ButtonLogoDaisy->setEnabled(true);
  CheckDaisyLogoPrint->setEnabled(FLogoPrintingLoaded && !FLogoPrintingWriting);
  if (LabelDaisySettings->text().startsWith(QLatin1String("Printare QR"))) LabelDaisySettings->clear();
}

// ---------------------------------------------------------------------------
// Postponed printing (Celdra), the editors, the total correction
// ---------------------------------------------------------------------------

void TForm1::CheckPostponedPrintingChange() {
  const bool postponed = CheckPostponedPrinting->isChecked();
  if (!SaveSettingsOrTell(QStringLiteral("Setări casa de marcat"),
                          {{QStringLiteral("PrintigIsDoneAtEnd"), OnOff(postponed)}})) {
    const QSignalBlocker blocker(CheckPostponedPrinting);
    CheckPostponedPrinting->setChecked(!postponed);
    return;
  }
  // The device takes it at once; what it answers is not shown.
  if (IFiscalDevicePtr device = FiscalDeviceOrNull()) {
    try {
      device->SetFiscalPrintingStyle(postponed);
    } catch (...) {
    }
  }
}

void TForm1::ButtonLogoClick() {
  {
    TF_Logo editor(TLogoEditorServices{TDeviceDialogServices{FServices.RunTask, &DeviceLock()}, {}}, this);
    editor.SetDevice(FiscalDeviceOrNull());
    editor.SetOnLog([this](const QString& AText, bool AIsError) {
      AddHistoryLine(AText, AIsError ? TLogLevel::llError : TLogLevel::llOK);
    });
    ShowModalDimmed(&editor);
  }
  // A new logo changes what the family reports about it.
  const TFiscalDeviceKind kind = CurrentProfile().Kind;
  if (kind == TFiscalDeviceKind::fdkDatecs) ReadReceiptLayoutAsync();
  if (kind == TFiscalDeviceKind::fdkDaisy) ReadLogoPrintingAsync();
}

void TForm1::ButtonFooterClick() {
  TF_Footer editor(TDeviceDialogServices{FServices.RunTask, &DeviceLock()}, this);
  editor.SetDevice(FiscalDeviceOrNull());
  editor.SetOnLog([this](const QString& AText, bool AIsError) {
    AddHistoryLine(AText, AIsError ? TLogLevel::llError : TLogLevel::llOK);
  });
  ShowModalDimmed(&editor);
}

void TForm1::CheckAutoCorrectTotalsChange() {
  const bool on = CheckAutoCorrectTotals->isChecked();
  if (!SaveSettingsOrTell(QStringLiteral("Setări casa de marcat"), {{QStringLiteral("AutoCorrectTotal"), OnOff(on)}})) {
    const QSignalBlocker blocker(CheckAutoCorrectTotals);
    CheckAutoCorrectTotals->setChecked(!on);
  }
}

void TForm1::LoadDeviceSettingsIntoControls() {
  const bool postponed = SettingIsOn(QStringLiteral("PrintigIsDoneAtEnd"));
  {
    const QSignalBlocker blocker(CheckPostponedPrinting);
    CheckPostponedPrinting->setChecked(postponed);
  }
  // Handed to the device object the connection will use; without a
  // connection none is made for it.
  if (IsConnectionConfigured()) {
    if (IFiscalDevicePtr device = FiscalDeviceOrNull()) {
      try {
        device->SetFiscalPrintingStyle(postponed);
      } catch (...) {
      }
    }
  }
  const QSignalBlocker blocker(CheckAutoCorrectTotals);
  CheckAutoCorrectTotals->setChecked(SettingIsOn(QStringLiteral("AutoCorrectTotal")));
}
