#include "app/devices/detection/ui/u_detect_fiscal_device.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTableWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/help/ui/u_tutorial_mod_lucru.h"
#include "app/widgets/u_form_helpers.h"

namespace {

constexpr int kButtonHeight = 38;
constexpr int kRowButtonWidth = 175;
constexpr int kRowButtonGap = 15;
constexpr int kRowButtonY = 405;
constexpr int kWideButtonWidth = 220;
constexpr double kWideButtonX = 207.5;
constexpr int kLabelX = 40;
constexpr int kLabelWidth = 555;
constexpr int kTitleHeight = 32;
constexpr int kSubHeight = 24;
constexpr int kTipsHeight = 90;
constexpr int kCenterSize = 72;

const QString kCheckMark = QStringLiteral("\u2713");
const QString kDot = QStringLiteral("  \u00B7  ");

int Px(double AValue) { return static_cast<int>(std::lround(AValue)); }

QLabel* MakeLabel(QWidget* AParent, const char* AName, int APixelSize, bool ABold, std::uint32_t AColor) {
  auto* label = Named(new QLabel(AParent), AName);
  QFont font = label->font();
  font.setPixelSize(APixelSize);
  font.setBold(ABold);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(PaletteCss(AColor)));
  return label;
}

void MoveLabel(QLabel* ALabel, int AY, int AHeight) { ALabel->setGeometry(kLabelX, AY, kLabelWidth, AHeight); }

// The manufacturer text of a family.
QString Manufacturer(TFiscalDeviceKind AKind) { return TFiscalDeviceProfile::ForKind(AKind).Manufacturer; }

// The families in their order.
constexpr TFiscalDeviceKind kFamilies[] = {TFiscalDeviceKind::fdkCeldra, TFiscalDeviceKind::fdkDatecs,
                                           TFiscalDeviceKind::fdkDaisy};

}  // namespace

// ---------------------------------------------------------------------------
// TDetectReportRelay
// ---------------------------------------------------------------------------

void TDetectReportRelay::UpdateStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                                      int AProgress) {
  FTarget->UpdateStatus(ACom, ASpeed, AStatus, AProgress);
}
void TDetectReportRelay::StartPhase(int AMaximum) { FTarget->StartPhase(AMaximum); }
void TDetectReportRelay::SetNetworkText(const QString& AText) { FTarget->SetNetworkText(AText); }
void TDetectReportRelay::DoFound(const TDetectResult& AResult) { FTarget->DoFound(AResult); }

// ---------------------------------------------------------------------------
// TDetectCircle
// ---------------------------------------------------------------------------

