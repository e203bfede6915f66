// Receipt processing: the folder-scan thread started and stopped from the
// button, the notification-area menu, the resident start and the local
// HTTP API, started again after an unexpected end; the scan folder; the
// local HTTP API and the legacy card-payment interface the window owns.
#include "app/ui/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/program_own_files.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/widgets/elided_wrap_label.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/program_folder_check.h"
#include "app/ui/scan_thread_host.h"
#include "app/ui/tray_helper.h"
#include "app/ui/u_toast_notifier.h"
#include "platform/program_folder.h"

namespace {

QString ProgramFolderPath() { return QString::fromStdString(platform::ProgramFolder().string()); }

// The scan folder as a full path: a relative one inside the program's
// folder, as the scan thread takes it.
QString FullFolderPath(const QString& AFolder) {
  return QDir::cleanPath(QDir(ProgramFolderPath()).absoluteFilePath(AFolder));
}

const QString kScanFolderMissing = QStringLiteral("Folderul de scanat nu exista");

// "1", blanks around it allowed, compared without regard to case.
bool IsOne(const QString& AValue) { return TrimLow(AValue).compare(QLatin1String("1"), Qt::CaseInsensitive) == 0; }

int PortOr(const QString& AValue, int ADefault) {
  bool ok = false;
  const int port = TrimLow(AValue).toInt(&ok);
  return ok ? port : ADefault;
}

// The intake state sink over a procedure that takes the whole report.
class TProcIntakeStateSink final : public IIntakeStateSink {
 public:
  explicit TProcIntakeStateSink(std::function<void(const TIntakeReport&)> AProc) : FProc(std::move(AProc)) {}
  void State(TIntakeState AState, const QString& AReason) override {
    TIntakeReport report;
    report.State = AState;
    report.Reason = AReason;
    FProc(report);
  }
  void Report(const TIntakeReport& AReport) override { FProc(AReport); }

 private:
  std::function<void(const TIntakeReport&)> FProc;
};

// The note of the files waiting beside the title (empty when not known).
QString WaitingNote(int AWaiting) {
  if (AWaiting < 0) return QString();
  if (AWaiting == 0) return QStringLiteral("niciun fișier în folder");
  if (AWaiting == 1) return QStringLiteral("1 fișier așteaptă");
  // Romanian puts "de" before counts from 20 on.
  const int tail = AWaiting % 100;
  return QStringLiteral("%1 %2fișiere așteaptă")
      .arg(AWaiting)
      .arg(tail >= 20 || tail == 0 ? QStringLiteral("de ") : QString());
}

// The title of the intake state box for a state; empty: no box.
QString IntakeStateTitle(TIntakeState AState) {
  switch (AState) {
    case TIntakeState::isTaking:
      break;
    case TIntakeState::isNotTaking:
      return QStringLiteral("Bonurile nu se preiau");
    case TIntakeState::isHeld:
      return QStringLiteral("Bonurile noi așteaptă");
  }
  return QString();
}

// A way out as the page says it: "Ce este de făcut: " and what to do
// (nothing when there is nothing to do).
QString WayOutText(const QString& AToDo) {
  return AToDo.isEmpty() ? QString() : QStringLiteral("Ce este de făcut: ") + AToDo;
}

}  // namespace

TMainWindowServices::TScanThreadFactory DefaultScanThreadFactory(TScanFolderLookPtr ALook) {
  return [ALook](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AIntervalMs,
                 const QString& AScanFolder, IHistorySinkPtr AOnLog,
                 IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
    auto post = std::make_shared<TReceiptPostProcessor>(FullFolderPath(AScanFolder), ProgramFolderPath(),
                                                        ADevice, AOnLog, AToasts);
    TFolderScanServices services{post, AToasts, nullptr, nullptr};
    services.Look = ALook;
    return std::make_unique<TFolderScanThread>(ALock, ADevice, AIntervalMs, AScanFolder, AOnLog, services);
  };
}

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

