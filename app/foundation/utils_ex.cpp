#include "app/foundation/utils_ex.h"

#include <QDir>
#include <QFileInfo>

namespace {

QDate FirstOfPreviousMonth(const QDate& AToday) {
  const QDate previous = AToday.addMonths(-1);
  return QDate(previous.year(), previous.month(), 1);
}

}  // namespace

bool SelectFolder(const std::shared_ptr<IFolderPicker>& APicker, const QString& ATitle,
                  QString& APath, const QString& AStartFolder, const QString& ADefaultPath) {
  QString start = AStartFolder;
  if (!start.isEmpty() && !(APicker && APicker->LooksAtStartFolder()) && !QFileInfo(start).isDir())
    start = QFileInfo(QDir::cleanPath(start)).path();
  QString chosen;
  if (APicker && APicker->PickFolder(ATitle, start, chosen) && !chosen.isEmpty()) {
    APath = chosen;
    return true;
  }
  if (!ADefaultPath.isEmpty()) {
    APath = ADefaultPath;
    return true;
  }
  APath.clear();
  return false;
}

void FillPreviousMonthEdits(const QDate& AToday, QString* AMonthText, QString* AYearText) {
  const QDate first = FirstOfPreviousMonth(AToday);
  if (AMonthText) *AMonthText = QString::number(first.month());
  if (AYearText) *AYearText = QString::number(first.year());
}

bool TryMonthYearToRange(const QString& AMonthText, const QString& AYearText,
                         QDate& AFirstDay, QDate& ALastDay, QString& AErrorMessage) {
  bool ok = false;
  const int month = AMonthText.toInt(&ok, 10);
  if (!ok) {
    AErrorMessage = QStringLiteral("Invalid month value: ") + AMonthText;
    return false;
  }
  const int year = AYearText.toInt(&ok, 10);
  if (!ok) {
    AErrorMessage = QStringLiteral("Invalid year value: ") + AYearText;
    return false;
  }
  if (month < 1 || month > 12) {
    AErrorMessage = QStringLiteral("Month must be between 1 and 12.");
    return false;
  }
  if (year < 1900 || year > 9999) {
    AErrorMessage = QStringLiteral("Year must be between 1900 and 9999.");
    return false;
  }
  AFirstDay = QDate(year, month, 1);
  ALastDay = QDate(year, month, AFirstDay.daysInMonth());
  AErrorMessage.clear();
  return true;
}

void SetYesterdayRange(const QDate& AToday, QDate* AStart, QDate* AStop) {
  const QDate yesterday = AToday.addDays(-1);
  if (AStart) *AStart = yesterday;
  if (AStop) *AStop = yesterday;
}

void SetPreviousMonthRange(const QDate& AToday, QDate* AStart, QDate* AStop) {
  const QDate first = FirstOfPreviousMonth(AToday);
  if (AStart) *AStart = first;
  if (AStop) *AStop = QDate(first.year(), first.month(), first.daysInMonth());
}