TDetectCircle::TDetectCircle(QWidget* AParent) : QWidget(AParent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TDetectCircle::SetFill(std::uint32_t AArgb) {
  FFill = AArgb;
  update();
}

void TDetectCircle::SetStroke(std::uint32_t AArgb, int AThickness) {
  FStroke = AArgb;
  FThickness = AThickness;
  update();
}

void TDetectCircle::SetOpacity(qreal AOpacity) {
  FOpacity = AOpacity;
  update();
}

void TDetectCircle::paintEvent(QPaintEvent*) {
  if (FOpacity <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(FOpacity);
  const qreal inset = FStroke != 0 ? FThickness / 2.0 : 0.0;
  p.setPen(FStroke != 0 ? QPen(PaletteColor(FStroke), FThickness) : QPen(Qt::NoPen));
  p.setBrush(FFill != 0 ? QBrush(PaletteColor(FFill)) : QBrush(Qt::NoBrush));
  p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TF_Auto_Detect::TF_Auto_Detect(QWidget* AParent) : TVornakDialog(AParent) {
  setObjectName(QStringLiteral("F_Auto_Detect"));
  Draggable = true;
  FillDialogBackground = true;
  LabelTitlu = TitleText;
  SetTitle(QStringLiteral("Auto detectare echipament fiscal"));
  // The close button of the title strip is the window's close button.
  CloseApplicationButton->disconnect(this);
  connect(CloseApplicationButton, &QToolButton::clicked, this, &TF_Auto_Detect::CloseClick);

  BuildView();

  // The frame over everything, following the window's contents.
  auto* frame = Named(new QFrame(this), "Rectangle1");
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  frame->setStyleSheet(QStringLiteral("#Rectangle1 { background: transparent; border: 1px solid %1; }")
                           .arg(PaletteCss(FrameColor)));
  Rectangle1 = frame;
  SetClientSize(FormWidth, FormHeight);

  ProbeTcpHost = [](const QString& AHost, int APort, const QString& APassword, int ATimeoutMs) {
    return TCeldraCashRegister::ProbeTcpHost(AHost, APort, APassword, ATimeoutMs);
  };
}

TF_Auto_Detect::~TF_Auto_Detect() {
  // A search still running is asked to stop; its reports until it ends are
  // still taken (the window is whole until this body ends), but its end is
  // no longer handled.
  EndSearch();
  ++FPasswordCheckSeq;
}

void TF_Auto_Detect::BuildView() {
  // The dialog frame's own content layout is not used.
  MainLayout->hide();
  FView = Named(new QWidget(ContentArea), "FView");
  // Flat buttons: the accent ones then show their colour as a plain fill
  // (their own colours come from ApplyButtonColor and win over these).
  FView->setStyleSheet(QStringLiteral(
      "#FView QPushButton { border: 1px solid %1; border-radius: 4px; background: %2; color: %3; padding: 0 8px; }"
      " #FView QPushButton:hover { background: %4; }"
      " #FView QPushButton:pressed { background: %5; }"
      " #FView QPushButton:disabled { color: %6; }"
      " #FView QPushButton#FBtnRetry, #FView QPushButton#FBtnCheckPassword { border-color: %7; }")
                           .arg(QStringLiteral("#c8c8c8"), PaletteCss(kColorWhite), QStringLiteral("#333333"),
                                PaletteCss(kColorPageBackground), PaletteCss(kColorLines),
                                QStringLiteral("#a0a0a0"), PaletteCss(AccentColor)));

  FRadar = Named(new QWidget(FView), "FRadar");
  FRadar->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (int i = 0; i < RingCount; ++i) {
    auto* ring = new TDetectCircle(FRadar);
    ring->setObjectName(QStringLiteral("FRing%1").arg(i));
    ring->SetStroke(AccentColor, 3);
    ring->SetOpacity(0);
    FRings[i] = ring;
    FRingSizes[i] = QSize(RingStartSize, RingStartSize);

    // Width, height and opacity, each its own looping animation.
    const std::array<std::pair<QVariant, QVariant>, 3> ranges = {{
        {RingStartSize, RingEndSize},
        {RingStartSize, RingEndSize},
        {0.9, 0.0},
    }};
    for (int property = 0; property < 3; ++property) {
      auto* animation = new QVariantAnimation(this);
      animation->setObjectName(QStringLiteral("FRing%1Animation%2").arg(i).arg(property));
      animation->setStartValue(ranges[property].first);
      animation->setEndValue(ranges[property].second);
      animation->setDuration(RingDurationMs);
      animation->setLoopCount(-1);
      animation->setEasingCurve(QEasingCurve::OutQuad);
      connect(animation, &QVariantAnimation::valueChanged, this, [this, i, property](const QVariant& AValue) {
        if (property == 2) {
          FRings[i]->SetOpacity(AValue.toReal());
          return;
        }
        if (property == 0) FRingSizes[i].setWidth(AValue.toInt());
        else FRingSizes[i].setHeight(AValue.toInt());
        PlaceRing(i);
      });
      FRingAnimations[i][property] = animation;
    }
    auto* delay = new QTimer(this);
    delay->setSingleShot(true);
    delay->setInterval(RingDelayStepMs * i);
    connect(delay, &QTimer::timeout, this, [this, i] {
      for (QVariantAnimation* animation : FRingAnimations[i]) animation->start();
    });
    FRingDelays[i] = delay;
  }
  FCenter = Named(new TDetectCircle(FRadar), "FCenter");
  FCenter->SetFill(AccentColor);
  FCenterLabel = MakeLabel(FCenter, "FCenterLabel", 22, true, kColorWhite);

  FTitle = MakeLabel(FView, "FTitle", 20, true, TitleColor);
  FSub = MakeLabel(FView, "FSub", 13, false, SubtitleColor);
  FTips = MakeLabel(FView, "FTips", 12, false, TipsColor);
  MoveLabel(FTitle, 220, kTitleHeight);
  MoveLabel(FSub, 256, kSubHeight);
  MoveLabel(FTips, 290, kTipsHeight);

  auto button = [this](const char* AName, const QString& AText, void (TF_Auto_Detect::*AClick)()) {
    auto* b = Named(new QPushButton(AText, FView), AName);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFixedHeight(kButtonHeight);
    connect(b, &QPushButton::clicked, this, AClick);
    return b;
  };
  FBtnStop = button("FBtnStop", QStringLiteral("Oprește căutarea"), &TF_Auto_Detect::StopClick);
  FBtnRetry = button("FBtnRetry", QStringLiteral("Încearcă din nou"), &TF_Auto_Detect::RetryClick);
  FBtnDetails = button("FBtnDetails", QStringLiteral("Afișează detalii"), &TF_Auto_Detect::DetailsClick);
  FBtnClose = button("FBtnClose", QStringLiteral("Închide"), &TF_Auto_Detect::CloseClick);
  FBtnCheckPassword =
      button("FBtnCheckPassword", QStringLiteral("Verifică parola"), &TF_Auto_Detect::CheckPasswordClick);
  FBtnGuide = button("FBtnGuide", QStringLiteral("Cum aflu parola TCP?"), &TF_Auto_Detect::GuideClick);
  ApplyButtonColor(FBtnRetry, AccentColor);
  ApplyButtonColor(FBtnCheckPassword, AccentColor);

  FPasswordEdit = Named(new QLineEdit(FView), "FPasswordEdit");
  FPasswordEdit->setGeometry(Px(207.5), 272, 220, 32);
  FPasswordEdit->setAlignment(Qt::AlignCenter);
  FPasswordEdit->installEventFilter(this);

  FChoiceBox = Named(new QScrollArea(FView), "FChoiceBox");
  FChoiceBox->setFrameShape(QFrame::NoFrame);
  FChoiceBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FChoiceBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FChoiceBox->setWidgetResizable(false);
  FChoiceBox->setStyleSheet(QStringLiteral("QScrollArea#FChoiceBox, QWidget#FChoiceContent { background: %1; }")
                                .arg(PaletteCss(kColorMainPanel)));

  StringGrid1 = Named(new QTableWidget(0, 3, FView), "StringGrid1");
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setDefaultSectionSize(GridRowHeight);
  StringGrid1->horizontalHeader()->setStretchLastSection(false);
  StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  StringGrid1->setWordWrap(false);
  SetGridHeaders();
  StringGrid1->hide();

  FCloseTimer = new QTimer(this);
  FCloseTimer->setObjectName(QStringLiteral("FCloseTimer"));
  FCloseTimer->setInterval(CloseDelayMs);
  connect(FCloseTimer, &QTimer::timeout, this, &TF_Auto_Detect::CloseTimerTimer);

  FCenter->resize(kCenterSize, kCenterSize);
  FCenterLabel->setGeometry(0, 0, kCenterSize, kCenterSize);
  PlaceRadar(RingEndSize, 232.5, 30);
  HideAll();
  ++FPasswordCheckSeq;
}

void TF_Auto_Detect::resizeEvent(QResizeEvent* AEvent) {
  TVornakDialog::resizeEvent(AEvent);
  if (FView) FView->setGeometry(ContentArea->rect());
  if (Rectangle1) {
    Rectangle1->setGeometry(rect());
    Rectangle1->raise();
  }
}

// ---------------------------------------------------------------------------
// Inputs and the modal show
// ---------------------------------------------------------------------------

void TF_Auto_Detect::SetInputs(const TAutoDetectInputs& AInputs, const QString& ATitle) {
  FiscalDevice = AInputs.FiscalDevice;
  Kinds = TFiscalDeviceKinds();
  for (TFiscalDeviceKind kind : AInputs.Kinds) Kinds.Include(kind);
  ConnectionKind = AInputs.ConnectionKind;
  TcpPort = AInputs.TcpPort;
  TcpPassword = AInputs.TcpPassword;
  PreferredHost = AInputs.PreferredHost;
  SetTitle(ATitle);
}

int TF_Auto_Detect::ShowModalDimmed() { return ::ShowModalDimmed(this); }

void TF_Auto_Detect::ClearFiscalDevice() {
  FiscalDevice.reset();
  if (FDetectThread && FDetectThread->isFinished()) FDetectThread->FiscalDevice.reset();
}

void TF_Auto_Detect::showEvent(QShowEvent* AEvent) {
  // The frame's show centres the window.
  TVornakDialog::showEvent(AEvent);
  if (!AEvent->spontaneous()) FormShow();
}

void TF_Auto_Detect::FormShow() {
  SetDetectionRunning(false);
  ClearGrid();
  SetDetectionRunning(true);
}

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

void TF_Auto_Detect::SetDetectionRunning(bool AValue) {
  FDetectionRunning = AValue;
  if (!AValue) return;
  // The thread of the last search is kept until now; one that still runs
  // (it found a device and the window closed while its port workers ended)
  // is asked to stop first, and what it still reports is dropped.
  EndSearch();
  CloseRequested = false;
  FoundShown = false;
  AutoDetectResult = TDetectResult();
  ClearGrid();
  ShowSearching();

  auto thread = std::make_unique<ThreadDetectFiscalDevice>(DetectSeams);
  thread->FiscalDevice = FiscalDevice;
  thread->Kinds = Kinds;
  thread->ConnectionKind = ConnectionKind;
  thread->TcpPort = TcpPort;
  thread->TcpPassword = TcpPassword;
  thread->PreferredHost = PreferredHost;
  FRelay = std::make_unique<TDetectReportRelay>(this);
  thread->SetReceiver(FRelay.get(), FRelay.get());
  ThreadDetectFiscalDevice* sender = thread.get();
  connect(thread.get(), &QThread::finished, this, [this, sender] { DetectionTerminated(sender); },
          Qt::QueuedConnection);
  FDetectThread = std::move(thread);
  FDetectThread->start();
}

void TF_Auto_Detect::EndSearch() {
  if (FDetectThread) {
    FDetectThread->disconnect(this);
    if (!FDetectThread->isFinished()) {
      FDetectThread->requestInterruption();
      FDetectThread->WaitProcessingEvents();
    }
    FDetectThread.reset();
  }
  FRelay.reset();
}

bool TF_Auto_Detect::Searching() const { return FDetectionRunning && FDetectThread; }

void TF_Auto_Detect::DetectionTerminated(ThreadDetectFiscalDevice* ASender) {
  if (ASender != FDetectThread.get() || !FDetectThread) return;
  ThreadDetectFiscalDevice& thread = *FDetectThread;
  if (thread.Found.load(std::memory_order_acquire) && !FoundShown && !CloseRequested)
    DoFound(thread.FoundResult);
  thread.FiscalDevice.reset();
  SetDetectionRunning(false);
  if (CloseRequested) {
    done(-1);
    return;
  }
  if (FoundShown) return;
  if (!NetworkSearch() || FStoppedByUser) ShowNotFound();
  else ShowTcpResults(thread.TcpFindings);
}

void TF_Auto_Detect::UpdateStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                                  int AProgress) {
  StringGrid1->setUpdatesEnabled(false);
  if (AProgress >= 0) {
    FProgressValue = AProgress;
    if (FProgressMax > 0 && !FBtnStop->isHidden() && FBtnStop->isEnabled()) {
      const int percent = static_cast<int>(std::lround(FProgressValue * 100.0 / FProgressMax));
      if (NetworkSearch())
        FSub->setText(QStringLiteral("Se verifică rețeaua %1...  %2%").arg(FNetText).arg(percent));
      else
        FSub->setText(QStringLiteral("Se verifică porturile USB / COM...  %1%").arg(percent));
    }
  }
  if (!ASpeed.isEmpty() || !AStatus.isEmpty()) {
    int row = -1;
    for (int r = StringGrid1->rowCount() - 1; r >= 0 && row < 0; --r) {
      const QTableWidgetItem* first = StringGrid1->item(r, 0);
      if (!first || first->text() != ACom) continue;
      if (NetworkSearch()) {
        const QTableWidgetItem* second = StringGrid1->item(r, 1);
        if (!second || second->text() != ASpeed) continue;
      }
      row = r;
    }
    if (row < 0) {
      row = StringGrid1->rowCount();
      StringGrid1->insertRow(row);
    }
    const QString cells[3] = {ACom, ASpeed, AStatus};
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* item = StringGrid1->item(row, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        StringGrid1->setItem(row, c, item);
      }
      item->setText(cells[c]);
      item->setToolTip(cells[c]);  // long port names do not fit the first column
    }
    const int column = StringGrid1->currentColumn() >= 0 ? StringGrid1->currentColumn() : 0;
    StringGrid1->setCurrentCell(row, column);
  }
  StringGrid1->setUpdatesEnabled(true);
}

void TF_Auto_Detect::StartPhase(int AMaximum) {
  FProgressMax = AMaximum;
  FProgressValue = 0;
}

void TF_Auto_Detect::SetNetworkText(const QString& AText) {
  FNetText = AText;
  if (!FBtnStop->isHidden() && FBtnStop->isEnabled())
    FSub->setText(QStringLiteral("Se verifică rețeaua %1...").arg(AText));
}

void TF_Auto_Detect::DoFound(const TDetectResult& AResult) {
  // Once the user closed the window during the search, a device that turns
  // up meanwhile is not taken over.
  if (CloseRequested) return;
  FoundShown = true;
  AutoDetectResult = AResult;
  ShowFound(AResult);
  FCloseTimer->start();
}

// ---------------------------------------------------------------------------
// The states
// ---------------------------------------------------------------------------

void TF_Auto_Detect::HideAll() {
  FTips->hide();
  StringGrid1->hide();
  for (QPushButton* b : {FBtnStop, FBtnRetry, FBtnDetails, FBtnClose, FBtnCheckPassword, FBtnGuide}) b->hide();
  FPasswordEdit->hide();
  FChoiceBox->hide();
  FSub->show();
  ++FPasswordCheckSeq;
}

void TF_Auto_Detect::PlaceRadar(int ASize, double AX, double AY) {
  FRadar->setGeometry(Px(AX), Px(AY), ASize, ASize);
  FCenter->move((ASize - kCenterSize) / 2, (ASize - kCenterSize) / 2);
  for (int i = 0; i < RingCount; ++i) PlaceRing(i);
}

void TF_Auto_Detect::PlaceRing(int AIndex) {
  const QSize size = FRingSizes[AIndex];
  const QRect radar = FRadar->rect();
  FRings[AIndex]->setGeometry(radar.center().x() + 1 - size.width() / 2,
                              radar.center().y() + 1 - size.height() / 2, size.width(), size.height());
  FRings[AIndex]->lower();
}

void TF_Auto_Detect::SetCenter(std::uint32_t AColor, int AFontSize, const QString& AText) {
  FCenter->SetFill(AColor);
  QFont font = FCenterLabel->font();
  font.setPixelSize(AFontSize);
  FCenterLabel->setFont(font);
  FCenterLabel->setText(AText);
  FCenter->raise();
}

void TF_Auto_Detect::StartRings() {
  for (int i = 0; i < RingCount; ++i) {
    FRings[i]->show();
    if (FRingDelays[i]->interval() == 0) {
      for (QVariantAnimation* animation : FRingAnimations[i]) animation->start();
    } else {
      FRingDelays[i]->start();
    }
  }
}

void TF_Auto_Detect::StopRings() {
  for (int i = 0; i < RingCount; ++i) {
    FRingDelays[i]->stop();
    for (QVariantAnimation* animation : FRingAnimations[i]) animation->stop();
    FRings[i]->hide();
    FRings[i]->SetOpacity(0);
    FRingSizes[i] = QSize(RingStartSize, RingStartSize);
    PlaceRing(i);
  }
}

void TF_Auto_Detect::LayoutButtons(const std::vector<QPushButton*>& AButtons) {
  const int n = static_cast<int>(AButtons.size());
  const double x0 = (FormWidth - kRowButtonWidth * n - kRowButtonGap * (n - 1)) / 2.0;
  for (int i = 0; i < n; ++i) {
    AButtons[i]->setGeometry(Px(x0 + (kRowButtonWidth + kRowButtonGap) * i), kRowButtonY, kRowButtonWidth,
                             kButtonHeight);
    AButtons[i]->show();
  }
}

void TF_Auto_Detect::PlaceWide(QPushButton* AButton) {
  AButton->setGeometry(Px(kWideButtonX), kRowButtonY, kWideButtonWidth, kButtonHeight);
  AButton->show();
}

void TF_Auto_Detect::SetGridHeaders() {
  const bool network = NetworkSearch();
  StringGrid1->setHorizontalHeaderLabels({network ? QStringLiteral("Adresă IP") : QStringLiteral("Port COM"),
                                          network ? QStringLiteral("Port") : QStringLiteral("Viteza"),
                                          QStringLiteral("Status")});
  StringGrid1->setColumnWidth(0, network ? 130 : 90);
  StringGrid1->setColumnWidth(1, network ? 60 : 80);
  StringGrid1->setColumnWidth(2, network ? 370 : 390);
}

void TF_Auto_Detect::ClearGrid() { StringGrid1->setRowCount(0); }

void TF_Auto_Detect::ShowSearching() {
  HideAll();
  PlaceRadar(RingEndSize, 232.5, 30);
  StopRings();
  StartRings();
  SetCenter(AccentColor, 18, NetworkSearch() ? QStringLiteral("IP") : QStringLiteral("COM"));
  FTitle->setText(QStringLiteral("Caut casa de marcat%1...").arg(KindsText()));
  MoveLabel(FTitle, 220, kTitleHeight);
  FSub->setText(NetworkSearch() ? QStringLiteral("Se verifică rețeaua locală")
                                : QStringLiteral("Se verifică porturile USB / COM ale calculatorului"));
  MoveLabel(FSub, 256, kSubHeight);
  FBtnStop->setEnabled(true);
  PlaceWide(FBtnStop);
  FStoppedByUser = false;
  FDetailsVisible = false;
  FCloseTimer->stop();
  FNetText.clear();
  SetGridHeaders();
}

void TF_Auto_Detect::ShowFound(const TDetectResult& AResult) {
  HideAll();
  PlaceRadar(RingEndSize, 232.5, 30);
  StopRings();
  SetCenter(AccentColor, 34, kCheckMark);
  FTitle->setText(QStringLiteral("Am găsit casa de marcat"));
  MoveLabel(FTitle, 220, kTitleHeight);
  const bool onlyItsFamily = Kinds.Count() == 1 && Kinds.Contains(AResult.Kind);
  FSub->setText(onlyItsFamily ? AResult.Address() : Manufacturer(AResult.Kind) + kDot + AResult.Address());
  MoveLabel(FSub, 256, kSubHeight);
}

void TF_Auto_Detect::ShowFailure(const QString& ATitle, const QString& ASubtitle, const QString& ATips) {
  HideAll();
  StopRings();
  SetCenter(FailureColor, 34, QStringLiteral("!"));
  FTitle->setText(ATitle);
  FSub->setText(ASubtitle);
  FTips->setText(ATips);
  FDetailsVisible = false;
  ApplyDetailsLayout();
}

void TF_Auto_Detect::ApplyDetailsLayout() {
  if (FDetailsVisible) {
    PlaceRadar(90, 272.5, 10);
    MoveLabel(FTitle, 105, kTitleHeight);
    FSub->hide();
    FTips->hide();
    StringGrid1->setGeometry(30, 145, 575, 245);
    StringGrid1->show();
    FBtnDetails->setText(QStringLiteral("Ascunde detaliile"));
  } else {
    PlaceRadar(RingEndSize, 232.5, 20);
    MoveLabel(FTitle, 200, kTitleHeight);
    MoveLabel(FSub, 238, kSubHeight);
    FSub->show();
    MoveLabel(FTips, 268, kTipsHeight);
    FTips->show();
    StringGrid1->hide();
    FBtnDetails->setText(QStringLiteral("Afișează detalii"));
  }
  LayoutButtons({FBtnRetry, FBtnDetails, FBtnClose});
}

void TF_Auto_Detect::ShowPasswordPrompt(const TDetectResult& AResult) {
  HideAll();
  PlaceRadar(RingEndSize, 232.5, 20);
  StopRings();
  SetCenter(FailureColor, 34, QStringLiteral("?"));
  FTitle->setText(QStringLiteral("Casa Celdra are altă parolă TCP"));
  MoveLabel(FTitle, 200, kTitleHeight);
  FSub->setText(QStringLiteral("Am găsit casa la %1. Introduceți parola TCP a casei:").arg(AResult.Host));
  MoveLabel(FSub, 238, kSubHeight);
  FPasswordResult = AResult;
  FPasswordEdit->clear();
  FPasswordEdit->move(Px(207.5), 272);
  FPasswordEdit->show();
  FPasswordEdit->setFocus();
  FTips->clear();
  MoveLabel(FTips, 318, kTipsHeight);
  FTips->show();
  FBtnCheckPassword->setEnabled(true);
  LayoutButtons({FBtnCheckPassword, FBtnGuide, FBtnClose});
}

void TF_Auto_Detect::ShowChoices(const std::vector<TDetectResult>& AChoices) {
  HideAll();
  PlaceRadar(90, 272.5, 10);
  StopRings();
  const int n = static_cast<int>(AChoices.size());
  SetCenter(AccentColor, 30, QString::number(n));
  FTitle->setText(QStringLiteral("Am găsit %1 case de marcat").arg(n));
  MoveLabel(FTitle, 110, kTitleHeight);
  FSub->setText(QStringLiteral("Alegeți casa la care lucrează acest calculator:"));
  MoveLabel(FSub, 146, kSubHeight);
  FChoices = AChoices;

  FChoiceBox->setGeometry(Px(127.5), 182, 380, 210);
  auto* content = Named(new QWidget, "FChoiceContent");
  for (int i = 0; i < n; ++i) {
    const TDetectResult& choice = AChoices[i];
    auto* b = new QPushButton(Manufacturer(choice.Kind) + kDot + choice.Address(), content);
    b->setObjectName(QStringLiteral("FChoice%1").arg(i));
    b->setAutoDefault(false);
    b->setProperty("tag", i);
    b->setGeometry(10, 44 * i + 4, 340, kButtonHeight);
    connect(b, &QPushButton::clicked, this, [this, i] { ChoiceClick(i); });
  }
  content->resize(360, qMax(210, 44 * n + 8));
  FChoiceBox->setWidget(content);  // the former content is deleted
  FChoiceBox->show();
  PlaceWide(FBtnClose);
}

std::vector<QPushButton*> TF_Auto_Detect::ChoiceButtons() const {
  std::vector<QPushButton*> buttons;
  if (QWidget* content = FChoiceBox->widget()) {
    for (int i = 0;; ++i) {
      auto* b = content->findChild<QPushButton*>(QStringLiteral("FChoice%1").arg(i), Qt::FindDirectChildrenOnly);
      if (!b) break;
      buttons.push_back(b);
    }
  }
  return buttons;
}

QString TF_Auto_Detect::KindsText() const {
  if (Kinds.Count() != 1) return QString();
  for (TFiscalDeviceKind kind : kFamilies)
    if (Kinds.Contains(kind)) return QStringLiteral(" ") + Manufacturer(kind);
  return QString();
}

QString TF_Auto_Detect::PortsText() const {
  QStringList ports;
  const bool one = Kinds.Count() == 1;
  for (TFiscalDeviceKind kind : kFamilies) {
    if (!Kinds.Contains(kind)) continue;
    const TFiscalDeviceProfile profile = TFiscalDeviceProfile::ForKind(kind);
    if (!profile.CanUseTCP) continue;
    const int port = one && TcpPort > 0 ? TcpPort : profile.DefaultTcpPort;
    QString text = QString::number(port);
    if (!one) text += QStringLiteral(" (") + profile.Manufacturer + QStringLiteral(")");
    ports << text;
  }
  return ports.join(QStringLiteral(", "));
}

void TF_Auto_Detect::ShowTcpResults(const std::vector<TDetectResult>& AFindings) {
  std::vector<TDetectResult> usable;
  for (const TDetectResult& r : AFindings)
    if (r.State == TDetectState::dsOk) usable.push_back(r);
  if (usable.size() == 1) {
    DoFound(usable.front());
    return;
  }
  if (usable.size() >= 2) {
    ShowChoices(usable);
    return;
  }
  for (const TDetectResult& r : AFindings) {
    if (r.State == TDetectState::dsPasswordWrong) {
      ShowPasswordPrompt(r);
      return;
    }
  }
  for (const TDetectResult& r : AFindings) {
    if (r.State == TDetectState::dsBusy) {
      ShowFailure(QStringLiteral("Casa de la %1 este ocupată").arg(r.Host),
                  QStringLiteral("Altă conexiune folosește casa. Verificați, apoi încercați din nou:"),
                  QStringLiteral("•  închideți celălalt program sau driver conectat la casă (pe acest calculator "
                                 "sau pe altul)\r\n•  apoi apăsați „Încearcă din nou”"));
      return;
    }
  }
  ShowNotFound();
}

void TF_Auto_Detect::ShowNotFound() {
  const bool network = NetworkSearch();
  QString title;
  if (FStoppedByUser) title = QStringLiteral("Căutarea a fost oprită");
  else if (network) title = QStringLiteral("Nu am găsit casa de marcat în rețea");
  else title = QStringLiteral("Nu am găsit casa de marcat");

  QString subtitle;
  QString tips;
  if (network) {
    const QString error = FDetectThread ? FDetectThread->ErrorMessage : QString();
    subtitle = !FStoppedByUser && !error.isEmpty()
                   ? error
                   : QStringLiteral("Port %1. Verificați, apoi încercați din nou:").arg(PortsText());
    tips = QStringLiteral("•  casa%1 este pornită și legată la aceeași rețea (cablu sau WiFi) ca acest calculator")
               .arg(KindsText()) +
           QStringLiteral("\r\n") + QStringLiteral("•  casa este în modul PC (vedeți „Cum setez casa în modul PC?”)") +
           QStringLiteral("\r\n") + QStringLiteral("•  niciun alt calculator sau program nu este conectat la casă") +
           QStringLiteral("\r\n") +
           QStringLiteral("•  dacă știți adresa IP a casei, scrieți-o în câmpul IP (se verifică și în afara "
                          "rețelei locale)");
  } else {
    subtitle = QStringLiteral("Verificați, apoi încercați din nou:");
    tips = QStringLiteral("•  casa%1 este pornită și legată cu cablul USB la acest calculator").arg(KindsText()) +
           QStringLiteral("\r\n") + QStringLiteral("•  casa este în modul PC (vedeți „Cum setez casa în modul PC?”)") +
           QStringLiteral("\r\n") + QStringLiteral("•  niciun alt program nu folosește casa în acest moment");
  }
  ShowFailure(title, subtitle, tips);
}

// ---------------------------------------------------------------------------
// The buttons
// ---------------------------------------------------------------------------

void TF_Auto_Detect::StopClick() {
  if (!Searching()) return;
  FStoppedByUser = true;
  FBtnStop->setEnabled(false);
  FSub->setText(QStringLiteral("Se oprește căutarea..."));
  FDetectThread->requestInterruption();
}

void TF_Auto_Detect::RetryClick() {
  if (FDetectionRunning) return;
  SetDetectionRunning(true);
}

void TF_Auto_Detect::DetailsClick() {
  FDetailsVisible = !FDetailsVisible;
  ApplyDetailsLayout();
}

void TF_Auto_Detect::CloseClick() {
  if (Searching()) {
    // The window closes once the thread has ended; the found state's close
    // timer, if a device was reported meanwhile, no longer gives 1.
    CloseRequested = true;
    FCloseTimer->stop();
    FDetectThread->requestInterruption();
    return;
  }
  done(-1);
}

void TF_Auto_Detect::ChoiceClick(int ATag) {
  if (ATag < 0 || ATag >= static_cast<int>(FChoices.size())) return;
  DoFound(FChoices[ATag]);
}

void TF_Auto_Detect::GuideClick() {
  const TFiscalHelpTopic topic = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra).TcpPassword;
  if (ShowGuideTopic) {
    ShowGuideTopic(TFiscalDeviceKind::fdkCeldra, topic);
    return;
  }
  if (!FTutorial) FTutorial = std::make_unique<TF_Tutorial_Mod_Lucru>(this);
  FTutorial->ShowTopic(TFiscalDeviceKind::fdkCeldra, topic);
}

