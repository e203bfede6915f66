#include "app/ui/u_form_logo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "app/foundation/fiscal_logoconverter.h"
#include "app/foundation/u_main_thread.h"
#include "app/widgets/romanian_widgets.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/u_crop_selection.h"

namespace {

// Why the reader gave no picture, in the shop's words (Qt says it in
// English: "Unsupported image format", "Unable to read image data").
// ASize and AFormat are what the picture's header said before the read.
QString ImageReadFailure(const QImageReader& AReader, const QSize& ASize, QImage::Format AFormat) {
  switch (AReader.error()) {
    case QImageReader::FileNotFoundError:
      return QStringLiteral("fișierul nu există sau nu poate fi citit.");
    case QImageReader::DeviceError:
      return QStringLiteral("fișierul nu poate fi citit.");
    case QImageReader::UnsupportedFormatError:
      return QStringLiteral("fișierul nu este o imagine într-un format cunoscut (jpg, png, bmp, gif).");
    case QImageReader::InvalidDataError:
    case QImageReader::UnknownError:
      break;
  }
  // A picture whose size, as its header gives it, needs more memory than
  // the reader may take for one picture.
  const QSize& size = ASize;
  const int limitMb = QImageReader::allocationLimit();
  if (size.isValid() && limitMb > 0) {
    const qint64 bits = AFormat == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(AFormat).bitsPerPixel();
    const qint64 bytes = (qint64(size.width()) * std::max<qint64>(bits, 1) + 7) / 8 * size.height();
    if (bytes > qint64(limitMb) * 1024 * 1024) {
      const qint64 megapixels = qint64(limitMb) * 1024 * 1024 * 8 / std::max<qint64>(bits, 1) / 1000000;
      return QStringLiteral("imaginea este prea mare (%1 × %2 pixeli); se pot deschide imagini de cel mult "
                            "%3 megapixeli. Micșorați imaginea sau alegeți alta.")
          .arg(size.width())
          .arg(size.height())
          .arg(megapixels);
    }
  }
  return QStringLiteral("fișierul este deteriorat sau nu conține o imagine întreagă.");
}

constexpr std::uint32_t kColorBoxBorder = 0xFFD0D0D0;
constexpr std::uint32_t kColorNoImage = 0xFF8A8A8A;
constexpr std::uint32_t kColorHint = 0xFF6B6B6B;

QLabel* MakeWrappedLabel(QWidget* AParent, const char* AName, const QString& AText, const QRect& ABounds) {
  auto* label = new QLabel(AText, AParent);
  label->setObjectName(QLatin1String(AName));
  label->setWordWrap(true);
  label->setGeometry(ABounds);
  return label;
}

QString NoLogoText() {
  return QStringLiteral("Casa de marcat conectată nu permite încărcarea unui logo.");
}

QString ThresholdCaption(int AThreshold) {
  return QStringLiteral("Luminozitate (prag alb / negru): %1").arg(AThreshold);
}

}  // namespace

QString TF_Logo::ImageFileFilter() {
  return QStringLiteral("Imagini (*.jpg *.jpeg *.png *.bmp *.gif);;Toate fișierele (*)");
}

TF_Logo::TF_Logo(TLogoEditorServices AServices, QWidget* AParent)
    : TVornakDialog(AParent), FServices(std::move(AServices)) {
  setObjectName(QStringLiteral("F_Logo"));
  SetTitle(QStringLiteral("Logo pe bon"));
  Draggable = true;
  FillDialogBackground = true;
  if (!FServices.OpenFile)
    FServices.OpenFile = [](QWidget* AParent, const QString& AFilter) {
      QFileDialog dialog(AParent, QStringLiteral("Alege imaginea"), QString(), AFilter);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      UseRomanianFileDialog(dialog);
      if (dialog.exec() != QDialog::Accepted) return QString();
      return dialog.selectedFiles().value(0);
    };
  SetClientSize(FormWidth, FormHeight);
  BuildContent();
}

TF_Logo::~TF_Logo() = default;

