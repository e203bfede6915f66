// The cash-register settings page: the VAT rates A to D and the first 20
// department names, read from the device and programmed into it.
//
// Programming VAT rates writes the device's fiscal memory, where the number
// of changes is limited: it takes the edit mode (refused while the current
// day has sales), a confirmation and, for the families that ask for one,
// the password. The rates E and F are always written back as the device
// reported them, and so is a group A to D that holds a code (exempt, other
// taxes, not in use) while its edit still shows that code's meaning.
//
// Reads and the rate programming run on pool tasks that wait for the device
// lock; their completions are queued to the main thread and do nothing once
// the window is gone. The department save runs on the main thread inside
// the lock, so the window waits for it.
#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVariant>
#include <QTableWidget>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/foundation/u_main_thread.h"
#include "app/widgets/vornak_palette.h"

namespace {

const QString kVatTitle = QStringLiteral("Cote TVA");
const QString kDepartmentsTitle = QStringLiteral("Departamente");
constexpr double kMaxVatRate = 99.99;
constexpr int kVatToastMs = 8000;
constexpr int kInformationSeverity = 0;

// The rate as the program writes numbers: the shortest decimal text with
// "." whatever the regional settings (19 -> "19", 9.5 -> "9.5").
QString RateText(double AValue) {
  return QLocale::c().toString(AValue, 'g', QLocale::FloatingPointShortest);
}

// A rate typed by the operator: trimmed, "," taken as the decimal point,
// a number from 0 to 99.99. False for anything else.
bool ParseRate(const QString& AText, double& AValue) {
  QString text = AText.trimmed();
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = QLocale::c().toDouble(text, &ok);
  if (!ok || !(value >= 0 && value <= kMaxVatRate)) return false;
  AValue = value;
  return true;
}

// A group A to D may hold a code instead of a percentage: 100.00 exempt,
// 100.01 other taxes, 100.02 not in use. The edits show a code by its
// meaning; left as shown, it is written back as the device reports it, as
// E and F always are.
struct TVatCode {
  double Value;
  const char* Text;
};
const TVatCode kVatCodes[] = {{100.00, "scutit"}, {100.01, "alte taxe"}, {100.02, "inactivă"}};
constexpr double kVatCodeTolerance = 0.001;
// The device's code of the group an edit shows, while it shows one.
constexpr char kDeviceCodeProperty[] = "vornakVatCode";

bool IsVatCode(double AValue) { return AValue > kMaxVatRate; }

// A rate as the edits show it: a percentage as its number, a code by its
// meaning (an unknown code as its number).
QString ShownRate(double AValue) {
  if (IsVatCode(AValue))
    for (const TVatCode& code : kVatCodes)
      if (std::abs(AValue - code.Value) < kVatCodeTolerance) return QString::fromUtf8(code.Text);
  return RateText(AValue);
}

// A rate in the confirmation: "19%", or a code's meaning alone.
QString ConfirmedRate(double AValue) {
  return IsVatCode(AValue) ? ShownRate(AValue) : RateText(AValue) + QLatin1Char('%');
}

void ShowRate(QLineEdit* AEdit, double AValue) {
  AEdit->setText(ShownRate(AValue));
  AEdit->setProperty(kDeviceCodeProperty, IsVatCode(AValue) ? QVariant(AValue) : QVariant());
}

// Whether the edit still shows the device's code: its meaning as shown, or
// the code's own number typed again.
bool KeepsDeviceCode(const QLineEdit* AEdit) {
  const QVariant code = AEdit->property(kDeviceCodeProperty);
  if (!code.isValid()) return false;
  const QString text = AEdit->text().trimmed();
  if (text == ShownRate(code.toDouble())) return true;
  QString number = text;
  number.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = QLocale::c().toDouble(number, &ok);
  return ok && std::abs(value - code.toDouble()) < kVatCodeTolerance;
}

// One department read for the grid.
struct TDepartmentUIData {
  int Index = 0;
  QString Name;
};

QTableWidgetItem* GridItem(QTableWidget* AGrid, int ARow, int AColumn) {
  QTableWidgetItem* item = AGrid->item(ARow, AColumn);
  if (!item) {
    item = new QTableWidgetItem();
    if (AColumn != TForm1::DepNameColumn) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    AGrid->setItem(ARow, AColumn, item);
  }
  return item;
}

}  // namespace

