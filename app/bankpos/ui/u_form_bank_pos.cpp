#include "app/bankpos/ui/u_form_bank_pos.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/bankpos/bankpos_fiscalnet_file.h"
#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/widgets/main_form.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

const char* const kBoxTitle = "POS bancar";
constexpr int kSpeeds[] = {4800, 9600, 14400, 19200, 38400, 57600, 115200};
constexpr int kResultPaddingX = 12;
constexpr int kResultPaddingY = 11;
constexpr int kIndicatorSize = 30;
constexpr int kResultTitleHeight = 24;

QFont SizedFont(const QFont& ABase, int APixels, bool ABold = false) {
  QFont font = ABase;
  font.setPixelSize(APixels);
  font.setBold(ABold);
  return font;
}

// Sets the flag for the life of the object, so change events of the combo
// boxes do nothing while the window fills them.
class TLoading {
 public:
  explicit TLoading(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
  ~TLoading() { FFlag = FOld; }
  TLoading(const TLoading&) = delete;
  TLoading& operator=(const TLoading&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

}  // namespace

// ---------------------------------------------------------------------------
// Activity indicator
// ---------------------------------------------------------------------------

TBankPosActivityIndicator::TBankPosActivityIndicator(QWidget* AParent) : QWidget(AParent) {
  FTimer = new QTimer(this);
  FTimer->setInterval(60);
  connect(FTimer, &QTimer::timeout, this, [this] {
    FAngle = (FAngle + 30) % 360;
    update();
  });
}

void TBankPosActivityIndicator::SetRunning(bool ARunning) {
  if (ARunning)
    FTimer->start();
  else
    FTimer->stop();
  update();
}

bool TBankPosActivityIndicator::IsRunning() const { return FTimer->isActive(); }

void TBankPosActivityIndicator::paintEvent(QPaintEvent*) {
  if (!IsRunning()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int side = std::min(width(), height()) - 8;
  const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  p.setPen(QPen(PaletteColor(kColorLines), 3));
  p.drawEllipse(box);
  p.setPen(QPen(PaletteColor(kColorGreen), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(box, -FAngle * 16, 100 * 16);
}

// ---------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------

TBankPosWindowServices WithDefaults(TBankPosWindowServices AServices) {
  if (!AServices.Boxes) AServices.Boxes = DefaultDialogBoxes();
  if (!AServices.RunModal) AServices.RunModal = [](QDialog& ADialog) { return ShowModalDimmed(&ADialog); };
  if (!AServices.ComPorts) AServices.ComPorts = [] { return CreateComPortList(); };
  return AServices;
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

bool TF_BankPos::EditTerminal(QWidget* AOwner, TBankPosTerminalConfig& AConfig,
                              const TBankPosWindowServices& AServices) {
  const TBankPosWindowServices services = WithDefaults(AServices);
  auto form = std::make_unique<TF_BankPos>(AOwner, services);
  form->LoadTerminal(AConfig);
  form->PositionOverMainForm();
  if (services.RunModal(*form) != kModalOk) return false;
  AConfig.Assign(form->Editing());
  return true;
}

TF_BankPos::TF_BankPos(QWidget* AParent, TBankPosWindowServices AServices)
    : TVornakDialog(AParent),
      FServices(WithDefaults(std::move(AServices))),
      FEditing(std::make_unique<TBankPosTerminalConfig>()) {
  setObjectName(QStringLiteral("F_BankPos"));
  Draggable = true;
  FillDialogBackground = true;
  LabelTitlu = TitleText;
  LabelTitlu->setObjectName(QStringLiteral("LabelTitlu"));
  BuildControls();
  ShowEditing();
  setWindowTitle(Text(kBoxTitle));
}

TF_BankPos::~TF_BankPos() = default;

QHBoxLayout* TF_BankPos::NewRow(QWidget* AParent, const QString& ACaption, QWidget*& ARow) {
  ARow = new QWidget(AParent);
  ARow->setFixedHeight(RowSpan);
  auto* layout = new QHBoxLayout(ARow);
  layout->setContentsMargins(0, RowTopMargin, 0, 0);
  layout->setSpacing(0);
  auto* label = new QLabel(ACaption, ARow);
  label->setFixedWidth(LabelWidth);
  label->setWordWrap(true);
  // A caption too long for two lines at 14 pixels gets a smaller font
  // rather than being cut off.
  QFont font = SizedFont(label->font(), 14);
  while (font.pixelSize() > 10 && MeasureWrappedTextHeight(ACaption, font, LabelWidth) > RowHeight)
    font.setPixelSize(font.pixelSize() - 1);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: #333333;"));
  layout->addWidget(label);
  return layout;
}

void TF_BankPos::BuildControls() {
  MainLayout->setObjectName(QStringLiteral("MainLayout"));
  setStyleSheet(styleSheet() +
                QStringLiteral(
                    " #F_BankPos QComboBox, #F_BankPos QLineEdit { min-height: 26px; padding: 2px 6px;"
                    " border: 1px solid #C8C8C8; border-radius: 4px; background: white; }"
                    " #F_BankPos QComboBox:disabled, #F_BankPos QLineEdit:disabled { color: #A0A0A0;"
                    " background: %1; }"
                    " #F_BankPos QComboBox::drop-down { border: none; width: 22px; }"
                    " #ResultMemo { background: white; border: 1px solid %2; border-radius: 4px; }")
                    .arg(PaletteCss(kColorPageBackground), PaletteCss(kColorLines)));

  QHBoxLayout* row = NewRow(MainLayout, QStringLiteral("Banca"), FBankRow);
  ComboBank = new QComboBox(FBankRow);
  ComboBank->setObjectName(QStringLiteral("ComboBank"));
  for (const TBankPosBank& bank : BankPosBanks()) ComboBank->addItem(bank.DisplayName, bank.Id);
  ComboBank->setCurrentIndex(-1);
  row->addWidget(ComboBank, 1);

  row = NewRow(MainLayout, QStringLiteral("Terminal / protocol"), FProtocolRow);
  ComboProtocol = new QComboBox(FProtocolRow);
  ComboProtocol->setObjectName(QStringLiteral("ComboProtocol"));
  row->addWidget(ComboProtocol, 1);

  ParamsBox = new QWidget(MainLayout);
  ParamsBox->setObjectName(QStringLiteral("ParamsBox"));
  auto* params = new QVBoxLayout(ParamsBox);
  params->setContentsMargins(0, 0, 0, 0);
  params->setSpacing(0);
  params->setAlignment(Qt::AlignTop);

  ResultBox = new QFrame(MainLayout);
  ResultBox->setObjectName(QStringLiteral("ResultBox"));
  ResultBox->setAttribute(Qt::WA_StyledBackground);
  ResultBox->setFrameShape(QFrame::NoFrame);
  ResultBox->setStyleSheet(QStringLiteral("#ResultBox { background: %1; border: none; border-radius: 5px; }")
                               .arg(PaletteCss(kColorPageBackground)));
  ResultTitle = new QLabel(ResultBox);
  ResultTitle->setObjectName(QStringLiteral("ResultTitle"));
  ResultTitle->setFont(SizedFont(ResultTitle->font(), 14, true));
  ResultTitle->setWordWrap(true);
  ResultTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ResultMemo = new QPlainTextEdit(ResultBox);
  ResultMemo->setObjectName(QStringLiteral("ResultMemo"));
  ResultMemo->setReadOnly(true);
  ResultMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  ResultMemo->hide();
  ResultIndicator = new TBankPosActivityIndicator(ResultBox);
  ResultIndicator->setObjectName(QStringLiteral("ResultIndicator"));
  ResultIndicator->hide();
  ResultBox->hide();

  ButtonsLayout = new QWidget(MainLayout);
  ButtonsLayout->setObjectName(QStringLiteral("ButtonsLayout"));
  auto* buttons = new QHBoxLayout(ButtonsLayout);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  ButtonTest = new QPushButton(Text("Testează 1 leu"), ButtonsLayout);
  ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
  ButtonTest->setToolTip(Text("Plată reală de 1 leu pe POS, cu setările din fereastră (și nesalvate)"));
  ButtonTest->setFont(SizedFont(ButtonTest->font(), 15));
  ButtonTest->setFixedSize(ButtonWidth, ButtonsHeight);
  ButtonTest->setCursor(Qt::PointingHandCursor);
  ButtonSave = new QPushButton(ButtonsLayout);
  ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
  ButtonSave->setFont(SizedFont(ButtonSave->font(), 16));
  ButtonSave->setFixedSize(ButtonWidth, ButtonsHeight);
  ButtonSave->setCursor(Qt::PointingHandCursor);
  ButtonSave->setDefault(true);
  auto* fade = new QGraphicsOpacityEffect(ButtonSave);
  fade->setOpacity(0.45);
  fade->setEnabled(false);
  ButtonSave->setGraphicsEffect(fade);
  buttons->addWidget(ButtonTest);
  buttons->addStretch(1);
  buttons->addWidget(ButtonSave);

  connect(ComboBank, &QComboBox::currentIndexChanged, this, &TF_BankPos::BankChanged);
  connect(ComboProtocol, &QComboBox::currentIndexChanged, this, &TF_BankPos::ProtocolChanged);
  connect(ButtonTest, &QPushButton::clicked, this, &TF_BankPos::TestClick);
  connect(ButtonSave, &QPushButton::clicked, this, &TF_BankPos::SaveClick);
}

void TF_BankPos::LoadTerminal(const TBankPosTerminalConfig& AConfig) {
  FEditing->Assign(AConfig);
  ShowEditing();
}

void TF_BankPos::ShowEditing() {
  {
    TLoading loading(FLoading);
    if (FEditing->Id <= 0) {
      LabelTitlu->setText(Text("Adăugare POS bancar"));
      ButtonSave->setText(Text("✓ Salvează"));
    } else {
      LabelTitlu->setText(Text("Modificare POS bancar %1").arg(FEditing->Id));
      ButtonSave->setText(Text("✓ Modifică"));
    }
    ComboBank->setCurrentIndex(ComboBank->findData(FEditing->BankId));
    FillProtocols();
  }
  BuildParamRows();
  ResizeToContent();
}

void TF_BankPos::FillProtocols() {
  ComboProtocol->clear();
  const int bankId = ComboBank->currentIndex() >= 0 ? ComboBank->currentData().toInt() : 0;
  for (const TBankPosBank& bank : BankPosBanks())
    if (bank.Id == bankId)
      for (TBankPosProtocol protocol : bank.Protocols)
        ComboProtocol->addItem(BankPosProtocolName(protocol), static_cast<int>(protocol));
  int index = ComboProtocol->findData(static_cast<int>(FEditing->Protocol));
  if (index < 0 && ComboProtocol->count() == 1) index = 0;
  ComboProtocol->setCurrentIndex(index);
  ComboProtocol->setEnabled(ComboProtocol->count() > 0 && !FBusy);
  FEditing->Protocol =
      index >= 0 ? BankPosProtocolFromInt(ComboProtocol->itemData(index).toInt()) : bppNone;
}

void TF_BankPos::CollectEditing() {
  FEditing->BankId = ComboBank->currentIndex() >= 0 ? ComboBank->currentData().toInt() : 0;
  FEditing->Protocol = ComboProtocol->currentIndex() >= 0
                           ? BankPosProtocolFromInt(ComboProtocol->currentData().toInt())
                           : bppNone;
  for (const TParamControl& param : FParamControls) {
    QString value;
    if (auto* combo = qobject_cast<QComboBox*>(param.Control)) {
      if (combo->currentIndex() < 0)
        value.clear();
      else if (param.Def.Kind == bpkBaudRate)
        value = QString::number(combo->currentData().toInt());
      else
        value = combo->currentText();
    } else if (auto* check = qobject_cast<QCheckBox*>(param.Control)) {
      value = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (auto* edit = qobject_cast<QLineEdit*>(param.Control)) {
      value = TrimLow(edit->text());
    }
    FEditing->SetParam(param.Def.Name, value);
  }
}

void TF_BankPos::BankChanged() {
  if (FLoading) return;
  const QString oldDefault = DefaultBaudRate(FEditing->BankId, FEditing->Protocol);
  CollectEditing();
  // The speed that only was the old default gives way to the new one; a
  // speed the operator chose stays.
  if (FEditing->Param(QStringLiteral("BaudRate")) == oldDefault)
    FEditing->Params.Remove(QStringLiteral("BaudRate"));
  {
    TLoading loading(FLoading);
    FillProtocols();
  }
  BuildParamRows();
  ResizeToContent();
}

void TF_BankPos::ProtocolChanged() {
  if (FLoading) return;
  const QString oldDefault = DefaultBaudRate(FEditing->BankId, FEditing->Protocol);
  CollectEditing();
  if (FEditing->Param(QStringLiteral("BaudRate")) == oldDefault)
    FEditing->Params.Remove(QStringLiteral("BaudRate"));
  FEditing->Protocol = ComboProtocol->currentIndex() >= 0
                           ? BankPosProtocolFromInt(ComboProtocol->currentData().toInt())
                           : bppNone;
  BuildParamRows();
  ResizeToContent();
}

void TF_BankPos::FillComCombo(QComboBox* ACombo, const QString& AValue) {
  ACombo->clear();
  ACombo->addItems(FServices.ComPorts());
  if (!AValue.isEmpty() && ACombo->findText(AValue, Qt::MatchExactly) < 0) ACombo->addItem(AValue);
  ACombo->setCurrentIndex(AValue.isEmpty() ? -1 : ACombo->findText(AValue, Qt::MatchExactly));
}

void TF_BankPos::BuildParamRows() {
  for (QWidget* row : FParamRows) delete row;
  FParamRows.clear();
  FParamControls.clear();
  TBankPosProtocolInfo info;
  if (!BankPosProtocolInfo(FEditing->Protocol, info)) return;
  const QString defaultSpeed = DefaultBaudRate(FEditing->BankId, FEditing->Protocol);
  for (const TBankPosParamDef& def : info.Params) {
    const QString value = FEditing->Param(def.Name);
    QWidget* rowWidget = nullptr;
    QHBoxLayout* row = NewRow(ParamsBox, def.Caption, rowWidget);
    QWidget* control = nullptr;
    switch (def.Kind) {
      case bpkText:
      case bpkSecret: {
        auto* edit = new QLineEdit(value, rowWidget);
        // A secret never shows in the clear.
        if (def.Kind == bpkSecret) edit->setEchoMode(QLineEdit::Password);
        row->addWidget(edit, 1);
        control = edit;
        break;
      }
      case bpkComPort: {
        auto* combo = new QComboBox(rowWidget);
        combo->setFixedWidth(ComboWidth);
        FillComCombo(combo, value);
        row->addWidget(combo);
        row->addSpacing(6);
        auto* refresh = new QPushButton(Text("⟳"), rowWidget);
        refresh->setObjectName(QStringLiteral("ButtonRefreshCom"));
        refresh->setFixedSize(RefreshButtonWidth, RowHeight);
        refresh->setFont(SizedFont(refresh->font(), 18));
        refresh->setStyleSheet(QStringLiteral("padding: 0px;"));
        refresh->setToolTip(Text("Recitește porturile COM"));
        refresh->setCursor(Qt::PointingHandCursor);
        connect(refresh, &QPushButton::clicked, this, &TF_BankPos::RefreshComPorts);
        row->addWidget(refresh);
        row->addStretch(1);
        control = combo;
        break;
      }
      case bpkBaudRate: {
        auto* combo = new QComboBox(rowWidget);
        combo->setFixedWidth(ComboWidth);
        for (int speed : kSpeeds) {
          const QString number = QString::number(speed);
          combo->addItem(number == defaultSpeed ? number + QStringLiteral(" (default)") : number, speed);
        }
        int selected = -1;
        for (int i = 0; i < combo->count(); ++i)
          if (QString::number(combo->itemData(i).toInt()) == value) selected = i;
        combo->setCurrentIndex(selected);
        row->addWidget(combo);
        row->addStretch(1);
        control = combo;
        break;
      }
      case bpkBoolean: {
        auto* check = new QCheckBox(rowWidget);
        check->setChecked(value == QLatin1String("1"));
        row->addWidget(check);
        row->addStretch(1);
        control = check;
        break;
      }
    }
    control->setObjectName(QStringLiteral("Param_") + def.Name);
    static_cast<QVBoxLayout*>(ParamsBox->layout())->addWidget(rowWidget);
    rowWidget->show();
    FParamRows.push_back(rowWidget);
    FParamControls.push_back({def, control});
  }
}

std::vector<QPushButton*> TF_BankPos::ComRefreshButtons() const {
  std::vector<QPushButton*> buttons;
  for (QWidget* row : FParamRows)
    if (auto* button = row->findChild<QPushButton*>(QStringLiteral("ButtonRefreshCom"))) buttons.push_back(button);
  return buttons;
}

void TF_BankPos::RefreshComPorts() {
  for (const TParamControl& param : FParamControls) {
    if (param.Def.Kind != bpkComPort) continue;
    auto* combo = qobject_cast<QComboBox*>(param.Control);
    if (!combo) continue;
    const QString current = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    FillComCombo(combo, current);
  }
}

bool TF_BankPos::ValidateEditing() {
  CollectEditing();
  QString message;
  if (ComboBank->currentIndex() < 0)
    message = Text("Alegeți banca.");
  else
    FEditing->Validate(message);
  if (message.isEmpty()) return true;
  FServices.Boxes->Inform(Text(kBoxTitle), message, kBankPosBoxFontSize);
  return false;
}

void TF_BankPos::SaveClick() {
  if (FBusy || !ValidateEditing()) return;
  // Saved from a copy: a failed save leaves the working copy as it was,
  // a new terminal's id included.
  TBankPosTerminalConfig saved;
  saved.Assign(*FEditing);
  QString failure;
  try {
    TBankPosManager::SaveTerminal(saved);
  } catch (const EBankPosError& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isNull()) {
    FServices.Boxes->Inform(Text(kBoxTitle), Text("Nu am putut salva: ") + failure, kBankPosBoxFontSize);
    return;
  }
  FEditing->Assign(saved);
  done(kModalOk);
}

void TF_BankPos::TestClick() {
  if (FBusy || !ValidateEditing()) return;
  // The test works on its own copy of the window's configuration.
  auto copy = std::make_shared<TBankPosTerminalConfig>();
  copy->Assign(*FEditing);
  ShowResult(Text("Plată de test 1 leu: urmați instrucțiunile de pe POS..."), QString(), ColorRunning);
  SetBusy(true);
  // The result comes back to the window only while it exists.
  const QPointer<TF_BankPos> guard(this);
  QThreadPool::globalInstance()->start([copy, guard]() mutable {
    TBankPosSaleResult result;
    try {
      TBankPosManager::SaleOnTerminal(*copy, TestAmount, result);
    } catch (...) {
      // The sale may have reached the terminal: its outcome is unknown.
      ClearSaleResult(result);
      result.Amount = TestAmount;
      result.SaleSent = true;
      result.ErrorMessage = Text("Eroare neașteptată în timpul plății de test.");
    }
    copy.reset();
    QueueToMainThread([guard, result] {
      if (guard) guard->TestFinished(result);
    });
  });
}

void TF_BankPos::TestFinished(const TBankPosSaleResult& AResult) {
  SetBusy(false);
  switch (SaleResultOutcome(AResult)) {
    case 1:
      ShowResult(Text("✓ Plata de test a fost aprobată"), AResult.TextOutput, kColorGreen);
      break;
    case -1:
      // Not refused: the payment may have gone through on the terminal.
      ShowResult(Text("⚠ ") + PaymentFileUnknownOutcomePrefix() + AResult.ErrorMessage, AResult.TextOutput,
                 kColorRed);
      break;
    default:
      ShowResult(Text("✗ ") + AResult.ErrorMessage, AResult.TextOutput, kColorRed);
      break;
  }
}

void TF_BankPos::ShowResult(const QString& ATitle, const QString& ADetails, std::uint32_t AColor) {
  ResultTitle->setText(ATitle);
  ResultTitle->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(AColor)));
  ResultMemo->setPlainText(ADetails);
  ResultMemo->setVisible(!ADetails.isEmpty());
  // A title longer than one line grows the box, so that it shows whole.
  const int titleWidth = ClientWidth - MarginLeft - MarginRight - 2 * kResultPaddingX - kIndicatorSize;
  FResultTitleHeight =
      std::max(kResultTitleHeight, MeasureWrappedTextHeight(ATitle, ResultTitle->font(), titleWidth) + 4);
  FResultHeight = (ADetails.isEmpty() ? ResultHeightPlain : ResultHeightWithDetails) +
                  (FResultTitleHeight - kResultTitleHeight);
  ResultBox->setVisible(true);
  ResizeToContent();
}

void TF_BankPos::SetBusy(bool ABusy) {
  FBusy = ABusy;
  ComboBank->setEnabled(!ABusy);
  ParamsBox->setEnabled(!ABusy);
  ButtonTest->setEnabled(!ABusy);
  ButtonSave->setEnabled(!ABusy);
  // The green fill does not change with the state: the button fades instead.
  ButtonSave->graphicsEffect()->setEnabled(ABusy);
  CloseApplicationButton->setEnabled(!ABusy);
  ComboProtocol->setEnabled(!ABusy && ComboProtocol->count() > 0);
  ResultIndicator->setVisible(ABusy);
  ResultIndicator->SetRunning(ABusy);
}

int TF_BankPos::ContentHeight(int AParamRows, bool AWithResult) const {
  int height = MarginTop + TitleBarHeight + MarginBottom + 2 * RowSpan + AParamRows * RowSpan +
               GapAboveButtons + ButtonsHeight;
  if (AWithResult) height += FResultHeight + ResultTopMargin;
  return height;
}

void TF_BankPos::ResizeToContent() {
  const int rows = static_cast<int>(FParamControls.size());
  ParamsBox->setFixedHeight(rows * RowSpan);
  SetClientSize(ClientWidth, ContentHeight(rows, !ResultBox->isHidden()));
  PlaceMainLayout();
  // The new rows are placed now, not at the next pass of the event loop.
  ParamsBox->layout()->activate();
  for (QWidget* row : FParamRows) row->layout()->activate();
}

void TF_BankPos::PlaceMainLayout() {
  const int width = ClientWidth - MarginLeft - MarginRight;
  const int height = std::max(0, this->height() - TitleBarHeight - MarginTop - MarginBottom);
  // MainLayout sits in the content area, under the title bar.
  MainLayout->setGeometry(MarginLeft, MarginTop, width, height);
  FBankRow->setGeometry(0, 0, width, RowSpan);
  FProtocolRow->setGeometry(0, RowSpan, width, RowSpan);
  const int paramsHeight = static_cast<int>(FParamControls.size()) * RowSpan;
  ParamsBox->setGeometry(0, 2 * RowSpan, width, paramsHeight);
  ResultBox->setGeometry(0, 2 * RowSpan + paramsHeight + ResultTopMargin, width, FResultHeight);
  PlaceResultContent();
  ButtonsLayout->setGeometry(0, height - ButtonsHeight, width, ButtonsHeight);
}

void TF_BankPos::PlaceResultContent() {
  const int width = ResultBox->width();
  ResultIndicator->setGeometry(width - kIndicatorSize - 8, 8, kIndicatorSize, kIndicatorSize);
  ResultTitle->setGeometry(kResultPaddingX, kResultPaddingY, width - 2 * kResultPaddingX - kIndicatorSize,
                           FResultTitleHeight);
  const int memoTop = kResultPaddingY + FResultTitleHeight + 4;
  ResultMemo->setGeometry(kResultPaddingX, memoTop, width - 2 * kResultPaddingX,
                          std::max(0, ResultBox->height() - memoTop - kResultPaddingY));
}

void TF_BankPos::PositionOverMainForm() {
  const QWidget* main = ApplicationMainForm();
  if (!main || main == this) return;
  std::size_t mostParams = 0;
  for (const TBankPosProtocolInfo& info : BankPosProtocols()) mostParams = std::max(mostParams, info.Params.size());
  const int expected = MarginTop + TitleBarHeight + MarginBottom + 2 * RowSpan +
                       static_cast<int>(mostParams) * RowSpan + GapAboveButtons + ButtonsHeight;
  const QRect around = main->geometry();
  const int left = static_cast<int>(std::lround(around.left() + (around.width() - width()) / 2.0));
  const int top = static_cast<int>(std::lround(around.top() + (around.height() - expected) / 2.0));
  move(left, std::max(top, around.top()));
}

void TF_BankPos::done(int AResult) {
  // While a test payment runs the window stays, so its result finds it.
  if (FBusy) return;
  TVornakDialog::done(AResult);
}

void TF_BankPos::showEvent(QShowEvent* AEvent) {
  ApplyButtonColor(ButtonSave, kColorGreen);
  TVornakDialog::showEvent(AEvent);
  // The frame centres the window; this one sits where the main form wants it.
  PositionOverMainForm();
}

void TF_BankPos::resizeEvent(QResizeEvent* AEvent) {
  TVornakDialog::resizeEvent(AEvent);
  PlaceMainLayout();
}

void TF_BankPos::closeEvent(QCloseEvent* AEvent) {
  if (FBusy) {
    AEvent->ignore();
    return;
  }
  TVornakDialog::closeEvent(AEvent);
}