void TF_Logo::BuildContent() {
  QWidget* m = MainLayout;

  // The picture.
  LabelImage = MakeWrappedLabel(m, "LabelImage", QStringLiteral("Imaginea"), QRect(0, 0, 380, 20));
  SourceBox = new QFrame(m);
  SourceBox->setObjectName(QStringLiteral("SourceBox"));
  SourceBox->setGeometry(0, 22, SourceBoxWidth, SourceBoxHeight);
  SourceBox->setStyleSheet(QStringLiteral("#SourceBox { background: %1; border: 1px solid %2; }")
                               .arg(PaletteCss(kColorWhite), PaletteCss(kColorBoxBorder)));
  // A QFrame clips what it holds.
  LabelNoImage = MakeWrappedLabel(SourceBox, "LabelNoImage",
                           QStringLiteral("Alegeți o imagine (jpg, png, bmp, gif)."),
                           SourceBox->rect());
  LabelNoImage->setAlignment(Qt::AlignCenter);
  LabelNoImage->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorNoImage)));
  SourceImage = new QLabel(SourceBox);
  SourceImage->setObjectName(QStringLiteral("SourceImage"));
  SourceImage->setScaledContents(true);
  SourceImage->hide();
  CropSelection = new TCropSelection(SourceImage);
  connect(CropSelection, &TCropSelection::Changed, this, &TF_Logo::RebuildPreview);

  ButtonChoose = new QPushButton(QStringLiteral("Alege imaginea..."), m);
  ButtonChoose->setObjectName(QStringLiteral("ButtonChoose"));
  ButtonChoose->setGeometry(0, 292, 185, 32);
  connect(ButtonChoose, &QPushButton::clicked, this, &TF_Logo::ChooseImage);
  ButtonFullImage = new QPushButton(QStringLiteral("Toată imaginea"), m);
  ButtonFullImage->setObjectName(QStringLiteral("ButtonFullImage"));
  ButtonFullImage->setGeometry(195, 292, 185, 32);
  connect(ButtonFullImage, &QPushButton::clicked, this, &TF_Logo::SelectFullImage);
  LabelHint = MakeWrappedLabel(m, "LabelHint",
                        QStringLiteral("Trageți de colțurile chenarului ca să alegeți partea din "
                                       "imagine care devine logo."),
                        QRect(0, 332, 380, 36));
  LabelHint->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorHint)));

  // The conversion.
  LabelConversion =
      MakeWrappedLabel(m, "LabelConversion", QStringLiteral("Conversia la alb-negru"), QRect(410, 0, 404, 20));
  ComboMethod = new QComboBox(m);
  ComboMethod->setObjectName(QStringLiteral("ComboMethod"));
  ComboMethod->setGeometry(410, 22, 404, 28);
  for (const QString& caption : LogoDitherMethodCaptions) ComboMethod->addItem(caption);
  ComboMethod->setCurrentIndex(0);
  LabelThreshold = MakeWrappedLabel(m, "LabelThreshold", ThresholdCaption(DefaultThreshold),
                             QRect(410, 58, 404, 20));
  TrackThreshold = new QSlider(Qt::Horizontal, m);
  TrackThreshold->setObjectName(QStringLiteral("TrackThreshold"));
  TrackThreshold->setGeometry(410, 80, 404, 20);
  TrackThreshold->setRange(1, 254);
  TrackThreshold->setSingleStep(1);
  TrackThreshold->setPageStep(16);
  TrackThreshold->setValue(DefaultThreshold);
  ComboFit = new QComboBox(m);
  ComboFit->setObjectName(QStringLiteral("ComboFit"));
  ComboFit->setGeometry(410, 110, 404, 28);
  ComboFit->addItem(QStringLiteral("Păstrează proporțiile (centrat)"));
  ComboFit->addItem(QStringLiteral("Întinde pe toată suprafața logo-ului"));
  ComboFit->setCurrentIndex(0);
  CheckInvert = new QCheckBox(QStringLiteral("Inversează culorile (alb pe negru)"), m);
  CheckInvert->setObjectName(QStringLiteral("CheckInvert"));
  CheckInvert->setGeometry(410, 146, 404, 22);
  LabelResult = MakeWrappedLabel(m, "LabelResult", QString(), QRect(410, 178, 404, 20));
  ResultBox = new QFrame(m);
  ResultBox->setObjectName(QStringLiteral("ResultBox"));
  ResultBox->setGeometry(410, 200, ResultBoxWidth, ResultBoxHeight);
  ResultBox->setStyleSheet(
      QStringLiteral("#ResultBox { background: %1; border: none; }").arg(PaletteCss(kColorPageBackground)));
  ResultImage = new QLabel(ResultBox);
  ResultImage->setObjectName(QStringLiteral("ResultImage"));
  ResultImage->setAttribute(Qt::WA_TransparentForMouseEvents);

  connect(ComboMethod, &QComboBox::currentIndexChanged, this, &TF_Logo::RebuildPreview);
  connect(TrackThreshold, &QSlider::valueChanged, this, &TF_Logo::RebuildPreview);
  connect(ComboFit, &QComboBox::currentIndexChanged, this, &TF_Logo::RebuildPreview);
  connect(CheckInvert, &QCheckBox::toggled, this, &TF_Logo::RebuildPreview);

  // The upload.
  ProgressUpload = new QProgressBar(m);
  ProgressUpload->setObjectName(QStringLiteral("ProgressUpload"));
  ProgressUpload->setGeometry(0, 384, 814, 8);
  ProgressUpload->setRange(0, 100);
  ProgressUpload->setTextVisible(false);
  ProgressUpload->hide();
  LabelStatus = MakeWrappedLabel(m, "LabelStatus", QString(), QRect(0, 398, 814, 36));
  ButtonSend = new QPushButton(QStringLiteral("Trimite logo-ul la casa de marcat"), m);
  ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
  ButtonSend->setGeometry(0, 440, 814, 40);
  ApplyButtonColor(ButtonSend, kColorGreen);
  connect(ButtonSend, &QPushButton::clicked, this, &TF_Logo::SendClick);
  // Enter must not start an upload.
  for (QPushButton* button : {ButtonChoose, ButtonFullImage, ButtonSend}) button->setAutoDefault(false);

  ShowLogoSize();
  RebuildPreview();
}

