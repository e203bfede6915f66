#pragma once
// The event-log window "Istoric – jurnalul aplicației": the events the
// program stored (history lines, general, e-mail, online and card-terminal
// log entries, with the device of the moment and, for receipts, the
// receipt's text), filtered by period, level, source and free text, with
// the whole of one event below the list and a button that copies it.
//
// The controls are built on the first showing; every showing loads the
// events again. At most 1000 events are shown, the newest first.
#include "app/foundation/u_event_store.h"
#include "app/widgets/u_dialog_frame.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimer;

// What the window reads; empty members: the event store and the system
// clock.
struct TEventLogServices {
  std::function<bool(const QStringList& ALevels, const QString& ASource, const QString& ASearch,
                     const QDateTime& ASince, int ALimit, std::vector<TStoredEvent>& AEvents,
                     QString& AError)>
      Query;
  std::function<QDateTime()> Now;
};

class TF_EventLog : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 940;
  static constexpr int FormHeight = 640;
  static constexpr int RowLimit = 1000;
  static constexpr int SearchDelayMs = 400;
  static constexpr int CutAfter = 400;

  explicit TF_EventLog(TEventLogServices AServices = {}, QWidget* AParent = nullptr);

  // Queries the store with the filters and fills the grid.
  void LoadEvents();
  // The selected event in the details box.
  void ShowDetails();
  // "Copiază detaliile".
  void CopyDetails();

  // The level, source and receipt-line texts as the window shows them.
  static QString LevelName(const QString& ALevel);
  static std::uint32_t LevelColor(const QString& ALevel);
  static QString SourceName(const QString& ASource);
  static QString EventText(const TStoredEvent& AEvent);
  // The details of one event, lines ending in CR LF.
  static QString DetailsOf(const TStoredEvent& AEvent);

  // The details box's exact text (the box shows it).
  const QString& DetailsText() const { return FDetailsText; }
  const std::vector<TStoredEvent>& Events() const { return FEvents; }

  QComboBox* FComboPeriod = nullptr;
  QComboBox* FComboLevel = nullptr;
  QComboBox* FComboSource = nullptr;
  QLineEdit* FEditSearch = nullptr;
  QPushButton* ButtonReload = nullptr;
  QLabel* FLabelStatus = nullptr;
  QTableWidget* FGrid = nullptr;
  QSplitter* Splitter = nullptr;
  QPlainTextEdit* FMemo = nullptr;
  QPushButton* ButtonCopy = nullptr;
  QTimer* FSearchTimer = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  void BuildControls();
  QDateTime Now() const;

  TEventLogServices FServices;
  std::vector<TStoredEvent> FEvents;
  QString FDetailsText;
};