bool TForm1::CheckScanFolder(QString& AErrorMessage, bool AWaitForFolder) {
  AErrorMessage.clear();
  const QString path = EditPath->text().trimmed();
  if (path.isEmpty()) {
    AErrorMessage = kScanFolderMissing;
    return false;
  }
  // Looked at where the scan folder's look runs: a folder on a share that
  // stopped answering holds the window no longer than the look's wait.
  const TScanFolderAnswer answer = FServices.ScanFolderLook->Examine(path, StartLookWaitMs);
  switch (answer.Condition) {
    case TScanFolderCondition::sfcMissing:
      if (!AWaitForFolder) AErrorMessage = kScanFolderMissing;
      break;
    case TScanFolderCondition::sfcRefused:
      AErrorMessage = answer.Reason;
      break;
    case TScanFolderCondition::sfcNotAnswering:
      if (!AWaitForFolder) AErrorMessage = answer.Reason;
      break;
    case TScanFolderCondition::sfcReady:
    case TScanFolderCondition::sfcNotLooked:
      break;
  }
  if (!AErrorMessage.isEmpty()) return false;
  if (path != GetSetting(QStringLiteral("ScanFolder"))) {
    // Processing takes the folder it has saved, never one it could not.
    try {
      SaveSettings({{QStringLiteral("ScanFolder"), path}});
    } catch (const std::exception& e) {
      AErrorMessage = SettingsNotSavedText(e);
      return false;
    }
    FServices.ScanFolderLook->LookNow();
  }
  return true;
}

void TForm1::EnsureDefaultScanFolder() {
  const QString stored = GetSetting(QStringLiteral("ScanFolder")).trimmed();
  if (stored.isEmpty()) return;
  const QString folder = FullFolderPath(stored);
  if (folder != QDir::cleanPath(ReceiptsFolderPath())) return;
  if (QFileInfo(folder).isDir()) return;
  // The program's own rights: the process's user and umask.
  if (QDir().mkdir(folder)) {
    AppLog(QStringLiteral("Setari"), QStringLiteral("Folderul de scanat a fost creat: ") + folder, acGeneral,
           alInfo);
  } else {
    AppLog(QStringLiteral("Setari"), QStringLiteral("Folderul de scanat nu a putut fi creat: ") + folder,
           acGeneral, alError);
  }
}

void TForm1::ReportScanFolderRefusal(const QString& ARefusal) {
  FScanFolderRefusalReported = true;
  AddHistoryLine(ARefusal, TLogLevel::llError);
  // The main page says it for as long as it holds: until processing starts
  // or another folder is chosen.
  ShowIntakeState(TIntakeState::isNotTaking, ARefusal);
  // Nothing will print until the user acts: with the window hidden (the
  // logon start), the toast stays until it is clicked.
  ShowToast(QStringLiteral("Printare oprita"), ARefusal, 2, isVisible() ? 5000 : 0);
}

void TForm1::AnnounceRefusedScanFolder() {
  if (Fisdriverstarted || FScanFolderRefusalReported) return;
  const QString stored = GetSetting(QStringLiteral("ScanFolder")).trimmed();
  // A missing folder is told when processing is started; one that does
  // not answer, by the look on the page.
  if (stored.isEmpty()) return;
  const TScanFolderAnswer answer = FServices.ScanFolderLook->Examine(stored, StartLookWaitMs);
  if (answer.Condition == TScanFolderCondition::sfcRefused) ReportScanFolderRefusal(answer.Reason);
}

