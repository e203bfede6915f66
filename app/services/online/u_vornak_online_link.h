#pragma once
// TVornakOnlineLink: the link between the fiscal device in use and the
// maker's online service ("Vornak Online").
//
// It keeps one link per program run: which device (serial number and
// platform name) is linked, whether the service has it linked to an
// account, the one-time code the user types on the service's site to link
// it, and the service's view of the device (linked or not, upload allowed
// or not). It sends the journal ranges of the online queue to the service
// (the upload). It talks to the service only through signed POST requests
// carried by request threads, and reports every change to its listeners.
//
// Everything here runs on the main thread: the callers, the poll timer, the
// request threads' completions and the completions of the upload's pool
// tasks. Listeners are called synchronously, in registration order, from
// inside the operation that raised the event; a handler that calls the link
// again raises further events inside the first one, so a later listener of
// the same event may receive a state that is no longer current and should
// compare it with LinkState().
//
// The class has only static members; its state lives in one object behind
// them (ResetUnitState gives a fresh one with the start values).
//
// The signing key is a secret: it is never logged, shown, handed to a
// listener or put into a failure text.
#include "app/foundation/fiscal_types.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class THttpQueryThread;
class TSettingsStore;
class TVornakOnlineFileQueue;

enum TVornakOnlineLinkState : std::uint8_t {
  olIdle = 0,
  olRequestingStart = 1,
  olAwaitingUser = 2,
  olPolling = 3,
  olLinked = 4,
  olExpired = 5,
  olCancelled = 6,
  olError = 7,
  olUnlinking = 8,
};

enum TVornakUploadState : std::uint8_t {
  usIdle = 0,
  usUploading = 1,
  usError = 2,
};

// Codes: 1 the request failed (no answer, or an HTTP error status); 2 the
// program could not use the request or the answer; any other value is the
// error code the service put into its answer.
struct TVornakOnlineLinkError {
  int ErrorCode = 0;
  QString MessageText;
  static TVornakOnlineLinkError None() { return {}; }
  bool operator==(const TVornakOnlineLinkError&) const = default;
};

// The service's view of the device.
struct TVornakCloudStatus {
  bool Link = false;
  bool UploadEnabled = false;
  QString UploadDisabledReason;
  qint64 LastDocSync = 0;
  // The last status request failed, and why.
  bool WeAreInError = false;
  QString ErrorMessage;
  static TVornakCloudStatus Empty() { return {}; }
  bool operator==(const TVornakCloudStatus&) const = default;
};

// The time-outs of the service's requests (ms): the connect, the longest
// time with no byte moving (THttpQueryThread's ReadTimeout) and the whole
// request (its TotalTimeout: a service that sends a few bytes now and then
// does not hold a request, and the next one behind it, past that). A
// request that runs out fails like any other network failure.
struct TVornakRequestTimeouts {
  int ConnectMs = 5000;
  int ShortReadMs = 15000;    // start, poll, status and unlink
  int UploadReadMs = 60000;   // a journal upload
  int ShortTotalMs = 15000;   // start, poll, status and unlink
  int UploadTotalMs = 120000; // a journal upload, its file sent included
};

// Events. Dates are UTC; an invalid QDateTime stands for "unknown" (0).
using TVornakStateChangedEvent = std::function<void(TVornakOnlineLinkState ANewState)>;
using TVornakCodeChangedEvent =
    std::function<void(const QString& ACode, const QDateTime& AExpiresAtUtc)>;
using TVornakLinkedEvent =
    std::function<void(const QString& AEmailMasked, const QDateTime& ALinkedAtUtc)>;
using TVornakErrorEvent = std::function<void(const TVornakOnlineLinkError& AErr)>;
using TVornakStatusChangedEvent = std::function<void(const TVornakCloudStatus& AStatus)>;
using TVornakUploadStateChangedEvent =
    std::function<void(TVornakUploadState AState, const QString& ACurrentFile,
                       const QString& AMessage, int ASentCount, int ATotalCount)>;

