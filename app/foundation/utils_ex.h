#pragma once
// The folder picker as the windows use it, and the helpers that fill date
// fields with yesterday, the previous month or a month typed as numbers.
//
// The picker itself is a window: its QFileDialog implementation lives with
// the user interface, and tests use a stub. The date helpers take today's
// date as a parameter so that callers and tests decide what "today" is; a
// field the caller does not have is passed as nullptr.
#include <QDate>
#include <QString>

#include <memory>

// Shows the system folder dialog.
class IFolderPicker {
 public:
  virtual ~IFolderPicker() = default;
  // Opens the dialog titled ATitle (none when empty) in AStartFolder when it
  // is given and exists. True when the user chose a folder and its path is
  // not empty; APath is then that path. A cancelled dialog is not an error.
  virtual bool PickFolder(const QString& ATitle, const QString& AStartFolder, QString& APath) = 0;
  // True for a picker that looks at its start folder itself, where the
  // window does not wait (the folder may lie on a share that never
  // answers): SelectFolder then gives it the start folder as it is.
  virtual bool LooksAtStartFolder() const { return false; }
};

// The folder picker as the windows use it: a start folder that does not
// exist is replaced by its parent folder (one level up only; a picker that
// looks at its start folder itself is given it as it is); when the user
// picks no folder, ADefaultPath is the answer when it is given (true), else
// the answer is false with an empty path.
bool SelectFolder(const std::shared_ptr<IFolderPicker>& APicker, const QString& ATitle,
                  QString& APath, const QString& AStartFolder = QString(),
                  const QString& ADefaultPath = QString());

// The month before AToday's (1 to 12) and its year, in decimal without
// leading zeros.
void FillPreviousMonthEdits(const QDate& AToday, QString* AMonthText, QString* AYearText);

// The first and the last day of the month typed as AMonthText/AYearText.
// On failure the answer is false, AErrorMessage tells why and the days are
// left as they were.
bool TryMonthYearToRange(const QString& AMonthText, const QString& AYearText,
                         QDate& AFirstDay, QDate& ALastDay, QString& AErrorMessage);

// Both fields become the day before AToday.
void SetYesterdayRange(const QDate& AToday, QDate* AStart, QDate* AStop);

// The first and the last day of the month before AToday's.
void SetPreviousMonthRange(const QDate& AToday, QDate* AStart, QDate* AStop);