void TForm1::SetDriverStarted(bool AValue, bool AWaitForFolder) {
  // No folder or connection change while processing runs.
  EditPath->setEnabled(!AValue);
  ButtonChangePath->setEnabled(!AValue);
  ButtonEditareConexiune->setEnabled(!AValue);
  if (AValue && FScanThreadHost && FScanEnding) {
    // The thread stopped before has not ended yet: processing starts once
    // it has, never beside it, and the page says why it waits.
    if (!FStartWhenScanEnded)
      AddHistoryLine(QStringLiteral("Procesarea bonurilor pornește după ce se oprește scanarea de dinainte."),
                     TLogLevel::llInfo);
    FStartWhenScanEnded = true;
    Fisdriverstarted = true;
    UpdateStartStopButton();
    PresentIntakeState();
    return;
  }
  if (AValue && !FScanThreadHost) {
    QString error;
    if (!CheckScanFolder(error, AWaitForFolder)) {
      // The toast brings the window back when clicked. A folder the scan
      // may never read is named in the history too.
      if (error == kScanFolderMissing)
        ShowToast(QStringLiteral("Printare oprita"), error, 2, 5000);
      else
        ReportScanFolderRefusal(error);
      SetDriverStarted(false);
      return;
    }
    try {
      const IHistorySinkPtr log = MakeHistorySink(ScanThreadLog());
      const QString folder = GetSetting(QStringLiteral("ScanFolder"));
      std::unique_ptr<TFolderScanThread> thread = FServices.CreateScanThread(
          &DeviceLock(), FiscalDevice(), ScanIntervalMs, folder, log, FServices.Toasts);
      if (!thread) throw std::runtime_error("no thread");
      const int generation = ++FScanThreadGeneration;
      thread->SetIntakeStateSink(ScanThreadIntakeState(generation));
      QPointer<TForm1> self(this);
      FScanThreadHost = std::make_unique<TScanThreadHost>(std::move(thread), [self, generation] {
        // Only the end of the thread this window runs now counts.
        if (self && self->FScanThreadHost && self->FScanThreadGeneration == generation)
          self->ScanThreadTerminated();
      });
      ScanThread = FScanThreadHost->Thread();
      // Files are taken as they come until the thread says otherwise.
      ShowIntakeState(TIntakeState::isTaking, QString());
      // This start takes the place of one still waiting.
      FAutomaticRestartWaiting = false;
    } catch (const std::exception& e) {
      FScanThreadHost.reset();
      ScanThread = nullptr;
      AddHistoryLine(QStringLiteral("Thread creation failed: ") + QString::fromUtf8(e.what()), TLogLevel::llError);
      EditPath->setEnabled(true);
      ButtonChangePath->setEnabled(true);
      ButtonEditareConexiune->setEnabled(true);
      return;
    }
  }
  Fisdriverstarted = AValue;
  UpdateStartStopButton();
  UpdateHttpApiState();
}

void TForm1::ShowIntakeState(TIntakeState AState, const QString& AReason) {
  TIntakeReport report;
  report.State = AState;
  report.Reason = AReason;
  ShowIntakeReport(report);
}

void TForm1::ShowIntakeReport(const TIntakeReport& AReport) {
  FIntakeSaid = AReport;
  PresentIntakeState();
}

void TForm1::TimerScanFolderLookTimer() {
  PresentIntakeState();
  if (!FWaitClock.isValid()) FWaitClock.start();
  WatchWaitWhileHidden(FWaitClock.elapsed());
}

TForm1::TWaitShown TForm1::CurrentWait() const {
  if (FWeAreInError) return {LabelBadStatus->text(), CommErrorMessageLabel->toolTip().trimmed()};
  if (GetDriverStarted() && FIntakeShown.State != TIntakeState::isTaking)
    return {LabelIntakeStateTitle->text(), FIntakeShown.Reason};
  return {};
}

QString TForm1::CurrentWayOut() const {
  // The error page's help for the error it shows.
  if (FWeAreInError)
    return FServices.Help ? WayOutText(FServices.Help->HelpTopicWords(FErrorHelpKind,
                                                                      ErrorHelpTopic(FLastCommErrorKind)))
                          : QString();
  if (GetDriverStarted() && FIntakeShown.State != TIntakeState::isTaking) return LabelIntakeToDo->text();
  return QString();
}

QString TForm1::HiddenWaitNotice(const QString& ATitle, const TWaitShown& AWait, const QString& AWayOut) {
  if (AWayOut.isEmpty()) return AWait.Text();
  const QString whole = AWait.Text() + QLatin1Char('\n') + AWayOut;
  if (TToastForm::ShowsWhole(QString(), ATitle, whole)) return whole;
  const QString shorter = AWait.Title + QLatin1Char('\n') + AWayOut;
  if (TToastForm::ShowsWhole(QString(), ATitle, shorter)) return shorter;
  // Cut short by the toast window all the same: what it cuts is read whole
  // as its tooltip.
  return whole;
}

