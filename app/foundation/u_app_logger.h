#pragma once
// The application log: one call records an entry as an event in the event
// store and appends it to one of four per-topic text files next to the
// program ("GeneralLog.txt", "EmailLog.txt", "OnlineVornak.txt",
// "POSBancar.txt"). Callable from any thread; never fails towards the caller.
#include <cstdint>
#include <filesystem>

#include <QDateTime>
#include <QString>

enum TAppLogCategory : std::uint8_t {
  acGeneral = 0,
  acEmail = 1,
  acOnline = 2,
  acBankPos = 3,
};

enum TAppLogLevel : std::uint8_t {
  alInfo = 0,
  alWarning = 1,
  alError = 2,
};

// Largest entry and largest file, in bytes; the size a file is cut to.
inline constexpr std::uint64_t kAppLogMaxBytes = 1048576;
inline constexpr std::uint64_t kAppLogKeepBytes = 524288;

// Stores the event, then appends "time - subject" CR LF message CR LF to the
// category's file. Both empty: nothing is recorded.
void AppLog(const QString& subject, const QString& message, TAppLogCategory category,
            TAppLogLevel level);

// File name, event source and event level texts of the tables above.
const char* AppLogFileName(TAppLogCategory category);
const char* AppLogSourceText(TAppLogCategory category);
const char* AppLogLevelText(TAppLogLevel level);

// "yyyy-mm-dd hh:nn:ss.zzz" of a local time, as both the text logs and the
// event store write it.
QString FormatLogTimestamp(const QDateTime& time);

// The encoded entry as AppLog writes it, time included.
QByteArray BuildAppLogEntry(const QDateTime& time, const QString& subject, const QString& message);

// Outcome of TrimLogFile.
enum class TLogTrimResult { NotCut, CutEntryAdded, CutEntryDropped };

// Cuts a log file to its last `keep` bytes, starting after the first line
// feed in them, and adds `entry` after them when kept bytes plus entry stay
// within kAppLogMaxBytes. The result is written to a temporary file in the
// same folder, with the old file's mode, and moved over the log, so a
// failure leaves the log as it was (NotCut). Does nothing (NotCut) when the
// file is missing or not larger than `keep`.
TLogTrimResult TrimLogFile(const std::filesystem::path& file, std::uint64_t keep,
                           const QByteArray& entry);
