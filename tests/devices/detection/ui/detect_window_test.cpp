// The detection window over searches on doubles: the searching state and
// its table, a device found and the close timer, closing during a search,
// the choice of several network devices, the TCP password prompt and its
// check, the failure states, stopping, details, retry and the guide.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include "app/widgets/u_form_helpers.h"
#include "tests/devices/detection/ui/detect_window_fixture.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using detectuitest::DrainPasswordChecks;
using detectuitest::Ip;
using detectuitest::MakeWindow;
using detectuitest::RunModal;
using detectuitest::TestSubnet;
using detectuitest::TGate;
using detectuitest::TWorld;
using detectuitest::WaitSearchEnded;
using detectuitest::WaitUntil;
using testsupport::U;

constexpr auto kCom = TFiscalConnectionKind::fckSerial;
constexpr auto kTcp = TFiscalConnectionKind::fckTcpIp;
constexpr auto kCeldra = TFiscalDeviceKind::fdkCeldra;
constexpr auto kDatecs = TFiscalDeviceKind::fdkDatecs;
constexpr auto kDaisy = TFiscalDeviceKind::fdkDaisy;
const std::vector<TFiscalDeviceKind> kAllKinds = {kCeldra, kDatecs, kDaisy};

QStringList Headers(const QTableWidget* AGrid) {
  QStringList headers;
  for (int c = 0; c < AGrid->columnCount(); ++c) headers << AGrid->horizontalHeaderItem(c)->text();
  return headers;
}

QList<int> Widths(const QTableWidget* AGrid) {
  QList<int> widths;
  for (int c = 0; c < AGrid->columnCount(); ++c) widths << AGrid->columnWidth(c);
  return widths;
}

QStringList Row(const QTableWidget* AGrid, int ARow) {
  QStringList cells;
  for (int c = 0; c < AGrid->columnCount(); ++c) {
    const QTableWidgetItem* item = AGrid->item(ARow, c);
    cells << (item ? item->text() : QString());
  }
  return cells;
}

// The names of the buttons shown, left to right.
QStringList ButtonsShown(const TF_Auto_Detect& AForm) {
  std::vector<QPushButton*> shown;
  for (QPushButton* b : {AForm.FBtnStop, AForm.FBtnRetry, AForm.FBtnDetails, AForm.FBtnClose,
                         AForm.FBtnCheckPassword, AForm.FBtnGuide})
    if (b->isVisibleTo(AForm.FView)) shown.push_back(b);
  std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  QStringList names;
  for (QPushButton* b : shown) names << b->objectName();
  return names;
}

bool Shown(const QWidget* AWidget, const TF_Auto_Detect& AForm) { return AWidget->isVisibleTo(AForm.FView); }

