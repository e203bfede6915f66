#include "app/services/tax_export/ui/u_form_export_xml.h"

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"
#include "app/services/tax_export/u_duk_manager.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_generator.h"
#include "app/services/email/u_email_report_settings.h"
#include "app/widgets/keypad_input.h"
#include "app/widgets/romanian_widgets.h"
#include "app/widgets/segmented_buttons.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "app/widgets/system_folder_picker.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

QString XmlExportCaption() { return QStringLiteral("Export XML"); }
QString PrepareText() { return Text("Casa de marcat pregătește exportul..."); }

QLabel* MakeRectLabel(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry) {
  auto* label = Named(new QLabel(AText, AParent), AName);
  label->setGeometry(AGeometry);
  return label;
}

QLineEdit* MakeEdit(QWidget* AParent, const char* AName, const QRect& AGeometry) {
  auto* edit = Named(new QLineEdit(AParent), AName);
  edit->setGeometry(AGeometry);
  return edit;
}

QPushButton* MakeButton(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry) {
  auto* button = Named(new QPushButton(AText, AParent), AName);
  button->setGeometry(AGeometry);
  // Enter in an edit never presses a button of this window.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QDateEdit* MakeDateEdit(QWidget* AParent, const char* AName, const QRect& AGeometry) {
  auto* edit = Named(NewDateField(AParent), AName);
  edit->setGeometry(AGeometry);
  return edit;
}

// A page of a range: two captioned fields one under the other.
QWidget* MakePage(QStackedWidget* AControl, const char* AName) {
  auto* page = Named(new QWidget(AControl), AName);
  AControl->addWidget(page);
  return page;
}

void PlaceField(QWidget* APage, const char* ALabelName, const QString& ACaption, QWidget* AField, int AY) {
  MakeRectLabel(APage, ALabelName, ACaption, QRect(0, AY, 330, 20));
  AField->setGeometry(0, AY + 22, 330, 36);
}

// The quick check of an address the export is mailed to.
bool LooksLikeAddress(const QString& AText) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return pattern.match(AText).hasMatch();
}

