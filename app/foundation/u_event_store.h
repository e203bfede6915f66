#pragma once
// The event store: the program's events in the SQLite database "VornakLog.db"
// next to the program. StoreEvent only queues; one writer thread, started by
// the first event, writes the queue about once a second in one transaction
// per batch, creates and migrates the schema (version 3), deletes events
// older than 90 days and sets a corrupt database aside. A database that is
// busy, locked or failing for any other reason is left where it is: the
// events wait in the queue and the writer tries again each cycle.
// QueryEvents reads on a connection of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

struct TPendingEvent {
  QDateTime Ts;
  QString Level;
  QString Source;
  QString Subject;
  QString Msg;
  QString Attachment;
  QString DeviceModel;
  QString DeviceSerial;
};

struct TStoredEvent {
  std::int64_t Id = 0;
  QString Ts;
  QString Level;
  QString Source;
  QString Subject;
  QString Msg;
  QString Attachment;
  QString DeviceModel;
  QString DeviceSerial;
};

inline constexpr int kEventStoreSchemaVersion = 3;
inline constexpr std::size_t kEventQueueLimit = 10000;

// Queues one event stamped with the current time and device information.
// Returns at once; never fails towards the caller. While kEventQueueLimit
// events wait (those the writer is writing or keeps for a retry included),
// the new one is dropped, and the writer logs the first drop of each such
// stretch; events after shutdown or while the store is unavailable are
// dropped silently.
void StoreEvent(const QString& level, const QString& source, const QString& subject,
                const QString& message, const QString& attachment);

// Reads events, newest first. Empty levels, empty source, empty search text
// and an invalid `since` mean no filter. True when the query ran (also when
// there is no database yet); false with `error` set otherwise.
bool QueryEvents(const QStringList& levels, const QString& source, const QString& search,
                 const QDateTime& since, int limit, std::vector<TStoredEvent>& events,
                 QString& error);

// Events queued from now on carry this model and serial number (trimmed of
// blanks and control characters at both ends).
void SetEventDeviceInfo(const QString& model, const QString& serial);

// Stops the writer after it has written what is queued; afterwards every
// StoreEvent is ignored. Runs by itself at program exit.
void ShutdownEventStore();

// Path of the database: "VornakLog.db" in the program folder.
std::filesystem::path EventStorePath();

// True once the writer found the database corrupt and could not set it
// aside, or found the fresh one corrupt too; the store then ignores events
// for the rest of the run.
bool EventStoreUnavailable();

// Seams for tests and benchmarks.
struct TEventStoreHooks {
  // Local "now" for event times, pruning and set-aside names; empty means
  // the system clock.
  std::function<QDateTime()> Clock;
  // Runs on the writer thread once the database is open and the first
  // pruning is done, before the first batch.
  std::function<void()> AfterOpen;
  // Runs on the writer thread in place of the cycle's wait before it tries
  // again to open the database or to write the events it kept; empty means
  // the wait of one cycle.
  std::function<void()> RetryWait;
  // Stands in for the writer connection's busy time-out: asked each time
  // SQLite finds the database locked, true waits and asks again, false
  // gives up. Empty means the time-out.
  std::function<bool(int)> BusyWait;
};
void SetEventStoreHooks(TEventStoreHooks hooks);

// Stops the writer (writing what is queued) and returns the module to its
// state at program start: open, empty queue, no device information, no
// writer, system clock.
void ResetEventStoreForTesting();

// Stops the writer (writing what is queued) and leaves everything else as
// it is: the next event starts a new writer. A test calls it before it
// forks, so that no writer holds a lock the child would wait on for good.
void StopEventWriterForTesting();