// A form whose search ran to its end over AWorld (shown without a modal
// loop; the cases end it themselves).
std::unique_ptr<TF_Auto_Detect> Searched(const std::shared_ptr<TWorld>& AWorld,
                                         std::vector<TFiscalDeviceKind> AKinds, TFiscalConnectionKind AKind) {
  auto form = MakeWindow(AWorld, std::move(AKinds), AKind);
  form->show();
  EXPECT_TRUE(WaitSearchEnded(*form));
  return form;
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

struct TSearchingCase {
  const char* Name;
  std::vector<TFiscalDeviceKind> Kinds;
  TFiscalConnectionKind Connection;
  const char* Title;
  const char* Centre;
  const char* Subtitle;
  QStringList Headers;
  QList<int> Widths;
};

TEST(DetectWindow, ShowingStartsASearchInTheSearchingState) {
  const TSearchingCase cases[] = {
      {"one family on COM", {kDaisy}, kCom, "Caut casa de marcat Daisy...", "COM",
       "Se verifică porturile USB / COM ale calculatorului", {"Port COM", "Viteza", "Status"}, {90, 80, 390}},
      {"every family on the network", kAllKinds, kTcp, "Caut casa de marcat...", "IP",
       "Se verifică rețeaua locală", {U("Adresă IP"), "Port", "Status"}, {130, 60, 370}},
      {"one family on the network", {kCeldra}, kTcp, "Caut casa de marcat Celdra...", "IP",
       "Se verifică rețeaua locală", {U("Adresă IP"), "Port", "Status"}, {130, 60, 370}},
  };
  for (const TSearchingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto world = std::make_shared<TWorld>();
    world->PortsGate = std::make_shared<TGate>();
    world->SubnetsGate = std::make_shared<TGate>();
    auto form = MakeWindow(world, c.Kinds, c.Connection);
    form->show();
    // The search holds at its first look at the outside world.
    ASSERT_TRUE(c.Connection == kTcp ? world->SubnetsGate->WaitEntered() : world->PortsGate->WaitEntered());
    EXPECT_TRUE(form->DetectionRunning());
    ASSERT_NE(form->DetectThread(), nullptr);
    EXPECT_TRUE(form->DetectThread()->isRunning());
    TFiscalDeviceKinds kinds;
    for (TFiscalDeviceKind kind : c.Kinds) kinds.Include(kind);
    EXPECT_EQ(form->DetectThread()->Kinds, kinds);
    EXPECT_EQ(form->DetectThread()->ConnectionKind, c.Connection);

    EXPECT_EQ(form->FTitle->text(), U(c.Title));
    EXPECT_EQ(form->FTitle->geometry(), QRect(40, 220, 555, 32));
    EXPECT_EQ(form->FCenterLabel->text(), QString::fromLatin1(c.Centre));
    EXPECT_EQ(form->FCenterLabel->font().pixelSize(), 18);
    EXPECT_EQ(form->FCenter->Fill(), TF_Auto_Detect::AccentColor);
    EXPECT_EQ(form->FSub->text(), U(c.Subtitle));
    EXPECT_EQ(form->FSub->geometry(), QRect(40, 256, 555, 24));
    EXPECT_EQ(Headers(form->StringGrid1), c.Headers);
    EXPECT_EQ(Widths(form->StringGrid1), c.Widths);
    EXPECT_EQ(form->StringGrid1->rowCount(), 0);
    EXPECT_FALSE(Shown(form->StringGrid1, *form));
    EXPECT_EQ(form->FRadar->geometry(), QRect(233, 30, 170, 170));
    for (TDetectCircle* ring : form->FRings) EXPECT_TRUE(Shown(ring, *form));
    EXPECT_TRUE(form->FRingAnimations[0][0]->state() == QAbstractAnimation::Running);
    EXPECT_EQ(ButtonsShown(*form), QStringList{"FBtnStop"});
    EXPECT_TRUE(form->FBtnStop->isEnabled());
    EXPECT_EQ(form->FBtnStop->geometry(), QRect(208, 405, 220, 38));

    world->PortsGate->Open();
    world->SubnetsGate->Open();
    ASSERT_TRUE(WaitSearchEnded(*form));
  }
}

// The rings: width and height 60 -> 170, opacity 0.9 -> 0, 2.1 s, looping,
// ease-out quadratic, started 0, 0.7 and 1.4 s apart; they stop with the
// search.
TEST(DetectWindow, RingAnimations) {
  auto world = std::make_shared<TWorld>();
  world->PortsGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {kDaisy}, kCom);
  form->show();
  ASSERT_TRUE(world->PortsGate->WaitEntered());
  for (int ring = 0; ring < TF_Auto_Detect::RingCount; ++ring) {
    SCOPED_TRACE(ring);
    EXPECT_EQ(form->FRingDelays[ring]->interval(), 700 * ring);
    const std::pair<QVariant, QVariant> ranges[] = {{60, 170}, {60, 170}, {0.9, 0.0}};
    for (int property = 0; property < 3; ++property) {
      const QVariantAnimation* a = form->FRingAnimations[ring][property];
      EXPECT_EQ(a->startValue(), ranges[property].first);
      EXPECT_EQ(a->endValue(), ranges[property].second);
      EXPECT_EQ(a->duration(), 2100);
      EXPECT_EQ(a->loopCount(), -1);
      EXPECT_EQ(a->easingCurve().type(), QEasingCurve::OutQuad);
    }
  }
  // The first ring runs at once; the others wait for their delay.
  EXPECT_EQ(form->FRingAnimations[0][2]->state(), QAbstractAnimation::Running);
  EXPECT_TRUE(form->FRingDelays[2]->isActive());
  EXPECT_EQ(form->FRings[0]->parentWidget(), form->FRadar);

  world->PortsGate->Open();
  ASSERT_TRUE(WaitSearchEnded(*form));
  for (int ring = 0; ring < TF_Auto_Detect::RingCount; ++ring) {
    EXPECT_FALSE(form->FRingDelays[ring]->isActive());
    for (const QVariantAnimation* a : form->FRingAnimations[ring])
      EXPECT_EQ(a->state(), QAbstractAnimation::Stopped);
    EXPECT_FALSE(Shown(form->FRings[ring], *form));
  }
}

