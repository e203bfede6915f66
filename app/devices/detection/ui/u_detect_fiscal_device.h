#pragma once
// The automatic detection window: the user watches the device search and,
// when needed, answers its questions (which of several devices to use, or
// which TCP password a network device has).
//
// Showing the window starts a search (a new ThreadDetectFiscalDevice); the
// window is the receiver of the thread's reports. It closes by itself 1.2 s
// after a device was found, with the modal result 1 and the device in
// AutoDetectResult; closed without a device it gives -1. Closing while a
// search runs asks the thread to stop and closes once it has ended.
//
// Borderless, 635 x 521, centred on the main window, with a one-pixel light
// grey frame; the title strip drags it. Main thread only.
#include "app/devices/detection/detect_types.h"
#include "app/devices/help/fiscal_device_help.h"
#include "app/devices/detection/u_thread_detect_fiscal_device.h"
#include "app/devices/device_windows.h"
#include "app/widgets/u_dialog_frame.h"
#include "app/widgets/vornak_palette.h"

#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;
class QVariantAnimation;
class TF_Tutorial_Mod_Lucru;

// A filled or outlined circle whose opacity can be animated.
class TDetectCircle final : public QWidget {
  Q_OBJECT

 public:
  explicit TDetectCircle(QWidget* AParent = nullptr);
  void SetFill(std::uint32_t AArgb);  // 0: no fill
  void SetStroke(std::uint32_t AArgb, int AThickness);
  void SetOpacity(qreal AOpacity);
  std::uint32_t Fill() const { return FFill; }
  qreal Opacity() const { return FOpacity; }

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  std::uint32_t FFill = 0;
  std::uint32_t FStroke = 0;
  int FThickness = 0;
  qreal FOpacity = 1.0;
};

// Hands one search's reports to the window. Each search has its own, freed
// with the search's thread, so that reports of an earlier search still on
// their way are dropped instead of reaching the next one.
class TDetectReportRelay final : public QObject, public IDetectReceiver {
  Q_OBJECT

 public:
  explicit TDetectReportRelay(IDetectReceiver* ATarget) : FTarget(ATarget) {}
  void UpdateStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                    int AProgress) override;
  void StartPhase(int AMaximum) override;
  void SetNetworkText(const QString& AText) override;
  void DoFound(const TDetectResult& AResult) override;

 private:
  IDetectReceiver* FTarget;
};

class TF_Auto_Detect : public TVornakDialog, public IDetectReceiver, public IAutoDetectWindow {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 635;
  static constexpr int FormHeight = 521;
  static constexpr int CloseDelayMs = 1200;
  static constexpr int PasswordProbeTimeoutMs = 1000;
  static constexpr int RingCount = 3;
  static constexpr int RingDurationMs = 2100;
  static constexpr int RingDelayStepMs = 700;
  static constexpr int RingStartSize = 60;
  static constexpr int RingEndSize = 170;
  static constexpr int GridRowHeight = 26;
  // The accent, RGB (0, 152, 70), and the centre's grey in failure states.
  static constexpr std::uint32_t AccentColor = kColorGreen;
  static constexpr std::uint32_t FailureColor = 0xFFB0B0B0;
  static constexpr std::uint32_t TitleColor = 0xFF333333;
  static constexpr std::uint32_t SubtitleColor = 0xFF6B6B6B;
  static constexpr std::uint32_t TipsColor = 0xFF555555;
  static constexpr std::uint32_t FrameColor = kColorLines;

  // The TCP probe of the password check (TCeldraCashRegister::ProbeTcpHost).
  using TProbeTcpHost =
      std::function<int(const QString& AHost, int APort, const QString& APassword, int ATimeoutMs)>;
  // Shows a help topic of a family over this window (the tutorial window).
  using TShowTopic = std::function<void(TFiscalDeviceKind AKind, const TFiscalHelpTopic& ATopic)>;

  explicit TF_Auto_Detect(QWidget* AParent = nullptr);
  ~TF_Auto_Detect() override;

  // --- Inputs, set before showing ---
  IFiscalDevicePtr FiscalDevice;
  TFiscalDeviceKinds Kinds;
  TFiscalConnectionKind ConnectionKind = TFiscalConnectionKind::fckSerial;
  int TcpPort = 0;
  QString TcpPassword;
  QString PreferredHost;

  // --- Seams (tests put doubles here) ---
  // What every new search thread is given in place of the outside world.
  TDetectSeams DetectSeams;
  // The password check's probe (default TCeldraCashRegister::ProbeTcpHost).
  TProbeTcpHost ProbeTcpHost;
  // The guide's topic window (default: a tutorial window of its own).
  TShowTopic ShowGuideTopic;

  // --- Outputs and state ---
  bool DetectionRunning() const { return FDetectionRunning; }
  void SetDetectionRunning(bool AValue);
  bool FoundShown = false;
  bool CloseRequested = false;
  TDetectResult AutoDetectResult;
  ThreadDetectFiscalDevice* DetectThread() const { return FDetectThread.get(); }

