// Navigation between the main window's pages, the navigation pane and the
// title strip.
#include "app/ui/main_window.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include <array>

#include "app/bankpos/ui/u_bank_pos_tab.h"
#include "app/foundation/u_settings.h"
#include "app/ui/tray_helper.h"

namespace {

const QString kNotConnected =
    QStringLiteral("Casa de marcat nu este conectată sau este în eroare de comunicare.");

// Each navigation item with the page it opens.
struct TNavigationTarget {
  QListWidgetItem* Item;
  QWidget* Page;
};

std::array<TNavigationTarget, 6> NavigationTargets(const TForm1& AForm) {
  return {{{AForm.MVItemHome, AForm.TabMain},
           {AForm.MVItemReports, AForm.TabReports},
           {AForm.MVItemEmail, AForm.TabEmail},
           {AForm.MVItemSettings, AForm.TabSettings},
           {AForm.MVItemCashRegisterSettings, AForm.TabCashRegisterSettings},
           {AForm.MVItemBankPos, AForm.TabBankPos}}};
}

}  // namespace

bool TForm1::CanShowReports(QString& AReason) const {
  if (FWeAreInError)
    AReason = kNotConnected;
  else if (!FFiscalized)
    AReason = QStringLiteral(
        "Casa de marcat nu este fiscalizată, rapoartele din memoria casei nu sunt disponibile.");
  else
    AReason.clear();
  return AReason.isEmpty();
}

void TForm1::MainMenuListBoxItemClick(QListWidgetItem* AItem) {
  if (!AItem) return;
  const QString name = AItem->data(Qt::UserRole).toString();

  // The card terminals are always reachable.
  if (AItem == MVItemBankPos) {
    FBankPosView->Refresh(0);
    ShowPage(TabBankPos);
    CloseNavigationPane();
    return;
  }
  // Without a configured connection the program offers nothing else.
  if (!IsConnectionConfigured()) {
    ShowConnectionEditor();
    return;
  }
  if (AItem == MVItemReports) {
    QString reason;
    if (!CanShowReports(reason)) {
      ShowWarningToast(QStringLiteral("Rapoarte"), reason);
      SelectNavigationItemOfActivePage();
      return;
    }
  }
  if (AItem == MVItemCashRegisterSettings && FWeAreInError) {
    ShowWarningToast(QStringLiteral("Setări casa de marcat"), kNotConnected);
    SelectNavigationItemOfActivePage();
    return;
  }

  if (AItem == MVItemReports) {
    // The page opens with its choices applied again.
    SetReportsRangeType(FReportsRangeType);
    SetReportType(FReportType);
  }
  if (AItem == MVItemCashRegisterSettings) FillFiscalDeviceSettings();
  for (const TNavigationTarget& target : NavigationTargets(*this))
    if (target.Item == AItem) ShowPage(target.Page);
  CloseNavigationPane();
}

QListWidgetItem* TForm1::NavigationItem(const QString& AName) const {
  for (int i = 0; i < MainMenuListBox->count(); ++i) {
    QListWidgetItem* item = MainMenuListBox->item(i);
    if (item->data(Qt::UserRole).toString() == AName) return item;
  }
  return nullptr;
}

QWidget* TForm1::ActivePage() const { return MainTabControl->currentWidget(); }

void TForm1::ShowPage(QWidget* APage) {
  MainTabControl->setCurrentWidget(APage);
  SelectNavigationItemOfActivePage();
  // Leaving the connection editor lets a restart that waited for it come.
  StartWaitingRestartWhenAllowed();
}

void TForm1::SelectNavigationItemOfActivePage() {
  const QWidget* page = ActivePage();
  QListWidgetItem* item = nullptr;
  for (const TNavigationTarget& target : NavigationTargets(*this))
    if (target.Page == page) item = target.Item;
  if (item)
    MainMenuListBox->setCurrentItem(item);
  else
    MainMenuListBox->clearSelection();
}

void TForm1::Button1Click() {
  if (FPaneOpen)
    CloseNavigationPane();
  else
    OpenNavigationPane();
}

void TForm1::OpenNavigationPane() {
  MainMultiViewStartShowing();
  FPaneOpen = true;
  MainMultiView->resize(NavigationOpenedWidth, MainMultiView->height());
  MainMenuListBox->resize(NavigationOpenedWidth - 8, MainMenuListBox->height());
  MainMultiView->raise();
  if (BusyRect->isVisible()) BusyRect->raise();
}

void TForm1::CloseNavigationPane() {
  MainMultiViewStartHiding();
  FPaneOpen = false;
  MainMultiView->resize(NavigationCollapsedWidth, MainMultiView->height());
  MainMenuListBox->resize(NavigationCollapsedWidth - 8, MainMenuListBox->height());
}

void TForm1::MainMultiViewStartShowing() {
  // Opened over the pages: a solid border and the main panel colour.
  MultiViewBackground->setProperty("opened", true);
  MultiViewBackground->style()->unpolish(MultiViewBackground);
  MultiViewBackground->style()->polish(MultiViewBackground);
}

void TForm1::MainMultiViewStartHiding() {
  // Collapsed: no border, the page background colour.
  MultiViewBackground->setProperty("opened", false);
  MultiViewBackground->style()->unpolish(MultiViewBackground);
  MultiViewBackground->style()->polish(MultiViewBackground);
}

void TForm1::CloseApplicationButtonClick() {
  // The close button never ends the program: the window goes to the
  // notification area (the tray menu's exit ends it), or is minimised when
  // the desktop has none (the title strip's menu then ends it).
  Tray->ToTray();
}

void TForm1::UpdateWindowMenu() {
  const bool noTray = !Tray->TrayAvailable();
  WindowMenuButton->setVisible(noTray);
  CloseApplicationButton->setToolTip(noTray ? QStringLiteral("Minimizează fereastra")
                                            : QStringLiteral("Ascunde în zona de notificare"));
  PlaceUpdateStrip();
}

void TForm1::WindowMenuAboutToShow() {
  WindowMenu->clear();
  for (const TTrayMenuItem& item : Tray->MenuItems()) {
    if (item.SeparatorBefore) WindowMenu->addSeparator();
    QAction* action = WindowMenu->addAction(item.Text);
    action->setData(item.Id);
    if (item.Default) WindowMenu->setDefaultAction(action);
  }
}

void TForm1::WindowMenuCommand(int AId) { Tray->MenuCommand(AId); }

void TForm1::TitleRectangleMouseDown() {
  if (QWindow* window = windowHandle()) window->startSystemMove();
}

bool TForm1::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == Label20) {
    if (AEvent->type() == QEvent::Enter) HistoryLabelMouseEnter();
    if (AEvent->type() == QEvent::Leave) HistoryLabelMouseLeave();
    if (AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton &&
        Label20->rect().contains(static_cast<QMouseEvent*>(AEvent)->position().toPoint())) {
      OpenEventLog();
      return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
  }
  if (AWatched == LabelSerialNumber && AEvent->type() == QEvent::MouseButtonDblClick) {
    LabelSerialNumberDblClick();
    return true;
  }
  const bool titleStrip = AWatched == TitleRectangle || AWatched->parent() == TitleRectangle;
  if (titleStrip && AEvent->type() == QEvent::MouseButtonPress &&
      AWatched != static_cast<QObject*>(CloseApplicationButton)) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    if (mouse->button() == Qt::LeftButton) {
      TitleRectangleMouseDown();
      return true;
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}