// Rows: one per COM port (updated in place as its probes go on), one per
// host and port on the network; the percentage in the subtitle.
TEST(DetectWindow, RowsAndProgress) {
  auto world = std::make_shared<TWorld>();
  world->PortsGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {kDatecs}, kCom);
  form->show();
  ASSERT_TRUE(world->PortsGate->WaitEntered());

  form->StartPhase(2);
  form->UpdateStatus("/dev/ttyUSB0", "115200", U("Se verifică..."), -1);
  form->UpdateStatus("/dev/ttyUSB1", "115200", U("Se verifică..."), -1);
  form->UpdateStatus("/dev/ttyUSB0", "57600", U("Nu răspunde."), -1);
  ASSERT_EQ(form->StringGrid1->rowCount(), 2);
  EXPECT_EQ(Row(form->StringGrid1, 0), (QStringList{"/dev/ttyUSB0", "57600", U("Nu răspunde.")}));
  EXPECT_EQ(Row(form->StringGrid1, 1), (QStringList{"/dev/ttyUSB1", "115200", U("Se verifică...")}));
  EXPECT_EQ(form->StringGrid1->currentRow(), 0);
  EXPECT_EQ(form->StringGrid1->verticalHeader()->defaultSectionSize(), 26);
  EXPECT_EQ(form->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Progress alone adds no row.
  form->UpdateStatus("", "", "", 1);
  EXPECT_EQ(form->StringGrid1->rowCount(), 2);
  EXPECT_EQ(form->FSub->text(), U("Se verifică porturile USB / COM...  50%"));
  form->UpdateStatus("", "", "", 2);
  EXPECT_EQ(form->FSub->text(), U("Se verifică porturile USB / COM...  100%"));
  EXPECT_EQ(form->ProgressValue(), 2);
  // A new phase starts the progress again.
  form->StartPhase(3);
  EXPECT_EQ(form->ProgressValue(), 0);
  form->UpdateStatus("", "", "", 1);
  EXPECT_EQ(form->FSub->text(), U("Se verifică porturile USB / COM...  33%"));
  world->PortsGate->Open();
  ASSERT_TRUE(WaitSearchEnded(*form));

  // On the network, the networks' text and one row per host and port.
  auto netWorld = std::make_shared<TWorld>();
  netWorld->SubnetsGate = std::make_shared<TGate>();
  auto net = MakeWindow(netWorld, kAllKinds, kTcp);
  net->show();
  ASSERT_TRUE(netWorld->SubnetsGate->WaitEntered());
  net->StartPhase(4);
  net->SetNetworkText("192.168.1.0/24");
  EXPECT_EQ(net->FSub->text(), U("Se verifică rețeaua 192.168.1.0/24..."));
  net->UpdateStatus("192.168.1.7", "8000", "Port deschis", -1);
  net->UpdateStatus("192.168.1.7", "3999", "Port deschis", -1);
  net->UpdateStatus("192.168.1.7", "8000", U("Celdra: Găsit!"), 1);
  ASSERT_EQ(net->StringGrid1->rowCount(), 2);
  EXPECT_EQ(Row(net->StringGrid1, 0), (QStringList{"192.168.1.7", "8000", U("Celdra: Găsit!")}));
  EXPECT_EQ(Row(net->StringGrid1, 1), (QStringList{"192.168.1.7", "3999", "Port deschis"}));
  EXPECT_EQ(net->FSub->text(), U("Se verifică rețeaua 192.168.1.0/24...  25%"));
  netWorld->SubnetsGate->Open();
  ASSERT_TRUE(WaitSearchEnded(*net));
}

