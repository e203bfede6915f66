#pragma once
// The state behind TVornakOnlineLink and the steps its two source files
// share (linking and status in u_vornak_online_link.cpp, the upload in
// u_vornak_online_link_upload.cpp). Private to those two files.
#include "app/foundation/u_app_logger.h"
#include "app/services/online/u_vornak_online_link.h"

#include <QMap>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// Everything the link knows; one object for the whole run (a new one after
// ResetUnitState).
struct TLinkUnitState {
  QString BaseUrl;
  QString SecretKey;
  QString SerialNumber;
  QString PlatformName;
  TVornakOnlineLinkState LinkState = olIdle;
  TVornakOnlineLinkError LastLinkError;
  QString LinkSessionId;
  QString LinkCode;
  QDateTime CodeExpiresAtUtc;
  QString LinkedEmailMasked;
  QDateTime LinkedAtUtc;
  TVornakCloudStatus CloudStatus;
  bool StatusInFlight = false;
  bool PollInFlight = false;
  bool LinkCancelled = false;
  int PollIntervalMs = 2000;
  std::vector<TVornakOnlineLinkListener> Listeners;
  std::unique_ptr<QTimer> PollTimer;

  // The upload.
  TVornakUploadState UploadState = usIdle;
  bool UploadInFlight = false;
  QString UploadCurrentFile;
  QString UploadMessage;
  TVornakOnlineFileQueue* UploadQueue = nullptr;
  bool AutoContinue = true;
  int UploadSentCount = 0;
  int UploadTotalCount = 0;
  int UploadRangeStart = 0;
  bool UploadAllSynced = false;
  bool BestEffort = false;
  bool BatchedMode = false;
  bool LocalEJBatchInFlight = false;
  // The files whose upload request or reread has not come back yet, also
  // across a device change (which clears UploadInFlight): such a file is
  // not sent again until its first request is over.
  QSet<QString> UploadsOutstanding;
  // The queue and file of the upload request in flight: an accepted file
  // is marked as sent in that queue even when the run was cancelled
  // meanwhile, so it never goes out again as a new upload.
  TVornakOnlineFileQueue* UploadRequestQueue = nullptr;
  QString UploadRequestFile;
  // Files the service refused for good (a refusal that is not for a
  // corrupt file, or a best-effort upload refused again): they stay in
  // ToSend but are left out of the runs until RefusedUploadRetrySeconds
  // have passed or the user asks again, so that the files behind them go
  // out. Full path -> when it was refused and the refusal's text.
  struct TRefusedUpload {
    QDateTime AtUtc;
    QString Text;
  };
  QMap<QString, TRefusedUpload> RefusedUploads;

  // Changes whenever the device changes (and with every new state object):
  // answers and completions of work begun for another device are dropped.
  quint64 DeviceEpoch = 0;

  TVornakOnlineLink::THooks Hooks;
  TVornakRequestTimeouts Timeouts;
};

// Steps shared by the two source files (main thread only).
struct TVornakOnlineLinkImpl {
  using TWeakState = std::weak_ptr<TLinkUnitState>;

  // The state, made with the start values on first use.
  static TLinkUnitState& S();
  static TWeakState Weak();
  // A new device epoch.
  static quint64 NextEpoch();

  static void SetState(TVornakOnlineLinkState ANew);
  static void SetError(int ACode, const QString& AText);
  static void DispatchStateChanged(TVornakOnlineLinkState AState);
  static void DispatchCodeChanged(const QString& ACode, const QDateTime& AExpiresAtUtc);
  static void DispatchLinked(const QString& AEmailMasked, const QDateTime& ALinkedAtUtc);
  static void DispatchError(const TVornakOnlineLinkError& AErr);
  static void DispatchStatusChanged(const TVornakCloudStatus& AStatus);
  static void DispatchUploadChanged(TVornakUploadState AState, const QString& ACurrentFile,
                                    const QString& AMessage, int ASentCount, int ATotalCount);

  static void StopPollTimer();
  // Ends a linking session: no more polls, no code.
  static void EndLinkSession();
  // The answer of a start, poll or unlink request when the request went
  // through and the service accepted it. Otherwise the link error is set
  // (the poll timer stopped first with AStopPolling) and nothing comes back.
  static std::optional<TVornakBackendResponse> AcceptedAnswer(THttpQueryThread* AThread,
                                                              bool AStopPolling);
  // The service confirmed the link: keeps its account and time, refreshes
  // the status and tells the listeners.
  static void BecomeLinked(const TVornakBackendResponse& AAnswer);
  static void SetCloudStatusError(const QString& AText);
  // Signs the request (method "POST", its address, ABody); a failure has
  // already changed the link when this answers false.
  static bool Sign(THttpQueryThread* AThread, const QString& ABody);
  // Starts a signed request; its answer comes to ThreadTerminate.
  // AOutstandingFile: the file an upload request carries (see
  // UploadsOutstanding).
  static void StartRequest(THttpQueryThread* AThread, const QString& AOutstandingFile = QString());
  static void ThreadTerminate(THttpQueryThread* AThread, const TWeakState& AState,
                              quint64 AEpoch, const QString& AOutstandingFile);
  // The state object is still the unit's current one.
  static bool IsCurrent(const std::shared_ptr<TLinkUnitState>& AState);

  static void HandleStartFinished(THttpQueryThread* AThread);
  static void HandlePollFinished(THttpQueryThread* AThread);
  static void HandleStatusFinished(THttpQueryThread* AThread);
  static void HandleUnlinkFinished(THttpQueryThread* AThread);
  static void ApplyLinkFromStatus();
  static QDateTime UtcNow();
  static bool CodeExpiredByClock();

  // The upload.
  static void ResetUploadForNewDevice();
  static void Notify(const QString& AFile = QString());
  static void Log(const QString& ASubject, const QString& AMessage, TAppLogLevel ALevel = alInfo);
  static void ComputeTotals(const QStringList& AFiles);
  static void UploadPendingInternal(TVornakOnlineFileQueue* AQueue, bool AContinue);
  static void UploadNext();
  static void HandleUploadFinished(THttpQueryThread* AThread, TVornakOnlineFileQueue* AQueue,
                                   const QString& AFile);
  static void FailUpload(const QString& ASubject, const QString& AText, const QString& AFile,
                         const QString& ALogMessage = QString());
  static void HandleUploadRefusal(const TVornakBackendResponse& AResponse, const QString& AFile);
  // A final refusal: the file is skipped (see RefusedUploads) and the run
  // goes on with the files behind it.
  static void SkipRefusedFile(const QString& AFile, const QString& AText);
  // The waiting files without those skipped; a skipped file whose wait is
  // over is forgotten and comes back.
  static void LeaveOutRefused(QStringList& AFiles);
  // The end of a run that found nothing more to send: with files skipped,
  // the run ends in usError showing them (true); otherwise false.
  static bool EndWithRefusedFiles();
  // After a file: the next one, when the run may go on.
  static void ContinueWithNextFile();
  static void StartCorruptUploadRereadAndRetry(const QString& AFile);
  static void StartNextLocalEJBatchInternal();
  static void StopForSuspension();
  static void RereadFinished(const TWeakState& AState, quint64 AEpoch,
                             TVornakOnlineFileQueue* AQueue, const QString& AFile, bool AOk,
                             bool AExhausted, const QString& AError);
  static void BatchFinished(const TWeakState& AState, TVornakOnlineFileQueue* AQueue, bool AOk,
                            int ACreated, bool AHasMore, const QString& AError);
};
