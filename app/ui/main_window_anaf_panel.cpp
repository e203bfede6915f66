// The tax-authority panel of the status column ("Transmitere ANAF"): how
// the device's own transmission of Z reports stands. The program only
// reads that state from devices that offer it; the device transmits by
// itself. The read runs on a pool task that never waits for the device
// lock; the panel shows only after a first successful read and a failed or
// busy read never hides it again.
#include "app/ui/main_window.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/foundation/u_main_thread.h"
#include "app/widgets/vornak_palette.h"

namespace {

const QString kAnafTitle = QStringLiteral("Transmitere ANAF");
const QString kCheckConnectionAdvice = QStringLiteral(
    "Verificați conexiunea la internet a casei (cablu, WiFi sau SIM) sau contactați furnizorul "
    "aparatului fiscal. Transmiterea se face automat de către casa de marcat, nu de Vornak.");

constexpr int kAnafTitleTop = 6;
constexpr int kAnafTitleHeight = 22;
constexpr int kAnafDetailsTop = 2;
constexpr int kAnafBottom = 8;
constexpr int kAnafGapAboveOnline = 6;
constexpr int kAnafReadIntervalSecs = 60;
constexpr int kAnafWarningIntervalSecs = 60 * 60;

int Pending(const TFiscalAnafTransmission& AInfo) { return AInfo.LastZ - AInfo.LastSentZ; }

bool HasError(const TFiscalAnafTransmission& AInfo) {
  return !AInfo.ErrorCode.isEmpty() && AInfo.ErrorCode != QLatin1String("0");
}

QString ErrorDescription(const TFiscalAnafTransmission& AInfo) {
  QString text = AInfo.ErrorCode;
  if (!AInfo.ErrorText.isEmpty()) text += QStringLiteral(" – ") + AInfo.ErrorText;
  return text;
}

QPushButton* SmallButton(QWidget* AParent, const char* AName, const QString& AText, int ALeft) {
  auto* button = Named(new QPushButton(AText, AParent), AName);
  button->setGeometry(ALeft, 4, 26, 26);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #C8C8C8; border-radius: 13px;"
                                       " background: white; color: #444444; font-weight: bold; padding: 0; }"
                                       "QPushButton:hover { background: #F0F0F0; }"));
  return button;
}

}  // namespace

// ---------------------------------------------------------------------------
// Structure
// ---------------------------------------------------------------------------