// ---------------------------------------------------------------------------
// Structure
// ---------------------------------------------------------------------------

void TForm1::BuildVatBox() {
  VATBox = Named(new QFrame(TabCashRegisterSettings), "VATBox");
  VATBox->setGeometry(16, 12, 420, 150);
  VATBox->setStyleSheet(QStringLiteral("#VATBox { background: %1; border-radius: 8px; }")
                            .arg(PaletteCss(kColorPageBackground)));
  auto* title = Named(new QLabel(QStringLiteral("Cote TVA"), VATBox), "LabelVatTitle");
  title->setGeometry(12, 6, 300, 22);
  title->setStyleSheet(QStringLiteral("font-weight: bold; color: #333333;"));

  QLineEdit** const edits[] = {&VAT_A_Edit, &VAT_B_Edit, &VAT_C_Edit, &VAT_D_Edit, &VAT_E_Edit};
  const char* const editNames[] = {"VAT_A_Edit", "VAT_B_Edit", "VAT_C_Edit", "VAT_D_Edit", "VAT_E_Edit"};
  const char* const labelNames[] = {"LabelVatA", "LabelVatB", "LabelVatC", "LabelVatD", "LabelVatE"};
  for (int i = 0; i < 5; ++i) {
    auto* label = Named(new QLabel(QString(QLatin1Char(static_cast<char>('A' + i))), VATBox), labelNames[i]);
    label->setGeometry(12 + i * 80, 32, 72, 18);
    label->setAlignment(Qt::AlignCenter);
    *edits[i] = Named(new QLineEdit(VATBox), editNames[i]);
    (*edits[i])->setGeometry(12 + i * 80, 52, 72, 32);
    (*edits[i])->setAlignment(Qt::AlignCenter);
    (*edits[i])->setEnabled(false);
  }
  VAT_E_Edit->setText(QStringLiteral("Fără TVA"));

  VATTabControl = Named(new QStackedWidget(VATBox), "VATTabControl");
  VATTabControl->setGeometry(12, 96, 400, 44);
  VATNonEditTAB = Named(new QWidget(VATTabControl), "VATNonEditTAB");
  VATEditModeTab = Named(new QWidget(VATTabControl), "VATEditModeTab");
  VATTabControl->addWidget(VATNonEditTAB);
  VATTabControl->addWidget(VATEditModeTab);

  ButtonEditVAT = Named(new QPushButton(QStringLiteral("Modifică"), VATNonEditTAB), "ButtonEditVAT");
  ButtonEditVAT->setGeometry(0, 4, 120, 36);
  ButtonEditVAT->setCursor(Qt::PointingHandCursor);

  LabelVatPassword = Named(new QLabel(QStringLiteral("Parola"), VATEditModeTab), "LabelVatPassword");
  LabelVatPassword->setGeometry(0, 4, 50, 36);
  Edit1 = Named(new QLineEdit(VATEditModeTab), "Edit1");
  Edit1->setGeometry(52, 6, 124, 32);
  // The password is not shown in the clear.
  Edit1->setEchoMode(QLineEdit::Password);
  Button5 = Named(new QPushButton(QStringLiteral("Salvează"), VATEditModeTab), "Button5");
  Button5->setGeometry(188, 4, 102, 36);
  Button5->setCursor(Qt::PointingHandCursor);
  ApplyButtonColor(Button5, kColorGreen);
  Button11 = Named(new QPushButton(QStringLiteral("Anulează"), VATEditModeTab), "Button11");
  Button11->setGeometry(298, 4, 102, 36);
  Button11->setCursor(Qt::PointingHandCursor);

  connect(ButtonEditVAT, &QPushButton::clicked, this, &TForm1::ButtonEditVATClick);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
}

