#pragma once
// TF_Numeric_input_form: the dialog in which the operator puts cash into
// the fiscal device's drawer or takes cash out of it. One instance is made
// at start-up and reused: the main window sets OperationKind and
// FiscalDevice and shows it with ShowModalDimmed. The dialog shows the cash
// the device reports, takes an amount from the keyboard or its keypad and
// runs the operation on a short-lived thread under the device lock.
//
// Amounts are written the program's way, "." as the decimal separator
// whatever the regional settings: an optional sign and digits with at most
// one "." among them, no group separators ("12." and ".5" are amounts, "."
// alone is not).
//
// Modal results: 1 when the operation succeeded, -1 when the operator
// cancelled or closed.
#include <QString>
#include <functional>

#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"
#include "app/widgets/u_dialog_frame.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

enum TCashOperation { coDeposit = 0, coWithdraw = 1 };

// An amount typed the program's way; false for anything else (also for
// more than 14 digits before the point). Digits beyond the fourth decimal
// are dropped.
bool TryParseCashAmount(const QString& AText, TCurrency& AAmount);
// The shortest text of an amount: no trailing zeros after the point, no
// point for a whole amount ("12.5", "12", "-1.99").
QString ShortestCashText(TCurrency AAmount);
// Thousands with ",", two decimals: "1,234.50".
QString CashLabelAmount(TCurrency AAmount);

// What the dialog works with besides its device; every member has a
// default.
struct TCashDialogServices {
  // The device lock (default: the global one).
  TCashRegisterLock* DeviceLock = nullptr;
  // Runs a device call on a thread of its own that ends with it (default:
  // a detached thread).
  std::function<void(std::function<void()>)> RunThread;
  // The information box (default: TFQuestionForm::Inform).
  std::function<void(const QString& ATitle, const QString& AText, double AFontSize)> Inform;
};

class TF_Numeric_input_form : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 422;
  static constexpr int FormHeight = 488;
  static constexpr int ResultDone = 1;
  static constexpr int ResultCancelled = -1;

  explicit TF_Numeric_input_form(TCashDialogServices AServices = {}, QWidget* AParent = nullptr);
  ~TF_Numeric_input_form() override;

  TCashOperation OperationKind() const { return FOperation; }
  void SetOperationKind(TCashOperation AValue) { FOperation = AValue; }
  IFiscalDevicePtr FiscalDevice() const { return FFiscalDevice; }
  void SetFiscalDevice(IFiscalDevicePtr AValue) { FFiscalDevice = std::move(AValue); }
  bool ValidAmount() const { return FValidAmount; }
  void SetValidAmount(bool AValue);
  // Whether a cash reading runs.
  bool CashReadingRunning() const { return FCashThread != 0; }

  // Handlers.
  void FormShow();
  void EditAmountChangeTracking();
  void GenericButtonClick(QPushButton* AKey);
  void AppendKey(const QString& AKey);
  void Button12Click();
  void ClearButtonClick();
  void Button10Click();
  void Button11Click();
  void CloseApplicationButtonClick();
  void ReadAvailableCash();

  QLabel* Label1 = nullptr;
  QLineEdit* EditAmount = nullptr;
  QPushButton* Button12 = nullptr;  // "⌫"
  QLabel* LabelCashInFiscalDevice = nullptr;
  QWidget* GridPanelLayout1 = nullptr;
  QPushButton* ClearButton = nullptr;
  QPushButton* Button10 = nullptr;  // the action
  QPushButton* Button11 = nullptr;  // "Anulează"
  // The digit keys "0" to "9" and ".", by their text.
  QPushButton* Key(const QString& AText) const;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  // Escape closes the dialog as the close button does.
  void reject() override;

 private:
  void BuildContent();
  void CashThreadTerminated(int AThread);
  // The operation of one press; AShowing is the showing it was pressed in.
  void DoDepositRedrawOperationAsync(TCurrency AAmount,
                                     std::function<void(bool, const QString&, bool)> AOnDone);
  void OperationDone(int AShowing, bool AOk, const QString& AError, bool AUnknownOutcome);
  void Inform(const QString& AText);
  void MoveCaretToEnd();

  TCashDialogServices FServices;
  TCashOperation FOperation = coDeposit;
  IFiscalDevicePtr FFiscalDevice;
  // The running cash reading's number, 0 when none runs.
  int FCashThread = 0;
  int FLastThread = 0;
  bool FValidAmount = false;
  // Counts the showings, so that an operation's end knows whether the
  // dialog it was started from is still the one shown.
  int FShowing = 0;
  bool FUpdatingText = false;
  QList<QPushButton*> FKeys;
};

// The program's one instance (made on first use; program entry makes it at
// its place among the windows). Main thread only.
TF_Numeric_input_form* F_Numeric_input_form();
// Frees it at the end of the program.
void FreeNumericInputForm();
