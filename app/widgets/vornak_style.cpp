#include "app/widgets/vornak_style.h"

#include <QApplication>

#include "app/widgets/qt_translation.h"

QString VornakStyleSheet() {
  const QString page = PaletteCss(kColorPageBackground);
  const QString lines = PaletteCss(kColorLines);
  const QString panel = PaletteCss(kColorMainPanel);
  const QString green = PaletteCss(kColorGreen);
  const QString red = PaletteCss(kColorRed);
  QString css = QStringLiteral(R"(
#Form1, #TitleRectangle, #MainMultiView { background: @page; }
#Form1 { border: 1px solid @lines; }
#TitleLabel { font-size: 15px; font-weight: bold; color: #333333; }
#CloseApplicationButton { border: none; background: transparent; border-radius: 4px; }
#CloseApplicationButton:hover { background: @red; }
#Button1 { border: none; background: transparent; border-radius: 6px; }
#Button1:hover { background: @lines; }
#WindowMenuButton { border: none; background: transparent; border-radius: 4px; }
#WindowMenuButton:hover, #WindowMenuButton:pressed { background: @lines; }
#WindowMenuButton::menu-indicator { image: none; width: 0; }
#MultiViewBackground { background: @page; border: none; }
#MultiViewBackground[opened="true"] { background: @panel; border: 1px solid @lines; }
#MainMenuListBox { background: transparent; border: none; font-size: 14px; outline: none; }
#MainMenuListBox::item { color: #333333; padding-left: 8px; border-radius: 6px; }
#MainMenuListBox::item:selected { background: @lines; color: #000000; }
#MainMenuListBox::item:hover:!selected { background: #EFEFEF; }
#MainTabControl { background: @panel; border: 1px solid @lines; border-radius: 8px; }
#MainTabControl > QWidget { background: transparent; }
#TabStatus { background: @page; border-radius: 8px; }
#TabStatus > QWidget { background: transparent; }
#BusyRect { background: rgba(243, 243, 243, 204); }
#BusyPanel { background: @green; border-radius: 12px; }
#BusyLabel { color: white; font-size: 18pt; }
#BusyCancel { background: white; color: @green; border: none; border-radius: 6px;
              padding: 6px 18px; font-weight: bold; }
#BusyCancel:disabled { color: #9AC7AE; }
QPushButton { background: @panel; border: 1px solid @lines; border-radius: 6px; padding: 6px 14px; }
QPushButton:hover { background: @page; }
QPushButton:disabled { color: #A0A0A0; }
QCheckBox { spacing: 8px; }
#Label20 { font-size: 14px; font-weight: bold; color: #333333; }
#ListBoxMainLog { background: white; border: 1px solid @lines; border-radius: 6px; outline: none; }
#ListBoxMainLog::item { border-bottom: 1px solid #F4F4F4; }
#ListBoxMainLog::item:selected { background: #EEF6F1; }
#GroupDriverState { background: @page; border-radius: 8px; }
#LabelDriverState, #LabelConnectionTitle { font-weight: bold; color: #333333; }
#LabelConnectionTitle { font-size: 16px; }
#GoodStatusRestange { background: @green; border-radius: 8px; }
#BadStatusRectangle { background: @red; border-radius: 8px; }
#BadStatusRectangle[paper="true"] { background: #B26A00; }
#LabelGoodStatus, #LabelBadStatus { color: white; font-weight: bold; font-size: 13px; }
QLabel[caption="true"] { color: #6B6B6B; font-size: 11px; }
#Label3, #LabelSerialNumber, #LabelCIF, #Label9 { color: #202020; font-weight: bold; }
#RectangleAlert { background: #FFF8E1; border: 1px solid #FFC107; border-radius: 6px; }
#LabelAlertTitle { color: #8A6D00; font-weight: bold; }
#LabelStatusErrors { color: #5A4A00; }
#CommErrorMessageLabel { color: @red; font-weight: bold; }
#RectIntakeState { background: #FDECEC; border: 1px solid @red; border-radius: 8px; }
#LabelIntakeStateTitle { color: #B3261E; font-weight: bold; }
#LabelIntakeState { color: #4A1512; }
#HelpConnectBox, #HelpWrongModeBox, #HelpNoPaperBox, #HelpNoConnectionBox { background: transparent; }
#RectPrintQR { background: @page; border-radius: 6px; }
#LabelPrintQR { font-size: 11px; color: #333333; }
#SwitchPrintQR::indicator { width: 34px; height: 18px; border-radius: 9px; background: #C8C8C8; }
#SwitchPrintQR::indicator:checked { background: @green; }
)");
  css.replace(QLatin1String("@page"), page);
  css.replace(QLatin1String("@lines"), lines);
  css.replace(QLatin1String("@panel"), panel);
  css.replace(QLatin1String("@green"), green);
  css.replace(QLatin1String("@red"), red);
  return css;
}

void SetUpApplication(QApplication& AApp) {
  AApp.setQuitOnLastWindowClosed(false);
  AApp.setStyleSheet(VornakStyleSheet());
  InstallQtTranslation();
}
