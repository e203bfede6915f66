// The main page's quick operations through their buttons: the operation
// runner (button disabled until its completion, the error toast, the
// one-shot receiver, nothing after the window is gone), the export button
// and the cash buttons opening the cash dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QLabel>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/widgets/u_form_helpers.h"
#include "app/services/tax_export/ui/u_form_export_xml.h"
#include "app/ui/u_numeric_vizual_input_form.h"
#include "app/ui/xml_export_window.h"
#include "tests/ui/ui_report_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class OperationsTest : public ReportWindowTest {
 protected:
  static void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }
};

TEST_F(OperationsTest, RunnerKeepsTheButtonDisabledUntilItsCompletion) {
  auto form = CreateReportForm();
  struct TCase {
    QPushButton* TForm1::*Button;
    const char* Call;
  };
  for (const TCase& c : {TCase{&TForm1::Button3, "PrintXReport"}, TCase{&TForm1::Button7, "PrintZReport"}}) {
    SCOPED_TRACE(c.Call);
    QPushButton* button = (*form).*c.Button;
    ASSERT_TRUE(button->isEnabled());
    Click(button);
    EXPECT_FALSE(button->isEnabled());
    // A second click on the disabled button starts nothing.
    Click(button);
    ASSERT_EQ(Tasks.Pending(), 1u);
    EXPECT_EQ(Device()->Count(QLatin1String(c.Call)), 0);
    Tasks.RunAll();
    EXPECT_EQ(Device()->Count(QLatin1String(c.Call)), 1);
    EXPECT_TRUE(Device()->Held().back());
    EXPECT_TRUE(button->isEnabled());
  }
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(OperationsTest, FailuresAreToastedWithTheOperationsName) {
  auto form = CreateReportForm();
  Device()->DailyReportResult =
      TFiscalOperationResult::Fail(QStringLiteral("PrintZReport"), QString(), QStringLiteral("Lipsa hartie"));
  Click(form->Button7);
  Tasks.RunAll();
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Raport Z"));
  EXPECT_EQ(Toasts->Toasts[0].Text, QStringLiteral("Lipsa hartie"));
  EXPECT_EQ(Toasts->Toasts[0].Severity, 2);
  EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 0);

  // An error raised inside the device call leaves the outcome open: the
  // operator is told to check before repeating, and nothing repeats it.
  Device()->Raise = true;
  Click(form->Button3);
  Tasks.RunAll();
  ASSERT_EQ(Toasts->Toasts.size(), 2u);
  EXPECT_EQ(Toasts->Toasts[1].Title, QStringLiteral("Raport X"));
  EXPECT_EQ(Toasts->Toasts[1].Text,
            QStringLiteral("Legatura s-a intrerupt\r\nNu se știe dacă operația a fost făcută: verificați "
                           "casa de marcat înainte de a o repeta."));
  EXPECT_EQ(Device()->Count(QStringLiteral("PrintXReport")), 1);
  EXPECT_TRUE(form->Button3->isEnabled());
  ASSERT_TRUE(Lock.TryAcquire());
  Lock.Release();
}

TEST_F(OperationsTest, OnSimpleOpDoneServesOneCompletion) {
  auto form = CreateReportForm();
  Device()->DailyReportResult =
      TFiscalOperationResult::Fail(QStringLiteral("PrintXReport"), QString(), QStringLiteral("Eroare"));
  std::vector<std::pair<QString, QString>> received;
  QObject* sender = nullptr;
  form->OnSimpleOpDone = [&](QObject* ASender, const QString& AOpName, const TFiscalOperationResult& R) {
    sender = ASender;
    received.emplace_back(AOpName, R.ErrorMessage);
  };
  Click(form->Button3);
  Tasks.RunAll();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, QStringLiteral("Raport X"));
  EXPECT_EQ(received[0].second, QStringLiteral("Eroare"));
  EXPECT_EQ(sender, form.get());
  EXPECT_FALSE(form->OnSimpleOpDone);
  // Served: it took the failure instead of a toast.
  EXPECT_TRUE(Toasts->Toasts.empty());
  // The next completion goes the usual way.
  Click(form->Button3);
  Tasks.RunAll();
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(Toasts->Toasts.size(), 1u);
}