// One listener; Owner (an object's identity) is the key. Any handler may be
// unset.
struct TVornakOnlineLinkListener {
  const void* Owner = nullptr;
  TVornakStateChangedEvent OnStateChanged;
  TVornakCodeChangedEvent OnCodeChanged;
  TVornakLinkedEvent OnLinked;
  TVornakErrorEvent OnError;
  TVornakStatusChangedEvent OnStatusChanged;
  TVornakUploadStateChangedEvent OnUploadChanged;
};

// What ParseBackendResponse makes of an answer: the JSON object when the
// service reports no error, otherwise its code and message.
struct TVornakBackendResponse {
  bool Accepted = false;
  nlohmann::ordered_json Object;
  TVornakOnlineLinkError Error;
};

// The file in the program's folder whose presence sends the online link to
// the test server ("VornakOnlineTestUrl").
inline constexpr const char* kOnlineTestingMarkerFileName = "online_testing.txt";

class TVornakOnlineLink {
 public:
  // Request tags (the request thread's ExtraParam1).
  static constexpr int kTagStart = 1;
  static constexpr int kTagPoll = 2;
  static constexpr int kTagStatus = 3;
  static constexpr int kTagUnlink = 4;
  static constexpr int kTagUpload = 5;
  // The largest answer of the service that a request keeps (its real
  // answers are a few hundred bytes); a longer one fails the request with
  // "The answer is larger than N bytes.".
  static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

  // Journal ranges read per batch, and reads of a range the service calls
  // corrupt before it goes out with best effort.
  static constexpr int MaxRangeFiles = 3;
  static constexpr int MaxRereadAttempts = 3;
  // A file the service refused for good is sent again after this long
  // (by the clock of the hooks' UtcNow), or when RetryRefusedUploads is
  // called.
  static constexpr qint64 RefusedUploadRetrySeconds = 6 * 3600;

  // ---- Configuration ----

  // BaseUrl := ABaseUrl without its trailing "/"s; SecretKey := ASecretKey.
  static void Configure(const QString& ABaseUrl, const QString& ASecretKey);
  // The configuration step of start-up, once the settings are loaded: the
  // signing key "VornakOnlineKey" and the address "VornakOnlineUrl"
  // (HTTPS), or "VornakOnlineTestUrl" (plain HTTP) when a file
  // "online_testing.txt" lies in the program's folder.
  static void ConfigureFromSettings();
  static void ConfigureFromSettings(const TSettingsStore& AStore);
  // Whether the address and the signing key are both set; without them
  // nothing can be linked or sent.
  static bool IsConfigured();
  // What the user reads while the link is not configured: the settings to
  // fill in, and that the program works without them.
  static QString NotConfiguredText();

  // ---- Linking and status ----

  // The device in use. Another serial number or family (compared ignoring
  // case) forgets the link session, the cloud status and the upload state
  // and goes back to olIdle; then, when configured, the status is asked.
  static void SetDevice(const QString& ASerialNumber, TFiscalDeviceKind ADeviceKind);
  // Asks the service for a new one-time code, or learns that the device is
  // linked already.
  static void StartOrRefresh();
  // Abandons the linking in progress; late answers are then ignored.
  static void Cancel();
  // Asks the service to unlink the device.
  static void Unlink();
  // Asks the service for the device status, unless a status request runs.
  static void RefreshStatus();

  // A registered owner keeps its place and gets the new handlers; a null
  // owner is ignored.
  static void RegisterListener(const void* AOwner, TVornakStateChangedEvent AOnStateChanged,
                               TVornakCodeChangedEvent AOnCodeChanged,
                               TVornakLinkedEvent AOnLinked, TVornakErrorEvent AOnError,
                               TVornakStatusChangedEvent AOnStatusChanged,
                               TVornakUploadStateChangedEvent AOnUploadChanged);
  static void RegisterListener(const TVornakOnlineLinkListener& AListener);
  static void UnregisterListener(const void* AOwner);