void TForm1::WatchWaitWhileHidden(qint64 AMs) {
  const QString wait = CurrentWaitText();
  if (wait.isEmpty()) {
    if (FWaitIconShown) {
      FWaitIconShown = false;
      Tray->SetIcon(VornakProgramIcon());
      Tray->SetTooltip(windowTitle());
    }
    FWaitSeen.clear();
    FWaitTold = false;
    return;
  }
  if (wait != FWaitSeen) {
    FWaitSeen = wait;
    FWaitSinceMs = AMs;
    if (!FWaitTold) return;
    // Another wait follows the one told: told again once it lasts.
    FWaitTold = false;
  }
  const bool hidden = !isVisible() || isMinimized();
  if (FWaitTold || !hidden || AMs - FWaitSinceMs < HiddenWaitNoticeMs) return;
  FWaitTold = true;
  FWaitIconShown = true;
  const QString title = QStringLiteral("Vornak așteaptă de peste un minut");
  ShowWarningToast(title, HiddenWaitNotice(title, CurrentWait(), CurrentWayOut()));
  Tray->SetIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  Tray->SetTooltip(windowTitle() + QStringLiteral(": așteaptă"));
}

void TForm1::PresentIntakeState() {
  TIntakeReport report = FIntakeSaid;
  // The scan folder on a share that stopped answering: said whatever the
  // scan thread said last (it may wait there itself).
  const TScanFolderAnswer look = FServices.ScanFolderLook->Last();
  const QString folder = ScanFolderPathOf(GetSetting(QStringLiteral("ScanFolder")));
  const bool notAnswering = look.NotAnswering() && look.Folder == folder;
  // The history says it once, and once when it answers again.
  if (notAnswering && FNotAnsweringSaid != look.Reason) {
    FNotAnsweringSaid = look.Reason;
    AddHistoryLine(look.Reason, TLogLevel::llError);
  } else if (!notAnswering && !FNotAnsweringSaid.isEmpty() && look.Folder == folder &&
             look.Condition != TScanFolderCondition::sfcNotLooked) {
    FNotAnsweringSaid.clear();
    AddHistoryLine(QStringLiteral("Folderul de scanat %1 răspunde din nou.").arg(folder), TLogLevel::llInfo);
  }
  if (FScanEnding) report = TIntakeReport();
  if (FStartWhenScanEnded) {
    report = TIntakeReport();
    report.State = TIntakeState::isHeld;
    report.Reason = QStringLiteral(
        "Procesarea pornește după ce se oprește scanarea de dinainte: ea termină bonul în curs sau așteaptă un "
        "răspuns din folderul de scanat.");
    report.ToDo = notAnswering ? QStringLiteral("Verificați conexiunea la discul sau la partajarea de rețea; "
                                                "procesarea pornește singură când folderul răspunde din nou.")
                               : QString();
    if (notAnswering) report.Reason += QLatin1Char(' ') + look.Reason;
  } else if (notAnswering) {
    report = TIntakeReport();
    report.State = TIntakeState::isNotTaking;
    report.Cause = TIntakeCause::icFolderNotAnswering;
    report.Reason = look.Reason;
    report.ToDo = QStringLiteral(
        "Verificați conexiunea la discul sau la partajarea de rețea; bonurile se preiau singure când răspunde din "
        "nou.");
  }
  if (report == FIntakeShown && RectIntakeState->isHidden() == (report.State == TIntakeState::isTaking &&
                                                                  report.Reason.isEmpty()))
    return;
  FIntakeShown = report;
  FIntakeState = report.State;
  // Files taken as they come, with something the shop should see to: the
  // folder cannot be emptied.
  const QString title = report.State != TIntakeState::isTaking || report.Reason.isEmpty()
                            ? IntakeStateTitle(report.State)
                        : report.Cause == TIntakeCause::icSharedAnswers
                            ? QStringLiteral("Nume folosit și de altă casă")
                            : QStringLiteral("Folderul de scanat nu poate fi golit");
  LabelIntakeStateTitle->setText(title);
  LabelIntakeWaiting->setText(title.isEmpty() ? QString() : WaitingNote(report.Waiting));
  LabelIntakeState->setText(report.Reason);
  // The whole reason, also when the box cuts it.
  RectIntakeState->setToolTip(report.Reason);
  RectIntakeState->setVisible(!title.isEmpty());
  // As high as the reason needs, up to seven lines (two folders named in
  // full may take two lines each), and what to do under it, up to four
  // (the rest is in the tooltips and the history).
  const int width = LabelIntakeState->width();
  const int lineHeight = LabelIntakeState->fontMetrics().lineSpacing();
  const auto linesOf = [&](const QString& AText, int AMost) {
    return std::max(1, static_cast<int>(TElidedWrapLabel::WrapAndElide(AText, LabelIntakeState->font(),
                                                                          QSize(width, lineHeight * AMost))
                                            .size()));
  };
  LabelIntakeState->resize(width, linesOf(report.Reason, 7) * lineHeight + 2);
  int bottom = LabelIntakeState->y() + LabelIntakeState->height();
  const QString toDo = WayOutText(report.ToDo);
  LabelIntakeToDo->setText(toDo);
  LabelIntakeToDo->setToolTip(toDo);
  LabelIntakeToDo->setVisible(!toDo.isEmpty());
  if (!toDo.isEmpty()) {
    LabelIntakeToDo->setGeometry(LabelIntakeState->x(), bottom + 4, width, linesOf(toDo, 4) * lineHeight + 2);
    bottom = LabelIntakeToDo->y() + LabelIntakeToDo->height();
  }
  RectIntakeState->resize(RectIntakeState->width(), bottom + 8);
  PlaceMainPageParts();
}

