#include "app/ui/u_numeric_vizual_input_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <thread>

#include "app/foundation/u_main_thread.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/u_question_form.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/main_window_device_factory.h"
#include "app/ui/u_toast_notifier.h"

namespace {

const QString kCashTitle = QStringLiteral("Numerar");
constexpr double kInformFontSize = 13;
// Told after a device call that ended in an error raised inside it: the
// device may have moved the cash, so nothing repeats it by itself.
const QString kCashUnknownOutcome = QStringLiteral(
    "Nu se știe dacă operația a fost făcută: verificați suma numerar din casă înainte de a o "
    "repeta.");
constexpr int kMaxWholeDigits = 14;

QFont WidgetPixelFont(const QWidget* AWidget, int APixels) {
  QFont font = AWidget->font();
  font.setPixelSize(APixels);
  return font;
}

TCashDialogServices CashDialogServicesWithDefaults(TCashDialogServices AServices) {
  if (!AServices.DeviceLock) AServices.DeviceLock = &GlobalCashRegisterLock();
  if (!AServices.RunThread)
    AServices.RunThread = [](std::function<void()> AWork) { std::thread(std::move(AWork)).detach(); };
  if (!AServices.Inform)
    AServices.Inform = [](const QString& ATitle, const QString& AText, double ASize) {
      TFQuestionForm::Inform(ATitle, AText, ASize);
    };
  return AServices;
}

}  // namespace

// ---------------------------------------------------------------------------
// Amount texts
// ---------------------------------------------------------------------------

bool TryParseCashAmount(const QString& AText, TCurrency& AAmount) {
  qsizetype i = 0;
  bool negative = false;
  if (i < AText.size() && (AText[i] == QLatin1Char('-') || AText[i] == QLatin1Char('+'))) {
    negative = AText[i] == QLatin1Char('-');
    ++i;
  }
  std::int64_t whole = 0;
  std::int64_t fraction = 0;  // ten-thousandths
  int wholeDigits = 0;
  int fractionDigits = 0;
  bool point = false;
  for (; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == QLatin1Char('.')) {
      if (point) return false;
      point = true;
      continue;
    }
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const int digit = c.unicode() - '0';
    if (!point) {
      if (++wholeDigits > kMaxWholeDigits) return false;
      whole = whole * 10 + digit;
    } else if (++fractionDigits <= 4) {
      static constexpr std::int64_t kScale[] = {1000, 100, 10, 1};
      fraction += digit * kScale[fractionDigits - 1];
    }
  }
  if (wholeDigits + fractionDigits == 0) return false;
  const std::int64_t units = whole * TCurrency::kUnitsPerOne + fraction;
  AAmount = TCurrency::FromUnits(negative ? -units : units);
  return true;
}

