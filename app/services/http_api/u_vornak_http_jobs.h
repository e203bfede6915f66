#pragma once
// Print jobs of the local HTTP API as files. The API never prints by
// itself: a job is a receipt file written into the scan folder, printed by
// the folder-scan thread like any file a sales program drops there, and
// answered in the answer folders. Nothing about jobs is kept in memory; a
// job's state is where its file lies:
//   "failed"      "BonERR" holds the name
//   "printed"     "BonOK" holds the name
//   "processing"  "BonANSWER" holds the name (answered, not moved yet)
//   "queued"      the scan folder itself holds the name
//   "unknown"     none of these
//
// Job files are named "http_" + "yyyymmdd_hhnnss_zzz" + "_" + a five-digit
// counter + the job extension; the job id is the name without extension.
// They hold the receipt lines in UTF-8 with a byte-order mark, CR LF after
// every line.
#include "app/services/http_api/u_vornak_api_json.h"
#include "app/services/http_api/u_vornak_http_server.h"
#include "app/services/intake/receipt_answer_files.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

// The extension job files get for a "ScanFileExtensions" setting, so that
// the folder-scan thread takes them: ".bon" when any entry is "*.bon",
// ".bon" or "bon" (any case), "*" or "*.*"; else made from the first entry
// (a leading "*" dropped, a "." put in front, lower-cased) unless that is
// "." or holds "*" or "?"; ".bon" when there is no entry.
QString JobExtension(const QString& AScanFileExtensions);

// The process-wide counter of job names: every name made takes the next
// value, starting at 1.
std::atomic<std::uint64_t>& JobNameCounter();

// "http_" + ATime as "yyyyMMdd_hhmmss_zzz" + "_" + the counter's next value
// modulo 100,000 in five digits.
QString JobName(const QDateTime& ATime, std::atomic<std::uint64_t>& ACounter);

// The content of a job file.
QByteArray JobFileContent(const QStringList& ALines);

// A file name without its extension (from the last "."), and whether it
// has one.
QString JobIdOfFile(const QString& AFileName);
bool HasFileExtension(const QString& AName);

// A job id from a request made safe as a file name: every "\", "/", ":",
// "*", "?", '"', "<", ">", "|" and every character below 32 becomes "_".
QString CleanJobId(const QString& AJobId);

// The names of the newest ALimit jobs in the scan folder AFolder, newest
// first: the names beginning with "http_" (any case) in the folder itself
// and in "BonOK", "BonERR" and "BonANSWER" (folders that do not exist are
// skipped), ".tmp" names left out, each name once, ordered ignoring case.
// One pass over each folder; only the greatest names are sorted.
QStringList LatestJobNames(const QString& AFolder, int ALimit);

// Removes the files of the API's own finished jobs that are older than
// AKeepDays at ANow: a name JobName makes (any extension) in "BonOK" or
// "BonERR" of the scan folder AFolder, not again in the scan folder itself,
// whose files there and in "BonANSWER" were all last changed before then,
// loses them and its answers in AAnswerFolders. Nothing else is touched:
// files of other names (those a sales program dropped), jobs still queued or
// being printed. AKeepDays 0 or less removes nothing. Each file that cannot
// be removed is reported to AOnFailure as "Nu pot sterge <path>: <reason>".
// The number of jobs removed whole.
int RemoveOldJobs(const QString& AFolder, const QStringList& AAnswerFolders, const QDateTime& ANow,
                  int AKeepDays, const std::function<void(const QString&)>& AOnFailure = {});

// The job state of a file name in the scan folder AFolder ("failed",
// "printed", "processing", "queued" or "unknown"). A folder "holds the name"
// when anything but a folder lies there under it: a link, a FIFO or a
// device too, which the job's reads then refuse.
//
// The files of a job are read by ReadSharedFile (receipt_answer_files.h):
// never through a link, never what is not a regular file, never more than
// kMaxSharedFileBytes, never inside a "BonANSWER", "BonOK" or "BonERR" that
// is another user's link (OpenSubFolder). What is shown of the answer and of a failed job's
// file is never a second name of a file other users may not read
// (TSharedReadFor::srCallers). The reads below raise its ESharedFileRefused
// for a file it refuses, and the routes answer that refusal
// (JOB_FILE_REFUSED).
QString JobState(const QString& AFolder, const QString& AFileName);