void TForm1::BuildDepartmentsGrid() {
  auto* title = Named(new QLabel(QStringLiteral("Departamente"), TabCashRegisterSettings),
                      "LabelDepartmentsTitle");
  title->setGeometry(452, 12, 300, 22);
  title->setStyleSheet(QStringLiteral("font-weight: bold; color: #333333;"));

  GridDepartamente = Named(new QTableWidget(DepartmentRows, 3, TabCashRegisterSettings), "GridDepartamente");
  GridDepartamente->setGeometry(452, 38, 311, 450);
  GridDepartamente->setHorizontalHeaderLabels(
      {QStringLiteral("ID"), QStringLiteral("Nume"), QStringLiteral("Modificat")});
  GridDepartamente->verticalHeader()->hide();
  GridDepartamente->verticalHeader()->setDefaultSectionSize(21);
  GridDepartamente->horizontalHeader()->setSectionResizeMode(DepIdColumn, QHeaderView::Fixed);
  GridDepartamente->setColumnWidth(DepIdColumn, 44);
  GridDepartamente->horizontalHeader()->setSectionResizeMode(DepNameColumn, QHeaderView::Stretch);
  GridDepartamente->setSelectionMode(QAbstractItemView::SingleSelection);
  GridDepartamente->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
  for (int row = 0; row < DepartmentRows; ++row)
    for (int column = 0; column < 3; ++column) GridItem(GridDepartamente, row, column);
  // The changed marks are the window's own bookkeeping.
  GridDepartamente->setColumnHidden(DepModificatColumn, true);
  // As high as its 20 rows.
  GridDepartamente->resize(GridDepartamente->width(),
                           GridDepartamente->horizontalHeader()->sizeHint().height() +
                               DepartmentRows * GridDepartamente->verticalHeader()->defaultSectionSize() +
                               2 * GridDepartamente->frameWidth());

  BtnSalvareModificariDepart = Named(new QPushButton(QStringLiteral("Salvează"), TabCashRegisterSettings),
                                     "BtnSalvareModificariDepart");
  BtnSalvareModificariDepart->setGeometry(452, 496, 140, 38);
  BtnSalvareModificariDepart->setCursor(Qt::PointingHandCursor);
  ApplyButtonColor(BtnSalvareModificariDepart, kColorGreen);

  connect(GridDepartamente, &QTableWidget::cellChanged, this, &TForm1::GridDepartamenteEditingDone);
  connect(BtnSalvareModificariDepart, &QPushButton::clicked, this, &TForm1::BtnSalvareModificariDepartClick);
}

// ---------------------------------------------------------------------------
// VAT rates
// ---------------------------------------------------------------------------

void TForm1::ReadAndSetVatRatesOnInterface() {
  const QString operation = QStringLiteral("GetVATRates");
  TFiscalOperationResult failure;
  IFiscalDevicePtr device = DeviceForWork(operation, failure);
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, device, failure, lock, operation] {
    TFiscalVATRates rates;
    TFiscalOperationResult result;
    {
      const std::lock_guard<TCashRegisterLock> hold(*lock);
      try {
        result = device ? device->GetVATRates(rates) : failure;
      } catch (...) {
        result = FiscalResultFromTaskError(operation, std::current_exception());
      }
    }
    QueueToMainThread([self, result, rates] {
      if (!self) return;
      if (!result.Success) {
        self->ShowErrorToast(kVatTitle, result.ErrorMessage);
        return;
      }
      ShowRate(self->VAT_A_Edit, rates.vATrateA);
      ShowRate(self->VAT_B_Edit, rates.vATrateB);
      ShowRate(self->VAT_C_Edit, rates.vATrateC);
      ShowRate(self->VAT_D_Edit, rates.vATrateD);
    });
  });
}

void TForm1::SetVatEditMode(bool AValue) {
  for (QLineEdit* edit : {VAT_A_Edit, VAT_B_Edit, VAT_C_Edit, VAT_D_Edit}) edit->setEnabled(AValue);
  const bool password = CurrentProfile().VATRatesNeedPassword;
  Edit1->setVisible(password);
  LabelVatPassword->setVisible(password);
  VATTabControl->setCurrentWidget(AValue ? VATEditModeTab : VATNonEditTAB);
  FVatEditMode = AValue;
}

