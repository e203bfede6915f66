// The journal upload of TVornakOnlineLink: sends the queue's waiting range
// files to the online service one per request, has the queue read the next
// batch from the device between uploads, and rereads a range the service
// calls corrupt. Every state change happens on the main thread; the pool
// tasks only call the queue and hand their result back.
//
// A range file leaves ToSend only once the service has accepted it, so a
// failed, refused or cut-off upload leaves it for the next run. A file
// whose request is still out is never sent a second time beside it.
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_main_thread.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "app/services/online/u_vornak_online_file_queue.h"
#include "app/services/online/u_vornak_online_link.h"
#include "app/services/online/u_vornak_online_link_unit.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <memory>

using L = TVornakOnlineLinkImpl;

namespace {

const QString kPathUpload = QStringLiteral("/api/v1/uploadDocument");
const QString kQueueNotAssigned = QStringLiteral("Upload queue not assigned.");

QString TrueFalse(bool AValue) {
  return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

// The service's codes for a range it could not read: reread it.
bool IsCorruptFileCode(int ACode) {
  return (ACode >= 30000 && ACode <= 30999) || ACode == 31 || ACode == 32;
}

QString WhatText(const std::exception& AError) { return QString::fromUtf8(AError.what()); }

// The queue's waiting files; a refusal of the queue (no serial, a folder
// that cannot be made) comes back as its text.
// Files the service refused for good are left out while they wait.
bool PendingFiles(TVornakOnlineFileQueue* AQueue, QStringList& AFiles, QString& AError) {
  try {
    AFiles = AQueue->GetPendingRangeFiles();
    L::LeaveOutRefused(AFiles);
    return true;
  } catch (const std::exception& e) {
    AError = WhatText(e);
  } catch (...) {
    AError = QStringLiteral("Unknown error");
  }
  AFiles.clear();
  return false;
}

}  // namespace

void L::Log(const QString& ASubject, const QString& AMessage, TAppLogLevel ALevel) {
  AppLog(ASubject, AMessage, acOnline, ALevel);
}

// ---------------------------------------------------------------------------
// Totals and run set-up
// ---------------------------------------------------------------------------

void L::ComputeTotals(const QStringList& AFiles) {
  TLinkUnitState& s = S();
  bool any = false;
  int smallest = 0;
  int largest = 0;
  for (const QString& file : AFiles) {
    int first = 0;
    int last = 0;
    if (!TVornakOnlineFileQueue::TryParseRangeFileName(file, first, last)) continue;
    if (!any || first < smallest) smallest = first;
    if (!any || last > largest) largest = last;
    any = true;
  }
  if (any && largest >= smallest) {
    s.UploadRangeStart = smallest;
    s.UploadTotalCount = largest - smallest + 1;
  } else {
    s.UploadRangeStart = 0;
    s.UploadTotalCount = static_cast<int>(AFiles.size());
  }
}

void TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(TVornakOnlineFileQueue* AQueue) {
  TLinkUnitState& s = L::S();
  L::Log(QStringLiteral("Batched sync/upload started"),
         QStringLiteral("Starting Vornak Online batched local EJ sync and upload."));
  if (s.UploadInFlight || s.LocalEJBatchInFlight) {
    L::Log(QStringLiteral("Batched sync/upload skipped"),
           QStringLiteral("Upload or local EJ batch sync is already in flight."));
    return;
  }
  s.UploadQueue = AQueue;
  s.AutoContinue = true;
  s.BatchedMode = true;
  s.UploadSentCount = 0;
  s.UploadTotalCount = 0;
  s.UploadRangeStart = 0;
  s.BestEffort = false;
  s.UploadState = usIdle;
  s.UploadCurrentFile.clear();
  s.UploadMessage.clear();
  // UploadAllSynced keeps the previous run's value: a run after a complete
  // one is a routine check.
  if (!AQueue) {
    s.BatchedMode = false;
    L::Log(QStringLiteral("Batched sync/upload error"), kQueueNotAssigned, alError);
    s.UploadState = usError;
    s.UploadMessage = kQueueNotAssigned;
    s.UploadAllSynced = false;
    L::Notify();
    return;
  }
  QStringList pending;
  QString error;
  if (!PendingFiles(AQueue, pending, error)) {
    L::FailUpload(QStringLiteral("Batched sync/upload error"), error, QString());
    return;
  }
  if (!pending.isEmpty()) {
    L::Log(QStringLiteral("Batched sync/upload found pending files"),
           QStringLiteral("PendingFileCount=%1. Uploading before downloading next batch.")
               .arg(pending.size()));
    L::UploadPendingInternal(AQueue, true);
  } else {
    L::StartNextLocalEJBatchInternal();
  }
}

bool TVornakOnlineLink::UploadActivityRunning() {
  const TLinkUnitState& s = L::S();
  return s.UploadInFlight || s.LocalEJBatchInFlight || s.BatchedMode || s.UploadState == usUploading;
}

void L::UploadPendingInternal(TVornakOnlineFileQueue* AQueue, bool AContinue) {
  TLinkUnitState& s = S();
  s.UploadQueue = AQueue;
  s.AutoContinue = AContinue;
  s.UploadSentCount = 0;
  s.UploadTotalCount = 0;
  s.UploadRangeStart = 0;
  s.UploadAllSynced = false;
  s.BestEffort = false;
  s.UploadState = usIdle;
  s.UploadCurrentFile.clear();
  s.UploadMessage.clear();
  if (!AQueue) {
    Log(QStringLiteral("Upload pending error"), kQueueNotAssigned, alError);
    s.BatchedMode = false;
    s.AutoContinue = false;
    s.UploadState = usError;
    s.UploadMessage = kQueueNotAssigned;
    s.UploadAllSynced = false;
    Notify();
    return;
  }
  QStringList pending;
  QString error;
  if (!PendingFiles(AQueue, pending, error)) {
    FailUpload(QStringLiteral("Upload pending error"), error, QString());
    return;
  }
  ComputeTotals(pending);
  Log(QStringLiteral("Upload pending files scanned"),
      QStringLiteral("PendingFileCount=%1 AutoContinue=%2 BatchedMode=%3")
          .arg(pending.size())
          .arg(TrueFalse(s.AutoContinue), TrueFalse(s.BatchedMode)));

  if (s.CloudStatus.WeAreInError) {
    if (!s.CloudStatus.Link) {
      s.BatchedMode = false;
      s.AutoContinue = false;
      s.UploadState = usError;
      s.UploadMessage = QStringLiteral("Cannot upload because cloud status is in error: ") +
                        s.CloudStatus.ErrorMessage;
      Log(QStringLiteral("Upload pending blocked"), s.UploadMessage, alWarning);
      s.UploadAllSynced = false;
      Notify();
      return;
    }
    s.CloudStatus.WeAreInError = false;
    s.CloudStatus.ErrorMessage.clear();
    DispatchStatusChanged(s.CloudStatus);
  }

  TLinkUnitState& now = S();
  if (now.CloudStatus.Link) {
    if (now.UploadInFlight)
      Log(QStringLiteral("Upload pending skipped"), QStringLiteral("Upload already in flight."));
    else
      UploadNext();
    return;
  }
  now.BatchedMode = false;
  now.AutoContinue = false;
  const QString text = QStringLiteral("Cannot upload because device is not linked.");
  Log(QStringLiteral("Upload pending blocked"), text, alWarning);
  now.UploadState = usError;
  now.UploadMessage = text;
  now.UploadAllSynced = false;
  Notify();
}

// ---------------------------------------------------------------------------
// One file
// ---------------------------------------------------------------------------

void L::UploadNext() {
  TLinkUnitState& s = S();
  if (s.UploadInFlight || s.UploadState == usError) return;
  if (!s.UploadQueue) {
    s.BatchedMode = false;
    s.UploadState = usIdle;
    s.UploadCurrentFile.clear();
    s.UploadMessage.clear();
    s.UploadAllSynced = false;
    Log(QStringLiteral("Upload next stopped"), QStringLiteral("Upload queue is not assigned."),
        alWarning);
    Notify();
    return;
  }
  QStringList pending;
  QString error;
  if (!PendingFiles(s.UploadQueue, pending, error)) {
    FailUpload(QStringLiteral("Upload next error"), error, QString());
    return;
  }
  if (s.UploadTotalCount == 0) ComputeTotals(pending);

  if (!pending.isEmpty()) {
    const QString file = pending.first();
    if (file.isEmpty() || !QFileInfo::exists(file)) {
      s.BatchedMode = false;
      s.AutoContinue = false;
      s.UploadState = usError;
      s.UploadCurrentFile = file;
      s.UploadMessage = QStringLiteral("Pending file not found: ") + file;
      Log(QStringLiteral("Upload next error"), s.UploadMessage, alError);
      s.UploadAllSynced = false;
      Notify(file);
      return;
    }
    // A request for this file sent before a device change has not come
    // back yet: the run stops quietly and the next start sends the file
    // once that request is over, never beside it.
    if (s.UploadsOutstanding.contains(file)) {
      s.BatchedMode = false;
      s.UploadState = usIdle;
      s.UploadCurrentFile.clear();
      s.UploadMessage.clear();
      Log(QStringLiteral("Upload next stopped"),
          QStringLiteral("An earlier request for this file is still in flight.") + kCrLf +
              QStringLiteral("File=") + file,
          alWarning);
      Notify();
      return;
    }

    const QString bestEffort = s.BestEffort ? QStringLiteral("1") : QStringLiteral("0");
    const QString xBody = QStringLiteral("{\"serial_number\":\"%1\",\"best_effort\":\"%2\"}")
                              .arg(TVornakOnlineLink::JsonStringContent(s.SerialNumber), bestEffort);
    auto thread = std::make_unique<THttpQueryThread>(
        true, TVornakOnlineLink::BuildUrl(kPathUpload), TVornakOnlineLink::kTagUpload, true);
    thread->SetPostType(POST_MULTIPART);
    thread->SetConnectTimeout(s.Timeouts.ConnectMs);
    thread->SetReadTimeout(s.Timeouts.UploadReadMs);
    thread->SetTotalTimeout(s.Timeouts.UploadTotalMs);
    thread->SetMaxDownloadBytes(TVornakOnlineLink::kMaxAnswerBytes);
    thread->AddHeaderKey(QStringLiteral("Accept"), QStringLiteral("application/json"));
    thread->AddKey(QStringLiteral("serial_number"), s.SerialNumber);
    thread->AddKey(QStringLiteral("best_effort"), bestEffort);
    thread->AddKey(QStringLiteral("x-body"), xBody);
    thread->AddFile(QStringLiteral("documents"), file, QString());
    Log(QStringLiteral("Upload request started"),
        QStringLiteral("File=%1 BestEffort=%2").arg(file, bestEffort));

    if (!Sign(thread.get(), xBody)) {
      thread.reset();
      TLinkUnitState& u = S();
      u.BatchedMode = false;
      u.AutoContinue = false;
      u.UploadState = usError;
      u.UploadCurrentFile.clear();
      u.UploadMessage = QStringLiteral("Failed to sign upload request.");
      Log(QStringLiteral("Upload request signing error"), u.UploadMessage, alError);
      u.UploadAllSynced = false;
      Notify();
      return;
    }

    TLinkUnitState& u = S();
    u.UploadInFlight = true;
    u.UploadState = usUploading;
    u.UploadCurrentFile = file;
    u.UploadMessage = u.BestEffort ? QStringLiteral("Uploading with best effort...")
                                   : QStringLiteral("Uploading...");
    u.UploadAllSynced = false;
    int first = 0;
    int last = 0;
    if (u.UploadRangeStart > 0 && TVornakOnlineFileQueue::TryParseRangeFileName(file, first, last)) {
      int sent = last + 1 - u.UploadRangeStart;
      if (sent < 0) sent = 0;
      if (u.UploadTotalCount > 0 && sent > u.UploadTotalCount) sent = u.UploadTotalCount;
      u.UploadSentCount = sent;
    }
    u.UploadRequestQueue = u.UploadQueue;
    u.UploadRequestFile = file;
    u.UploadsOutstanding.insert(file);
    Notify(file);
    StartRequest(thread.release(), file);
    return;
  }

  if (s.BatchedMode && s.UploadQueue && !s.UploadQueue->IsLocalEJSynced()) {
    Log(QStringLiteral("Upload batch accepted"),
        QStringLiteral("Pending files are empty; requesting next local EJ batch."));
    s.UploadState = usUploading;
    s.UploadCurrentFile.clear();
    s.UploadMessage = QStringLiteral("Current EJ batch uploaded. Preparing next documents...");
    s.UploadAllSynced = false;
    Notify();
    StartNextLocalEJBatchInternal();
    return;
  }

  if (EndWithRefusedFiles()) {
    TVornakOnlineLink::RefreshStatus();
    return;
  }
  s.BatchedMode = false;
  s.UploadState = usIdle;
  s.UploadCurrentFile.clear();
  s.UploadSentCount = s.UploadTotalCount;
  s.UploadMessage = QStringLiteral("No pending files to upload.");
  s.UploadAllSynced = true;
  Log(QStringLiteral("Upload finished"), QStringLiteral("No pending files to upload."));
  Notify();
  TVornakOnlineLink::RefreshStatus();
}

void L::FailUpload(const QString& ASubject, const QString& AText, const QString& AFile,
                   const QString& ALogMessage) {
  TLinkUnitState& s = S();
  s.BatchedMode = false;
  s.AutoContinue = false;
  s.BestEffort = false;
  s.UploadState = usError;
  s.UploadMessage = AText;
  Log(ASubject, (ALogMessage.isEmpty() ? AText : ALogMessage) + kCrLf + QStringLiteral("File=") + AFile,
      alError);
  s.UploadAllSynced = false;
  Notify(AFile);
}

void L::HandleUploadRefusal(const TVornakBackendResponse& AResponse, const QString& AFile) {
  const int code = AResponse.Error.ErrorCode;
  if (!IsCorruptFileCode(code) || S().BestEffort) {
    SkipRefusedFile(AFile,
                    QStringLiteral("Upload failed (%1): %2").arg(code).arg(AResponse.Error.MessageText));
    return;
  }
  Log(QStringLiteral("Upload corrupt error detected"),
      QStringLiteral("File=%1 ErrorCode=%2 Error=%3")
          .arg(AFile)
          .arg(code)
          .arg(AResponse.Error.MessageText),
      alWarning);
  StartCorruptUploadRereadAndRetry(AFile);
}

void L::HandleUploadFinished(THttpQueryThread* AThread, TVornakOnlineFileQueue* AQueue,
                             const QString& AFile) {
  TLinkUnitState& s = S();
  s.UploadInFlight = false;
  s.UploadRequestQueue = nullptr;
  s.UploadRequestFile.clear();
  Log(QStringLiteral("Upload response received"),
      QStringLiteral("File=%1 Ok=%2 ResponseCode=%3 BestEffort=%4")
          .arg(AFile, TrueFalse(AThread->Ok()))
          .arg(AThread->ResponseCode())
          .arg(TrueFalse(s.BestEffort)));

  if (AThread->Ok()) {
    QString text = AThread->JSONTextResponse().trimmed();
    if (text.isEmpty()) text = AThread->RawTextResponse().trimmed();
    if (text.isEmpty()) {
      FailUpload(QStringLiteral("Upload error"),
                 QStringLiteral("Upload failed: empty backend response; file was not marked as sent."),
                 AFile);
      return;
    }
    if (!text.startsWith(QLatin1Char('{'))) {
      const QString message =
          QStringLiteral("Upload failed: invalid backend response; file was not marked as sent.");
      FailUpload(QStringLiteral("Upload error"), message, AFile,
                 message + kCrLf + QStringLiteral("Response=") + text);
      return;
    }
    const TVornakBackendResponse r = TVornakOnlineLink::ParseBackendResponse(text);
    if (!r.Accepted) {
      HandleUploadRefusal(r, AFile);
      return;
    }
    // Marked in the queue the file was sent from, also when the run was
    // cancelled meanwhile: left in ToSend, an accepted file would go out
    // again as a new one.
    if (AQueue) {
      try {
        AQueue->MarkAsSent(AFile);
      } catch (const std::exception& e) {
        FailUpload(QStringLiteral("Upload mark-sent error"),
                   QStringLiteral("Uploaded but failed to mark as sent: ") + WhatText(e), AFile);
        return;
      }
    }
    TLinkUnitState& u = S();
    if (u.UploadTotalCount == 0) {
      u.UploadSentCount = 1;
      u.UploadTotalCount = 1;
    }
    u.UploadState = usIdle;
    u.UploadMessage = QStringLiteral("Uploaded OK: ") + QFileInfo(AFile).fileName();
    u.UploadCurrentFile.clear();
    Log(QStringLiteral("Upload accepted"),
        QStringLiteral("File=%1 BestEffort=%2").arg(AFile, TrueFalse(u.BestEffort)));
    u.BestEffort = false;
    u.UploadAllSynced = u.UploadTotalCount > 0 && u.UploadSentCount >= u.UploadTotalCount &&
                        (!u.BatchedMode || (u.UploadQueue && u.UploadQueue->IsLocalEJSynced()));
    Notify(AFile);
    ContinueWithNextFile();
    return;
  }

  QString text = AThread->ContentInCaseOfError().trimmed();
  if (text.isEmpty()) text = AThread->JSONTextResponse().trimmed();
  if (text.startsWith(QLatin1Char('{'))) {
    const TVornakBackendResponse r = TVornakOnlineLink::ParseBackendResponse(text);
    if (!r.Accepted) {
      HandleUploadRefusal(r, AFile);
      return;
    }
  }
  FailUpload(QStringLiteral("Upload transport error"), AThread->ErrorMessage(), AFile);
}

void L::ContinueWithNextFile() {
  // Queued from the main thread: runs at once. A run that may not go on
  // (cancelled, stopped, the cloud status in error) ends here, so that
  // the next start is not held back by its batched mark.
  QueueToMainThread([] {
    TLinkUnitState& c = S();
    if (c.AutoContinue && c.UploadQueue && c.UploadState != usError && !c.CloudStatus.WeAreInError)
      UploadNext();
    else
      c.BatchedMode = false;
  });
}

// ---------------------------------------------------------------------------
// Files refused for good
// ---------------------------------------------------------------------------

void L::SkipRefusedFile(const QString& AFile, const QString& AText) {
  TLinkUnitState& s = S();
  s.BestEffort = false;
  s.RefusedUploads.insert(AFile, {UtcNow(), AText});
  Log(QStringLiteral("Upload error"),
      AText + kCrLf + QStringLiteral("File=") + AFile + kCrLf +
          QStringLiteral("The file stays in ToSend and is skipped; it is sent again after %1 hours "
                         "or when the synchronisation is started by hand.")
              .arg(TVornakOnlineLink::RefusedUploadRetrySeconds / 3600),
      alError);
  s.UploadState = usIdle;
  s.UploadCurrentFile.clear();
  s.UploadMessage = AText + QStringLiteral("; skipped: ") + QFileInfo(AFile).fileName();
  s.UploadAllSynced = false;
  Notify(AFile);
  ContinueWithNextFile();
}

void L::LeaveOutRefused(QStringList& AFiles) {
  TLinkUnitState& s = S();
  if (s.RefusedUploads.isEmpty()) return;
  const QDateTime now = UtcNow();
  for (auto it = s.RefusedUploads.begin(); it != s.RefusedUploads.end();) {
    if (it->AtUtc.secsTo(now) >= TVornakOnlineLink::RefusedUploadRetrySeconds)
      it = s.RefusedUploads.erase(it);
    else
      ++it;
  }
  AFiles.erase(std::remove_if(AFiles.begin(), AFiles.end(),
                              [&s](const QString& AFile) { return s.RefusedUploads.contains(AFile); }),
               AFiles.end());
}

bool L::EndWithRefusedFiles() {
  TLinkUnitState& s = S();
  QStringList none;
  LeaveOutRefused(none);  // forgets the refusals whose wait is over
  if (s.RefusedUploads.isEmpty()) return false;
  const QString first = s.RefusedUploads.firstKey();
  const int count = static_cast<int>(s.RefusedUploads.size());
  s.BatchedMode = false;
  s.AutoContinue = false;
  s.BestEffort = false;
  s.UploadState = usError;
  s.UploadCurrentFile = first;
  s.UploadMessage =
      s.RefusedUploads.first().Text +
      (count == 1 ? QStringLiteral("; the file stays in ToSend and is skipped: %1.")
                        .arg(QFileInfo(first).fileName())
                  : QStringLiteral("; %1 files stay in ToSend and are skipped, the first: %2.")
                        .arg(count)
                        .arg(QFileInfo(first).fileName()));
  s.UploadAllSynced = false;
  Log(QStringLiteral("Upload finished with refused files"),
      s.UploadMessage + kCrLf + QStringLiteral("Files=") +
          QStringList(s.RefusedUploads.keys()).join(QStringLiteral(", ")),
      alWarning);
  Notify(first);
  return true;
}

void TVornakOnlineLink::RetryRefusedUploads() {
  TLinkUnitState& s = L::S();
  if (s.RefusedUploads.isEmpty()) return;
  L::Log(QStringLiteral("Refused uploads retried"),
         QStringLiteral("Files=") + QStringList(s.RefusedUploads.keys()).join(QStringLiteral(", ")));
  s.RefusedUploads.clear();
}

QStringList TVornakOnlineLink::RefusedUploads() { return L::S().RefusedUploads.keys(); }

// ---------------------------------------------------------------------------
// Corrupt-file reread
// ---------------------------------------------------------------------------

void L::StartCorruptUploadRereadAndRetry(const QString& AFile) {
  TLinkUnitState& s = S();
  TVornakOnlineFileQueue* queue = s.UploadQueue;
  if (!queue || AFile.isEmpty()) {
    s.BatchedMode = false;
    s.AutoContinue = false;
    s.UploadState = usError;
    s.UploadMessage =
        QStringLiteral("Cloud requested EJ redownload, but upload queue or file is missing.");
    Log(QStringLiteral("Corrupt upload recovery error"),
        s.UploadMessage + kCrLf + QStringLiteral("File=") + AFile, alError);
    s.UploadAllSynced = false;
    Notify(AFile);
    return;
  }
  s.UploadInFlight = true;
  s.UploadState = usUploading;
  s.UploadCurrentFile = AFile;
  s.UploadMessage =
      QStringLiteral("Uploaded EJ file was rejected as corrupt. Rereading from cash register...");
  s.UploadAllSynced = false;
  s.UploadsOutstanding.insert(AFile);
  Log(QStringLiteral("Corrupt upload recovery started"),
      QStringLiteral("File=%1 MaxRereadAttempts=%2").arg(AFile).arg(TVornakOnlineLink::MaxRereadAttempts));
  const TWeakState state = Weak();
  const quint64 epoch = S().DeviceEpoch;
  Notify(AFile);
  QThreadPool::globalInstance()->start([state, epoch, queue, AFile] {
    bool ok = false;
    bool exhausted = false;
    QString error;
    try {
      ok = queue->RereadRangeForCorruptUpload(AFile, TVornakOnlineLink::MaxRereadAttempts, exhausted,
                                              error);
    } catch (const std::exception& e) {
      ok = false;
      exhausted = false;
      error = WhatText(e);
    } catch (...) {
      ok = false;
      exhausted = false;
      error = QStringLiteral("Unknown error");
    }
    QueueToMainThread([state, epoch, queue, AFile, ok, exhausted, error] {
      RereadFinished(state, epoch, queue, AFile, ok, exhausted, error);
    });
  });
}

void L::RereadFinished(const TWeakState& AState, quint64 AEpoch, TVornakOnlineFileQueue* AQueue,
                       const QString& AFile, bool AOk, bool AExhausted, const QString& AError) {
  const auto state = AState.lock();
  if (!IsCurrent(state)) return;
  state->UploadsOutstanding.remove(AFile);
  TLinkUnitState& s = *state;
  const bool sameDevice = s.DeviceEpoch == AEpoch;
  // After a device change the flag belongs to the new device's run.
  if (sameDevice) s.UploadInFlight = false;
  if (!sameDevice || AQueue != s.UploadQueue || !s.AutoContinue) {
    Log(QStringLiteral("Corrupt upload recovery stopped"),
        QStringLiteral("Upload queue changed or auto-continue was disabled."), alWarning);
    if (!sameDevice && TVornakOnlineLink::UploadActivityRunning()) return;
    s.BatchedMode = false;
    s.UploadState = usIdle;
    s.UploadCurrentFile.clear();
    s.UploadMessage = QStringLiteral("Upload stopped.");
    s.UploadAllSynced = false;
    Notify();
    return;
  }
  if (AOk) {
    s.UploadState = usIdle;
    s.UploadCurrentFile.clear();
    s.BestEffort = false;
    s.UploadMessage = QStringLiteral("Corrupt EJ file was reread. Retrying upload...");
    s.UploadAllSynced = false;
    Log(QStringLiteral("Corrupt upload reread succeeded"),
        s.UploadMessage + kCrLf + QStringLiteral("File=") + AFile);
    Notify(AFile);
    UploadNext();
    return;
  }
  if (AExhausted) {
    s.BestEffort = true;
    s.UploadState = usIdle;
    s.UploadCurrentFile.clear();
    s.UploadMessage = QStringLiteral("Reread attempts exhausted. Retrying upload with best effort...");
    s.UploadAllSynced = false;
    Log(QStringLiteral("Corrupt upload best-effort fallback"),
        s.UploadMessage + kCrLf + QStringLiteral("File=") + AFile + kCrLf +
            QStringLiteral("LastError=") + AError,
        alWarning);
    Notify(AFile);
    UploadNext();
    return;
  }
  s.BatchedMode = false;
  s.AutoContinue = false;
  s.BestEffort = false;
  s.UploadState = usError;
  s.UploadCurrentFile = AFile;
  s.UploadMessage = QStringLiteral("Failed to reread corrupt EJ file: ") + AError;
  Log(QStringLiteral("Corrupt upload recovery error"),
      s.UploadMessage + kCrLf + QStringLiteral("File=") + AFile, alError);
  s.UploadAllSynced = false;
  Notify(AFile);
}

// ---------------------------------------------------------------------------
// Next batch
// ---------------------------------------------------------------------------

void L::StopForSuspension() {
  TLinkUnitState& s = S();
  s.BatchedMode = false;
  s.UploadState = usIdle;
  s.UploadCurrentFile.clear();
  s.UploadMessage.clear();
  Log(QStringLiteral("Local EJ batch stopped"),
      QStringLiteral("Acces la casa suspendat (auto-detectare / test conexiune in curs)."),
      alWarning);
  Notify();
}

void L::StartNextLocalEJBatchInternal() {
  TLinkUnitState& s = S();
  if (s.UploadInFlight || s.LocalEJBatchInFlight) {
    Log(QStringLiteral("Local EJ next batch skipped"),
        QStringLiteral("Upload or batch sync is already in flight."));
    return;
  }
  if (!s.BatchedMode || !s.UploadQueue) {
    Log(QStringLiteral("Local EJ next batch skipped"),
        QStringLiteral("Batched mode is inactive or upload queue is missing."));
    return;
  }
  if (IsDeviceAccessSuspended()) {
    StopForSuspension();
    return;
  }
  TVornakOnlineFileQueue* queue = s.UploadQueue;
  s.LocalEJBatchInFlight = true;
  s.UploadState = usUploading;
  s.UploadCurrentFile.clear();
  s.UploadMessage = QStringLiteral("Preparing local EJ documents...");
  Log(QStringLiteral("Local EJ next batch started"),
      QStringLiteral("MaxRangeFiles=%1 RoutineCheck=%2")
          .arg(TVornakOnlineLink::MaxRangeFiles)
          .arg(TrueFalse(s.UploadAllSynced)));
  const TWeakState state = Weak();
  // A routine check after a complete run stays silent.
  if (!s.UploadAllSynced) Notify();
  QThreadPool::globalInstance()->start([state, queue] {
    bool ok = false;
    int created = 0;
    bool hasMore = false;
    QString error;
    try {
      ok = queue->SynchronizeLocalEJBatch(TVornakOnlineLink::MaxRangeFiles, created, hasMore, error);
    } catch (const std::exception& e) {
      ok = false;
      error = WhatText(e);
    } catch (...) {
      ok = false;
      error = QStringLiteral("Unknown error");
    }
    QueueToMainThread([state, queue, ok, created, hasMore, error] {
      BatchFinished(state, queue, ok, created, hasMore, error);
    });
  });
}

void L::BatchFinished(const TWeakState& AState, TVornakOnlineFileQueue* AQueue, bool AOk,
                      int ACreated, bool AHasMore, const QString& AError) {
  const auto state = AState.lock();
  if (!IsCurrent(state)) return;
  TLinkUnitState& s = *state;
  s.LocalEJBatchInFlight = false;
  if (!s.BatchedMode || AQueue != s.UploadQueue) {
    Log(QStringLiteral("Local EJ next batch ignored"),
        QStringLiteral("Batched mode stopped or queue changed before batch completed."));
    // A run whose queue was detached (cancelled) ends here.
    if (!s.UploadQueue) s.BatchedMode = false;
    return;
  }
  if (!AOk) {
    if (IsDeviceAccessSuspended()) {
      StopForSuspension();
      return;
    }
    if (AQueue->LastReadPreempted()) {
      // A receipt took the device: the next start goes on from here.
      s.BatchedMode = false;
      s.UploadState = usIdle;
      s.UploadCurrentFile.clear();
      s.UploadMessage.clear();
      Notify();
      return;
    }
    s.BatchedMode = false;
    s.UploadState = usError;
    s.UploadCurrentFile.clear();
    s.UploadMessage = QStringLiteral("Local EJ batch synchronization failed: ") + AError;
    Log(QStringLiteral("Local EJ next batch error"), s.UploadMessage, alError);
    s.UploadAllSynced = false;
    Notify();
    return;
  }
  QStringList pending;
  QString error;
  if (!PendingFiles(AQueue, pending, error)) {
    FailUpload(QStringLiteral("Local EJ next batch error"), error, QString());
    return;
  }
  if (!pending.isEmpty()) {
    Log(QStringLiteral("Local EJ next batch ready for upload"),
        QStringLiteral("CreatedFileCount=%1 PendingFileCount=%2 HasMore=%3")
            .arg(ACreated)
            .arg(pending.size())
            .arg(TrueFalse(AHasMore)));
    UploadPendingInternal(AQueue, true);
    return;
  }
  if (AQueue->IsLocalEJSynced() || !AHasMore) {
    if (EndWithRefusedFiles()) {
      TVornakOnlineLink::RefreshStatus();
      return;
    }
    s.BatchedMode = false;
    s.UploadState = usIdle;
    s.UploadCurrentFile.clear();
    s.UploadMessage = QStringLiteral("No pending files to upload.");
    s.UploadAllSynced = true;
    Log(QStringLiteral("Batched sync/upload finished"),
        QStringLiteral("No pending files remain and local EJ is synced."));
    Notify();
    TVornakOnlineLink::RefreshStatus();
    return;
  }
  if (ACreated > 0) {
    StartNextLocalEJBatchInternal();
    return;
  }
  s.BatchedMode = false;
  s.UploadState = usError;
  s.UploadCurrentFile.clear();
  s.UploadMessage =
      QStringLiteral("Local EJ batch synchronization did not create files and still has more documents.");
  Log(QStringLiteral("Local EJ next batch error"), s.UploadMessage, alError);
  s.UploadAllSynced = false;
  Notify();
}