void TForm1::PlaceMainPageParts() {
  const int shift = RectIntakeState->isHidden() ? 0 : RectIntakeState->height() + 8;
  LayoutQuickOperations->move(LayoutQuickOperations->x(), 180 + shift);
  Label20->move(Label20->x(), HistoryTop + shift);
  if (OnlineStatusText) OnlineStatusText->move(OnlineStatusText->x(), HistoryTop + shift);
  ListBoxMainLog->setGeometry(MainPageLeft, HistoryTop + 28 + shift, MainPageWidth,
                              MainTabControl->height() - HistoryTop - 28 - 12 - shift);
}

IIntakeStateSinkPtr TForm1::ScanThreadIntakeState(int AGeneration) {
  QPointer<TForm1> self(this);
  return std::make_shared<TProcIntakeStateSink>([self, AGeneration](const TIntakeReport& AReport) {
    QueueToMainThread([self, AGeneration, AReport] {
      // Only the thread this window runs now speaks for the intake.
      if (self && self->FScanThreadHost && self->FScanThreadGeneration == AGeneration && !self->FScanEnding)
        self->ShowIntakeReport(AReport);
    });
  });
}

void TForm1::ButtonStartStopDriverClick() {
  if (Fisdriverstarted) {
    DriverStoppedManualy = true;
    TerminateScanThread(ToDoNothing);
    ShowStoppedWhileScanEnds();
  } else {
    StartProcessingOnRequest();
  }
}

QString TForm1::ProcessingStartRefusal() const {
  if (!IsConnectionConfigured())
    return QStringLiteral("Conexiunea cu casa de marcat nu este configurată. Configurați și salvați "
                          "conexiunea, apoi porniți procesarea bonurilor.");
  // The device the thread would take may be replaced by the editor.
  if (MainTabControl->currentWidget() == TabConfigureConnection || FConnectionTestRunning)
    return QStringLiteral("Conexiunea cu casa de marcat este în curs de editare. Salvați-o sau "
                          "reveniți la pagina Acasă, apoi porniți procesarea bonurilor.");
  return QString();
}