void TF_Auto_Detect::CloseTimerTimer() {
  FCloseTimer->stop();
  done(1);
}

void TF_Auto_Detect::done(int AResult) {
  FCloseTimer->stop();
  ++FPasswordCheckSeq;
  StopRings();
  TVornakDialog::done(AResult);
}

void TF_Auto_Detect::reject() { CloseClick(); }

bool TF_Auto_Detect::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FPasswordEdit && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && FBtnCheckPassword->isEnabled()) {
      CheckPasswordClick();
      return true;
    }
  }
  return TVornakDialog::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------
// The password check
// ---------------------------------------------------------------------------

void TF_Auto_Detect::CheckPasswordClick() {
  const QString typed = FPasswordEdit->text().trimmed();
  if (typed.isEmpty()) {
    FTips->setText(QStringLiteral("Introduceți parola TCP a casei."));
    return;
  }
  TDetectResult r = FPasswordResult;
  r.TcpPassword = typed;
  const int seq = FPasswordCheckSeq;
  FBtnCheckPassword->setEnabled(false);
  FTips->setText(QStringLiteral("Se verifică parola..."));

  // The probe runs on the application's pool (so it ends before the
  // program does); its answer goes back to the main thread, where it is
  // dropped when the window is gone.
  QPointer<TF_Auto_Detect> self(this);
  const TProbeTcpHost probe = ProbeTcpHost;
  QThreadPool::globalInstance()->start([self, probe, r, seq] {
    int code = -2;
    try {
      code = probe(r.Host, r.TcpPort, r.TcpPassword, PasswordProbeTimeoutMs);
    } catch (...) {
      // A probe that raises counts as a device that does not answer.
      code = -2;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, r, seq, code] {
          if (self) self->PasswordChecked(seq, r, code);
        },
        Qt::QueuedConnection);
  });
}

void TF_Auto_Detect::PasswordChecked(int ASeq, TDetectResult AResult, int ACode) {
  if (ASeq != FPasswordCheckSeq) return;
  FBtnCheckPassword->setEnabled(true);
  if (ACode == 80 || ACode == 112) {
    FTips->setText(QStringLiteral("Parola nu este corectă. Încercați din nou."));
  } else if (ACode == 96) {
    FTips->setText(
        QStringLiteral("Casa este ocupată cu altă conexiune. Închideți celălalt program și încercați din nou."));
  } else if (TCeldraCashRegister::IsCeldraProbeResult(ACode)) {
    AResult.State = TDetectState::dsOk;
    DoFound(AResult);
  } else {
    FTips->setText(QStringLiteral("Casa nu mai răspunde. Verificați că este pornită și încercați din nou."));
  }
}
