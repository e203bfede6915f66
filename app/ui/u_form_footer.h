#pragma once
// The footer editor "Text la sfârșitul bonului": the text lines the fiscal
// device prints at the end of every receipt. It reads the lines and their
// width from the device through its IFiscalFooter capability, offers one
// edit per line limited to that width and writes the lines back as typed;
// the number of lines and their width come only from the device. Some
// devices take a new footer only before the first receipt after a Z
// report; the editor then says why it cannot save.
//
// Reading and writing run as background work inside the device lock; the
// reading makes all its device calls under one holding of it. While either
// runs the window cannot be closed (close button, close request, Escape).
//
// Created for each use by its creator, which sets the device and the log
// procedure, shows it with ShowModalDimmed and frees it afterwards. The
// controls are built on the first showing. The close button ends it with
// the result 2.
#include "app/foundation/fiscal_device_intf.h"
#include "app/widgets/u_dialog_frame.h"
#include "app/ui/u_device_dialog_work.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

class TF_Footer : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 500;
  static constexpr int FormHeight = 300;
  static constexpr int LayoutWidth = 460;
  static constexpr int FirstEditTop = 44;
  static constexpr int EditStep = 36;
  // Title bar 40, margin 20, the button's bottom 84 below y, margin 20.
  static constexpr int HeightBelowEdits = 164;

  explicit TF_Footer(TDeviceDialogServices AServices = {}, QWidget* AParent = nullptr);
  ~TF_Footer() override;

  void SetDevice(IFiscalDevicePtr ADevice) { FDevice = std::move(ADevice); }
  void SetOnLog(TDialogLogProc AOnLog) { FOnLog = std::move(AOnLog); }

  // One edit per line, limited to AWidth characters; the status and the
  // save button below them; the window's height follows.
  void BuildEdits(const QStringList& ALines, int AWidth);
  void SetBusy(bool ABusy, const QString& AStatusText);
  // Reads the footer (background work).
  void ReadAsync();
  // "Salvează în casa de marcat".
  void SaveClick();

  bool Busy() const { return FBusy; }
  const std::vector<QLineEdit*>& Edits() const { return FEdits; }

  QLabel* FLabelInfo = nullptr;
  QLabel* FLabelStatus = nullptr;
  QPushButton* FButtonSave = nullptr;

 public slots:
  void done(int AResult) override;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  void BuildControls();
  void CentreOverMainForm();
  std::shared_ptr<IFiscalFooter> FooterCapability() const;

  TDeviceDialogServices FServices;
  IFiscalDevicePtr FDevice;
  TDialogLogProc FOnLog;
  bool FBusy = false;
  std::vector<QLineEdit*> FEdits;
};
