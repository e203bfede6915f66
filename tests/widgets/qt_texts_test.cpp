// Qt's own dialogs and widgets in Romanian: the system folder picker, the
// logo editor's picture dialog, the message boxes' standard buttons, a date
// field's calendar and context menu, and the texts Qt shows in them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/ui/u_form_logo.h"
#include "app/widgets/romanian_widgets.h"
#include "app/widgets/system_folder_picker.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "tests/widgets/romanian_widget_checks.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

// Runs AAction on the first modal window of type T once it is shown.
template <typename T>
void WhenModalOf(std::function<void(T*)> AAction, QDeadlineTimer ADeadline = QDeadlineTimer(10000)) {
  QTimer::singleShot(5, [AAction = std::move(AAction), ADeadline]() mutable {
    T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal && !ADeadline.hasExpired()) return WhenModalOf<T>(std::move(AAction), ADeadline);
    ASSERT_NE(modal, nullptr) << "no such modal window was shown";
    AAction(modal);
  });
}

// The texts of the visible widgets of type T in AParent, each read by AText.
template <typename T>
QStringList VisibleTexts(QWidget* AParent, std::function<QString(T*)> AText) {
  QStringList texts;
  for (T* widget : AParent->findChildren<T*>())
    if (widget->isVisibleTo(AParent)) texts << AText(widget);
  return texts;
}

QPushButton* ButtonReading(QWidget* AParent, const QString& AText) {
  for (QPushButton* button : AParent->findChildren<QPushButton*>())
    if (button->text() == AText) return button;
  return nullptr;
}

// The type, date and size columns of ANAME's row in the dialog's list, once
// Qt has gathered them (it does so on a thread of its own).
QStringList ListedColumns(QFileDialog* ADialog, const QString& AName) {
  QTreeView* tree = ADialog->findChild<QTreeView*>();
  EXPECT_NE(tree, nullptr);
  if (!tree) return {};
  QStringList columns;
  const QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QAbstractItemModel* model = tree->model();
    const QModelIndex root = tree->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
      if (model->index(row, 0, root).data().toString() != AName) continue;
      columns = {model->index(row, 2, root).data().toString(), model->index(row, 3, root).data().toString(),
                 model->index(row, 1, root).data().toString()};
    }
    if (!columns.isEmpty() && !columns[0].isEmpty() && !columns[1].isEmpty()) break;
  }
  return columns;
}

// A file's or a folder's modification time.
void SetModified(const std::filesystem::path& APath, const QDateTime& AWhen) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(AWhen.toSecsSinceEpoch()), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, 0), 0);
}

QLineEdit* NameEdit(QFileDialog* ADialog) {
  const QList<QLineEdit*> edits = ADialog->findChildren<QLineEdit*>();
  for (QLineEdit* edit : edits)
    if (edit->isVisibleTo(ADialog)) return edit;
  return nullptr;
}

class QtTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Start / "Bonuri vechi");
    std::filesystem::create_directory(Start / "Arhiva");
  }
  QString StartFolder() const { return QString::fromStdString(Start.path().string()); }

  testsupport::TempDir Start;
  std::shared_ptr<IFolderPicker> Picker = SystemFolderPicker();
};