void TForm1::StartProcessingOnRequest() {
  if (Fisdriverstarted) return;
  const QString refusal = ProcessingStartRefusal();
  if (refusal.isEmpty()) {
    SetDriverStarted(true);
    return;
  }
  // Asked from a menu, the window may be hidden or behind others: it comes
  // forward to show why nothing started.
  Tray->FromTray();
  ShowToast(QStringLiteral("Printare oprita"), refusal, 2, 5000);
}

void TForm1::TerminateScanThread(TToDoAfterDriverStop AToDoAtEnd) {
  // A stop request wins over a restart still to come.
  const bool restartPending = FRestartProcessing;
  FRestartProcessing = false;
  if (FAutomaticRestartWaiting) {
    // Processing is off already; it stays off.
    FAutomaticRestartWaiting = false;
    DriverStoppedManualy = true;
    FToDoAfterDriverStop = AToDoAtEnd;
    if (AToDoAtEnd == ToDoAutoDetect) ShowConnectionEditor();
    return;
  }
  if (!FScanThreadHost) {
    // The thread has ended already and processing waited only for the
    // connection test: it stays off.
    if (restartPending && Fisdriverstarted) {
      DriverStoppedManualy = true;
      FToDoAfterDriverStop = AToDoAtEnd;
      SetDriverStarted(false);
      if (AToDoAtEnd == ToDoAutoDetect) ShowConnectionEditor();
    }
    return;
  }
  DriverStoppedManualy = true;
  FToDoAfterDriverStop = AToDoAtEnd;
  FScanThreadHost->Terminate();
}

void TForm1::ShowStoppedWhileScanEnds() {
  // Ended already, or ending for another reason (a restart to come).
  if (!FScanThreadHost || FRestartProcessing || FToDoAfterDriverStop != ToDoNothing) return;
  // The thread finishes its receipt in progress by itself; a share that
  // does not answer may hold it for long. Processing shows stopped now; the
  // scan folder and the connection stay locked until the thread has ended.
  FScanEnding = true;
  FStartWhenScanEnded = false;
  Fisdriverstarted = false;
  FIntakeSaid = TIntakeReport();
  UpdateStartStopButton();
  UpdateHttpApiState();
  PresentIntakeState();
}

void TForm1::RestartProcessingForNewDevice() {
  if (!FScanThreadHost || FExitRequested || FScanEnding) return;
  FRestartProcessing = true;
  // The receipt in progress is finished on the device it began on; the
  // thread's end comes back to ScanThreadTerminated.
  FScanThreadHost->Terminate();
}

void TForm1::RestartProcessingWhenReady() {
  if (!FRestartProcessing || FScanThreadHost || FConnectionTestRunning) return;
  FRestartProcessing = false;
  SetDriverStarted(false);
  if (FExitRequested) return;
  SetDriverStarted(true);
  if (Fisdriverstarted)
    AddHistoryLine(
        QStringLiteral("Procesarea bonurilor a fost repornită după testul conexiunii cu casa de marcat."),
        TLogLevel::llInfo);
}

void TForm1::ScanThreadTerminated() {
  FScanThreadHost.reset();
  ScanThread = nullptr;
  FScanEnding = false;
  const bool startWanted = std::exchange(FStartWhenScanEnded, false);
  // What it said of the intake ended with it.
  ShowIntakeState(TIntakeState::isTaking, QString());
  if (FRestartProcessing) {
    // Processing stays on meanwhile; it goes on with the device the
    // connection test leaves in use.
    RestartProcessingWhenReady();
    return;
  }
  SetDriverStarted(false);
  // Started again by the user while the thread ended.
  if (startWanted && !FExitRequested) {
    DriverStoppedManualy = false;
    SetDriverStarted(true);
    return;
  }
  const auto restartWanted = [this] {
    return FToDoAfterDriverStop == ToDoNothing && !DriverStoppedManualy && !FExitRequested;
  };
  if (restartWanted()) {
    FServices.RestartWait(RestartAfterMs);
    // Something may have changed during the wait; should it have, the
    // user's choice stands. Otherwise processing starts again under the
    // conditions of every start: while the connection is edited or tested
    // it waits for that to end.
    if (restartWanted() && !Fisdriverstarted) {
      if (ProcessingStartRefusal().isEmpty())
        SetDriverStarted(true);
      else
        FAutomaticRestartWaiting = true;
    }
  }
  if (FToDoAfterDriverStop == ToDoAutoDetect) ShowConnectionEditor();
}

