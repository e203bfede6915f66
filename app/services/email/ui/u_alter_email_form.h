#pragma once
// The small dialog in which the user adds a report recipient or edits one:
// the address and its three flags. It never saves: the caller puts the
// result into the recipient list and persists it.
//
// Main thread only.
#include "app/services/email/u_email_report_settings.h"
#include "app/widgets/u_dialog_boxes.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TF_Alter_Email : public QDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 422;
  static constexpr int DesignHeight = 366;
  static constexpr double BoxFontSize = 13;

  // How the dialog is shown and where its boxes go (defaults: the
  // dialog's own modal loop and the program's boxes).
  struct TServices {
    TModalRunner RunModal;
    IDialogBoxesPtr Boxes;
  };

  // A new recipient: active, no daily Z report, the monthly export. True
  // with ANewItem filled when saved; false, ANewItem untouched, when
  // cancelled.
  static bool CreateNew(QWidget* AOwner, TEmailReportItem& ANewItem, const TServices& AServices = {});
  // Edits *AItem in place; true when saved. False at once for no item, and
  // for a cancelled dialog (the item is then unchanged).
  static bool EditExisting(QWidget* AOwner, TEmailReportItem* AItem, const TServices& AServices = {});

  // Whether the trimmed text is an address the dialog accepts.
  static bool IsValidAddress(const QString& AText);

  explicit TF_Alter_Email(QWidget* AParent = nullptr, IDialogBoxesPtr ABoxes = nullptr);

  void FormShow();
  void CloseApplicationButtonClick();
  void SaveButtonClick();
  void EmailAddressEditChangeTracking();

  QToolButton* CloseApplicationButton = nullptr;
  QLabel* TitleText = nullptr;
  QLabel* EmailLabel = nullptr;
  QLineEdit* EmailAddressEdit = nullptr;
  QCheckBox* ActiveCheckBox = nullptr;
  QCheckBox* ZReportCheck = nullptr;
  QCheckBox* XMLCheck = nullptr;
  // XMLCheck's text, word-wrapped beside it; a click on it ticks the box.
  QLabel* XMLCheckText = nullptr;
  QPushButton* SaveButton = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void FillFrom(const TEmailReportItem& AItem);
  void WriteTo(TEmailReportItem& AItem) const;
  static int Run(TF_Alter_Email& ADialog, const TServices& AServices);

  IDialogBoxesPtr FBoxes;
};
