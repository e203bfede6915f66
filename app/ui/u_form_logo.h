#pragma once
// The logo editor "Logo pe bon": turns a picture the operator picks into the
// black-and-white logo the fiscal device prints at the top of its receipts,
// and uploads it. The operator frames the part of the picture that becomes
// the logo, chooses how grey tones become black and white, sees the result
// at the device's logo size and sends it.
//
// The device's logo size and the upload go through its IFiscalLogo
// capability, asked for at the moment of use; both run as background work
// inside the device lock. While an upload runs the window cannot be closed
// (close button, close request, Escape).
//
// Created for each use by its creator, which sets the device and the log
// procedure, shows it with ShowModalDimmed and frees it afterwards. The
// close button ends it with the result 2.
#include "app/foundation/fiscal_device_intf.h"
#include "app/widgets/u_dialog_frame.h"
#include "app/ui/u_device_dialog_work.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class TCropSelection;

// What the logo editor works with; empty members get the defaults.
struct TLogoEditorServices {
  TDeviceDialogServices Device;
  // The picture file the operator picks; empty when cancelled (default:
  // the system's open-file dialog).
  std::function<QString(QWidget* AParent, const QString& AFilter)> OpenFile;
};

class TF_Logo : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 854;
  static constexpr int FormHeight = 580;
  // The picture box and the result box.
  static constexpr int SourceBoxWidth = 380;
  static constexpr int SourceBoxHeight = 260;
  static constexpr int ResultBoxWidth = 404;
  static constexpr int ResultBoxHeight = 164;
  // The logo size until the device tells its own.
  static constexpr int DefaultLogoWidth = 384;
  static constexpr int DefaultLogoHeight = 96;
  static constexpr int DefaultThreshold = 128;
  // A side beyond this is a garbled answer, not a logo: the size stays.
  static constexpr int MaxLogoSide = 2048;

  // The open-file filter (patterns inside the parentheses, blank-separated).
  static QString ImageFileFilter();

  explicit TF_Logo(TLogoEditorServices AServices = {}, QWidget* AParent = nullptr);
  ~TF_Logo() override;

  void SetDevice(IFiscalDevicePtr ADevice) { FDevice = std::move(ADevice); }
  void SetOnLog(TDialogLogProc AOnLog) { FOnLog = std::move(AOnLog); }

  // Reads the device's logo size (background work).
  void ReadLogoSize();
  // "Alege imaginea...": picks and loads a picture.
  void ChooseImage();
  // Loads the picture file; false (and the previous picture kept) when it
  // cannot be read.
  bool LoadImageFile(const QString& AFileName);
  // "Toată imaginea": the crop frame over the whole picture.
  void SelectFullImage();
  // The crop frame in picture pixels, clipped to the picture.
  QRectF CropRectInSource() const;
  // Converts the framed part again and shows the result.
  void RebuildPreview();
  void UpdateButtons();
  // "Trimite logo-ul la casa de marcat".
  void SendClick();

  bool Uploading() const { return FUploading; }
  bool HasPicture() const { return !FSource.isNull(); }
  const QImage& Source() const { return FSource; }
  double Scale() const { return FScale; }
  const TFiscalLogo& Logo() const { return FLogo; }
  int LogoWidth() const { return FLogoWidth; }
  int LogoHeight() const { return FLogoHeight; }

  QLabel* LabelImage = nullptr;
  QFrame* SourceBox = nullptr;
  QLabel* LabelNoImage = nullptr;
  QLabel* SourceImage = nullptr;
  TCropSelection* CropSelection = nullptr;
  QPushButton* ButtonChoose = nullptr;
  QPushButton* ButtonFullImage = nullptr;
  QLabel* LabelHint = nullptr;
  QLabel* LabelConversion = nullptr;
  QComboBox* ComboMethod = nullptr;
  QLabel* LabelThreshold = nullptr;
  QSlider* TrackThreshold = nullptr;
  QComboBox* ComboFit = nullptr;
  QCheckBox* CheckInvert = nullptr;
  QLabel* LabelResult = nullptr;
  QFrame* ResultBox = nullptr;
  QLabel* ResultImage = nullptr;
  QProgressBar* ProgressUpload = nullptr;
  QLabel* LabelStatus = nullptr;
  QPushButton* ButtonSend = nullptr;

 public slots:
  void done(int AResult) override;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  void BuildContent();
  void ShowLogoSize();
  std::shared_ptr<IFiscalLogo> LogoCapability() const;

  TLogoEditorServices FServices;
  IFiscalDevicePtr FDevice;
  TDialogLogProc FOnLog;
  QImage FSource;
  double FScale = 1.0;
  TFiscalLogo FLogo;
  int FLogoWidth = DefaultLogoWidth;
  int FLogoHeight = DefaultLogoHeight;
  bool FUploading = false;
  bool FReadingSize = false;
};