void TForm1::BuildAnafPanel() {
  const int width = LayoutOnline->width();
  LayoutAnaf = Named(new QFrame(TabComActiva), "LayoutAnaf");
  LayoutAnaf->setGeometry(LayoutOnline->x(), LayoutOnline->y() - 60 - kAnafGapAboveOnline, width, 60);
  RectangleAnaf = Named(new QFrame(LayoutAnaf), "RectangleAnaf");
  RectangleAnaf->setGeometry(0, 0, width, LayoutAnaf->height());
  LabelAnafTitle = Named(new QLabel(kAnafTitle, RectangleAnaf), "LabelAnafTitle");
  LabelAnafTitle->setGeometry(10, kAnafTitleTop, width - 80, kAnafTitleHeight);
  LabelAnafTitle->setStyleSheet(QStringLiteral("font-weight: bold; background: transparent;"));
  BtnAnafInfo = SmallButton(RectangleAnaf, "BtnAnafInfo", QStringLiteral("i"), width - 64);
  BtnAnafInfo->setToolTip(QStringLiteral("Detalii transmitere ANAF"));
  connect(BtnAnafInfo, &QPushButton::clicked, this, &TForm1::BtnAnafInfoClick);
  BtnRefreshAnaf = SmallButton(RectangleAnaf, "BtnRefreshAnaf", QStringLiteral("⟳"), width - 34);
  BtnRefreshAnaf->setToolTip(QStringLiteral("Citește din nou starea transmiterii"));
  connect(BtnRefreshAnaf, &QPushButton::clicked, this, &TForm1::BtnRefreshAnafClick);
  LabelAnafDetails = Named(new QLabel(RectangleAnaf), "LabelAnafDetails");
  LabelAnafDetails->setWordWrap(true);
  LabelAnafDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelAnafDetails->setGeometry(10, kAnafTitleTop + kAnafTitleHeight + kAnafDetailsTop, width - 20, 20);
  LayoutAnaf->hide();
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void TForm1::ClearAnafTransmission() {
  ++FAnafGeneration;
  LayoutAnaf->hide();
  FAnafInfo = TFiscalAnafTransmission();
  FAnafLastCheck = QDateTime();
}

void TForm1::RefreshAnafTransmissionWhenDue() {
  if (!FAnafLastCheck.isValid() || FAnafLastCheck.secsTo(Now()) >= kAnafReadIntervalSecs)
    RefreshAnafTransmission();
}

void TForm1::BtnRefreshAnafClick() { RefreshAnafTransmission(); }

void TForm1::RefreshAnafTransmission() {
  if (FOnlineDestroying || FAnafReading || IsDeviceAccessSuspended()) return;
  const auto anaf = std::dynamic_pointer_cast<IFiscalAnafTransmission>(FiscalDeviceOrNull());
  if (!anaf) {
    LayoutAnaf->hide();
    return;
  }
  FAnafReading = true;
  FAnafLastCheck = Now();
  QPointer<TForm1> self(this);
  TCashRegisterLock* lock = &DeviceLock();
  const int generation = FAnafGeneration;
  FServices.RunTask([self, lock, anaf, generation] {
    // Never wait behind a receipt: a busy device is read at the next chance.
    if (!lock->TryAcquire()) {
      QueueToMainThread([self, generation] {
        if (self) self->AnafReadDone(generation, true, TFiscalOperationResult(), TFiscalAnafTransmission());
      });
      return;
    }
    TFiscalAnafTransmission info;
    TFiscalOperationResult result;
    try {
      result = anaf->ReadAnafTransmission(info);
    } catch (...) {
      result = FiscalResultFromTaskError(QStringLiteral("ReadAnafTransmission"), std::current_exception());
    }
    lock->Release();
    QueueToMainThread([self, generation, result, info] {
      if (self) self->AnafReadDone(generation, false, result, info);
    });
  });
}

void TForm1::AnafReadDone(int AGeneration, bool ABusy, const TFiscalOperationResult& AResult,
                          const TFiscalAnafTransmission& AInfo) {
  FAnafReading = false;
  // A read begun before a new connection belongs to the device left.
  if (FOnlineDestroying || AGeneration != FAnafGeneration) return;
  if (ABusy) {
    FAnafLastCheck = QDateTime();
    return;
  }
  if (AResult.Success) {
    PresentAnafTransmission(AInfo);
    return;
  }
  if (FAnafInfo.LastZ == 0) LayoutAnaf->hide();
}

// ---------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------

void TForm1::PresentAnafTransmission(const TFiscalAnafTransmission& AInfo) {
  if (FOnlineDestroying) return;
  FAnafInfo = AInfo;
  const int pending = Pending(AInfo);
  const bool error = HasError(AInfo);

  std::uint32_t back = kAnafBadBack;
  std::uint32_t fore = kAnafBadText;
  if (pending <= 0 && !error) {
    back = kAnafGoodBack;
    fore = kAnafGoodText;
  } else if (pending == 1 && !error) {
    back = kAnafPendingBack;
    fore = kAnafPendingText;
  }
  RectangleAnaf->setStyleSheet(
      QStringLiteral("#RectangleAnaf { background: %1; border: 1px solid %2; border-radius: 6px; }")
          .arg(PaletteCss(back), PaletteCss(fore)));
  LabelAnafDetails->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(PaletteCss(fore)));
  RectangleAnaf->setProperty("fillColor", static_cast<uint>(back));
  LabelAnafDetails->setProperty("textColor", static_cast<uint>(fore));

  QString text;
  if (pending <= 0 && !error)
    text = QStringLiteral("Z %1 transmis cu succes").arg(AInfo.LastSentZ);
  else if (pending <= 0)
    text = QStringLiteral("Z %1 transmis").arg(AInfo.LastSentZ);
  else if (AInfo.LastSentZ <= 0)
    text = QStringLiteral("Niciun Z transmis (ultimul Z: %1)").arg(AInfo.LastZ);
  else if (pending == 1)
    text = QStringLiteral("Se transmite Z %1").arg(AInfo.LastZ);
  else
    text = QStringLiteral("%1 Z netransmise (transmis: Z %2)").arg(pending).arg(AInfo.LastSentZ);
  if (error) text += QStringLiteral("\n") + QStringLiteral("Eroare ") + ErrorDescription(AInfo);

  LabelAnafDetails->setText(text);
  const int detailsHeight = LabelAnafDetails->heightForWidth(LabelAnafDetails->width());
  LabelAnafDetails->resize(LabelAnafDetails->width(), detailsHeight);
  const int height = kAnafTitleHeight + kAnafTitleTop + kAnafDetailsTop + detailsHeight + kAnafBottom;
  // Directly above the online panel, growing upwards.
  LayoutAnaf->setGeometry(LayoutAnaf->x(), LayoutOnline->y() - kAnafGapAboveOnline - height,
                          LayoutAnaf->width(), height);
  RectangleAnaf->resize(LayoutAnaf->width(), height);
  LayoutAnaf->show();
  ArrangeStatusColumnPanels();

  if (pending > 1) {
    const QDateTime now = Now();
    if (!FAnafLastWarning.isValid() || FAnafLastWarning.secsTo(now) >= kAnafWarningIntervalSecs) {
      FAnafLastWarning = now;
      const QString what =
          AInfo.LastSentZ > 0
              ? QStringLiteral("Un număr de %1 rapoarte Z nu au fost transmise online către ANAF "
                               "(ultimul transmis: Z %2). ")
                    .arg(pending)
                    .arg(AInfo.LastSentZ)
              : QStringLiteral("Casa nu a transmis niciun raport Z către ANAF (ultimul Z emis: %1). ")
                    .arg(AInfo.LastZ);
      ShowWarningToast(kAnafTitle, what + kCheckConnectionAdvice);
    }
  }
}