// The rows the search itself writes: one per port, its last probe's speed
// and status.
TEST(DetectWindow, TheSearchWritesOneRowPerPort) {
  auto world = std::make_shared<TWorld>();
  world->Ports = {"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
  auto form = Searched(world, {kDatecs}, kCom);
  ASSERT_EQ(form->StringGrid1->rowCount(), 2);
  QStringList ports;
  for (int r = 0; r < 2; ++r) {
    const QStringList row = Row(form->StringGrid1, r);
    ports << row[0];
    EXPECT_EQ(row[1], "4800");
    EXPECT_EQ(row[2], U("Nu răspunde."));
  }
  ports.sort();
  EXPECT_EQ(ports, (QStringList{"/dev/ttyFAKE0", "/dev/ttyFAKE1"}));
  EXPECT_EQ(form->FTitle->text(), U("Nu am găsit casa de marcat"));
}

// ---------------------------------------------------------------------------
// Found
// ---------------------------------------------------------------------------

TEST(DetectWindow, ADeviceFoundClosesWithOneAfterTheTimer) {
  struct TCase {
    std::vector<TFiscalDeviceKind> Kinds;
    const char* Subtitle;
  };
  const TCase cases[] = {
      {{kDaisy}, "/dev/ttyFAKE1  ·  115200"},
      {{kDatecs, kDaisy}, "Daisy  ·  /dev/ttyFAKE1  ·  115200"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Subtitle);
    auto world = std::make_shared<TWorld>();
    world->Ports = {"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
    world->DaisyAt["/dev/ttyFAKE1"] = "115200";
    auto form = MakeWindow(world, c.Kinds, kCom);
    bool timerArmed = false;
    const int result = RunModal(*form, [&] {
      ASSERT_TRUE(WaitUntil([&] { return form->FoundShown; }));
      EXPECT_EQ(form->FTitle->text(), U("Am găsit casa de marcat"));
      EXPECT_EQ(form->FSub->text(), U(c.Subtitle));
      EXPECT_EQ(form->FCenterLabel->text(), U("✓"));
      EXPECT_EQ(form->FCenterLabel->font().pixelSize(), 34);
      EXPECT_EQ(form->FCenter->Fill(), TF_Auto_Detect::AccentColor);
      EXPECT_TRUE(ButtonsShown(*form).isEmpty());
      timerArmed = form->FCloseTimer->isActive() && form->FCloseTimer->interval() == 1200;
      // The timer's end: the window closes with 1.
      ASSERT_TRUE(WaitSearchEnded(*form));
      form->CloseTimerTimer();
    });
    EXPECT_TRUE(timerArmed);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(form->FCloseTimer->isActive());
    const TDetectResult found = form->Result();
    EXPECT_EQ(found.Kind, kDaisy);
    EXPECT_EQ(found.ConnectionKind, kCom);
    EXPECT_EQ(found.Com, "/dev/ttyFAKE1");
    EXPECT_EQ(found.Speed, "115200");
  }
}

TEST(DetectWindow, ClosingDuringTheCloseDelayGivesMinusOne) {
  auto world = std::make_shared<TWorld>();
  world->Ports = {"/dev/ttyFAKE0"};
  world->DaisyAt["/dev/ttyFAKE0"] = "115200";
  auto form = MakeWindow(world, {kDaisy}, kCom);
  const int result = RunModal(*form, [&] {
    ASSERT_TRUE(WaitUntil([&] { return form->FoundShown && !form->DetectionRunning(); }));
    ASSERT_TRUE(form->FCloseTimer->isActive());
    // No button in the found state: the title strip's.
    form->CloseApplicationButton->click();
  });
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(form->FCloseTimer->isActive());
}

// Closing while the search runs: the window stays until the thread ended,
// then gives -1; a device found meanwhile is not taken over.
TEST(DetectWindow, ClosingDuringASearchWaitsForItsEnd) {
  auto world = std::make_shared<TWorld>();
  world->Ports = {"/dev/ttyFAKE0"};
  world->DaisyAt["/dev/ttyFAKE0"] = "115200";
  world->SerialGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {kDaisy}, kCom);
  bool openAfterClose = false;
  const int result = RunModal(*form, [&] {
    ASSERT_TRUE(world->SerialGate->WaitEntered());
    form->CloseApplicationButton->click();
    QApplication::processEvents();
    openAfterClose = form->isVisible() && form->CloseRequested && form->DetectionRunning();
    world->SerialGate->Open();  // the probe then finds the device
  });
  EXPECT_TRUE(openAfterClose);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(form->FoundShown);
  EXPECT_FALSE(form->FCloseTimer->isActive());
  EXPECT_TRUE(form->Result().Com.isEmpty());
  ASSERT_NE(form->DetectThread(), nullptr);
  EXPECT_TRUE(form->DetectThread()->Found.load());
}

// Destroyed while its search runs: the thread is asked to stop and the
// window waits for it with an event loop (the probe ends from an event).
TEST(DetectWindow, DestroyedDuringASearch) {
  auto world = std::make_shared<TWorld>();
  world->Ports = {"/dev/ttyFAKE0"};
  world->SerialGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {kDatecs}, kCom);
  form->show();
  ASSERT_TRUE(world->SerialGate->WaitEntered());
  ThreadDetectFiscalDevice* thread = form->DetectThread();
  bool interrupted = false;
  QTimer::singleShot(0, qApp, [&] {
    interrupted = thread->isInterruptionRequested();
    world->SerialGate->Open();
  });
  form.reset();
  EXPECT_TRUE(interrupted);
  // Reports still on their way for the destroyed window are dropped.
  QCoreApplication::sendPostedEvents();
  QApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Choices
// ---------------------------------------------------------------------------

TEST(DetectWindow, TwoNetworkDevicesGiveAChoice) {
  auto world = std::make_shared<TWorld>();
  world->Subnets = {TestSubnet()};
  world->Open = {{Ip("127.77.0.5"), 3999}, {Ip("127.77.0.6"), 3999}};
  world->DatecsHosts = {"127.77.0.5", "127.77.0.6"};
  auto form = MakeWindow(world, {kDatecs}, kTcp);
  QStringList texts;
  const int result = RunModal(*form, [&] {
    ASSERT_TRUE(WaitSearchEnded(*form));
    EXPECT_EQ(form->FTitle->text(), U("Am găsit 2 case de marcat"));
    EXPECT_EQ(form->FSub->text(), U("Alegeți casa la care lucrează acest calculator:"));
    EXPECT_EQ(form->FCenterLabel->text(), "2");
    EXPECT_EQ(form->FRadar->geometry(), QRect(273, 10, 90, 90));
    EXPECT_TRUE(Shown(form->FChoiceBox, *form));
    EXPECT_EQ(form->FChoiceBox->geometry(), QRect(128, 182, 380, 210));
    EXPECT_EQ(ButtonsShown(*form), QStringList{"FBtnClose"});
    EXPECT_EQ(form->FBtnClose->geometry(), QRect(208, 405, 220, 38));
    const std::vector<QPushButton*> buttons = form->ChoiceButtons();
    ASSERT_EQ(buttons.size(), 2u);
    for (QPushButton* b : buttons) texts << b->text();
    EXPECT_EQ(buttons[1]->geometry(), QRect(10, 48, 340, 38));
    buttons[1]->click();
    EXPECT_EQ(form->FTitle->text(), U("Am găsit casa de marcat"));
    form->CloseTimerTimer();
  });
  EXPECT_EQ(texts, (QStringList{U("Datecs  ·  127.77.0.5 : 3999"), U("Datecs  ·  127.77.0.6 : 3999")}));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(form->Result().Host, "127.77.0.6");
  EXPECT_EQ(form->Result().TcpPort, 3999);
  EXPECT_EQ(form->Result().Kind, kDatecs);
  // A tag outside the list does nothing.
  form->FoundShown = false;
  form->ChoiceClick(2);
  form->ChoiceClick(-1);
  EXPECT_FALSE(form->FoundShown);
}

// ---------------------------------------------------------------------------
// The password prompt
// ---------------------------------------------------------------------------

// A network search that found 127.77.0.5 with another TCP password.
std::shared_ptr<TWorld> WrongPasswordWorld(int ACode = 112) {
  auto world = std::make_shared<TWorld>();
  world->Subnets = {TestSubnet()};
  world->Open = {{Ip("127.77.0.5"), 8000}};
  world->CeldraCodes["127.77.0.5"] = ACode;
  return world;
}

TEST(DetectWindow, OnlyAWrongPasswordFindingShowsThePrompt) {
  auto form = Searched(WrongPasswordWorld(80), {kCeldra}, kTcp);
  EXPECT_EQ(form->FTitle->text(), U("Casa Celdra are altă parolă TCP"));
  EXPECT_EQ(form->FSub->text(), U("Am găsit casa la 127.77.0.5. Introduceți parola TCP a casei:"));
  EXPECT_EQ(form->FCenterLabel->text(), "?");
  EXPECT_EQ(form->FCenter->Fill(), TF_Auto_Detect::FailureColor);
  EXPECT_TRUE(Shown(form->FPasswordEdit, *form));
  EXPECT_EQ(form->FPasswordEdit->geometry(), QRect(208, 272, 220, 32));
  EXPECT_EQ(form->FPasswordEdit->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(form->FTips->text().isEmpty());
  EXPECT_EQ(form->FTips->y(), 318);
  EXPECT_EQ(ButtonsShown(*form), (QStringList{"FBtnCheckPassword", "FBtnGuide", "FBtnClose"}));
  EXPECT_EQ(form->FBtnCheckPassword->geometry(), QRect(40, 405, 175, 38));
  EXPECT_EQ(form->FBtnGuide->geometry(), QRect(230, 405, 175, 38));
  EXPECT_EQ(form->FBtnClose->geometry(), QRect(420, 405, 175, 38));
  form->done(-1);

  // A usable device next to it is taken instead.
  auto world = WrongPasswordWorld();
  world->Open.insert({Ip("127.77.0.9"), 8000});
  world->CeldraCodes["127.77.0.9"] = 0;
  auto both = Searched(world, {kCeldra}, kTcp);
  EXPECT_TRUE(both->FoundShown);
  EXPECT_EQ(both->Result().Host, "127.77.0.9");
  EXPECT_EQ(both->FSub->text(), "127.77.0.9 : 8000");
  both->done(-1);
}

struct TPasswordCase {
  const char* Name;
  const char* Typed;
  int Code;
  const char* Tips;  // empty: the device is taken
  bool Probed;
};

TEST(DetectWindow, PasswordCheck) {
  const TPasswordCase cases[] = {
      {"empty", "   ", 0, "Introduceți parola TCP a casei.", false},
      {"refused 112", "999", 112, "Parola nu este corectă. Încercați din nou.", true},
      {"refused 80", "999", 80, "Parola nu este corectă. Încercați din nou.", true},
      {"busy", "999", 96, "Casa este ocupată cu altă conexiune. Închideți celălalt program și încercați din nou.",
       true},
      {"no answer", "999", -2, "Casa nu mai răspunde. Verificați că este pornită și încercați din nou.", true},
      {"accepted", " 123 ", 64, "", true},
  };
  for (const TPasswordCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = Searched(WrongPasswordWorld(), {kCeldra}, kTcp);
    ASSERT_TRUE(Shown(form->FPasswordEdit, *form));
    struct TCall {
      QString Host;
      int Port = 0;
      QString Password;
      int Timeout = 0;
    };
    auto calls = std::make_shared<std::vector<TCall>>();
    auto lock = std::make_shared<std::mutex>();
    const int code = c.Code;
    form->ProbeTcpHost = [calls, lock, code](const QString& AHost, int APort, const QString& APassword, int ATimeout) {
      std::lock_guard guard(*lock);
      calls->push_back({AHost, APort, APassword, ATimeout});
      return code;
    };
    form->FPasswordEdit->setText(U(c.Typed));
    form->FBtnCheckPassword->click();
    if (c.Probed) {
      EXPECT_EQ(form->FTips->text(), U("Se verifică parola..."));
      EXPECT_FALSE(form->FBtnCheckPassword->isEnabled());
    }
    DrainPasswordChecks();
    ASSERT_EQ(calls->size(), c.Probed ? 1u : 0u);
    if (c.Probed) {
      EXPECT_EQ(calls->front().Host, "127.77.0.5");
      EXPECT_EQ(calls->front().Port, 8000);
      EXPECT_EQ(calls->front().Password, U(c.Typed).trimmed());
      EXPECT_EQ(calls->front().Timeout, 1000);
    }
    if (*c.Tips) {
      EXPECT_EQ(form->FTips->text(), U(c.Tips));
      EXPECT_TRUE(Shown(form->FPasswordEdit, *form));
      EXPECT_TRUE(form->FBtnCheckPassword->isEnabled());
      EXPECT_FALSE(form->FoundShown);
    } else {
      EXPECT_TRUE(form->FoundShown);
      EXPECT_EQ(form->FTitle->text(), U("Am găsit casa de marcat"));
      EXPECT_EQ(form->Result().TcpPassword, "123");
      EXPECT_EQ(form->Result().Host, "127.77.0.5");
      EXPECT_EQ(form->Result().State, TDetectState::dsOk);
      EXPECT_TRUE(form->FCloseTimer->isActive());
    }
    form->done(-1);
  }
}

// Enter in the password edit checks while the check button is enabled, and
// is consumed; while a check runs it does nothing.
TEST(DetectWindow, EnterChecksThePassword) {
  auto form = Searched(WrongPasswordWorld(), {kCeldra}, kTcp);
  auto gate = std::make_shared<TGate>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  form->ProbeTcpHost = [gate, calls](const QString&, int, const QString&, int) {
    ++*calls;
    gate->Pass();
    return 112;
  };
  form->FPasswordEdit->setText("5");
  QTest::keyClick(form->FPasswordEdit, Qt::Key_Return);
  EXPECT_FALSE(form->FBtnCheckPassword->isEnabled());
  QTest::keyClick(form->FPasswordEdit, Qt::Key_Enter);
  gate->Open();
  DrainPasswordChecks();
  EXPECT_EQ(calls->load(), 1);
  EXPECT_EQ(form->FTips->text(), U("Parola nu este corectă. Încercați din nou."));
  EXPECT_TRUE(form->isVisible());  // Enter did not close the dialog
  form->done(-1);
}

// An answer that comes after the window closed changes nothing: neither the
// result nor the next showing. One for a destroyed window is dropped.
TEST(DetectWindow, ALatePasswordAnswerIsIgnored) {
  auto world = WrongPasswordWorld();
  world->SubnetsGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {kCeldra}, kTcp);
  world->SubnetsGate->Open();
  auto gate = std::make_shared<TGate>();
  form->ProbeTcpHost = [gate](const QString&, int, const QString&, int) {
    gate->Pass();
    return 64;
  };
  const int result = RunModal(*form, [&] {
    ASSERT_TRUE(WaitSearchEnded(*form));
    form->FPasswordEdit->setText("123");
    form->FBtnCheckPassword->click();
    ASSERT_TRUE(gate->WaitEntered());
    form->FBtnClose->click();
  });
  EXPECT_EQ(result, -1);
  gate->Open();
  DrainPasswordChecks();
  EXPECT_FALSE(form->FoundShown);
  EXPECT_TRUE(form->Result().Host.isEmpty());
  EXPECT_FALSE(form->FCloseTimer->isActive());
  EXPECT_FALSE(form->isVisible());

  // Shown again: a new search, in the searching state.
  auto second = std::make_shared<TGate>();
  world->SubnetsGate = second;  // read by the next search only
  form->DetectSeams = detectuitest::SeamsOver(world);
  form->show();
  ASSERT_TRUE(second->WaitEntered());
  EXPECT_EQ(form->FTitle->text(), U("Caut casa de marcat Celdra..."));
  second->Open();
  ASSERT_TRUE(WaitSearchEnded(*form));
  EXPECT_EQ(form->FTitle->text(), U("Casa Celdra are altă parolă TCP"));

  // Destroyed while its check runs.
  auto third = std::make_shared<TGate>();
  form->ProbeTcpHost = [third](const QString&, int, const QString&, int) {
    third->Pass();
    return 64;
  };
  form->FPasswordEdit->setText("123");
  form->FBtnCheckPassword->click();
  ASSERT_TRUE(third->WaitEntered());
  form.reset();
  third->Open();
  DrainPasswordChecks();
}

// ---------------------------------------------------------------------------
// Failure states
// ---------------------------------------------------------------------------

struct TFailureCase {
  const char* Name;
  std::function<void(TWorld&)> Setup;
  std::vector<TFiscalDeviceKind> Kinds;
  TFiscalConnectionKind Connection;
  const char* Title;
  const char* Subtitle;
  QString Tips;
};

const QString kNetworkTips =
    U("•  casa%1 este pornită și legată la aceeași rețea (cablu sau WiFi) ca acest calculator\r\n"
      "•  casa este în modul PC (vedeți „Cum setez casa în modul PC?”)\r\n"
      "•  niciun alt calculator sau program nu este conectat la casă\r\n"
      "•  dacă știți adresa IP a casei, scrieți-o în câmpul IP (se verifică și în afara rețelei locale)");
const QString kComTips =
    U("•  casa%1 este pornită și legată cu cablul USB la acest calculator\r\n"
      "•  casa este în modul PC (vedeți „Cum setez casa în modul PC?”)\r\n"
      "•  niciun alt program nu folosește casa în acest moment");

TEST(DetectWindow, FailureStates) {
  const TFailureCase cases[] = {
      {"busy alone",
       [](TWorld& w) {
         w.Subnets = {TestSubnet()};
         w.Open = {{Ip("127.77.0.5"), 8000}};
         w.CeldraCodes["127.77.0.5"] = 96;
       },
       {kCeldra}, kTcp, "Casa de la 127.77.0.5 este ocupată",
       "Altă conexiune folosește casa. Verificați, apoi încercați din nou:",
       U("•  închideți celălalt program sau driver conectat la casă (pe acest calculator sau pe altul)\r\n"
         "•  apoi apăsați „Încearcă din nou”")},
      {"no network", [](TWorld&) {}, kAllKinds, kTcp, "Nu am găsit casa de marcat în rețea",
       "Calculatorul nu este conectat la nicio rețea.", kNetworkTips.arg("")},
      {"nothing on the network, every family",
       [](TWorld& w) { w.Subnets = {TestSubnet()}; }, kAllKinds, kTcp, "Nu am găsit casa de marcat în rețea",
       "Port 8000 (Celdra), 3999 (Datecs). Verificați, apoi încercați din nou:", kNetworkTips.arg("")},
      {"nothing on the network, Datecs",
       [](TWorld& w) { w.Subnets = {TestSubnet()}; }, {kDatecs}, kTcp, "Nu am găsit casa de marcat în rețea",
       "Port 3999. Verificați, apoi încercați din nou:", kNetworkTips.arg(" Datecs")},
      {"nothing on COM, Daisy", [](TWorld& w) { w.Ports = {"/dev/ttyFAKE0"}; }, {kDaisy}, kCom,
       "Nu am găsit casa de marcat", "Verificați, apoi încercați din nou:", kComTips.arg(" Daisy")},
      {"nothing on COM, every family", [](TWorld& w) { w.Ports = {"/dev/ttyFAKE0"}; }, kAllKinds, kCom,
       "Nu am găsit casa de marcat", "Verificați, apoi încercați din nou:", kComTips.arg("")},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto world = std::make_shared<TWorld>();
    c.Setup(*world);
    auto form = Searched(world, c.Kinds, c.Connection);
    EXPECT_EQ(form->FTitle->text(), U(c.Title));
    EXPECT_EQ(form->FSub->text(), U(c.Subtitle));
    EXPECT_EQ(form->FTips->text(), c.Tips);
    EXPECT_EQ(form->FCenterLabel->text(), "!");
    EXPECT_EQ(form->FCenter->Fill(), TF_Auto_Detect::FailureColor);
    EXPECT_EQ(form->FRadar->geometry(), QRect(233, 20, 170, 170));
    EXPECT_EQ(form->FTitle->y(), 200);
    EXPECT_EQ(form->FSub->y(), 238);
    EXPECT_EQ(form->FTips->geometry(), QRect(40, 268, 555, 90));
    EXPECT_TRUE(Shown(form->FTips, *form));
    EXPECT_EQ(ButtonsShown(*form), (QStringList{"FBtnRetry", "FBtnDetails", "FBtnClose"}));
    EXPECT_EQ(form->FBtnRetry->geometry(), QRect(40, 405, 175, 38));
    for (TDetectCircle* ring : form->FRings) EXPECT_FALSE(Shown(ring, *form));
    form->done(-1);
  }
}

// Stopping: the subtitle says so, progress leaves it, and the end shows
// "Căutarea a fost oprită" on COM ports and on the network alike.
TEST(DetectWindow, StoppingTheSearch) {
  for (const TFiscalConnectionKind connection : {kCom, kTcp}) {
    SCOPED_TRACE(connection == kCom ? "COM" : "network");
    auto world = std::make_shared<TWorld>();
    world->Ports = {"/dev/ttyFAKE0"};
    world->Subnets = {TestSubnet()};
    auto gate = std::make_shared<TGate>();
    (connection == kCom ? world->SerialGate : world->SweepGate) = gate;
    auto form = MakeWindow(world, kAllKinds, connection);
    form->show();
    ASSERT_TRUE(gate->WaitEntered());
    ASSERT_TRUE(WaitUntil([&] { return form->ProgressMax() > 0; }));
    form->FBtnStop->click();
    EXPECT_TRUE(form->StoppedByUser());
    EXPECT_FALSE(form->FBtnStop->isEnabled());
    EXPECT_EQ(form->FSub->text(), U("Se oprește căutarea..."));
    EXPECT_TRUE(form->DetectThread()->isInterruptionRequested());
    form->UpdateStatus("", "", "", 1);
    form->SetNetworkText("10.0.0.0/24");
    EXPECT_EQ(form->FSub->text(), U("Se oprește căutarea..."));
    gate->Open();
    ASSERT_TRUE(WaitSearchEnded(*form));
    EXPECT_EQ(form->FTitle->text(), U("Căutarea a fost oprită"));
    EXPECT_EQ(form->FSub->text(), connection == kCom
                                      ? U("Verificați, apoi încercați din nou:")
                                      : U("Port 8000 (Celdra), 3999 (Datecs). Verificați, apoi încercați din nou:"));
    form->done(-1);
  }
}

TEST(DetectWindow, DetailsToggleTheTwoLayouts) {
  auto world = std::make_shared<TWorld>();
  world->Ports = {"/dev/ttyFAKE0"};
  auto form = Searched(world, {kDaisy}, kCom);
  EXPECT_EQ(form->FBtnDetails->text(), U("Afișează detalii"));
  form->FBtnDetails->click();
  EXPECT_TRUE(form->DetailsVisible());
  EXPECT_EQ(form->FBtnDetails->text(), "Ascunde detaliile");
  EXPECT_TRUE(Shown(form->StringGrid1, *form));
  EXPECT_EQ(form->StringGrid1->geometry(), QRect(30, 145, 575, 245));
  EXPECT_EQ(form->StringGrid1->rowCount(), 1);
  EXPECT_EQ(form->FRadar->geometry(), QRect(273, 10, 90, 90));
  EXPECT_EQ(form->FTitle->y(), 105);
  EXPECT_FALSE(Shown(form->FSub, *form));
  EXPECT_FALSE(Shown(form->FTips, *form));
  EXPECT_EQ(ButtonsShown(*form), (QStringList{"FBtnRetry", "FBtnDetails", "FBtnClose"}));
  form->FBtnDetails->click();
  EXPECT_FALSE(form->DetailsVisible());
  EXPECT_EQ(form->FBtnDetails->text(), U("Afișează detalii"));
  EXPECT_FALSE(Shown(form->StringGrid1, *form));
  EXPECT_TRUE(Shown(form->FSub, *form));
  EXPECT_TRUE(Shown(form->FTips, *form));
  EXPECT_EQ(form->FRadar->geometry(), QRect(233, 20, 170, 170));
  // Escape is the close button.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), -1);
}

TEST(DetectWindow, RetryOnlyAfterTheSearchEnded) {
  auto world = std::make_shared<TWorld>();
  world->Ports = {"/dev/ttyFAKE0"};
  world->SerialGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {kDaisy}, kCom);
  form->show();
  ASSERT_TRUE(world->SerialGate->WaitEntered());
  ThreadDetectFiscalDevice* first = form->DetectThread();
  form->RetryClick();
  EXPECT_EQ(form->DetectThread(), first);
  world->SerialGate->Open();
  ASSERT_TRUE(WaitSearchEnded(*form));
  EXPECT_GT(form->StringGrid1->rowCount(), 0);

  auto gate = std::make_shared<TGate>();
  world->PortsGate = gate;
  form->DetectSeams = detectuitest::SeamsOver(world);
  form->FBtnRetry->click();
  ASSERT_TRUE(gate->WaitEntered());
  EXPECT_NE(form->DetectThread(), nullptr);
  EXPECT_TRUE(form->DetectionRunning());
  EXPECT_EQ(form->StringGrid1->rowCount(), 0);
  EXPECT_EQ(form->FTitle->text(), U("Caut casa de marcat Daisy..."));
  gate->Open();
  ASSERT_TRUE(WaitSearchEnded(*form));
  form->done(-1);
}