// The file name of a job id: the id itself when it has an extension; else
// id + ".bon" when that job is known, else id + AJobExtension.
QString ResolveJobFile(const QString& AFolder, const QString& AJobId, const QString& AJobExtension);

// The key=value pairs of the job's answer file ("BonANSWER"), sections
// merged, a later pair replacing an earlier one of the same name (ignoring
// case) and an empty value removing it. False when the file cannot be read;
// ESharedFileRefused when it is refused.
bool ReadAnswerValues(const QString& AFolder, const QString& AFileName, TApiParams& AValues);

// The job's "result" object: "type" ("report", "receipt", "command",
// "unknown" by "CommandName"), then every pair of the answer file in order
// but one named "type"; {} without a readable answer file (AHasAnswer then
// false). ESharedFileRefused when the answer file is refused.
TApiJson JobResultObject(const QString& AFolder, const QString& AFileName,
                         bool* AHasAnswer = nullptr);

// The message of a failed job from its file in "BonERR": its "#" lines, or
// else its last five non-empty lines, joined by line feeds; "Print job
// failed" when that is empty; "Could not read failed job file: " + the
// reason when it cannot be read or is refused. An entry the scan itself
// refused unread and moved there (a link, a file too large) gives the
// scan's reason.
QString FailedJobMessage(const QString& AFolder, const QString& AFileName);

// The kind of a printed job, from its file in "BonOK": "fiscal" at the
// first sale line ("S," or "S^"), "cash" at the first cash line ("I,",
// "I^", "O^"), "report" at the first report line ("Z,", "X,", "Z^", "X^"),
// whichever comes first; else "nonfiscal" when it has a free-text line
// ("P," or "TL^"); else empty (also when the file cannot be read).
// ESharedFileRefused when the file is refused.
QString ReceiptKindOfJob(const QString& AFolder, const QString& AFileName);

// {"ok":true,"job_id","status","result"} and, for a failed job, "error"
// {"code":"PRINT_FAILED","message"}. ESharedFileRefused when the answer
// file is refused.
TApiJson JobStatusJson(const QString& AFolder, const QString& AFileName);

// ---------------------------------------------------------------------------
// A job's files read, then made sense of
// ---------------------------------------------------------------------------
// The folder's calls (looks, reads) are made where the scan folder is looked
// at, and only they: what they give is made sense of afterwards, on the
// request's own thread, so that a long answer holds only its own request.
// The functions above are the two steps together.

// One file of a job as read: its bytes, or why not. Never raises.
struct TJobFileBytes {
  bool Read = false;
  QByteArray Bytes;
  // Refused (ESharedFileRefused), or another read error's text.
  std::exception_ptr Refused;
  QString Error;
  // For a job's file in "BonERR": the scan's own reason for an entry it
  // refused unread and moved there (empty: none).
  QString ScanReason;
};
// AName in the folder ASub ("BonANSWER", "BonOK", "BonERR") of the scan
// folder AFolder, read as the job reads above read it.
TJobFileBytes ReadJobFileBytes(const QString& AFolder, const QString& ASub, const QString& AName,
                               TSharedReadFor AFor = TSharedReadFor::srCallers);

// The files a job's status is made of: its state, its answer and, when it
// failed, its failed file.
struct TJobRead {
  QString FileName;
  QString State;
  TJobFileBytes Answer;
  TJobFileBytes Failed;
};
TJobRead ReadJobFiles(const QString& AFolder, const QString& AFileName);

// What the functions above make of the bytes read.
bool AnswerValuesOf(const TJobFileBytes& AAnswer, TApiParams& AValues);
TApiJson JobResultObjectOf(const TJobFileBytes& AAnswer, bool* AHasAnswer = nullptr);
QString FailedJobMessageOf(const TJobFileBytes& AFailed);
QString ReceiptKindOf(const TJobFileBytes& APrinted);
TApiJson JobStatusJsonOf(const TJobRead& ARead);