void TForm1::ButtonEditVATClick() {
  if (FVatEditMode) return;
  RefreshAndPresentStatus();
  bool sales = false;
  TFiscalOperationResult result;
  try {
    IFiscalDevicePtr device = FiscalDevice();
    result = device->HasNonZeroDailyReport(sales);
  } catch (...) {
    // The check could not be made: editing is allowed, as after a failed call.
    result = FiscalResultFromTaskError(QStringLiteral("HasNonZeroDailyReport"), std::current_exception());
  }
  if (result.Success && sales) {
    ShowWarningToast(kVatTitle, QStringLiteral("Există vânzări pe Z-ul curent, este necesară listarea "
                                               "unui raport Z înainte de modificarea cotelor."));
    return;
  }
  SetVatEditMode(true);
}

void TForm1::Button11Click() {
  SetVatEditMode(false);
  Edit1->clear();
  ReadAndSetVatRatesOnInterface();
}

void TForm1::Button5Click() {
  // The four new rates, checked in the order A to D. A group that still
  // shows the device's code keeps it; any other value is a percentage.
  const std::array<std::pair<QChar, QLineEdit*>, 4> edits{{{QLatin1Char('A'), VAT_A_Edit},
                                                           {QLatin1Char('B'), VAT_B_Edit},
                                                           {QLatin1Char('C'), VAT_C_Edit},
                                                           {QLatin1Char('D'), VAT_D_Edit}}};
  std::array<double, 4> values{};
  std::array<bool, 4> keepCode{};
  for (size_t i = 0; i < edits.size(); ++i) {
    if (KeepsDeviceCode(edits[i].second)) {
      keepCode[i] = true;
      values[i] = edits[i].second->property(kDeviceCodeProperty).toDouble();
      continue;
    }
    if (!ParseRate(edits[i].second->text(), values[i])) {
      ShowWarningToast(kVatTitle,
                       QStringLiteral("Cota %1 trebuie să fie un număr între 0 și 99.99.").arg(edits[i].first));
      return;
    }
  }
  const QString question =
      QStringLiteral("Programați cotele TVA: A %1, B %2, C %3, D %4?\r\n\r\nProgramarea se scrie în "
                     "memoria fiscală a casei, iar numărul de modificări este limitat.")
          .arg(ConfirmedRate(values[0]), ConfirmedRate(values[1]), ConfirmedRate(values[2]),
               ConfirmedRate(values[3]));
  if (FServices.Ask(kVatTitle, question) != 6) return;

  const QString password = CurrentProfile().VATRatesNeedPassword ? Edit1->text() : QString();
  TFiscalVATRates rates;
  rates.vATrateA = values[0];
  rates.vATrateB = values[1];
  rates.vATrateC = values[2];
  rates.vATrateD = values[3];
  const QString historyLine = QStringLiteral("Cote TVA programate: ") +
                              QStringLiteral("A %1, B %2, C %3, D %4")
                                  .arg(ShownRate(values[0]), ShownRate(values[1]), ShownRate(values[2]),
                                       ShownRate(values[3]));

  Button5->setEnabled(false);
  TFiscalOperationResult failure;
  IFiscalDevicePtr device = DeviceForWork(QStringLiteral("SetVATRates"), failure);
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, device, failure, lock, rates, keepCode, password, historyLine]() mutable {
    int remaining = -1;
    TFiscalOperationResult result;
    {
      const std::lock_guard<TCashRegisterLock> hold(*lock);
      try {
        TFiscalVATRates current;
        result = device ? device->GetVATRates(current) : failure;
        if (result.Success) {
          // E and F are never changed from here, nor a code left as shown:
          // they go back as the device reports them now.
          rates.vATrateE = current.vATrateE;
          rates.alteTaxeF = current.alteTaxeF;
          if (keepCode[0]) rates.vATrateA = current.vATrateA;
          if (keepCode[1]) rates.vATrateB = current.vATrateB;
          if (keepCode[2]) rates.vATrateC = current.vATrateC;
          if (keepCode[3]) rates.vATrateD = current.vATrateD;
          result = device->SetVATRates(rates, password, remaining);
        }
      } catch (...) {
        result = FiscalResultFromTaskError(QStringLiteral("SetVATRates"), std::current_exception());
      }
    }
    QueueToMainThread([self, result, remaining, historyLine] {
      if (!self) return;
      self->Button5->setEnabled(true);
      if (result.Success) {
        self->Edit1->clear();
        self->SetVatEditMode(false);
        const QString text =
            remaining < 0 ? QStringLiteral("Cotele TVA au fost programate.")
                          : QStringLiteral("Cotele TVA au fost programate. Modificări rămase: %1.").arg(remaining);
        self->ShowToast(kVatTitle, text, kInformationSeverity, kVatToastMs);
        self->AddHistoryLine(historyLine, TLogLevel::llOK);
      } else {
        self->ShowErrorToast(kVatTitle, result.ErrorMessage);
      }
      self->ReadAndSetVatRatesOnInterface();
    });
  });
}