TEST_F(OperationsTest, NothingReachesADestroyedWindow) {
  auto form = CreateReportForm();
  auto device = Device();
  device->DailyReportResult =
      TFiscalOperationResult::Fail(QStringLiteral("PrintZReport"), QString(), QStringLiteral("Eroare"));
  bool served = false;
  form->OnSimpleOpDone = [&](QObject*, const QString&, const TFiscalOperationResult&) { served = true; };
  Click(form->Button7);
  form.reset();
  Tasks.RunAll();
  QCoreApplication::processEvents();
  // The operation asked for still ran once; its end reached no one.
  EXPECT_EQ(device->Count(QStringLiteral("PrintZReport")), 1);
  EXPECT_FALSE(served);
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(OperationsTest, ExportXmlChecksTheFiscalisation) {
  {
    // Without an export window the button stays disabled.
    auto form = CreateReportForm();
    EXPECT_FALSE(form->Button8->isEnabled());
  }
  ExportWindow = std::make_shared<TRecordingExportWindow>();
  auto form = CreateReportForm();
  ASSERT_TRUE(form->Button8->isEnabled());
  struct TCase {
    bool Read;
    bool Fiscalized;
  };
  for (const TCase& c : {TCase{true, false}, TCase{false, true}}) {
    Device()->Fiscalized = c.Fiscalized;
    Device()->FiscalizedResult =
        c.Read ? TFiscalOperationResult::Ok(QStringLiteral("IsFiscalized"))
               : TFiscalOperationResult::Fail(QStringLiteral("IsFiscalized"), QString(), QStringLiteral("x"));
    Click(form->Button8);
    Tasks.RunAll();
    QCoreApplication::processEvents();
    ASSERT_FALSE(Toasts->Toasts.empty());
    EXPECT_EQ(Toasts->Toasts.back().Title, QStringLiteral("Export XML"));
    EXPECT_EQ(Toasts->Toasts.back().Text,
              QStringLiteral("Casa nu este fiscalizată, exportul XML nu este posibil."));
    EXPECT_EQ(Toasts->Toasts.back().Severity, 1);
    EXPECT_EQ(ExportWindow->Shows, 0);
  }
  Toasts->Toasts.clear();
  Device()->Fiscalized = true;
  Device()->FiscalizedResult = TFiscalOperationResult::Ok(QStringLiteral("IsFiscalized"));
  Click(form->Button8);
  // The check waits for the device off the main thread.
  EXPECT_EQ(ExportWindow->Shows, 0);
  Tasks.RunAll();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Toasts->Toasts.empty());
  EXPECT_EQ(ExportWindow->Shows, 1);
  ASSERT_EQ(ExportWindow->Devices.size(), 1u);
  EXPECT_EQ(ExportWindow->Devices[0], std::static_pointer_cast<IFiscalDevice>(Device()));
  // The fiscalisation was read under the device lock, which is free again.
  EXPECT_TRUE(Device()->Held().back());
  ASSERT_TRUE(Lock.TryAcquire());
  Lock.Release();
}