TEST(DetectWindow, TheGuideShowsTheTcpPasswordTopic) {
  auto form = Searched(WrongPasswordWorld(), {kCeldra}, kTcp);
  std::vector<std::pair<TFiscalDeviceKind, TFiscalHelpTopic>> shown;
  form->ShowGuideTopic = [&](TFiscalDeviceKind AKind, const TFiscalHelpTopic& ATopic) {
    shown.emplace_back(AKind, ATopic);
  };
  form->FBtnGuide->click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, kCeldra);
  const TFiscalHelpTopic expected = TFiscalDeviceHelp::ForKind(kCeldra).TcpPassword;
  EXPECT_FALSE(expected.Steps.empty());
  EXPECT_EQ(shown[0].second.Title, expected.Title);
  ASSERT_EQ(shown[0].second.Steps.size(), expected.Steps.size());
  for (std::size_t i = 0; i < expected.Steps.size(); ++i)
    EXPECT_EQ(shown[0].second.Steps[i].Text, expected.Steps[i].Text);
  // The prompt is still there.
  EXPECT_TRUE(Shown(form->FPasswordEdit, *form));
  form->done(-1);
}

// The window's frame, title and inputs as the main window gives them.
TEST(DetectWindow, InputsAndFrame) {
  TF_Auto_Detect form;
  EXPECT_EQ(form.size(), QSize(635, 521));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.Draggable);
  EXPECT_EQ(form.LabelTitlu->text(), "Auto detectare echipament fiscal");
  TAutoDetectInputs inputs;
  inputs.Kinds = {kDatecs};
  inputs.ConnectionKind = kTcp;
  inputs.TcpPort = 4000;
  inputs.TcpPassword = "1";
  inputs.PreferredHost = "127.77.0.8";
  form.SetInputs(inputs, "Auto detectare echipament fiscal Datecs");
  EXPECT_EQ(form.LabelTitlu->text(), "Auto detectare echipament fiscal Datecs");
  EXPECT_EQ(form.Kinds, TFiscalDeviceKinds({kDatecs}));
  EXPECT_EQ(form.ConnectionKind, kTcp);
  EXPECT_EQ(form.TcpPort, 4000);
  EXPECT_EQ(form.PortsText(), "4000");
  EXPECT_EQ(form.KindsText(), " Datecs");
  form.Kinds = TFiscalDeviceKinds({kDatecs, kDaisy});
  EXPECT_EQ(form.PortsText(), "3999 (Datecs)");
  EXPECT_TRUE(form.KindsText().isEmpty());
  EXPECT_EQ(ButtonColor(form.FBtnRetry), TF_Auto_Detect::AccentColor);
  EXPECT_EQ(ButtonTextColor(form.FBtnRetry), kColorWhite);
  EXPECT_EQ(ButtonColor(form.FBtnCheckPassword), TF_Auto_Detect::AccentColor);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