IFiscalDevicePtr TForm1::DeviceForWork(const QString& AOperation, TFiscalOperationResult& AFailure) {
  try {
    return FiscalDevice();
  } catch (...) {
    AFailure = FiscalResultFromTaskError(AOperation, std::current_exception());
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Departments
// ---------------------------------------------------------------------------

void TForm1::ReadAndSetDepartmentsOnInterface() {
  TFiscalOperationResult failure;
  IFiscalDevicePtr device = DeviceForWork(QStringLiteral("GetDepartmentInfo"), failure);
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  FServices.RunTask([self, device, failure, lock] {
    std::vector<TDepartmentUIData> read;
    QString error;
    for (int number = 1; number <= DepartmentRows; ++number) {
      TFiscalDepartmentInfo info;
      TFiscalOperationResult result;
      {
        const std::lock_guard<TCashRegisterLock> hold(*lock);
        try {
          result = device ? device->GetDepartmentInfo(number, info) : failure;
        } catch (...) {
          result = FiscalResultFromTaskError(QStringLiteral("GetDepartmentInfo"), std::current_exception());
        }
      }
      if (!result.Success) {
        error = result.ErrorMessage;
        break;
      }
      read.push_back({number, info.Name});
    }
    QueueToMainThread([self, read, error] {
      if (!self) return;
      QTableWidget* grid = self->GridDepartamente;
      {
        const QSignalBlocker blocker(grid);
        for (const TDepartmentUIData& department : read) {
          const int row = department.Index - 1;
          GridItem(grid, row, DepIdColumn)->setText(QString::number(department.Index));
          GridItem(grid, row, DepNameColumn)->setText(department.Name);
          GridItem(grid, row, DepModificatColumn)->setText(QStringLiteral("0"));
        }
      }
      if (!error.isNull()) self->ShowErrorToast(kDepartmentsTitle, error);
    });
  });
}

bool TForm1::DepartmentEditMode() const { return BtnSalvareModificariDepart->isVisibleTo(TabCashRegisterSettings); }

void TForm1::SetDepartmentEditMode(bool AValue) { BtnSalvareModificariDepart->setVisible(AValue); }

void TForm1::GridDepartamenteEditingDone(int ARow, int AColumn) {
  if (AColumn != DepNameColumn || ARow < 0 || ARow >= DepartmentRows) return;
  {
    const QSignalBlocker blocker(GridDepartamente);
    GridItem(GridDepartamente, ARow, DepModificatColumn)->setText(QStringLiteral("1"));
  }
  SetDepartmentEditMode(true);
}

void TForm1::BtnSalvareModificariDepartClick() {
  {
    const std::lock_guard<TCashRegisterLock> hold(DeviceLock());
    TFiscalOperationResult failure;
    IFiscalDevicePtr device = DeviceForWork(QStringLiteral("SetDepartmentName"), failure);
    if (!device) ShowErrorToast(kDepartmentsTitle, failure.ErrorMessage);
    for (int row = 0; device && row < DepartmentRows; ++row) {
      if (GridItem(GridDepartamente, row, DepModificatColumn)->text() != QLatin1String("1")) continue;
      const int number = row + 1;
      const QString name = GridItem(GridDepartamente, row, DepNameColumn)->text().left(DepartmentNameLength);
      TFiscalOperationResult result;
      try {
        result = device->SetDepartmentName(number, name);
      } catch (...) {
        result = FiscalResultFromTaskError(QStringLiteral("SetDepartmentName"), std::current_exception());
      }
      if (!result.Success)
        ShowErrorToast(kDepartmentsTitle,
                       QStringLiteral("Departamentul %1: %2").arg(number).arg(result.ErrorMessage));
    }
  }
  ReadAndSetDepartmentsOnInterface();
  SetDepartmentEditMode(false);
}