  // IAutoDetectWindow
  void SetInputs(const TAutoDetectInputs& AInputs, const QString& ATitle) override;
  int ShowModalDimmed() override;
  void ClearFiscalDevice() override;
  TDetectResult Result() const override { return AutoDetectResult; }

  // IDetectReceiver
  void UpdateStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                    int AProgress) override;
  void StartPhase(int AMaximum) override;
  void SetNetworkText(const QString& AText) override;
  void DoFound(const TDetectResult& AResult) override;

  // The buttons.
  void StopClick();
  void RetryClick();
  void DetailsClick();
  void CloseClick();
  void ChoiceClick(int ATag);
  void GuideClick();
  void CheckPasswordClick();
  void CloseTimerTimer();

  // The states.
  void ShowSearching();
  void ShowFound(const TDetectResult& AResult);
  void ShowFailure(const QString& ATitle, const QString& ASubtitle, const QString& ATips);
  void ShowPasswordPrompt(const TDetectResult& AResult);
  void ShowChoices(const std::vector<TDetectResult>& AChoices);
  void ShowTcpResults(const std::vector<TDetectResult>& AFindings);
  void ShowNotFound();
  QString KindsText() const;
  QString PortsText() const;

  // The view (positions are in the view's coordinates, under the title strip).
  QLabel* LabelTitlu = nullptr;
  QWidget* Rectangle1 = nullptr;
  QWidget* FView = nullptr;
  QWidget* FRadar = nullptr;
  std::array<TDetectCircle*, RingCount> FRings{};
  // Per ring: width, height, opacity.
  std::array<std::array<QVariantAnimation*, 3>, RingCount> FRingAnimations{};
  // Per ring: the delay before its animations start.
  std::array<QTimer*, RingCount> FRingDelays{};
  TDetectCircle* FCenter = nullptr;
  QLabel* FCenterLabel = nullptr;
  QLabel* FTitle = nullptr;
  QLabel* FSub = nullptr;
  QLabel* FTips = nullptr;
  QPushButton* FBtnStop = nullptr;
  QPushButton* FBtnRetry = nullptr;
  QPushButton* FBtnDetails = nullptr;
  QPushButton* FBtnClose = nullptr;
  QPushButton* FBtnCheckPassword = nullptr;
  QPushButton* FBtnGuide = nullptr;
  QLineEdit* FPasswordEdit = nullptr;
  QScrollArea* FChoiceBox = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QTimer* FCloseTimer = nullptr;

  // The view state, for tests.
  int PasswordCheckSeq() const { return FPasswordCheckSeq; }
  int ProgressMax() const { return FProgressMax; }
  int ProgressValue() const { return FProgressValue; }
  bool StoppedByUser() const { return FStoppedByUser; }
  bool DetailsVisible() const { return FDetailsVisible; }
  const std::vector<TDetectResult>& Choices() const { return FChoices; }
  // The buttons of the choice state, in order.
  std::vector<QPushButton*> ChoiceButtons() const;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 public:
  // Every way the window closes passes here: the close timer stops and a
  // password check still under way is forgotten.
  void done(int AResult) override;
  // Escape is the close button.
  void reject() override;

 private:
  void BuildView();
  void FormShow();
  void HideAll();
  void ApplyDetailsLayout();
  void LayoutButtons(const std::vector<QPushButton*>& AButtons);
  void PlaceWide(QPushButton* AButton);
  void PlaceRadar(int ASize, double AX, double AY);
  void SetCenter(std::uint32_t AColor, int AFontSize, const QString& AText);
  void StartRings();
  void StopRings();
  void PlaceRing(int AIndex);
  void SetGridHeaders();
  void ClearGrid();
  bool NetworkSearch() const { return ConnectionKind == TFiscalConnectionKind::fckTcpIp; }
  bool Searching() const;
  void DetectionTerminated(ThreadDetectFiscalDevice* ASender);
  void PasswordChecked(int ASeq, TDetectResult AResult, int ACode);
  // Ends the last search's thread, which may still run, without blocking
  // the main thread, and drops what it still reports.
  void EndSearch();

  std::unique_ptr<ThreadDetectFiscalDevice> FDetectThread;
  std::unique_ptr<TDetectReportRelay> FRelay;
  bool FDetectionRunning = false;
  std::vector<TDetectResult> FChoices;
  TDetectResult FPasswordResult;
  int FPasswordCheckSeq = 0;
  QString FNetText;
  bool FStoppedByUser = false;
  bool FDetailsVisible = false;
  int FProgressMax = 0;
  int FProgressValue = 0;
  std::array<QSize, RingCount> FRingSizes{};
  std::unique_ptr<TF_Tutorial_Mod_Lucru> FTutorial;
};
