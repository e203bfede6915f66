#pragma once
// The main window's card-terminal page: a grid of the configured card
// terminals with buttons to add, edit and delete them, and a short note on
// how the sales program starts a card payment. Not a window of its own: it
// builds its controls on the parent it is given. After every reload of the
// list it reports the number of terminals through OnTerminalsChanged.
//
// Main thread only.
#include "app/bankpos/bankpos_types.h"
#include "app/bankpos/ui/u_form_bank_pos.h"

#include <QObject>

#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

class TBankPosTabView : public QObject {
  Q_OBJECT

 public:
  static constexpr int Padding = 10;
  static constexpr int TitleHeight = 22;
  static constexpr int ExplanationHeight = 34;
  static constexpr int ButtonBarHeight = 35;
  static constexpr int ColumnWidths[4] = {45, 150, 210, 280};

  // Builds the controls on AParent; the editor opens over AOwner. The list
  // starts empty.
  TBankPosTabView(QWidget* AOwner, QWidget* AParent, TBankPosWindowServices AServices = {});
  ~TBankPosTabView() override;

  // Reloads the terminals and the grid and selects the row of the terminal
  // with ASelectId (the first row when none has it); then reports the count.
  void Refresh(int ASelectId);
  // Called at the end of every Refresh with the number of terminals.
  std::function<void(int ACount)> OnTerminalsChanged;

  // The configuration of the selected row; null when no row is selected.
  const TBankPosTerminalConfig* SelectedTerminal() const;
  // The terminals as last loaded, sorted by id.
  const std::vector<TBankPosTerminalConfig>& Terminals() const { return FTerminals; }

  void AddClick();
  void EditClick();
  void DeleteClick();

  QFrame* Panel = nullptr;
  QLabel* Title = nullptr;
  QLabel* Explanation = nullptr;
  QToolButton* ButtonAdd = nullptr;
  QToolButton* ButtonDelete = nullptr;
  QPushButton* FButtonEdit = nullptr;
  QTableWidget* FGrid = nullptr;

 private:
  QWidget* FOwner;
  TBankPosWindowServices FServices;
  std::vector<TBankPosTerminalConfig> FTerminals;
};