  static TVornakCloudStatus GetCloudStatus();

  // ---- Journal upload ----

  // Starts a batched synchronisation: uploads the queue's waiting ranges
  // one by one, then has the queue read the next batch from the device on
  // a pool thread, and so on until the service has every document. The
  // caller has set the queue's device, serial number and progress handler.
  // A range leaves ToSend only after the service accepted it; a failed or
  // cut-off upload leaves it there for the next run.
  static void StartBatchedLocalEJSyncAndUpload(TVornakOnlineFileQueue* AQueue);
  // An upload request, a reread or a batch read runs, or a batched run is
  // active.
  static bool UploadActivityRunning();
  // The user asks for every file the service refused to be sent again in
  // the next run.
  static void RetryRefusedUploads();
  // The files the service refused for good and that the runs skip now.
  static QStringList RefusedUploads();

  // ---- State, read only ----

  static QString BaseUrl();
  static bool HasSecretKey();
  static QString SerialNumber();
  static QString PlatformName();
  static TVornakOnlineLinkState LinkState();
  static TVornakOnlineLinkError LastLinkError();
  static QString LinkSessionId();
  static QString LinkCode();
  static QDateTime CodeExpiresAtUtc();
  static QString LinkedEmailMasked();
  static QDateTime LinkedAtUtc();
  static bool StatusInFlight();
  static bool PollInFlight();
  static bool LinkCancelled();
  // The poll period; a value of 0 or less counts as 2000.
  static int PollIntervalMs();
  static void SetPollIntervalMs(int AMs);
  static bool PollTimerActive();
  static int PollTimerInterval();

  static TVornakUploadState UploadState();
  static bool UploadInFlight();
  static QString UploadCurrentFile();
  static QString UploadMessage();
  static TVornakOnlineFileQueue* UploadQueue();
  static bool AutoContinue();
  static int UploadSentCount();
  static int UploadTotalCount();
  static int UploadRangeStart();
  static bool UploadAllSynced();
  static bool BestEffort();
  static bool BatchedMode();
  static bool LocalEJBatchInFlight();

  // ---- Helpers ----

  // The service address of a path: BaseUrl and the path with one "/"
  // between them.
  static QString BuildUrl(const QString& APath);
  // The body of the start, status and unlink requests:
  // {"serial_number":"…","manufacturer":"…"}.
  static QString DeviceBody();
  // The text as the content of a JSON string: quote, backslash and control
  // characters escaped, everything else as it is.
  static QString JsonStringContent(const QString& AText);
  // Reads a service answer; see the .cpp for the rules.
  static TVornakBackendResponse ParseBackendResponse(const QString& AText);
  // A JSON value as one line of text (arrays and objects flattened).
  static QString FlattenJsonText(const nlohmann::ordered_json& AValue);
  // An ISO 8601 date-time as UTC; invalid when empty or unreadable.
  static QDateTime ParseUtcDateTime(const QString& AText);

  // The poll timer's work (public so that tests tick it themselves).
  static void TimerTick();

  // ---- Seams ----

  struct THooks {
    // The current UTC time that decides a code's expiry.
    std::function<QDateTime()> UtcNow;
    // The signing clock (seconds since 1970) and nonce source; empty: the
    // real ones.
    std::function<qint64()> SigningClock;
    std::function<QString()> NonceSource;
  };
  static void SetHooks(THooks AHooks);
  // The time-outs of the requests (ResetUnitState gives the defaults).
  static void SetRequestTimeouts(const TVornakRequestTimeouts& ATimeouts);

  // Forgets everything: the start values, no listeners, no configuration.
  // Answers of requests sent before are dropped when they come.
  static void ResetUnitState();

 private:
  friend struct TVornakOnlineLinkImpl;
};