QStringList JobFolders() {
  return QDir(OutBoxFolderPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString ExceptionText(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace

TF_XML_Export::TF_XML_Export(QWidget* AParent, TServices AServices)
    : TVornakDialog(AParent), FServices(std::move(AServices)) {
  if (!FServices.Boxes) FServices.Boxes = DefaultDialogBoxes();
  if (!FServices.FolderPicker) FServices.FolderPicker = SystemFolderPicker();
  if (!FServices.Now) FServices.Now = [] { return QDateTime::currentDateTime(); };
  if (!FServices.OpenUrl) FServices.OpenUrl = [](const QUrl& AUrl) { QDesktopServices::openUrl(AUrl); };
  if (!FServices.RunInBackground)
    FServices.RunInBackground = [](std::function<void()> ATask) {
      QThreadPool::globalInstance()->start(std::move(ATask));
    };
  if (!FServices.StartReceiptProcessor) FServices.StartReceiptProcessor = &IReceiptProcessor::IRP1;
  FFolderLook = WindowFolderLook();

  setObjectName(QStringLiteral("F_XML_Export"));
  SetClientSize(DesignWidth, DesignHeight);
  SetTitle(XmlExportCaption());
  FillDialogBackground = true;
  // The title-bar button closes with its own result.
  disconnect(CloseApplicationButton, &QToolButton::clicked, this, &TVornakDialog::CloseApplicationButtonClick);
  connect(CloseApplicationButton, &QToolButton::clicked, this, &TF_XML_Export::CloseApplicationButtonClick);

  FormCreate();
}

TF_XML_Export::~TF_XML_Export() { LetGoOfWindowFolderLook(std::move(FFolderLook)); }

// ---- construction -----------------------------------------------------------

void TF_XML_Export::FormCreate() {
  // The prepare timer counts the seconds the device takes to answer; the
  // mail timer watches a mail job in the outbox.
  FPrepareTimer = new QTimer(this);
  FPrepareTimer->setInterval(PrepareTimerMs);
  connect(FPrepareTimer, &QTimer::timeout, this, &TF_XML_Export::PrepareTimerTimer);
  FMailTimer = new QTimer(this);
  FMailTimer->setInterval(MailTimerMs);
  connect(FMailTimer, &QTimer::timeout, this, &TF_XML_Export::MailTimerTimer);

  BuildRangeArea(ContentArea);

  TabControlReportRange->setCurrentWidget(TabReportsByMonth);
  TabControl1->setCurrentWidget(TabStartExport);
  ApplyButtonColor(StartButton, kColorGreen);
  TKeypadInput::WireButtonsIn(KeyboardPanel);

  BuildDonePanel();
}

void TF_XML_Export::BuildRangeArea(QWidget* AArea) {
  ButonRaportDupaLuna = MakeButton(AArea, "ButonRaportDupaLuna", Text("Lună"), QRect(20, 18, 200, 38));
  ButonRaportDupaData = MakeButton(AArea, "ButonRaportDupaData", Text("Dată"), QRect(220, 18, 200, 38));
  ButonRaportDupaZ = MakeButton(AArea, "ButonRaportDupaZ", Text("Interval Z-uri"), QRect(420, 18, 200, 38));
  FRangeButtons = new TSegmentedButtons(this, {ButonRaportDupaLuna, ButonRaportDupaData, ButonRaportDupaZ});
  connect(ButonRaportDupaLuna, &QPushButton::clicked, this, &TF_XML_Export::ButonRaportDupaLunaClick);
  connect(ButonRaportDupaData, &QPushButton::clicked, this, &TF_XML_Export::ButonRaportDupaDataClick);
  connect(ButonRaportDupaZ, &QPushButton::clicked, this, &TF_XML_Export::ButonRaportDupaZClick);

  TabControlReportRange = Named(new QStackedWidget(AArea), "TabControlReportRange");
  TabControlReportRange->setGeometry(20, 76, 330, 130);
  TabReportsByMonth = MakePage(TabControlReportRange, "TabReportsByMonth");
  MonthEdit = Named(new QLineEdit(TabReportsByMonth), "MonthEdit");
  PlaceField(TabReportsByMonth, "LabelMonth", Text("Luna"), MonthEdit, 0);
  YearEdit = Named(new QLineEdit(TabReportsByMonth), "YearEdit");
  PlaceField(TabReportsByMonth, "LabelYear", Text("Anul"), YearEdit, 66);
  TabReportsByDate = MakePage(TabControlReportRange, "TabReportsByDate");
  DateEditReportStart = MakeDateEdit(TabReportsByDate, "DateEditReportStart", QRect());
  PlaceField(TabReportsByDate, "LabelDateStart", Text("De la data"), DateEditReportStart, 0);
  DateEditReportStop = MakeDateEdit(TabReportsByDate, "DateEditReportStop", QRect());
  PlaceField(TabReportsByDate, "LabelDateStop", Text("Până la data"), DateEditReportStop, 66);
  TabReportsByZ = MakePage(TabControlReportRange, "TabReportsByZ");
  EditStartZ = Named(new QLineEdit(TabReportsByZ), "EditStartZ");
  PlaceField(TabReportsByZ, "LabelStartZ", Text("Primul nr. Z"), EditStartZ, 0);
  EditStopZ = Named(new QLineEdit(TabReportsByZ), "EditStopZ");
  PlaceField(TabReportsByZ, "LabelStopZ", Text("Ultimul raport Z"), EditStopZ, 66);

  MakeRectLabel(AArea, "LabelPath", Text("Folder destinație"), QRect(20, 216, 330, 20));
  EditPath = MakeEdit(AArea, "EditPath", QRect(20, 238, 274, 36));
  EditPath->setReadOnly(true);
  ButtonChangePath = MakeButton(AArea, "ButtonChangePath", QStringLiteral("..."), QRect(300, 238, 50, 36));
  connect(ButtonChangePath, &QPushButton::clicked, this, &TF_XML_Export::ButtonChangePathClick);

  // The keypad: 7 8 9 / 4 5 6 / 1 2 3 / ← 0 .
  KeyboardPanel = Named(new QWidget(AArea), "KeyboardPanel");
  KeyboardPanel->setGeometry(390, 76, 230, 198);
  const char* const keys[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "←", "0", "."};
  for (int i = 0; i < 12; ++i) {
    const int row = i / 3;
    const int column = i % 3;
    auto* key = MakeButton(KeyboardPanel, "KeypadButton", Text(keys[i]),
                           QRect(column * 80, row * 50, 70, 44));
    key->setObjectName(QStringLiteral("KeypadButton%1").arg(i + 1));
    QFont font = key->font();
    font.setPointSize(14);
    key->setFont(font);
  }

  TabControl1 = Named(new QStackedWidget(AArea), "TabControl1");
  TabControl1->setGeometry(20, 296, 600, 124);
  TabStartExport = MakePage(TabControl1, "TabStartExport");
  StartButton = MakeButton(TabStartExport, "StartButton", QStringLiteral("Start Export"), QRect(0, 8, 600, 52));
  QFont startFont = StartButton->font();
  startFont.setPointSize(14);
  startFont.setBold(true);
  StartButton->setFont(startFont);
  connect(StartButton, &QPushButton::clicked, this, &TF_XML_Export::StartButton_Click);
  LabelFolderState = MakeRectLabel(TabStartExport, "LabelFolderState", QString(), QRect(0, 64, 600, 60));
  LabelFolderState->setWordWrap(true);
  LabelFolderState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TabExporting = MakePage(TabControl1, "TabExporting");
  LabelStatusExport = MakeRectLabel(TabExporting, "LabelStatusExport", QString(), QRect(0, 0, 600, 24));
  ProgressBar1 = Named(new QProgressBar(TabExporting), "ProgressBar1");
  ProgressBar1->setGeometry(0, 30, 600, 22);
  ProgressBar1->setTextVisible(false);
  StopButton = MakeButton(TabExporting, "StopButton", QStringLiteral("Stop"), QRect(0, 64, 600, 44));
  connect(StopButton, &QPushButton::clicked, this, &TF_XML_Export::StopButtonClick);
}

void TF_XML_Export::BuildDonePanel() {
  FDonePanel = Named(new QWidget(ContentArea), "DonePanel");
  FDonePanel->setGeometry(0, 0, DesignWidth, DesignHeight - TitleBarHeight);
  FDonePanel->setAttribute(Qt::WA_StyledBackground);
  FDonePanel->setStyleSheet(QStringLiteral("#DonePanel { background: %1; }").arg(PaletteCss(kColorMainPanel)));

  FLabelDoneTitle = MakeRectLabel(FDonePanel, "LabelDoneTitle",
                              Text("Exportul a fost efectuat cu succes.\r\nCe doriți să faceți în continuare cu exportul?"),
                              QRect(20, 10, 600, 56));
  QFont titleFont = FLabelDoneTitle->font();
  titleFont.setPointSize(17);
  titleFont.setBold(true);
  FLabelDoneTitle->setFont(titleFont);
  FLabelDoneTitle->setAlignment(Qt::AlignCenter);
  SetLabelText(FLabelDoneTitle, FLabelDoneTitle->text(), kColorGreen);

  FLabelA4200 = MakeRectLabel(FDonePanel, "LabelA4200", QString(), QRect(20, 76, 600, 70));
  FLabelA4200->setAlignment(Qt::AlignCenter);
  FLabelA4200->setWordWrap(true);
  QFont stateFont = FLabelA4200->font();
  stateFont.setPointSize(12);
  FLabelA4200->setFont(stateFont);

  MakeRectLabel(FDonePanel, "LabelSendMail", Text("Trimite exportul pe email"), QRect(20, 156, 600, 20));
  FComboEmail = Named(new QComboBox(FDonePanel), "ComboEmail");
  FComboEmail->setGeometry(20, 178, 420, 32);
  FComboEmail->setEditable(true);
  FComboEmail->setInsertPolicy(QComboBox::NoInsert);
  connect(FComboEmail, &QComboBox::editTextChanged, this, &TF_XML_Export::UpdateSendButton);
  FButtonSendMail = MakeButton(FDonePanel, "ButtonSendMail", Text("Trimite"), QRect(450, 178, 170, 32));
  ApplyButtonColor(FButtonSendMail, kColorGreen);
  connect(FButtonSendMail, &QPushButton::clicked, this, &TF_XML_Export::ButtonSendMailClick);

  FLabelMail = MakeRectLabel(FDonePanel, "LabelMail", QString(), QRect(20, 216, 600, 40));
  FLabelMail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FLabelMail->setWordWrap(true);

  FButtonViewA4200 = MakeButton(FDonePanel, "ButtonViewA4200", Text("Vezi declarația A4200"), QRect(20, 270, 290, 36));
  connect(FButtonViewA4200, &QPushButton::clicked, this, &TF_XML_Export::ButtonViewA4200Click);
  FButtonOpenFolder =
      MakeButton(FDonePanel, "ButtonOpenFolder", Text("Deschide folderul exportului"), QRect(330, 270, 290, 36));
  connect(FButtonOpenFolder, &QPushButton::clicked, this, &TF_XML_Export::ButtonOpenFolderClick);
  FButtonCloseDone = MakeButton(FDonePanel, "ButtonCloseDone", Text("Închide"), QRect(20, 330, 600, 36));
  connect(FButtonCloseDone, &QPushButton::clicked, this, &TF_XML_Export::ButtonCloseDoneClick);

  FillAddressList();
  FDonePanel->hide();
}

void TF_XML_Export::FillAddressList() {
  // Every recipient's address, active or not, each once; recipients added
  // later are offered after the next start of the program.
  QStringList addresses;
  QSet<QString> seen;
  {
    auto items = EmailReportItems();
    for (const auto& item : items.Items()) {
      if (!item) continue;
      const QString address = item->Address.trimmed();
      if (address.isEmpty() || seen.contains(address.toLower())) continue;
      seen.insert(address.toLower());
      addresses << address;
    }
  }
  FComboEmail->addItems(addresses);
  FComboEmail->setCurrentIndex(-1);
  FComboEmail->setEditText(QString());
}

// ---- helpers ----------------------------------------------------------------

QDateTime TF_XML_Export::Now() const { return FServices.Now(); }

void TF_XML_Export::Inform(const QString& AText) { FServices.Boxes->Inform(XmlExportCaption(), AText, BoxFontSize); }

void TF_XML_Export::SetCloseButtonVisible(bool AVisible) { CloseApplicationButton->setVisible(AVisible); }

void TF_XML_Export::SetLabelText(QLabel* ALabel, const QString& AText, std::uint32_t AColor) {
  ALabel->setText(AText);
  ALabel->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(AColor)));
}

QString TF_XML_Export::FolderNotAnsweringText(const QString& AFolder) {
  return ::FolderNotAnsweringText(AFolder) +
         Text(", așa că exportul nu poate fi făcut acolo. Alegeți alt folder sau reveniți după ce răspunde din "
              "nou.");
}

void TF_XML_Export::SayFolder(const QString& AText, bool AError) {
  SetLabelText(LabelFolderState, AText, AError ? kColorRed : kColorBlack);
  LabelFolderState->setToolTip(AText);
}

void TF_XML_Export::SayFolderNotAnswering(const QString& AFolder, const TScanFolderAnswer& AWhy) {
  SayFolder(FolderNotAnsweringText(AWhy.Waiting.isEmpty() ? AFolder : AWhy.Waiting), true);
}

void TF_XML_Export::RunOnFolder(const QString& AFolder, std::function<void()> AWork,
                                std::function<void(bool AEnded, const TScanFolderAnswer& AWhy)> AEnded) {
  const unsigned session = FSession;
  QPointer<TF_XML_Export> self(this);
  RunWithoutWaiting(FFolderLook, AFolder, std::move(AWork), kWindowFolderWaitMs,
                    [self, session, ended = std::move(AEnded)](bool AWorkEnded, const TScanFolderAnswer& AWhy) {
                      QueueToMainThread([self, session, ended, AWorkEnded, AWhy] {
                        if (self && self->FSession == session && !self->FClosing) ended(AWorkEnded, AWhy);
                      });
                    });
}

// ---- showing and closing ----------------------------------------------------

void TF_XML_Export::showEvent(QShowEvent* AEvent) {
  FormShow();
  TVornakDialog::showEvent(AEvent);
}

void TF_XML_Export::hideEvent(QHideEvent* AEvent) {
  TVornakDialog::hideEvent(AEvent);
  if (!AEvent->spontaneous() && FShown) FormClose();
}

void TF_XML_Export::keyPressEvent(QKeyEvent* AEvent) {
  // Escape does not close the window: only its buttons do, and they are
  // hidden or disabled while work is under way.
  if (AEvent->key() == Qt::Key_Escape) {
    AEvent->accept();
    return;
  }
  TVornakDialog::keyPressEvent(AEvent);
}

void TF_XML_Export::ResetVisualComponents() {
  FPrepareTimer->stop();
  StartButton->setEnabled(true);
  ButtonChangePath->setEnabled(true);
  StopButton->setEnabled(false);
  TabControl1->setCurrentWidget(TabStartExport);
  SetCloseButtonVisible(true);
  FStage = TStage::Choosing;
}

void TF_XML_Export::FormShow() {
  FShown = true;
  FClosing = false;
  ++FSession;
  ResetVisualComponents();
  FDonePanel->hide();
  FMailTimer->stop();
  // The remembered folder, unless it is no folder (looked at where the
  // window does not wait): then the program's.
  const QString previous = GetSetting(QStringLiteral("PreviousXMLExportPath"));
  EditPath->setText(!previous.isEmpty() ? previous : XmlExportFolderPath());
  EditPath->setCursorPosition(0);
  EditPath->setToolTip(EditPath->text());
  SayFolder(QString(), false);
  if (!previous.isEmpty()) {
    auto isFolder = std::make_shared<bool>(false);
    RunOnFolder(
        previous, [previous, isFolder] { *isFolder = QFileInfo(previous).isDir(); },
        [this, previous, isFolder](bool AEnded, const TScanFolderAnswer& AWhy) {
          // Another folder chosen meanwhile, or an export begun: theirs.
          if (FStage != TStage::Choosing || EditPath->text() != previous) return;
          if (!AEnded) {
            SayFolderNotAnswering(previous, AWhy);
          } else if (!*isFolder) {
            EditPath->setText(XmlExportFolderPath());
            EditPath->setCursorPosition(0);
            EditPath->setToolTip(EditPath->text());
          }
        });
  }
  SetReportsRangeType(TXMLRangeType::MonthRange);
  ApplyFormShadow(this);
  const QDate today = Now().date();
  QString month;
  QString year;
  FillPreviousMonthEdits(today, &month, &year);
  MonthEdit->setText(month);
  YearEdit->setText(year);
  QDate first;
  QDate last;
  SetPreviousMonthRange(today, &first, &last);
  DateEditReportStart->setDate(first);
  DateEditReportStop->setDate(last);
}

void TF_XML_Export::FormClose() {
  FShown = false;
  FClosing = true;
  // Whatever is still under way belongs to this showing: its results are
  // dropped.
  ++FSession;
  try {
    FServices.StartReceiptProcessor(nullptr);
  } catch (...) {
    AppLog(XmlExportCaption(), QStringLiteral("IRP1: ") + ExceptionText(std::current_exception()),
           acGeneral, alError);
  }
}

void TF_XML_Export::CloseApplicationButtonClick() { done(ResultClosed); }

// ---- choosing the range -------------------------------------------------------

void TF_XML_Export::SetReportsRangeType(TXMLRangeType AType) {
  FReportsRangeType = AType;
  switch (AType) {
    case TXMLRangeType::DateRange:
      FRangeButtons->Select(ButonRaportDupaData);
      TabControlReportRange->setCurrentWidget(TabReportsByDate);
      DateEditReportStart->setFocus();
      break;
    case TXMLRangeType::ZRange:
      FRangeButtons->Select(ButonRaportDupaZ);
      TabControlReportRange->setCurrentWidget(TabReportsByZ);
      EditStartZ->setFocus();
      break;
    default:
      FRangeButtons->Select(ButonRaportDupaLuna);
      TabControlReportRange->setCurrentWidget(TabReportsByMonth);
      MonthEdit->setFocus();
      break;
  }
}

void TF_XML_Export::ButonRaportDupaLunaClick() { SetReportsRangeType(TXMLRangeType::MonthRange); }
void TF_XML_Export::ButonRaportDupaDataClick() { SetReportsRangeType(TXMLRangeType::DateRange); }
void TF_XML_Export::ButonRaportDupaZClick() { SetReportsRangeType(TXMLRangeType::ZRange); }

void TF_XML_Export::ButtonChangePathClick() {
  QString folder;
  if (SelectFolder(FServices.FolderPicker, Text("Alegeți Folderul unde vor fi salvate fișierele extrase:"), folder,
                   EditPath->text())) {
    EditPath->setText(folder);
    EditPath->setCursorPosition(0);
    EditPath->setToolTip(EditPath->text());
    SayFolder(QString(), false);
  }
}

// ---- the export -------------------------------------------------------------

void TF_XML_Export::StartButton_Click() {
  // One export at a time, whatever clicks arrive.
  if (FStage != TStage::Choosing) return;

  // 1. The request.
  TRequest request;
  request.Type = FReportsRangeType;
  bool ok = false;
  request.Month = MonthEdit->text().trimmed().toInt(&ok);
  if (!ok) request.Month = 0;
  request.Year = YearEdit->text().trimmed().toInt(&ok);
  if (!ok) request.Year = 0;
  request.Start = QDateTime(DateEditReportStart->date(), QTime(0, 0));
  request.Stop = QDateTime(DateEditReportStop->date(), QTime(0, 0));
  if (request.Type == TXMLRangeType::ZRange) {
    request.StartZ = EditStartZ->text().trimmed().toInt(&ok);
    if (!ok) {
      Inform(Text("Numărul Z-ului de start este incorect."));
      return;
    }
    request.StopZ = EditStopZ->text().trimmed().toInt(&ok);
    if (!ok) {
      Inform(Text("Numărul Z-ului de stop este incorect."));
      return;
    }
  }

  // 2. The base folder, made when missing, where the window does not wait.
  const QString folder = EditPath->text().trimmed();
  const auto refuse = [this](const std::error_code& AError) {
    Inform(Text("Folderul destinație nu există sau nu este accesibil.") + QStringLiteral("\r\n") +
           QString::fromStdString(AError.message()));
    ResetVisualComponents();
  };
  if (folder.isEmpty()) {
    refuse(std::make_error_code(std::errc::no_such_file_or_directory));
    return;
  }
  FStage = TStage::Checking;
  StartButton->setEnabled(false);
  ButtonChangePath->setEnabled(false);
  SayFolder(Text("Se verifică folderul %1…").arg(folder), false);
  auto made = std::make_shared<std::error_code>();
  RunOnFolder(
      folder,
      [folder, made] {
        std::error_code error;
        if (!std::filesystem::create_directories(folder.toStdString(), error) && !error) {
          ScanFolderLookAnswered();
          if (!std::filesystem::is_directory(folder.toStdString(), error) && !error)
            error = std::make_error_code(std::errc::not_a_directory);
        }
        *made = error;
      },
      [this, folder, made, request, refuse](bool AEnded, const TScanFolderAnswer& AWhy) {
        if (FStage != TStage::Checking) return;
        if (!AEnded) {
          // Nothing is started into it: another folder may be chosen.
          ResetVisualComponents();
          SayFolderNotAnswering(folder, AWhy);
          return;
        }
        SayFolder(QString(), false);
        if (*made) {
          refuse(*made);
          return;
        }
        StartExport(folder, request);
      });
}

void TF_XML_Export::StartExport(const QString& AFolder, const TRequest& ARequest) {
  const QString& folder = AFolder;
  // 3. Remembered for the next export. A settings file that cannot be
  // written is logged; the export goes on.
  try {
    SetSetting(QStringLiteral("PreviousXMLExportPath"), folder);
  } catch (...) {
    AppLog(XmlExportCaption(), QStringLiteral("PreviousXMLExportPath: ") + ExceptionText(std::current_exception()),
           acGeneral, alError);
  }
  const TXMLRangeType type = ARequest.Type;
  const int month = ARequest.Month;
  const int year = ARequest.Year;
  const QDateTime start = ARequest.Start;
  const QDateTime stop = ARequest.Stop;
  const int startZ = ARequest.StartZ;
  const int stopZ = ARequest.StopZ;

  // 4. Nothing can be started or closed until the device has answered.
  FStage = TStage::Preparing;
  FStopAsked = false;
  StartButton->setEnabled(false);
  StopButton->setEnabled(false);
  SetCloseButtonVisible(false);

  // 5. A new exporter for every export.
  ++FSession;
  FExporter.reset();
  FExporter = std::make_shared<TAnafZExporter>(folder, true);
  FExporter->SetFiscalDevice(FFiscalDevice);
  const unsigned session = FSession;
  QPointer<TF_XML_Export> self(this);
  FExporter->SetOnProgress([self, session](const TAnafZExportProgress& AProgress) {
    if (self && self->FSession == session && !self->FClosing) self->ExportProgress(AProgress);
  });
  FExporter->SetOnError([self, session](int AZ, const QString& AMessage) {
    if (self && self->FSession == session && !self->FClosing) self->ExportError(AZ, AMessage);
  });
  FExporter->SetOnCompleted([self, session](TAnafZExportCompletedKind AKind) {
    if (self && self->FSession == session && !self->FClosing) self->ExportCompleted(AKind);
  });

  // 6. The device prepares the export; the seconds are counted.
  TabControl1->setCurrentWidget(TabExporting);
  ProgressBar1->setMaximum(100);
  ProgressBar1->setValue(0);
  FPrepareStart = Now();
  LabelStatusExport->setText(PrepareText());
  FPrepareTimer->start();

  // 7. The range is set in the background (it asks the device).
  std::shared_ptr<TAnafZExporter> exporter = FExporter;
  FServices.RunInBackground([self, session, exporter, type, month, year, start, stop, startZ, stopZ] {
    bool done = false;
    QString message;
    try {
      if (!exporter) {
        message = QStringLiteral("Exporter object is not assigned");
      } else {
        switch (type) {
          case TXMLRangeType::MonthRange:
            done = exporter->SetXMLRangeMonth(month, year, message);
            break;
          case TXMLRangeType::DateRange:
            done = exporter->SetXMLRangeDate(start, stop, message);
            break;
          case TXMLRangeType::ZRange:
            done = exporter->SetXMLRangeZ(startZ, stopZ, message);
            break;
          default:
            message = QStringLiteral("ConfigureExporterRange could not set ExportRange");
            break;
        }
      }
    } catch (...) {
      done = false;
      message = ExceptionText(std::current_exception());
    }
    // 8. Back on the main thread.
    QueueToMainThread([self, session, exporter, done, message] {
      if (self) self->RangeResult(session, exporter, done, message);
    });
  });
}

void TF_XML_Export::RangeResult(unsigned ASession, const std::shared_ptr<TAnafZExporter>& AExporter, bool AOk,
                                const QString& AMessage) {
  // A window closed meanwhile, or an export since replaced: nothing more.
  if (FClosing || ASession != FSession || AExporter != FExporter || FStage != TStage::Preparing) return;
  FPrepareTimer->stop();
  if (!AOk) {
    Inform(AMessage);
    ResetVisualComponents();
    return;
  }
  ProgressBar1->setValue(0);
  ProgressBar1->setMaximum(FExporter->TotalSteps());
  LabelStatusExport->setText(QString());
  StopButton->setEnabled(true);
  FStage = TStage::Exporting;
  // The range's folder is made where the window does not wait; the run
  // writes there on its own thread.
  const QString base = FExporter->BasePath();
  const QString name = FExporter->GetFriendlyExportName(QString());
  struct TMade {
    bool Ok = false;
    QString Folder;
    QString Error;
  };
  auto made = std::make_shared<TMade>();
  RunOnFolder(
      base,
      [base, name, made] {
        made->Ok = TAnafZExporter::MakeDestinationFolder(base, name, made->Folder, made->Error,
                                                         [] { ScanFolderLookAnswered(); });
      },
      [this, exporter = FExporter, base, made](bool AEnded, const TScanFolderAnswer& AWhy) {
        if (exporter != FExporter || FStage != TStage::Exporting) return;
        if (FStopAsked) {
          ExportCompleted(TAnafZExportCompletedKind::ekCancelled);
        } else if (!AEnded) {
          ResetVisualComponents();
          SayFolderNotAnswering(base, AWhy);
        } else if (!made->Ok) {
          ExportError(-1, QStringLiteral("CreateDestinationFolder: ") + made->Error);
        } else {
          FExporter->StartInFolder(made->Folder);
        }
      });
}

void TF_XML_Export::PrepareTimerTimer() {
  const qint64 ms = FPrepareStart.msecsTo(Now());
  LabelStatusExport->setText(QStringLiteral("%1 (%2 s)").arg(PrepareText()).arg(qRound64(ms / 1000.0)));
}

void TF_XML_Export::ExportProgress(const TAnafZExportProgress& AProgress) {
  ProgressBar1->setValue(AProgress.Current);
  const QString count = QStringLiteral("( %1 din %2 )").arg(AProgress.LastExtractedIndex).arg(AProgress.Total);
  if (AProgress.IsCentralizator)
    LabelStatusExport->setText(QStringLiteral("Se extrage raportul centralizator ") + count);
  else if (!AProgress.FileName.isEmpty())
    LabelStatusExport->setText(QStringLiteral("Se extrage ") + AProgress.FileName + QLatin1Char(' ') + count);
  else
    LabelStatusExport->setText(QStringLiteral("Se extrage Z nr. %1 ").arg(AProgress.ZNumber) + count);
}

void TF_XML_Export::ExportError(int AZ, const QString& AMessage) {
  Inform(QStringLiteral("Z %1: %2").arg(AZ).arg(AMessage));
  ResetVisualComponents();
}

void TF_XML_Export::ExportCompleted(TAnafZExportCompletedKind AKind) {
  ResetVisualComponents();
  if (AKind == TAnafZExportCompletedKind::ekSuccess) ShowDonePanel();
}

void TF_XML_Export::StopButtonClick() {
  FStopAsked = true;
  if (FExporter) FExporter->Cancel();
}

// ---- the done panel -----------------------------------------------------------

void TF_XML_Export::ShowDonePanel() {
  FStage = TStage::Done;
  FA4200Pdf.clear();
  FA4200Error.clear();
  FMailFolder.clear();
  FMailTimer->stop();
  FLabelMail->clear();
  FDonePanel->show();
  FDonePanel->raise();
  SetLabelText(FLabelA4200, Text("Se generează declarația A4200..."), kColorBlack);
  FButtonViewA4200->setEnabled(false);
  FButtonSendMail->setEnabled(false);
  FButtonCloseDone->setEnabled(false);
  SetCloseButtonVisible(false);

  const QString folder = FExporter ? FExporter->FinalDestinationFolder : QString();
  const unsigned session = FSession;
  QPointer<TF_XML_Export> self(this);
  FServices.RunInBackground([self, session, folder] {
    QString pdf;
    QString error;
    try {
      if (!GenerateA4200(folder, pdf, error)) pdf.clear();
    } catch (...) {
      pdf.clear();
      error = ExceptionText(std::current_exception());
    }
    QueueToMainThread([self, session, pdf, error] {
      if (self) self->A4200Result(session, pdf, error);
    });
  });
}

void TF_XML_Export::A4200Result(unsigned ASession, const QString& APdf, const QString& AError) {
  if (FClosing || ASession != FSession) return;
  FA4200Pdf = APdf;
  FA4200Error = AError;
  if (!APdf.isEmpty())
    SetLabelText(FLabelA4200, Text("Declarația A4200 a fost generată (A4200_De_Semnat.p7b.pdf)."), kColorGreen);
  else
    SetLabelText(FLabelA4200, Text("Declarația A4200 nu a putut fi generată: ") + AError, kColorRed);
  // A long reason may not fit the label's three lines: whole in the tip.
  FLabelA4200->setToolTip(FLabelA4200->text());
  FButtonViewA4200->setEnabled(!APdf.isEmpty());
  FButtonCloseDone->setEnabled(true);
  SetCloseButtonVisible(true);
  UpdateSendButton();
}

void TF_XML_Export::UpdateSendButton() {
  FButtonSendMail->setEnabled(FButtonCloseDone->isEnabled() && !FMailTimer->isActive() &&
                              LooksLikeAddress(FComboEmail->currentText().trimmed()));
}

void TF_XML_Export::ButtonSendMailClick() {
  // One mail job at a time: the button is off while one is watched.
  if (!FButtonSendMail->isEnabled() || !FExporter) return;
  FMailAddress = FComboEmail->currentText().trimmed();
  QStringList before;
  try {
    EnsureMailFolders();
    before = JobFolders();
  } catch (...) {
    SetLabelText(FLabelMail, Text("Emailul nu a putut fi pregătit: ") + ExceptionText(std::current_exception()),
                 kColorRed);
    return;
  }
  QString error;
  bool prepared = false;
  try {
    prepared = GenerateXMLMail(GetSetting(QStringLiteral("LastKnownSerialNumber")), *FExporter, FA4200Pdf,
                               FA4200Error, {FMailAddress}, false, error);
  } catch (...) {
    error = ExceptionText(std::current_exception());
  }
  if (!prepared) {
    SetLabelText(FLabelMail, Text("Emailul nu a putut fi pregătit: ") + error, kColorRed);
    return;
  }
  FMailFolder.clear();
  for (const QString& name : JobFolders())
    if (!before.contains(name)) FMailFolder = QDir(OutBoxFolderPath()).filePath(name);
  FMailStart = Now();
  FMailTimer->start();
  SetLabelText(FLabelMail, Text("Se trimite emailul către ") + FMailAddress + QStringLiteral("..."), kColorBlack);
  UpdateSendButton();
}

void TF_XML_Export::MailTimerTimer() {
  if (!FMailFolder.isEmpty() && !QFileInfo::exists(FMailFolder)) {
    // The sender moved the job to "SentBox".
    FMailTimer->stop();
    SetLabelText(FLabelMail, Text("Emailul a fost trimis către ") + FMailAddress + QStringLiteral("."), kColorGreen);
  } else if (FMailFolder.isEmpty() || FMailStart.secsTo(Now()) > MailWaitSeconds) {
    FMailTimer->stop();
    SetLabelText(FLabelMail,
                 Text("Emailul nu a plecat încă: rămâne în coada de trimitere și va fi reîncercat automat. "
                      "Verificați setările de email."),
                 kColorRed);
  }
  UpdateSendButton();
}

void TF_XML_Export::ButtonViewA4200Click() {
  if (!FA4200Pdf.isEmpty()) FServices.OpenUrl(QUrl::fromLocalFile(FA4200Pdf));
}

void TF_XML_Export::ButtonOpenFolderClick() {
  if (FExporter && !FExporter->FinalDestinationFolder.isEmpty())
    FServices.OpenUrl(QUrl::fromLocalFile(FExporter->FinalDestinationFolder));
}

void TF_XML_Export::ButtonCloseDoneClick() {
  FDonePanel->hide();
  done(ResultDone);
}