QString ShortestCashText(TCurrency AAmount) {
  QString text = AAmount.ToQString(4);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

QString CashLabelAmount(TCurrency AAmount) {
  QString text = AAmount.ToQString(2);
  const bool negative = text.startsWith(QLatin1Char('-'));
  if (negative) text.remove(0, 1);
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  for (qsizetype at = point - 3; at > 0; at -= 3) text.insert(at, QLatin1Char(','));
  return negative ? QLatin1Char('-') + text : text;
}

// ---------------------------------------------------------------------------
// The form
// ---------------------------------------------------------------------------

TF_Numeric_input_form::TF_Numeric_input_form(TCashDialogServices AServices, QWidget* AParent)
    : TVornakDialog(AParent), FServices(CashDialogServicesWithDefaults(std::move(AServices))) {
  setObjectName(QStringLiteral("F_Numeric_input_form"));
  FillDialogBackground = true;
  Draggable = false;
  SetClientSize(FormWidth, FormHeight);
  BuildContent();
  // The frame's close button ends the dialog as cancelled.
  QObject::disconnect(CloseApplicationButton, &QToolButton::clicked, this, nullptr);
  connect(CloseApplicationButton, &QToolButton::clicked, this,
          &TF_Numeric_input_form::CloseApplicationButtonClick);
}

TF_Numeric_input_form::~TF_Numeric_input_form() = default;

void TF_Numeric_input_form::BuildContent() {
  QWidget* content = ContentArea;
  constexpr int left = 20;
  constexpr int width = FormWidth - 2 * left;

  Label1 = new QLabel(content);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(WidgetPixelFont(Label1, 16));
  Label1->setWordWrap(true);
  Label1->setGeometry(left, 10, width, 24);

  EditAmount = new QLineEdit(content);
  EditAmount->setObjectName(QStringLiteral("EditAmount"));
  EditAmount->setProperty("StyleLookup", QStringLiteral("EditstyleRound"));
  EditAmount->setFont(WidgetPixelFont(EditAmount, 22));
  EditAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  EditAmount->setGeometry(left, 42, width - 58, 48);
  EditAmount->setStyleSheet(
      QStringLiteral(
          "QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 12px; background: white; }"
          " QLineEdit:focus { border: 1px solid %2; }")
          .arg(PaletteCss(kColorLines), PaletteCss(kColorGreen)));
  connect(EditAmount, &QLineEdit::textChanged, this, &TF_Numeric_input_form::EditAmountChangeTracking);

  Button12 = new QPushButton(QStringLiteral("⌫"), content);
  Button12->setObjectName(QStringLiteral("Button12"));
  QFont eraseFont(QStringLiteral("Arial Unicode MS"));
  eraseFont.setPixelSize(26);
  Button12->setFont(eraseFont);
  Button12->setFocusPolicy(Qt::NoFocus);
  Button12->setAutoDefault(false);
  Button12->setGeometry(left + width - 50, 42, 50, 48);
  connect(Button12, &QPushButton::clicked, this, &TF_Numeric_input_form::Button12Click);

  // One line: a device error longer than the line (or of several lines) is
  // cut with "…", and the tooltip carries it whole.
  LabelCashInFiscalDevice = new TElidedLabel(content);
  LabelCashInFiscalDevice->setObjectName(QStringLiteral("LabelCashInFiscalDevice"));
  LabelCashInFiscalDevice->setGeometry(left, 96, width, 22);
  LabelCashInFiscalDevice->setStyleSheet(QStringLiteral("color: #555555;"));

  GridPanelLayout1 = new QWidget(content);
  GridPanelLayout1->setObjectName(QStringLiteral("GridPanelLayout1"));
  GridPanelLayout1->setGeometry(left, 126, width, FormHeight - TitleBarHeight - 126 - 20);
  auto* grid = new QGridLayout(GridPanelLayout1);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  const auto newKey = [&](const QString& AText, int APixels) {
    auto* key = new QPushButton(AText, GridPanelLayout1);
    key->setFont(WidgetPixelFont(key, APixels));
    key->setFocusPolicy(Qt::NoFocus);
    key->setAutoDefault(false);
    key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return key;
  };
  const char* const digits[3][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      QPushButton* key = newKey(QString::fromLatin1(digits[row][column]), 22);
      key->setObjectName(QStringLiteral("Key") + key->text());
      grid->addWidget(key, row, column);
      FKeys << key;
    }
  ClearButton = newKey(QStringLiteral("Clear"), 20);
  ClearButton->setObjectName(QStringLiteral("ClearButton"));
  grid->addWidget(ClearButton, 3, 0);
  QPushButton* zero = newKey(QStringLiteral("0"), 22);
  zero->setObjectName(QStringLiteral("Key0"));
  grid->addWidget(zero, 3, 1);
  QPushButton* point = newKey(QStringLiteral("."), 22);
  point->setObjectName(QStringLiteral("KeyPoint"));
  grid->addWidget(point, 3, 2);
  FKeys << zero << point;
  for (QPushButton* key : FKeys)
    connect(key, &QPushButton::clicked, this, [this, key] { GenericButtonClick(key); });
  connect(ClearButton, &QPushButton::clicked, this, &TF_Numeric_input_form::ClearButtonClick);

  auto* actions = new QWidget(GridPanelLayout1);
  actions->setObjectName(QStringLiteral("ActionsRow"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  Button10 = newKey(QStringLiteral("Depune"), 20);
  Button10->setObjectName(QStringLiteral("Button10"));
  Button11 = newKey(QStringLiteral("Anulează"), 20);
  Button11->setObjectName(QStringLiteral("Button11"));
  row->addWidget(Button10, 1);
  row->addWidget(Button11, 1);
  grid->addWidget(actions, 4, 0, 1, 3);
  for (int r = 0; r < 5; ++r) grid->setRowStretch(r, 1);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  connect(Button10, &QPushButton::clicked, this, &TF_Numeric_input_form::Button10Click);
  connect(Button11, &QPushButton::clicked, this, &TF_Numeric_input_form::Button11Click);
}

QPushButton* TF_Numeric_input_form::Key(const QString& AText) const {
  for (QPushButton* key : FKeys)
    if (key->text() == AText) return key;
  return nullptr;
}

void TF_Numeric_input_form::showEvent(QShowEvent* AEvent) {
  FormShow();
  TVornakDialog::showEvent(AEvent);
}

void TF_Numeric_input_form::FormShow() {
  ++FShowing;
  ReadAvailableCash();
  if (FOperation == coDeposit) {
    SetTitle(QStringLiteral("Depunere numerar în casă"));
    Label1->setText(QStringLiteral("Introduceți suma numerar de depus"));
    Button10->setText(QStringLiteral("Depunere"));
    ApplyButtonColor(Button10, kColorGreen);
  } else {
    SetTitle(QStringLiteral("Retragere numerar"));
    Label1->setText(QStringLiteral("Introduceți suma numerar de retras"));
    Button10->setText(QStringLiteral("Retragere"));
    ApplyButtonColor(Button10, kColorRed);
  }
  Label1->resize(Label1->width(), qMax(24, Label1->heightForWidth(Label1->width())));
  ClearButtonClick();
  SetValidAmount(false);
}

void TF_Numeric_input_form::SetValidAmount(bool AValue) {
  FValidAmount = AValue;
  Button10->setEnabled(AValue);
}

void TF_Numeric_input_form::EditAmountChangeTracking() {
  if (FUpdatingText) return;
  TCurrency amount;
  const bool parsed = TryParseCashAmount(EditAmount->text(), amount);
  SetValidAmount(parsed && !amount.IsZero());
  if (!parsed) return;
  // Cut to two decimals toward zero.
  constexpr std::int64_t cent = TCurrency::kUnitsPerOne / 100;
  const TCurrency cut = TCurrency::FromUnits(amount.Units() / cent * cent);
  if (cut == amount) return;
  FUpdatingText = true;
  EditAmount->setText(ShortestCashText(cut));
  FUpdatingText = false;
  MoveCaretToEnd();
  SetValidAmount(!cut.IsZero());
}

void TF_Numeric_input_form::GenericButtonClick(QPushButton* AKey) {
  if (AKey) AppendKey(AKey->text());
}

void TF_Numeric_input_form::AppendKey(const QString& AKey) {
  const QString text = EditAmount->text();
  if (AKey == QLatin1String(".") && text.contains(QLatin1Char('.'))) return;
  TCurrency amount;
  const bool parsed = TryParseCashAmount(text, amount);
  if ((!parsed || amount.IsZero()) && text != QLatin1String("."))
    EditAmount->setText(AKey);
  else
    EditAmount->setText(text + AKey);
  MoveCaretToEnd();
}

void TF_Numeric_input_form::ClearButtonClick() {
  EditAmount->setText(QStringLiteral("0.00"));
  EditAmount->setFocus();
  EditAmount->selectAll();
}

void TF_Numeric_input_form::Button12Click() {
  QString text = EditAmount->text();
  if (!text.isEmpty()) {
    text.chop(1);
    EditAmount->setText(text);
  }
  MoveCaretToEnd();
}

void TF_Numeric_input_form::MoveCaretToEnd() { EditAmount->setCursorPosition(EditAmount->text().size()); }

void TF_Numeric_input_form::Inform(const QString& AText) { FServices.Inform(kCashTitle, AText, kInformFontSize); }

void TF_Numeric_input_form::Button10Click() {
  TCurrency parsed;
  if (!TryParseCashAmount(EditAmount->text(), parsed)) {
    Inform(QStringLiteral("Suma introdusă nu este validă."));
    return;
  }
  const TCurrency magnitude = parsed.IsNegative() ? -parsed : parsed;
  const TCurrency amount = FOperation == coDeposit ? magnitude : -magnitude;
  // One press, one operation: the action waits for the end of this one.
  SetValidAmount(false);
  const int showing = FShowing;
  QPointer<TF_Numeric_input_form> self(this);
  DoDepositRedrawOperationAsync(amount, [self, showing](bool AOk, const QString& AError, bool AUnknown) {
    if (self) self->OperationDone(showing, AOk, AError, AUnknown);
  });
}

void TF_Numeric_input_form::OperationDone(int AShowing, bool AOk, const QString& AError,
                                          bool AUnknownOutcome) {
  const bool sameShowing = AShowing == FShowing && isVisible();
  if (AOk) {
    if (sameShowing) done(ResultDone);
    return;
  }
  if (AUnknownOutcome) {
    Inform(AError + QStringLiteral("\r\n") + kCashUnknownOutcome);
    // The drawer's amount tells the operator what happened.
    if (sameShowing) ReadAvailableCash();
    return;
  }
  Inform(AError);
  if (sameShowing) EditAmountChangeTracking();
}

void TF_Numeric_input_form::DoDepositRedrawOperationAsync(
    TCurrency AAmount, std::function<void(bool, const QString&, bool)> AOnDone) {
  IFiscalDevicePtr device = FFiscalDevice;
  TCashRegisterLock* lock = FServices.DeviceLock;
  FServices.RunThread([device, lock, AAmount, AOnDone = std::move(AOnDone)] {
    bool ok = false;
    bool unknown = false;
    QString message;
    lock->Acquire();
    if (!device) {
      message = kFiscalDeviceNotAssigned;
    } else {
      try {
        const TFiscalOperationResult result = device->AddRemoveCashFromCashRegister(AAmount);
        ok = result.Success;
        message = result.ErrorMessage;
      } catch (...) {
        unknown = true;
        message = FiscalResultFromTaskError(QStringLiteral("AddRemoveCashFromCashRegister"),
                                            std::current_exception())
                      .ErrorMessage;
      }
    }
    lock->Release();
    QueueToMainThread([AOnDone, ok, message, unknown] { AOnDone(ok, message, unknown); });
  });
}

void TF_Numeric_input_form::ReadAvailableCash() {
  if (FCashThread != 0) return;
  LabelCashInFiscalDevice->setText(QStringLiteral("Se obține suma numerar disponibilă în casă..."));
  const int thread = ++FLastThread;
  FCashThread = thread;
  IFiscalDevicePtr device = FFiscalDevice;
  TCashRegisterLock* lock = FServices.DeviceLock;
  QPointer<TF_Numeric_input_form> self(this);
  FServices.RunThread([self, device, lock, thread] {
    TFiscalOperationResult result;
    TCurrency cash;
    lock->Acquire();
    if (!device) {
      result =
          TFiscalOperationResult::Fail(QStringLiteral("GetAvailableCashInRegister"), QString(), kFiscalDeviceNotAssigned);
    } else {
      try {
        result = device->GetAvailableCashInRegister(cash);
      } catch (...) {
        result =
            FiscalResultFromTaskError(QStringLiteral("GetAvailableCashInRegister"), std::current_exception());
      }
    }
    lock->Release();
    QueueToMainThread([self, result, cash, thread] {
      if (!self) return;
      if (result.Success) {
        self->LabelCashInFiscalDevice->setText(QStringLiteral("Suma numerar disponibilă în casă: ") +
                                               CashLabelAmount(cash) + QStringLiteral("lei"));
        self->LabelCashInFiscalDevice->setToolTip(QString());
      } else {
        self->LabelCashInFiscalDevice->setText(result.ErrorMessage);
        self->LabelCashInFiscalDevice->setToolTip(result.ErrorMessage);
      }
      self->CashThreadTerminated(thread);
    });
  });
}

void TF_Numeric_input_form::CashThreadTerminated(int AThread) {
  if (FCashThread == AThread) FCashThread = 0;
}

void TF_Numeric_input_form::Button11Click() { done(ResultCancelled); }

void TF_Numeric_input_form::CloseApplicationButtonClick() { done(ResultCancelled); }

void TF_Numeric_input_form::reject() { done(ResultCancelled); }

// ---------------------------------------------------------------------------
// The program's instance
// ---------------------------------------------------------------------------

namespace {
TF_Numeric_input_form* g_numericInputForm = nullptr;
}  // namespace

TF_Numeric_input_form* F_Numeric_input_form() {
  if (!g_numericInputForm) g_numericInputForm = new TF_Numeric_input_form();
  return g_numericInputForm;
}

void FreeNumericInputForm() {
  delete g_numericInputForm;
  g_numericInputForm = nullptr;
}
