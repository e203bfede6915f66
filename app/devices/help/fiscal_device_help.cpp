#include "app/devices/help/fiscal_device_help.h"

#include "app/foundation/u_settings.h"

namespace {

// A topic with no title and one step.
TFiscalHelpTopic OneStep(const QString& AText, const QStringList& AImages = {}) {
  return TFiscalHelpTopic{QString(), {TFiscalHelpStep{AText, AImages, false}}};
}

TFiscalHelpStep Step(const QString& AText, const QStringList& AImages = {},
                     bool AShowOperatorPassword = false) {
  return TFiscalHelpStep{AText, AImages, AShowOperatorPassword};
}

TFiscalDeviceHelp CeldraHelp() {
  TFiscalDeviceHelp help;
  help.Kind = TFiscalDeviceKind::fdkCeldra;
  help.WorkModeName = QStringLiteral("REG OPER");
  help.WorkModeHelpButton = QStringLiteral("Cum setez casa în mod REG OPER?");
  const QStringList goodScreens = {QStringLiteral("stare_corecta/ecran_zero"),
                                   QStringLiteral("stare_corecta/ecran_numerar")};
  help.Connect = OneStep(
      QStringLiteral("1. Casa de marcat trebuie să fie conectată cu cablu la PC\r\n\r\n"
                     "2. Casa de marcat trebuie să fie în mod REG OPER.\r\n\r\n"
                     "Pe ecranul casei trebuie să fie afișat 0.00 sau valoarea ultimului bon."),
      goodScreens);
  help.WrongMode = OneStep(
      QStringLiteral("Casa de marcat trebuie să fie în mod REG OPER.\r\n\r\n"
                     "Pe ecranul casei trebuie să fie afișat 0.00 sau valoarea ultimului bon."),
      goodScreens);
  help.NoPaper = OneStep(QStringLiteral("Casa de marcat nu mai are hârtie.\r\n\r\n"
                                        "Înlocuiți rola, închideți capacul și apăsați tasta CL."),
                         {QStringLiteral("erori/hartie")});
  help.NoConnection = OneStep(QStringLiteral("Eroare conexiune fizică cu casa de marcat.\r\n\r\n"
                                             "1. Asigurați-vă că ați pornit casa de marcat.\r\n"
                                             "2. Verificați cablul de conexiune."),
                              {QStringLiteral("conexiune/cablu")});

  // The password the program uses when the TCP password field is empty,
  // and the operator's password a new device has: the settings' defaults.
  const QString tcpPassword = DefaultSetting(QStringLiteral("CeldraTCPPassword"));
  const QString operatorPassword = DefaultSetting(QStringLiteral("OperatorPassword"));

  help.TcpPassword.Title = QStringLiteral("Setare parolă TCP pe casa Celdra (WiFi / rețea)");
  help.TcpPassword.Steps = {
      Step(QStringLiteral("Se apasă tasta [MODE] până la meniul principal și se alege cu săgețile "
                          "[PROGRAM]. Se introduce parola de programare (de obicei ") +
           QStringLiteral("58585") + QStringLiteral(").")),
      Step(QStringLiteral(
          "Se intră la [0 Parametri] cu [TOTAL], se scrie 12 și se apasă [TOTAL]. Parametrul 12 "
          "trebuie să fie 1 (valoarea se schimbă cu [TOTAL]). Se apasă [MODE] de două ori pentru "
          "revenirea la meniul de programare.")),
      Step(QStringLiteral("Cu săgeata în jos se alege [1 Param.Comuni] și se apasă [TOTAL]. Se apasă "
                          "[FUNC] și tasta 4 pentru meniul de configurare WiFi.")),
      Step(QStringLiteral("Parametrul 1, „Reconectare”, trebuie să fie 1: se apasă [TOTAL], apoi "
                          "tasta 1.")),
      Step(QStringLiteral("Se apasă tasta 2 pentru parola TCP. Recomandăm ") + tcpPassword +
           QStringLiteral(": este parola folosită de Vornak când câmpul „Parola TCP” este gol. "
                          "Cifrele se scriu apăsând tasta 1 de mai multe ori, până apare cifra "
                          "dorită; o greșeală se corectează cu săgețile. Se confirmă cu [TOTAL], "
                          "apoi [MODE].")),
      Step(QStringLiteral("Se revine cu [MODE] la meniul principal, se alege [REG OPER], se "
                          "introduce parola operatorului și se confirmă cu [TOTAL]. În Vornak se "
                          "scrie la „Parola TCP” aceeași parolă ca pe casă."),
           {}, true),
      Step(QStringLiteral("Dacă nu cunoașteți parola de programare, cereți-o firmei de service care "
                          "a configurat casa.")),
  };

  help.WorkModeTutorial.Title = QStringLiteral("Setare casă în mod lucru comunicare cu PC - REG OPER");
  help.WorkModeTutorial.Steps = {
      Step(QStringLiteral("Se apasă tasta [MODE] până pe ecranul casei apare următorul meniu cu\r\n"
                          "[REG OPER] selectat"),
           {QStringLiteral("tutorial_mod_lucru/01")}),
      Step(QStringLiteral("Se introduce Parola pentru Operator 1\r\n(parola implicită este ") +
               operatorPassword + QStringLiteral(")\r\nSe confirmă cu tasta [TOTAL]"),
           {QStringLiteral("tutorial_mod_lucru/02")}, true),
      Step(QStringLiteral("Sunteți în modul REG OPER dacă pe casă apare 0.00"),
           {QStringLiteral("tutorial_mod_lucru/03")}),
  };
  return help;
}

TFiscalDeviceHelp DatecsHelp() {
  TFiscalDeviceHelp help;
  help.Kind = TFiscalDeviceKind::fdkDatecs;
  help.WorkModeName = QStringLiteral("CONEXIUNE PC");
  help.WorkModeHelpButton = QStringLiteral("Cum setez casa în mod CONEXIUNE PC?");
  const QStringList goodScreen = {QStringLiteral("stare_corecta/ecran_conexiune_pc")};
  help.Connect = OneStep(
      QStringLiteral("1. Casa de marcat trebuie să fie conectată cu cablu la PC sau în rețea\r\n\r\n"
                     "2. Casa de marcat trebuie să fie în mod CONEXIUNE PC.\r\n\r\n"
                     "Pe ecranul casei trebuie să fie afișat CONEXIUNE PC."),
      goodScreen);
  help.WrongMode = OneStep(QStringLiteral("Casa de marcat trebuie să fie în mod CONEXIUNE PC.\r\n\r\n"
                                          "Pe ecranul casei trebuie să fie afișat CONEXIUNE PC."),
                           goodScreen);
  help.NoPaper = OneStep(QStringLiteral("Casa de marcat nu mai are hârtie.\r\n\r\n"
                                        "Înlocuiți rola, închideți capacul și apăsați tasta C."),
                         {QStringLiteral("erori/hartie")});
  help.NoConnection = OneStep(QStringLiteral("Eroare conexiune cu casa de marcat.\r\n\r\n"
                                             "1. Asigurați-vă că ați pornit casa de marcat.\r\n"
                                             "2. Verificați cablul de conexiune sau rețeaua."),
                              {QStringLiteral("conexiune/cablu")});
  // The pictures complete the sentences.
  help.WorkModeTutorial.Title = QStringLiteral("Setare casă în mod de lucru CONEXIUNE PC");
  help.WorkModeTutorial.Steps = {
      Step(QStringLiteral("Casa trebuie să fie pornită. Se apasă în mod repetat tasta [ON]"),
           {QStringLiteral("tutorial_mod_lucru/01")}),
      Step(QStringLiteral("până când pe ecranul casei apare"), {QStringLiteral("tutorial_mod_lucru/02")}),
      Step(QStringLiteral("Se apasă tasta [6]"), {QStringLiteral("tutorial_mod_lucru/03")}),
      Step(QStringLiteral("Sunteți în modul CONEXIUNE PC dacă pe casă apare"),
           {QStringLiteral("tutorial_mod_lucru/04")}),
  };
  return help;
}

TFiscalDeviceHelp DaisyHelp() {
  TFiscalDeviceHelp help;
  help.Kind = TFiscalDeviceKind::fdkDaisy;
  help.WorkModeName = QStringLiteral("PC");
  help.WorkModeHelpButton = QStringLiteral("Cum setez casa în modul PC?");
  const QStringList goodScreen = {QStringLiteral("stare_corecta/ecran_pc")};
  help.Connect = OneStep(QStringLiteral("1. Casa de marcat trebuie să fie conectată cu cablu USB la PC\r\n\r\n"
                                        "2. Casa de marcat trebuie să fie în modul PC."),
                         goodScreen);
  help.WrongMode = OneStep(
      QStringLiteral("Casa de marcat trebuie să fie în modul PC.\r\n\r\n"
                     "Apăsați tasta [M] până ajungeți la PC, apoi tasta [9] și [CLK]."),
      goodScreen);
  help.NoPaper = OneStep(QStringLiteral("Casa de marcat nu mai are hârtie.\r\n\r\n"
                                        "Înlocuiți rola, închideți capacul și apăsați tasta C."),
                         {QStringLiteral("erori/hartie")});
  help.NoConnection = OneStep(
      QStringLiteral("Eroare conexiune cu casa de marcat.\r\n\r\n"
                     "1. Asigurați-vă că ați pornit casa de marcat.\r\n"
                     "2. Verificați cablul USB.\r\n"
                     "3. Verificați că este instalat driverul USB (STMicroelectronics Virtual COM Port)."),
      {QStringLiteral("conexiune/cablu")});
  help.WorkModeTutorial.Title = QStringLiteral("Setare casă în modul de lucru PC");
  help.WorkModeTutorial.Steps = {
      Step(QStringLiteral("Se apasă tasta [M] până când pe ecranul casei apare PC")),
      Step(QStringLiteral("Se apasă tasta [9], apoi [CLK]")),
  };
  return help;
}

}  // namespace

TFiscalDeviceHelp TFiscalDeviceHelp::ForKind(TFiscalDeviceKind AKind) {
  TFiscalDeviceHelp help;
  switch (AKind) {
    case TFiscalDeviceKind::fdkDatecs:
      help = DatecsHelp();
      break;
    case TFiscalDeviceKind::fdkDaisy:
      help = DaisyHelp();
      break;
    default:
      help = CeldraHelp();
      break;
  }
  help.PortBusy = OneStep(
      QStringLiteral("Portul de comunicare cu casa de marcat este folosit de alt program.\r\n\r\n"
                     "Închideți celelalte programe care comunică cu casa de marcat (alt driver sau "
                     "un program de vânzare conectat direct la casă)."));
  return help;
}

THelpViewStyle DefaultHelpViewStyle() { return THelpViewStyle{0, true, 20}; }

THelpViewStyle TutorialHelpViewStyle() { return THelpViewStyle{18, false, 15}; }