// A receipt that prints for a long time holds the device lock: "Export XML"
// waits for it off the main thread, the window goes on drawing and handling
// events with the busy overlay over it, and the export window opens once the
// receipt is done.
TEST_F(OperationsTest, ExportXmlWaitsForTheDeviceWithoutFreezingTheWindow) {
  ExportWindow = std::make_shared<TRecordingExportWindow>();
  auto form = CreateReportForm();
  Device()->Fiscalized = true;
  Device()->FiscalizedResult = TFiscalOperationResult::Ok(QStringLiteral("IsFiscalized"));

  // The receipt in progress: another thread holds the lock until told to
  // let go (or, should the window block on it, until a safety limit).
  std::mutex m;
  std::condition_variable cv;
  bool letGo = false;
  std::atomic<bool> held{false}, released{false};
  std::thread receipt([&] {
    std::unique_lock<TCashRegisterLock> hold(Lock);
    held = true;
    std::unique_lock<std::mutex> wait(m);
    cv.wait_for(wait, std::chrono::seconds(30), [&] { return letGo; });
    released = true;
  });
  while (!held) std::this_thread::yield();

  Click(form->Button8);
  // The click came back while the receipt still holds the device.
  EXPECT_FALSE(released);
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyLabel->text(),
            QStringLiteral("Se verifica fiscalizarea casei de marcat pentru exportul XML..."));
  EXPECT_FALSE(form->Button8->isEnabled());
  // A second click meanwhile starts nothing more.
  Click(form->Button8);
  ASSERT_EQ(Tasks.Pending(), 1u);

  // The check's task waits for the lock on a thread of its own; the main
  // thread keeps turning its event loop.
  std::thread check([&] { Tasks.RunOne(); });
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  for (int i = 0; i < 50; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(timerRan);
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(ExportWindow->Shows, 0);

  {
    std::lock_guard<std::mutex> tell(m);
    letGo = true;
  }
  cv.notify_all();
  receipt.join();
  check.join();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ExportWindow->Shows == 0 && std::chrono::steady_clock::now() < limit)
    QCoreApplication::processEvents();
  EXPECT_EQ(ExportWindow->Shows, 1);
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_TRUE(form->Button8->isEnabled());
  EXPECT_TRUE(Toasts->Toasts.empty());
}

// The program's own export window behind the button: made once, given the
// device, shown modal and closed by its title-bar button.
TEST_F(OperationsTest, ExportXmlOpensTheProgramsExportWindow) {
  EXPECT_EQ(ProgramXmlExportForm(), nullptr);
  IXmlExportWindow* window = ProgramXmlExportWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ProgramXmlExportWindow(), window);
  ASSERT_NE(ProgramXmlExportForm(), nullptr);

  auto form = CreateReportForm();
  TF_XML_Export* shown = nullptr;
  window->SetFiscalDevice(nullptr);
  WhenModal([&](QWidget* AModal) {
    shown = qobject_cast<TF_XML_Export*>(AModal);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->FiscalDevice(), std::static_pointer_cast<IFiscalDevice>(Device()));
    Click(shown->CloseApplicationButton);
  });
  window->SetFiscalDevice(Device());
  EXPECT_EQ(window->ShowModalDimmed(), TF_XML_Export::ResultClosed);
  EXPECT_EQ(shown, ProgramXmlExportForm());

  FreeXmlExportWindow();
  EXPECT_EQ(ProgramXmlExportForm(), nullptr);
}

TEST_F(OperationsTest, CashButtonsOpenTheDialogOverTheDimmedWindow) {
  TCashDialogServices cash;
  cash.DeviceLock = &Lock;
  cash.RunThread = [this](std::function<void()> AWork) { Tasks.Add(std::move(AWork)); };
  TF_Numeric_input_form dialog(cash);
  CashDialog = [&dialog] { return &dialog; };
  auto form = CreateReportForm();
  struct TCase {
    QPushButton* TForm1::*Button;
    TCashOperation Operation;
    const char* Title;
  };
  for (const TCase& c : {TCase{&TForm1::Button9, coDeposit, "Depunere numerar în casă"},
                         TCase{&TForm1::Button10, coWithdraw, "Retragere numerar"}}) {
    SCOPED_TRACE(c.Title);
    bool seen = false;
    WhenModal([&](QWidget* AModal) {
      EXPECT_EQ(AModal, &dialog);
      EXPECT_EQ(dialog.OperationKind(), c.Operation);
      EXPECT_EQ(dialog.FiscalDevice(), std::static_pointer_cast<IFiscalDevice>(Device()));
      EXPECT_EQ(dialog.TitleText->text(), QString::fromUtf8(c.Title));
      const auto* overlay = form->findChild<QWidget*>(QLatin1String(kDimOverlayName));
      EXPECT_TRUE(overlay && overlay->isVisible());
      seen = true;
      Click(dialog.Button11);
    });
    Click((*form).*c.Button);
    EXPECT_TRUE(seen);
    EXPECT_EQ(dialog.result(), TF_Numeric_input_form::ResultCancelled);
    EXPECT_EQ(form->findChild<QWidget*>(QLatin1String(kDimOverlayName)), nullptr);
    Tasks.RunAll();  // the cash reading
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