std::shared_ptr<IFiscalLogo> TF_Logo::LogoCapability() const {
  return std::dynamic_pointer_cast<IFiscalLogo>(FDevice);
}

void TF_Logo::showEvent(QShowEvent* AEvent) {
  TVornakDialog::showEvent(AEvent);
  UpdateButtons();
  ReadLogoSize();
}

void TF_Logo::ShowLogoSize() {
  LabelResult->setText(
      QStringLiteral("Rezultat pentru casă: %1 × %2 puncte").arg(FLogoWidth).arg(FLogoHeight));
}

void TF_Logo::ReadLogoSize() {
  ShowLogoSize();
  const std::shared_ptr<IFiscalLogo> logo = LogoCapability();
  if (!logo) {
    LabelStatus->setText(NoLogoText());
    return;
  }
  LabelStatus->setText(QStringLiteral("Se citește dimensiunea logo-ului din casa de marcat..."));
  FReadingSize = true;
  UpdateButtons();
  auto size = std::make_shared<std::pair<int, int>>(0, 0);
  // The capability shares the device's ownership: it keeps the device alive.
  RunDeviceDialogWork(
      FServices.Device, this, QStringLiteral("GetLogoSize"),
      [logo, size] { return logo->GetLogoSize(size->first, size->second); },
      [this, size](const TFiscalOperationResult& AResult) {
        FReadingSize = false;
        if (AResult.Success && size->first > 0 && size->second > 0 && size->first <= MaxLogoSide &&
            size->second <= MaxLogoSide) {
          FLogoWidth = size->first;
          FLogoHeight = size->second;
          LabelStatus->clear();
        } else {
          QString reason = AResult.ErrorMessage;
          if (AResult.Success && reason.isEmpty())
            reason = QStringLiteral("casa a raportat %1 × %2 puncte.").arg(size->first).arg(size->second);
          LabelStatus->setText(QStringLiteral("Dimensiunea logo-ului nu a putut fi citită din casă: ") +
                               reason);
        }
        ShowLogoSize();
        RebuildPreview();
      });
}

void TF_Logo::ChooseImage() {
  if (FUploading) return;
  const QString file = FServices.OpenFile(this, ImageFileFilter());
  if (file.isEmpty()) return;
  LoadImageFile(file);
}

