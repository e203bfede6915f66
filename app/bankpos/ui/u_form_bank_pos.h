#pragma once
// The card-terminal editor: the operator chooses the bank, then one of the
// protocols that bank's terminals speak, then fills the protocol's
// parameters in rows built from the protocol table. The window can run a
// real test payment of 1 leu on the terminal as it stands in the window,
// saved or not, and saves the terminal through the terminal manager. It is
// opened modally through EditTerminal.
//
// Main thread only; the test payment runs on a pool task with its own copy
// of the configuration and comes back through a queued call.
#include "app/bankpos/bankpos_types.h"
#include "app/widgets/u_dialog_boxes.h"
#include "app/widgets/u_dialog_frame.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// What the card-terminal windows work with besides the terminal manager.
// Every member has a default, filled in when a window is made; tests
// replace them.
struct TBankPosWindowServices {
  // The information and question boxes (default: the question form).
  IDialogBoxesPtr Boxes;
  // Shows the editor modally (default: ShowModalDimmed).
  TModalRunner RunModal;
  // The serial ports the editor offers (default: CreateComPortList).
  std::function<QStringList()> ComPorts;
};

// The services with every empty member set to its default.
TBankPosWindowServices WithDefaults(TBankPosWindowServices AServices);

// The text size of the card-terminal windows' message boxes.
inline constexpr double kBankPosBoxFontSize = 13;

// A small spinning arc shown while a test payment runs.
class TBankPosActivityIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit TBankPosActivityIndicator(QWidget* AParent = nullptr);
  // Starts or stops the turning; the arc is drawn only while running.
  void SetRunning(bool ARunning);
  bool IsRunning() const;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QTimer* FTimer = nullptr;
  int FAngle = 0;
};

class TF_BankPos : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int ClientWidth = 560;
  static constexpr int MarginLeft = 40;
  static constexpr int MarginTop = 16;
  static constexpr int MarginRight = 40;
  static constexpr int MarginBottom = 24;
  // Every row: 36 high under a top margin of 8, its label 170 wide.
  static constexpr int RowHeight = 36;
  static constexpr int RowTopMargin = 8;
  static constexpr int RowSpan = RowHeight + RowTopMargin;
  static constexpr int LabelWidth = 170;
  static constexpr int ComboWidth = 170;
  static constexpr int RefreshButtonWidth = 36;
  static constexpr int ButtonsHeight = 44;
  static constexpr int ButtonWidth = 235;
  static constexpr int GapAboveButtons = 16;
  static constexpr int ResultTopMargin = 12;
  static constexpr int ResultHeightWithDetails = 170;
  static constexpr int ResultHeightPlain = 46;
  // The test payment: 1 leu.
  static constexpr std::int64_t TestAmount = 100;
  // Result title colours.
  static constexpr std::uint32_t ColorRunning = 0xFF515151;

  // Opens the editor on AConfig over AOwner's window. True when the
  // terminal was saved: AConfig then holds what was saved, a new terminal's
  // id included. False, AConfig untouched, when the window was closed.
  static bool EditTerminal(QWidget* AOwner, TBankPosTerminalConfig& AConfig,
                           const TBankPosWindowServices& AServices = {});

  explicit TF_BankPos(QWidget* AParent = nullptr, TBankPosWindowServices AServices = {});
  ~TF_BankPos() override;

  // Copies AConfig into the working copy and shows it.
  void LoadTerminal(const TBankPosTerminalConfig& AConfig);
  // The working copy.
  const TBankPosTerminalConfig& Editing() const { return *FEditing; }
  bool IsBusy() const { return FBusy; }

  // One parameter row's definition and the control that edits it.
  struct TParamControl {
    TBankPosParamDef Def;
    QWidget* Control = nullptr;
  };
  const std::vector<TParamControl>& ParamControls() const { return FParamControls; }
  // The "⟳" buttons of the COM rows, in row order.
  std::vector<QPushButton*> ComRefreshButtons() const;

  // Places the window over the application's main form, as high as it is
  // with the most parameter rows of any protocol and no result.
  void PositionOverMainForm();

  // The controls. LabelTitlu is the frame's title label.
  QLabel* LabelTitlu = nullptr;
  QComboBox* ComboBank = nullptr;
  QComboBox* ComboProtocol = nullptr;
  QWidget* ParamsBox = nullptr;
  QFrame* ResultBox = nullptr;
  TBankPosActivityIndicator* ResultIndicator = nullptr;
  QLabel* ResultTitle = nullptr;
  QPlainTextEdit* ResultMemo = nullptr;
  QWidget* ButtonsLayout = nullptr;
  QPushButton* ButtonTest = nullptr;
  QPushButton* ButtonSave = nullptr;

  // While a test payment runs, no way of closing works.
  void done(int AResult) override;

  // Handlers.
  void BankChanged();
  void ProtocolChanged();
  void TestClick();
  void SaveClick();
  void RefreshComPorts();

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  void BuildControls();
  QHBoxLayout* NewRow(QWidget* AParent, const QString& ACaption, QWidget*& ARow);
  void PlaceResultContent();
  void ShowEditing();
  void FillProtocols();
  void CollectEditing();
  void BuildParamRows();
  void FillComCombo(QComboBox* ACombo, const QString& AValue);
  bool ValidateEditing();
  void ResizeToContent();
  int ContentHeight(int AParamRows, bool AWithResult) const;
  void PlaceMainLayout();
  void ShowResult(const QString& ATitle, const QString& ADetails, std::uint32_t AColor);
  void SetBusy(bool ABusy);
  void TestFinished(const TBankPosSaleResult& AResult);

  TBankPosWindowServices FServices;
  QWidget* FBankRow = nullptr;
  QWidget* FProtocolRow = nullptr;
  int FResultHeight = ResultHeightPlain;
  int FResultTitleHeight = 24;
  std::unique_ptr<TBankPosTerminalConfig> FEditing;
  std::vector<TParamControl> FParamControls;
  std::vector<QWidget*> FParamRows;
  bool FBusy = false;
  bool FLoading = false;
};
