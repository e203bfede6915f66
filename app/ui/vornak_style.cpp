#include "app/ui/vornak_style.h"

#include <QApplication>

QString PaletteCss(std::uint32_t AArgb) { return PaletteColor(AArgb).name(QColor::HexRgb); }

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
}