QString TForm1::AnafDetailsText(const TFiscalAnafTransmission& AInfo) {
  const int pending = Pending(AInfo);
  const bool error = HasError(AInfo);
  QStringList lines;
  lines << QStringLiteral("Rapoartele Z sunt transmise la ANAF de casa de marcat, prin conexiunea ei la "
                          "internet. Vornak doar citește starea din casă.")
        << QString();
  lines << QStringLiteral("Ultimul raport Z emis: %1").arg(AInfo.LastZ);
  lines << QStringLiteral("Ultimul Z transmis cu succes: %1").arg(AInfo.LastSentZ);
  lines << QStringLiteral("Rapoarte Z netransmise: %1").arg(pending < 0 ? 0 : pending);
  lines << QStringLiteral("Ultima conexiune la server: ") +
               (AInfo.LastAttempt.isEmpty() ? QStringLiteral("niciodată") : AInfo.LastAttempt);
  lines << QStringLiteral("Starea ultimei conexiuni: ") +
               (AInfo.State.isEmpty() ? QStringLiteral("–") : AInfo.State);
  if (error)
    lines << QStringLiteral("Cod de eroare: ") + ErrorDescription(AInfo);
  else
    lines << QStringLiteral("Cod de eroare: ") +
                 (AInfo.ErrorCode.isEmpty() ? QStringLiteral("–") : AInfo.ErrorCode) +
                 QStringLiteral(" (fără eroare)");
  lines << QString();
  if (pending <= 0 && !error)
    lines << QStringLiteral("Toate rapoartele Z au fost transmise.");
  else if (pending == 1 && !error)
    lines << QStringLiteral("Ultimul Z este în curs de transmitere: casa îl trimite automat, de obicei în "
                            "câteva minute după închiderea zilei.");
  else if (AInfo.LastSentZ > 0)
    lines << kCheckConnectionAdvice;
  else
    lines << QStringLiteral("Casa nu a transmis niciodată un raport Z. Posibile cauze: casa nu este "
                            "înregistrată la ANAF sau nu are configurată conexiunea la internet. ") +
                 kCheckConnectionAdvice;
  return lines.join(QStringLiteral("\r\n"));
}

void TForm1::BtnAnafInfoClick() {
  if (FOnlineDestroying) return;
  InformBox(kAnafTitle, AnafDetailsText(FAnafInfo), 13);
}