void TForm1::StartWaitingRestartWhenAllowed() {
  if (!FAutomaticRestartWaiting) return;
  if (Fisdriverstarted || FScanThreadHost || DriverStoppedManualy || FExitRequested) {
    FAutomaticRestartWaiting = false;
    return;
  }
  if (!ProcessingStartRefusal().isEmpty()) return;
  FAutomaticRestartWaiting = false;
  SetDriverStarted(true);
  if (Fisdriverstarted)
    AddHistoryLine(
        QStringLiteral("Procesarea bonurilor a fost repornită după editarea conexiunii cu casa de marcat."),
        TLogLevel::llInfo);
}

void TForm1::UpdateStartStopButton() {
  if (Fisdriverstarted) {
    ApplyButtonColor(ButtonStartStopDriver, kColorGreen);
    ButtonStartStopDriver->setText(QStringLiteral("Printare este pornită\r\nStop procesare"));
  } else {
    ApplyButtonColor(ButtonStartStopDriver, kColorRed);
    ButtonStartStopDriver->setText(QStringLiteral("Printare este oprită! \r\nStart procesare"));
  }
}

void TForm1::ButtonChangePathClick() {
  // The picker opens where the scan folder is, but never in a folder that
  // does not answer (it would freeze the window): then in the user's own
  // folder, and the user is told why.
  QString start = GetSetting(QStringLiteral("ScanFolder"));
  if (const TScanFolderAnswer now = FServices.ScanFolderLook->Examine(start, StartLookWaitMs); now.NotAnswering()) {
    ShowToast(QStringLiteral("Alegerea folderului începe în folderul personal"),
              now.Reason + QStringLiteral(" Alegeți alt folder sau reveniți după ce răspunde din nou."), 2, 5000);
    start = QDir::homePath();
  }
  QString folder;
  if (!SelectFolder(FServices.FolderPicker, QStringLiteral("Alegeți Folderul de unde se citesc fișierele:"), folder,
                    start))
    return;
  // The program's own folder is never the scan folder: the choice stays as
  // it was, and the user is told why.
  if (const TScanFolderAnswer answer = FServices.ScanFolderLook->Examine(folder, StartLookWaitMs);
      answer.Condition == TScanFolderCondition::sfcRefused) {
    ShowToast(QStringLiteral("Folderul de scanat nu a fost schimbat"), answer.Reason, 2, 5000);
    return;
  }
  if (!SaveSettingsOrTell(QStringLiteral("Folderul de scanat nu a fost schimbat"),
                          {{QStringLiteral("ScanFolder"), folder}}))
    return;
  FServices.ScanFolderLook->LookNow();
  EditPath->setText(folder);
  // What a refused start said was about the folder chosen before.
  if (!Fisdriverstarted) ShowIntakeState(TIntakeState::isTaking, QString());
}

// ---------------------------------------------------------------------------
// Log procedures and the processing control
// ---------------------------------------------------------------------------

TLogProc TForm1::ScanThreadLog() { return HistoryLogProc(); }

TLogProc TForm1::HttpApiLog() { return HistoryLogProc(); }

TLegacyCardLogProc TForm1::CardApiLog() {
  const TLogProc log = HistoryLogProc();
  return [log](const QString& AText, bool AIsError) {
    log(QStringLiteral("POS bancar: ") + AText, AIsError ? TLogLevel::llError : TLogLevel::llInfo, QString());
  };
}