bool TF_Logo::LoadImageFile(const QString& AFileName) {
  // The picture is outside input: the reader refuses what it cannot decode
  // and pictures beyond its allocation limit, with a reason.
  QImageReader reader(AFileName);
  reader.setAutoTransform(true);
  const QSize headerSize = reader.size();
  const QImage::Format headerFormat = reader.imageFormat();
  QImage picture = reader.read();
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
    LabelStatus->setText(QStringLiteral("Imaginea nu poate fi deschisă: ") +
                         ImageReadFailure(reader, headerSize, headerFormat));
    return false;
  }
  FSource = std::move(picture);
  FScale = std::min(double(SourceBoxWidth) / FSource.width(), double(SourceBoxHeight) / FSource.height());
  const int w = std::clamp(int(std::lround(FSource.width() * FScale)), 1, SourceBoxWidth);
  const int h = std::clamp(int(std::lround(FSource.height() * FScale)), 1, SourceBoxHeight);
  SourceImage->setGeometry((SourceBoxWidth - w) / 2, (SourceBoxHeight - h) / 2, w, h);
  SourceImage->setPixmap(
      QPixmap::fromImage(FSource.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  SourceImage->show();
  LabelNoImage->hide();
  // A device that takes no logo keeps saying so: it is why send stays off.
  if (LogoCapability())
    LabelStatus->clear();
  else
    LabelStatus->setText(NoLogoText());
  SelectFullImage();
  return true;
}

void TF_Logo::SelectFullImage() {
  if (!HasPicture()) return;
  {
    // One conversion for the whole change, below.
    const QSignalBlocker quiet(CropSelection);
    CropSelection->SetFrame(SourceImage->rect());
  }
  CropSelection->show();
  RebuildPreview();
}

QRectF TF_Logo::CropRectInSource() const {
  if (!HasPicture() || FScale <= 0) return QRectF();
  const QRect frame = CropSelection->Frame();
  const QRectF inSource(QPointF(frame.left() / FScale, frame.top() / FScale),
                        QPointF((frame.left() + frame.width()) / FScale,
                                (frame.top() + frame.height()) / FScale));
  return inSource.intersected(QRectF(0, 0, FSource.width(), FSource.height()));
}

void TF_Logo::RebuildPreview() {
  LabelThreshold->setText(ThresholdCaption(TrackThreshold->value()));
  ResultImage->setGeometry((ResultBoxWidth - FLogoWidth) / 2, (ResultBoxHeight - FLogoHeight) / 2,
                           FLogoWidth, FLogoHeight);
  if (HasPicture()) {
    const int method = std::max(0, ComboMethod->currentIndex());
    ConvertImageToLogo(FSource, CropRectInSource(), FLogoWidth, FLogoHeight,
                       ComboFit->currentIndex() == 0, static_cast<TLogoDitherMethod>(method),
                       TrackThreshold->value(), CheckInvert->isChecked(), FLogo);
    ResultImage->setPixmap(QPixmap::fromImage(LogoToPreviewBitmap(FLogo)));
  }
  UpdateButtons();
}

void TF_Logo::UpdateButtons() {
  ButtonFullImage->setEnabled(HasPicture() && !FUploading);
  ButtonChoose->setEnabled(!FUploading);
  CloseApplicationButton->setEnabled(!FUploading);
  ButtonSend->setEnabled(HasPicture() && !FLogo.Pixels.empty() && !FUploading && !FReadingSize &&
                         LogoCapability() != nullptr);
}

void TF_Logo::SendClick() {
  const std::shared_ptr<IFiscalLogo> logo = LogoCapability();
  if (!HasPicture() || !logo || FUploading || FReadingSize || FLogo.Pixels.empty()) return;
  const TFiscalLogo copy = FLogo;
  FUploading = true;
  UpdateButtons();
  ProgressUpload->setValue(0);
  ProgressUpload->show();
  LabelStatus->setText(QStringLiteral("Se trimite logo-ul la casa de marcat..."));
  const QPointer<TF_Logo> guard(this);
  const TFiscalProgressProc progress = [guard](int APercent) {
    QueueToMainThread([guard, APercent] {
      if (guard) guard->ProgressUpload->setValue(std::clamp(APercent, 0, 100));
    });
  };
  RunDeviceDialogWork(
      FServices.Device, this, QStringLiteral("UploadLogo"),
      [logo, copy, progress] { return logo->UploadLogo(copy, progress); },
      [this](const TFiscalOperationResult& AResult) {
        FUploading = false;
        ProgressUpload->hide();
        UpdateButtons();
        if (AResult.Success) {
          LabelStatus->setText(
              QStringLiteral("Logo-ul a fost încărcat în casa de marcat și va fi tipărit pe bonuri."));
          if (FOnLog) FOnLog(QStringLiteral("Logo-ul a fost încărcat în casa de marcat."), false);
        } else {
          const QString text = QStringLiteral("Încărcarea logo-ului a eșuat: ") + AResult.ErrorMessage;
          LabelStatus->setText(text);
          if (FOnLog) FOnLog(text, true);
        }
      });
}

void TF_Logo::done(int AResult) {
  // Every way out (close button, close request, Escape) ends here.
  if (FUploading) return;
  TVornakDialog::done(AResult);
}

void TF_Logo::closeEvent(QCloseEvent* AEvent) {
  if (FUploading) {
    AEvent->ignore();
    return;
  }
  TVornakDialog::closeEvent(AEvent);
}
