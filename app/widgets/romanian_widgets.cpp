#include "app/widgets/romanian_widgets.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHash>
#include <QIdentityProxyModel>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace {

// The columns of Qt's file list.
constexpr int kSizeColumn = 1;
constexpr int kTimeColumn = 3;
// A MIME type's description file is a few kilobytes.
constexpr qint64 kMimeFileLimit = 1 << 20;

// The Romanian description of a MIME type from the shared MIME database's
// own file of that type ("<data folder>/mime/<type>.xml", where each
// description carries its language); empty when none says it.
QString ReadRomanianComment(const QString& AMimeName) {
  const QStringList files =
      QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime/%1.xml").arg(AMimeName));
  for (const QString& name : files) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) continue;
    QXmlStreamReader xml(file.read(kMimeFileLimit));
    // A malformed file ends the reading (atEnd).
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("comment")) continue;
      const QStringView lang = xml.attributes().value(QLatin1String("xml:lang"));
      if (lang != QLatin1String("ro") && !lang.startsWith(QLatin1String("ro_"))) continue;
      const QString text = xml.readElementText().trimmed();
      if (!text.isEmpty()) return text;
    }
  }
  return QString();
}

// The list's file types in Romanian. Qt asks for them on its file-info
// thread as well as on the main thread.
class TRomanianFileTypes final : public QFileIconProvider {
 public:
  QString type(const QFileInfo& AInfo) const override {
    if (AInfo.isFile()) {
      const QString comment = RomanianComment(FMimes.mimeTypeForFile(AInfo));
      if (!comment.isEmpty()) return comment;
    }
    // Folders, links and the rest: Qt's words, which the program's
    // translation of Qt gives in Romanian.
    return QFileIconProvider::type(AInfo);
  }

 private:
  QString RomanianComment(const QMimeType& AType) const {
    if (!AType.isValid()) return QString();
    QMutexLocker guard(&FLock);
    auto found = FComments.constFind(AType.name());
    if (found == FComments.cend()) found = FComments.insert(AType.name(), ReadRomanianComment(AType.name()));
    return *found;
  }

  QMimeDatabase FMimes;
  mutable QMutex FLock;
  mutable QHash<QString, QString> FComments;
};

TRomanianFileTypes& RomanianFileTypes() {
  // Shared by every dialog, for the life of the program: a dialog's
  // file-info thread may still ask while the dialog goes.
  static auto* types = new TRomanianFileTypes();
  return *types;
}

// The list's dates and sizes in Romanian.
class TRomanianFileList final : public QIdentityProxyModel {
 public:
  explicit TRomanianFileList(QObject* AParent) : QIdentityProxyModel(AParent) {}

  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (ARole == Qt::DisplayRole && files && AIndex.isValid()) {
      const QModelIndex source = mapToSource(AIndex);
      if (AIndex.column() == kTimeColumn)
        return FLocale.toString(files->lastModified(source), QLocale::ShortFormat);
      if (AIndex.column() == kSizeColumn && !files->isDir(source))
        return FLocale.formattedDataSize(files->size(source));
    }
    return QIdentityProxyModel::data(AIndex, ARole);
  }

 private:
  QLocale FLocale = RomanianLocale();
};

}  // namespace

QLocale RomanianLocale() { return QLocale(QLocale::Romanian, QLocale::Romania); }

void UseRomanianCalendar(QDateEdit* AEdit) {
  AEdit->setLocale(RomanianLocale());
  // The pop-up is a window of its own, which takes the default locale
  // rather than its field's.
  if (QCalendarWidget* calendar = AEdit->calendarWidget()) calendar->setLocale(RomanianLocale());
}

QDateEdit* NewDateField(QWidget* AParent) {
  auto* edit = new QDateEdit(AParent);
  edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  edit->setCalendarPopup(true);
  UseRomanianCalendar(edit);
  return edit;
}

void UseRomanianFileDialog(QFileDialog& ADialog) {
  ADialog.setLocale(RomanianLocale());
  ADialog.setIconProvider(&RomanianFileTypes());
  // The dialog owns the proxy.
  ADialog.setProxyModel(new TRomanianFileList(&ADialog));
}