TVornakProcessingControl TForm1::HttpApiProcessingControl() {
  QPointer<TForm1> self(this);
  return [self](bool AStart, QString& ARefusal) {
    ARefusal.clear();
    if (!self || self->FExitRequested) {
      ARefusal = QStringLiteral("Aplicația se închide");
      return;
    }
    if (AStart && !self->Fisdriverstarted) {
      // The conditions of every start: a start now might otherwise run on a
      // device the connection editor is about to replace.
      ARefusal = self->ProcessingStartRefusal();
      if (!ARefusal.isEmpty()) return;
      QString error;
      if (!self->CheckScanFolder(error)) {
        ARefusal = error;
        return;
      }
      self->SetDriverStarted(true);
      if (!self->Fisdriverstarted)
        ARefusal = QStringLiteral("Procesarea bonurilor nu a pornit (vezi jurnalul driverului)");
      return;
    }
    // A stop on request: never started again by itself, also when a
    // restart waits with processing off.
    if (!AStart && (self->Fisdriverstarted || self->FAutomaticRestartWaiting))
      self->TerminateScanThread(ToDoNothing);
  };
}

// ---------------------------------------------------------------------------
// The HTTP listeners
// ---------------------------------------------------------------------------

void TForm1::StartHttpApi() {
  if (!IsOne(GetSetting(QStringLiteral("HttpApiEnabled")))) return;
  FHttpApi = FServices.CreateHttpApi(HttpApiLog());
  if (!FHttpApi) return;
  FHttpApi->SetScanFolderLook(FServices.ScanFolderLook);
  UpdateHttpApiState();
  FHttpApi->SetProcessingControl(HttpApiProcessingControl());
  QString error;
  if (FHttpApi->Start(GetSetting(QStringLiteral("HttpApiHost")),
                      PortOr(GetSetting(QStringLiteral("HttpApiPort")), 4040), error))
    AddHistoryLine(QStringLiteral("API HTTP pornit pe %1:%2").arg(FHttpApi->Host()).arg(FHttpApi->Port()),
                   TLogLevel::llInfo);
  else
    AddHistoryLine(error, TLogLevel::llError);
}

void TForm1::UpdateHttpApiState() {
  if (!FHttpApi) return;
  TVornakApiState state;
  state.DriverStarted = Fisdriverstarted;
  state.Connected = !FWeAreInError;
  if (!Fisdriverstarted)
    state.Error = QStringLiteral("Procesarea bonurilor este oprită");
  else if (FWeAreInError)
    state.Error = CommErrorMessageLabel->text().trimmed();
  if (FWeAreInError) state.ErrorKind = CommErrorKindApiText(FLastCommErrorKind);
  if (FFiscalDevice)
    state.Manufacturer = TFiscalDeviceProfile::ForKind(FFiscalDevice->GetDeviceKind()).Manufacturer;
  state.BasicInfo = FDeviceBasicInfo;
  state.StatusRead = FLastStatusRead;
  state.Status = FLastStatus;
  FHttpApi->SetState(state, FFiscalDevice);
}

void TForm1::UpdateBankPosVornakCardApi(int ATerminalCount) {
  const bool wanted = ATerminalCount > 0 && IsOne(GetSetting(QStringLiteral("BankPosVornakCardApi")));
  if (!wanted) {
    if (FBankPosVornakCardApi && FBankPosVornakCardApi->IsActive()) {
      FBankPosVornakCardApi->Stop();
      AddHistoryLine(QStringLiteral("API VornakCard (POS bancar) oprit: nu mai sunt POS-uri bancare"),
                     TLogLevel::llInfo);
    }
    return;
  }
  if (FBankPosVornakCardApi && FBankPosVornakCardApi->IsActive()) return;
  if (!FBankPosVornakCardApi) {
    FBankPosVornakCardApi = FServices.CreateCardApi(CardApiLog());
    if (!FBankPosVornakCardApi) return;
  }
  QString error;
  if (FBankPosVornakCardApi->Start(GetSetting(QStringLiteral("BankPosVornakCardApiHost")),
                                   PortOr(GetSetting(QStringLiteral("BankPosVornakCardApiPort")), 40123),
                                   error))
    AddHistoryLine(QStringLiteral("API VornakCard (POS bancar) pornit pe %1:%2")
                       .arg(FBankPosVornakCardApi->Host())
                       .arg(FBankPosVornakCardApi->Port()),
                   TLogLevel::llInfo);
  else
    AddHistoryLine(error, TLogLevel::llError);
}