TEST_F(QtTextsTest, FolderPickerReadsRomanian) {
  SetModified(Start / "Arhiva", QDateTime(QDate(2026, 12, 16), QTime(10, 5)));
  bool seen = false;
  WhenModalOf<QFileDialog>([&](QFileDialog* dialog) {
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Alegeți Folderul de unde se citesc fișierele:"));
    const QStringList labels = VisibleTexts<QLabel>(dialog, [](QLabel* l) { return l->text(); });
    for (const char* text : {"Caută în:", "Folder:", "Fișiere de tipul:"})
      EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text << " among " << labels.join('|').toStdString();
    const QStringList buttons = VisibleTexts<QPushButton>(dialog, [](QPushButton* b) { return b->text(); });
    EXPECT_EQ(QSet<QString>(buttons.begin(), buttons.end()),
              (QSet<QString>{QStringLiteral("&Alege"), QStringLiteral("Anulează")}));
    const QStringList combos = VisibleTexts<QComboBox>(dialog, [](QComboBox* c) { return c->currentText(); });
    EXPECT_TRUE(combos.contains(QStringLiteral("Foldere"))) << combos.join('|').toStdString();
    const QStringList tips = VisibleTexts<QToolButton>(dialog, [](QToolButton* b) { return b->toolTip(); });
    EXPECT_EQ(QSet<QString>(tips.begin(), tips.end()),
              (QSet<QString>{QStringLiteral("Înapoi"), QStringLiteral("Înainte"), QStringLiteral("Folderul părinte"),
                             QStringLiteral("Creează un folder nou"), QStringLiteral("Listă"),
                             QStringLiteral("Detalii")}));
    // The columns of the detailed list.
    QTreeView* tree = dialog->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    QStringList columns;
    for (int i = 0; i < tree->header()->count(); ++i)
      columns << tree->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(columns, (QStringList{QStringLiteral("Nume"), QStringLiteral("Dimensiune"), QStringLiteral("Tip"),
                                    QStringLiteral("Data modificării")}));
    // A folder's row: its kind and its date.
    EXPECT_EQ(ListedColumns(dialog, QStringLiteral("Arhiva")),
              (QStringList{QStringLiteral("Folder"), QStringLiteral("16.12.2026 10:05"), QString()}));
    QPushButton* cancel = ButtonReading(dialog, QStringLiteral("Anulează"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
  });
  QString path = QStringLiteral("neschimbat");
  EXPECT_FALSE(Picker->PickFolder(QStringLiteral("Alegeți Folderul de unde se citesc fișierele:"), StartFolder(),
                                  path));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(path.isEmpty());
}

// The picker's own words stand even without the program's translation of
// Qt (which the application owns); Qt's other texts then read English.
TEST_F(QtTextsTest, FolderPickerWordsStandWithoutTheTranslation) {
  QTranslator* translation = qApp->findChild<QTranslator*>();
  ASSERT_NE(translation, nullptr);
  ASSERT_TRUE(QCoreApplication::removeTranslator(translation));
  QStringList labels, buttons, tips;
  WhenModalOf<QFileDialog>([&](QFileDialog* dialog) {
    labels = VisibleTexts<QLabel>(dialog, [](QLabel* l) { return l->text(); });
    buttons = VisibleTexts<QPushButton>(dialog, [](QPushButton* b) { return b->text(); });
    tips = VisibleTexts<QToolButton>(dialog, [](QToolButton* b) { return b->toolTip(); });
    dialog->reject();
  });
  QString path;
  Picker->PickFolder(QString(), StartFolder(), path);
  QCoreApplication::installTranslator(translation);
  for (const char* text : {"Caută în:", "Folder:", "Fișiere de tipul:"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text << " among " << labels.join('|').toStdString();
  EXPECT_EQ(QSet<QString>(buttons.begin(), buttons.end()),
            (QSet<QString>{QStringLiteral("&Alege"), QStringLiteral("Anulează")}));
  EXPECT_TRUE(tips.contains(QStringLiteral("Back")));
}

TEST_F(QtTextsTest, FolderPickerChoosesAFolder) {
  WhenModalOf<QFileDialog>([&](QFileDialog* dialog) {
    QLineEdit* edit = NameEdit(dialog);
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("Bonuri vechi"));
    QPushButton* choose = ButtonReading(dialog, QStringLiteral("&Alege"));
    ASSERT_NE(choose, nullptr);
    EXPECT_TRUE(choose->isEnabled());
    choose->click();
  });
  QString path;
  EXPECT_TRUE(Picker->PickFolder(QString(), StartFolder(), path));
  EXPECT_EQ(path, QDir(StartFolder()).filePath(QStringLiteral("Bonuri vechi")));
}

// A folder removed after it was typed: the picker's warning and its button
// read Romanian, and the picker stays open.
TEST_F(QtTextsTest, FolderGoneMeanwhileIsToldInRomanian) {
  QString warning;
  QStringList warningButtons;
  bool stillOpen = false;
  WhenModalOf<QFileDialog>([&](QFileDialog* dialog) {
    QLineEdit* edit = NameEdit(dialog);
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("Bonuri vechi"));
    QPushButton* choose = ButtonReading(dialog, QStringLiteral("&Alege"));
    ASSERT_NE(choose, nullptr);
    ASSERT_TRUE(choose->isEnabled());
    std::filesystem::remove(Start / "Bonuri vechi");
    WhenModalOf<QMessageBox>([&](QMessageBox* box) {
      warning = box->text();
      for (QAbstractButton* button : box->buttons()) warningButtons << button->text();
      box->buttons().front()->click();
    });
    choose->click();
    stillOpen = dialog->isVisible();
    dialog->reject();
  });
  QString path;
  EXPECT_FALSE(Picker->PickFolder(QString(), StartFolder(), path));
  EXPECT_EQ(warning, QStringLiteral("Bonuri vechi\nFolderul nu a fost găsit.\n"
                                    "Verificați dacă numele folderului este scris corect."));
  EXPECT_EQ(warningButtons, QStringList{QStringLiteral("OK")});
  EXPECT_TRUE(stillOpen);
}

TEST_F(QtTextsTest, MessageBoxStandardButtonsReadRomanian) {
  struct TCase {
    QMessageBox::StandardButton Button;
    const char* Text;
  };
  const TCase cases[] = {
      {QMessageBox::Ok, "OK"},
      {QMessageBox::Cancel, "Anulează"},
      {QMessageBox::Yes, "&Da"},
      {QMessageBox::No, "&Nu"},
      {QMessageBox::YesToAll, "Da pentru &toate"},
      {QMessageBox::NoToAll, "Nu pentru t&oate"},
      {QMessageBox::Save, "Salvează"},
      {QMessageBox::SaveAll, "Salvează tot"},
      {QMessageBox::Open, "Deschide"},
      {QMessageBox::Close, "Închide"},
      {QMessageBox::Discard, "Renunță"},
      {QMessageBox::Apply, "Aplică"},
      {QMessageBox::Reset, "Resetează"},
      {QMessageBox::RestoreDefaults, "Restabilește valorile implicite"},
      {QMessageBox::Help, "Ajutor"},
      {QMessageBox::Abort, "Abandonează"},
      {QMessageBox::Retry, "Reîncearcă"},
      {QMessageBox::Ignore, "Ignoră"},
  };
  QMessageBox::StandardButtons all;
  for (const TCase& c : cases) all |= c.Button;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Vornak"), QStringLiteral("Continuați?"), all);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_NE(box.button(c.Button), nullptr);
    EXPECT_EQ(box.button(c.Button)->text(), QString::fromUtf8(c.Text));
  }

  // The details button, both ways.
  box.setDetailedText(QStringLiteral("Detalii tehnice"));
  QPushButton* details = ButtonReading(&box, QStringLiteral("Arată detaliile..."));
  ASSERT_NE(details, nullptr);
  box.show();
  details->click();
  EXPECT_EQ(details->text(), QStringLiteral("Ascunde detaliile..."));
  box.hide();
}

// The logo editor's picture dialog lists a picture's kind, date and size
// in Romanian, while the program's own locale stays C.
TEST_F(QtTextsTest, LogoPictureDialogListsRomanianKindsDatesAndSizes) {
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString((Start / "sigla.png").string())));
  SetModified(Start / "sigla.png", QDateTime(QDate(2026, 12, 16), QTime(10, 5)));
  testsupport::WriteFileBytes(Start / "note.txt", std::string(1536, 'n'));
  SetModified(Start / "note.txt", QDateTime(QDate(2026, 1, 2), QTime(8, 0)));

  QStringList picture, note;
  QString filter;
  WhenModalOf<QFileDialog>([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Alege imaginea"));
    dialog->setDirectory(StartFolder());
    picture = ListedColumns(dialog, QStringLiteral("sigla.png"));
    dialog->selectNameFilter(QStringLiteral("Toate fișierele (*)"));
    note = ListedColumns(dialog, QStringLiteral("note.txt"));
    filter = dialog->selectedNameFilter();
    dialog->reject();
  });
  TF_Logo logo;
  logo.ChooseImage();
  EXPECT_FALSE(logo.HasPicture());
  EXPECT_EQ(filter, QStringLiteral("Toate fișierele (*)"));
  ASSERT_EQ(picture.size(), 3);
  EXPECT_EQ(picture[0], QStringLiteral("Imagine PNG"));
  EXPECT_EQ(picture[1], QStringLiteral("16.12.2026 10:05"));
  EXPECT_EQ(note, (QStringList{QStringLiteral("document text simplu"), QStringLiteral("02.01.2026 08:00"),
                               QStringLiteral("1,50 KiB")}));
  EXPECT_EQ(QLocale().name(), QStringLiteral("C"));
  EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
}

// A date field: its calendar names the months and days in Romanian and its
// context menu reads Romanian, while the program's own locale stays C.
TEST_F(QtTextsTest, DateFieldCalendarAndMenuReadRomanian) {
  QWidget window;
  QDateEdit* field = NewDateField(&window);
  window.show();
  ExpectRomanianCalendar(field);
  EXPECT_EQ(ContextMenuTexts(field), RomanianDateFieldMenu());
  EXPECT_EQ(QLocale().name(), QStringLiteral("C"));
  EXPECT_EQ(field->calendarWidget()->firstDayOfWeek(), Qt::Monday);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
