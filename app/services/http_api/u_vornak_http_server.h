#pragma once
// The local HTTP API: a sales program on the same PC (or, bound to another
// address, on the shop's network) prints receipts, asks for job results,
// reads device information and runs card payments through "/api/v1".
//
// TVornakHttpServer owns the listener, the routing, the JSON answer
// envelope, the request-body rules and the CORS headers, and keeps a copy
// of the driver's state that the main window pushes to it. Routes are data:
// a table of exact, lower-case paths and their handlers; the job routes
// register themselves here, the device and card routes in their own files.
// A request outside "/api/" that carries a parameter "operation" goes to
// the legacy card-payment interface, hosted here so that older card
// integrations can use the API's port as well.
//
// The listener is cpp-httplib behind a connection stage of our own
// (THttpListener): the heads of all connections are read by one thread, and
// a connection takes one of kMaxConnections route threads only once its
// head is whole, so clients that send slowly or not at all never hold the
// routes; one request per connection (every answer closes it), and a deep
// listen backlog, so a burst of clients waits in the kernel instead of
// retrying. An eleventh whole request waits for a route thread. A head
// beyond THttpListener::kMaxHeadBytes gets 431 "REQUEST_HEADER_TOO_LARGE";
// a "Content-Length" that is not one decimal number (negative, beyond 64
// bits, two different values) gets 400 "REQUEST_BODY_ERROR" "Invalid
// Content-Length"; a body that goes on past kMaxBodyBytes (chunked too)
// gets 413 "REQUEST_BODY_ERROR", and one that comes too slowly (a long
// pause, or too few bytes a second) gets 408 "REQUEST_BODY_ERROR" "Request
// body timed out" without holding a route thread for long.
// Answers that wait ("wait" of a job or of the processing stop, the device
// lock's retries) hold a route thread each, never the last two: beyond
// them they answer at once; and they end once their client has gone.
//
// Web pages: a request that carries an "Origin" header is served only when
// that origin is listed in the setting "HttpApiAllowedOrigins" (";"-
// separated, compared ignoring ASCII case); it then gets the CORS headers
// with its own origin. Any other origin gets 403 "ORIGIN_NOT_ALLOWED"
// before anything else happens, and so does a request a browser marks as
// made by another site ("Sec-Fetch-Site" "cross-site" or "same-site") that
// carries no "Origin" (an image or a no-cors fetch). Requests without
// "Origin" (sales programs, curl) get the CORS headers with "*"; an empty
// "Origin" is an origin, and is refused.
//
// Names: a request is served only when its "Host" names this computer
// (HostAllowed); a page whose own name was made to point at 127.0.0.1
// sends its own name there and gets 403 "HOST_NOT_ALLOWED" before anything
// runs. A request without "Host" is served.
#include "app/bankpos/bankpos_types.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/fiscal_types.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/services/intake/scan_sinks.h"
#include "app/services/http_api/u_vornak_api_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <set>
#include <thread>
#include <utility>
#include <vector>

class ESharedFileRefused;

class THttpListener;

// Work on the scan folder's files that did not end: the folder (or one of
// its answer folders) does not answer. Its message is the look's
// "ScanFolder does not answer: <path>".
class EScanFolderNotAnswering : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// State pushed by the main window
// ---------------------------------------------------------------------------

struct TVornakApiState {
  bool DriverStarted = false;  // receipt processing (the folder-scan thread) runs
  bool Connected = false;      // the device connection is working
  QString Error;               // the error shown to the user; empty when none
  QString ErrorKind;           // one of the texts of CommErrorKindApiText
  QString Manufacturer;        // "Celdra", "Datecs" or "Daisy"
  TFiscalBasicInfo BasicInfo;
  bool StatusRead = false;     // Status holds a status read from the device
  TFiscalStatus Status;
};

// Starts (AStart true) or stops receipt processing in the main window;
// ARefusal is left empty on success, else it says why not.
using TVornakProcessingControl = std::function<void(bool AStart, QString& ARefusal)>;

// "wrong_mode", "no_paper", "no_connection", "port_busy", "port_missing";
// "other" for cekOther and anything else.
QString CommErrorKindApiText(TFiscalCommErrorKind AKind);

// ---------------------------------------------------------------------------
// Error codes and their statuses
// ---------------------------------------------------------------------------

namespace VornakApiError {
struct TCode {
  const char* Code;
  int Status;  // 0: carried inside a job answer
};
inline constexpr TCode MethodNotAllowed{"METHOD_NOT_ALLOWED", 405};
inline constexpr TCode RequestBodyError{"REQUEST_BODY_ERROR", 413};
inline constexpr TCode HeaderTooLarge{"REQUEST_HEADER_TOO_LARGE", 431};
inline constexpr TCode EmptyBody{"EMPTY_BODY", 400};
inline constexpr TCode InvalidJson{"INVALID_JSON", 400};
inline constexpr TCode ConversionError{"CONVERSION_ERROR", 400};
inline constexpr TCode InvalidRequest{"INVALID_REQUEST", 400};
inline constexpr TCode InvalidJobId{"INVALID_JOB_ID", 400};
inline constexpr TCode OriginNotAllowed{"ORIGIN_NOT_ALLOWED", 403};
inline constexpr TCode HostNotAllowed{"HOST_NOT_ALLOWED", 403};
inline constexpr TCode NotFound{"NOT_FOUND", 404};
inline constexpr TCode JobNotFound{"JOB_NOT_FOUND", 404};
inline constexpr TCode LastReceiptNotFound{"LAST_RECEIPT_NOT_FOUND", 404};
inline constexpr TCode DocumentNotFound{"DOCUMENT_NOT_FOUND", 404};
inline constexpr TCode TerminalNotFound{"TERMINAL_NOT_FOUND", 404};
inline constexpr TCode PrinterNotReady{"PRINTER_NOT_READY", 409};
inline constexpr TCode ProcessingNotChanged{"PROCESSING_NOT_CHANGED", 409};
inline constexpr TCode TerminalBusy{"TERMINAL_BUSY", 409};
inline constexpr TCode QueueError{"QUEUE_ERROR", 500};
inline constexpr TCode SettingsError{"SETTINGS_ERROR", 500};
inline constexpr TCode InternalError{"INTERNAL_ERROR", 500};
inline constexpr TCode JobFileRefused{"JOB_FILE_REFUSED", 500};
inline constexpr TCode NotSupported{"NOT_SUPPORTED", 501};
inline constexpr TCode DeviceError{"DEVICE_ERROR", 502};
inline constexpr TCode PrinterBusy{"PRINTER_BUSY", 503};
inline constexpr TCode AppBusy{"APP_BUSY", 503};
inline constexpr TCode PrintFailed{"PRINT_FAILED", 0};
}  // namespace VornakApiError

// ---------------------------------------------------------------------------
// Requests and answers as the routes see them
// ---------------------------------------------------------------------------

// A request's parameters in the order they came, names and values decoded.
using TApiParams = std::vector<std::pair<QString, QString>>;
// A request's headers in the order they came, as sent.
using TApiHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// "a=1&b=2" appended as name/value pairs in order ("%XX" decoded, "+" made
// a blank, the bytes read as text); a piece without "=" is a name with an
// empty value; empty pieces are skipped.
void AppendFormFields(const QByteArray& AText, TApiParams& AParams);

// The message of a caught exception ("Unknown exception" for one that is
// not a std::exception).
QString ApiExceptionMessage(std::exception_ptr AError);

// A whole number in decimal text with an optional sign that fits 64 bits;
// false for anything else (blanks included).
bool ReadWholeNumber(const QString& AText, std::int64_t& AValue);

// Whether AOrigin is one of the ";"-separated origins of AAllowedOrigins
// (the setting "HttpApiAllowedOrigins"), compared trimmed and ignoring
// ASCII case.
bool OriginAllowed(const QByteArray& AOrigin, const QString& AAllowedOrigins);

// Whether a request sent with this "Host" value (with or without a port)
// may be served: "localhost", an IP-address literal (IPv4, or IPv6 in
// brackets), this computer's host name, or one of the ";"-separated names
// of AAllowedHosts (the setting "HttpApiAllowedHosts"), all compared
// ignoring ASCII case; an empty value passes. Anything else may be a name
// a web page had pointed at this computer, and so is a value holding a
// control character or a blank (a NUL byte after an allowed name).
bool HostAllowed(const QByteArray& AHost, const QString& AAllowedHosts);
// The first "Host" value of the headers that HostAllowed refuses; false
// when every one passes (or there is none).
bool RefusedHost(const std::vector<std::pair<QByteArray, QByteArray>>& AHeaders,
                 const QString& AAllowedHosts, QByteArray& AHost);
// Whether a browser marked the request as made by a page of another site
// ("Sec-Fetch-Site" "cross-site" or "same-site", ignoring case).
bool FromAnotherSite(const std::vector<std::pair<QByteArray, QByteArray>>& AHeaders);

// How reading a request's body ended.
enum class TApiBodyRead {
  abrOk,         // the whole body (empty when there is none)
  abrTooLarge,   // declared or received beyond kMaxBodyBytes; no more was kept
  abrMultipart,  // a multipart form: read and counted, not kept as text
  abrFailed,     // the body could not be read (connection lost, broken chunks)
  abrTimedOut,   // the body came too slowly and was cut; no more was kept
};

class TApiRequest {
 public:
  using TBodyReader = std::function<TApiBodyRead(QByteArray& ABytes)>;
  // Whether the client has closed its end of the connection (or lost it):
  // nobody waits for the answer any more.
  using TClientGone = std::function<bool()>;

  TApiRequest(QByteArray AMethod, QString APath, TApiParams AQuery, TApiHeaders AHeaders,
              TBodyReader ABody, TClientGone AClientGone = {});

  // As sent ("GET", "HEAD", "POST", ...).
  const QByteArray& Method() const { return FMethod; }
  // Decoded, without the query; in the case it was sent.
  const QString& Path() const { return FPath; }
  // The query's parameters.
  const TApiParams& Query() const { return FQuery; }
  // The first query parameter of that name (compared ignoring case); empty
  // when there is none.
  QString QueryParam(const QString& AName) const;
  bool HasQueryParam(const QString& AName) const;
  // The first header of that name (compared ignoring case); empty when none.
  QByteArray Header(const QByteArray& AName) const;
  // Every header of that name, in order.
  QList<QByteArray> HeaderValues(const QByteArray& AName) const;
  const TApiHeaders& Headers() const { return FHeaders; }
  // The body, read once (later calls give the first outcome again); at most
  // kMaxBodyBytes are ever kept.
  TApiBodyRead ReadBody(QByteArray& ABytes) const;
  // Whether the client has gone (false when the listener cannot tell). A
  // client that only ended its sending counts as gone too.
  bool ClientGone() const;

 private:
  QByteArray FMethod;
  QString FPath;
  TApiParams FQuery;
  TApiHeaders FHeaders;
  TBodyReader FBodyReader;
  TClientGone FClientGone;
  mutable bool FBodyRead = false;
  mutable TApiBodyRead FBodyOutcome = TApiBodyRead::abrOk;
  mutable QByteArray FBody;
};

struct TApiResponse {
  int Status = 200;
  QByteArray ContentType;  // the whole header value
  QByteArray Body;
  std::vector<std::pair<QByteArray, QByteArray>> Headers;
  // The origin the CORS headers name: "*", or the request's allowed origin.
  QByteArray CorsOrigin = QByteArrayLiteral("*");

  void SetHeader(const QByteArray& AName, const QByteArray& AValue);
  // Back to an empty 200 answer (the CORS origin stays).
  void Clear();
};

using TApiRoute = std::function<void(const TApiRequest& ARequest, TApiResponse& AResponse)>;

// The parameters of a request as the legacy card-payment interface reads
// them: the query's, then the fields of a form-encoded POST body. Anything
// but abrOk: the body could not be read (AParams then holds the query's).
TApiBodyRead RequestParams(const TApiRequest& ARequest, TApiParams& AParams);

// ---------------------------------------------------------------------------
// The legacy card-payment interface as the server hands requests to it
// ---------------------------------------------------------------------------

// What the card interface answers, as it fills it.
struct TLegacyCardAnswer {
  int Status = 200;
  QByteArray ContentType;  // "text/html"
  QByteArray Charset;      // "ISO-8859-1"; empty: none named
  QByteArray Body;
};

class IVornakLegacyCardHandler {
 public:
  virtual ~IVornakLegacyCardHandler() = default;
  // AParams: the query's parameters, then the fields of a form-encoded
  // body, in the order they came; AHeaders: the request's headers. Runs on
  // the connection's thread and may take minutes (a card sale).
  virtual void HandleRequest(const TApiParams& AParams, const TApiHeaders& AHeaders,
                             TLegacyCardAnswer& AAnswer) = 0;
};
using IVornakLegacyCardHandlerPtr = std::shared_ptr<IVornakLegacyCardHandler>;

// The log procedure the hosted card interface is given: text and error flag.
using TLegacyCardLogProc = std::function<void(const QString& AText, bool AIsError)>;

// Runs one card sale on the terminal with that id, amount in bani; the
// result says how it ended. Both card interfaces reach the terminals only
// through one of these (by default TBankPosManager::Sale).
using TBankPosSaleFunc =
    std::function<bool(int ATerminalId, std::int64_t AAmount, TBankPosSaleResult& AResult)>;

// The text put before the message of a card sale whose outcome is unknown
// (the amount reached the terminal, no final answer came).
QString UnknownCardOutcomePrefix();

// ---------------------------------------------------------------------------
// TVornakHttpServer
// ---------------------------------------------------------------------------

class TVornakHttpServer {
 public:
  static constexpr int kMaxConnections = 10;
  // How long Stop waits for requests in progress that do no device work nor
  // card sale (those are waited for as long as they take); a route thread
  // still busy then waits in a call that does not return (a folder on a
  // share that stopped answering) and is left to it.
  static constexpr int kStopWaitMs = 3000;
  static constexpr qsizetype kMaxBodyBytes = 1048576;
  static constexpr int kDefaultPort = 4040;
  static constexpr int kMaxWaitSeconds = 60;
  // POST paths longer than this are unknown endpoints, answered before the
  // listener matches them (its matcher recurses once per character).
  static constexpr int kMaxPostPathBytes = 1024;

  // How long a device route tries the device lock, and how long a
  // processing route waits for the main window (milliseconds).
  static constexpr int kDeviceLockWaitMs = 10000;
  static constexpr int kDeviceLockRetryMs = 100;
  static constexpr int kProcessingWaitMs = 10000;

  // Keeps AOnLog; nothing listens yet. Host "127.0.0.1", port 4040. Makes
  // the hosted legacy card-payment interface, with LegacyCardLogProc.
  explicit TVornakHttpServer(TLogProc AOnLog);
  // Stop.
  ~TVornakHttpServer();
  TVornakHttpServer(const TVornakHttpServer&) = delete;
  TVornakHttpServer& operator=(const TVornakHttpServer&) = delete;

  // True at once when already listening. Otherwise listens on AHost trimmed
  // ("127.0.0.1" when that is empty) and APort (4040 when 0 or less); on
  // failure false with "Serverul HTTP nu a pornit pe <host>:<port>: <the
  // system's reason>".
  bool Start(const QString& AHost, int APort, QString& AErrorMessage);
  // Stops listening; requests in progress are finished first, and job
  // waits end early. Never raises.
  void Stop();
  // Whether the stop left route threads busy: the object must then never be
  // freed (they still use it); the process ends soon after.
  bool LeftBusy() const { return FLeftBusy; }
  bool IsActive() const;
  QString Host() const;
  int Port() const;
  // The host and port Start would use for those arguments.
  static std::pair<QString, int> ResolveBinding(const QString& AHost, int APort);

  // Copies the state and the device it belongs to (ADevice may be null);
  // a state without processing running also clears a pending stop request.
  void SetState(const TVornakApiState& AState, IFiscalDevicePtr ADevice);
  void GetState(TVornakApiState& AState, IFiscalDevicePtr& ADevice) const;
  // The driver is started and the device connected.
  bool IsReady() const;

  TVornakProcessingControl ProcessingControl() const;
  void SetProcessingControl(TVornakProcessingControl AControl);

  // Registers the handler of one path (compared lower-cased, exactly); a
  // later registration of the same path replaces the earlier one.
  void AddRoute(const QString& APath, TApiRoute AHandler);

  // The hosted legacy card-payment interface (null: none, and requests for
  // it are unknown endpoints).
  void SetLegacyCardHandler(IVornakLegacyCardHandlerPtr AHandler);
  // The log procedure for the hosted card interface: "POS bancar (4040): "
  // + the text, at llError when flagged, else llInfo.
  TLegacyCardLogProc LegacyCardLogProc() const;

  // Queues one call of the log procedure to the main thread, without
  // waiting, with an empty attachment.
  void Log(const QString& AText, TLogLevel ALevel) const;

  // The answer: CORS headers, the status, "application/json;
  // charset=utf-8", the object's JSON text.
  static void SendJson(TApiResponse& AResponse, int AStatus, const TApiJson& AObject);
  // {"ok":false,"error":{"code":ACode,"message":AMessage}} with SendJson.
  static void SendError(TApiResponse& AResponse, int AStatus, const QString& ACode,
                        const QString& AMessage);
  static void SendError(TApiResponse& AResponse, VornakApiError::TCode ACode,
                        const QString& AMessage);
  // The request's body as a JSON object; on any refusal the answer is sent
  // and the result is false.
  static bool ReadJsonBody(const TApiRequest& ARequest, TApiResponse& AResponse,
                           TApiJson& AObject);
  // Whether the request's method is AMethod (ignoring case); otherwise the
  // 405 answer "Use <AMethod> for <APath>" is sent.
  static bool RequireMethod(const TApiRequest& ARequest, TApiResponse& AResponse,
                            const char* AMethod, const QString& APath);
  // The parameter "wait", trimmed, as whole seconds 0..60 (0 when absent or
  // not a number).
  static int WaitSeconds(const TApiRequest& ARequest);

  // The CORS headers for that origin.
  static void AddCorsHeaders(TApiResponse& AResponse);

  // Test seams: where settings are read (default: the settings store); how
  // long a request's head and body may take to arrive (milliseconds, from
  // the next Start on; default 10 and 30 seconds).
  void SetSettingReader(std::function<QString(const QString&)> AReader);
  void SetRequestDeadlines(int AHeadMs, int ABodyMs);
  QString Setting(const QString& AKey) const;

  // ---- print jobs ----------------------------------------------------------
  // Queues one job (the print route, and the cash and report routes): the
  // driver must be ready; the device checks the lines (only its
  // "INVALID_RECEIPT" refuses them); the job file is written; one log line;
  // with the request's "wait" above 0 the answer waits (WaitForJob) for the
  // job to be printed or to fail.
  void QueueJob(const TApiRequest& ARequest, TApiResponse& AResponse, const QStringList& ALines,
                const QString& AKind, const QString& ASyntax);
  // The scan folder as the API sees it: the setting "ScanFolder", trimmed,
  // relative to the program's folder when it is not absolute, looked at
  // by the scan folder's look (the request's thread never looks at it).
  // False with "ScanFolder setting is empty", "ScanFolder does not exist:
  // <folder>", "ScanFolder does not answer: <path>" or the refusal of a
  // folder the scan may never read.
  bool ScanFolderCheck(QString& AFolder, QString& AError) const;
  // The look at the scan folder the routes use: the main window's, shared
  // (before Start); without one, the server makes its own, on its
  // setting reader, at its first need.
  void SetScanFolderLook(TScanFolderLookPtr ALook);
  TScanFolderLookPtr ScanFolderLook() const;
  // How long a route waits for its turn at the scan folder's files behind
  // work that answers (a call that waits TScanFolderLook::kNotAnsweringMs
  // ends the wait sooner).
  static constexpr int kFolderTurnWaitMs = 30000;
  // Runs AWork on the scan folder AFolder's files where the look runs, and
  // gives its result (its exception raised here). AWork holds only values:
  // it may go on after the request has stopped waiting for it.
  // EScanFolderNotAnswering when it has not ended (the folder does not
  // answer); never begun then, it never runs.
  template <class T>
  T InScanFolder(const QString& AFolder, std::function<T()> AWork) const {
    struct TBox {
      std::optional<T> Value;
      std::exception_ptr Error;
    };
    auto box = std::make_shared<TBox>();
    TScanFolderAnswer why;
    const bool ended = ScanFolderLook()->Run(
        AFolder,
        [box, AWork = std::move(AWork)] {
          try {
            box->Value = AWork();
          } catch (...) {
            box->Error = std::current_exception();
          }
        },
        kFolderTurnWaitMs, &why);
    if (!ended) throw EScanFolderNotAnswering(why.ApiMessage.toStdString());
    if (box->Error) std::rethrow_exception(box->Error);
    return std::move(*box->Value);
  }
  // Writes the lines as a new job file through a ".tmp" name, never
  // replacing a file. False with the reason ("Queue failed: ..." or the
  // scan folder's) and no temporary file left.
  bool WriteJobFile(const QStringList& ALines, QString& AJobId, QString& AError,
                    QString& AFileName);
  // Waits until the job is printed or failed, at most ASeconds; polls every
  // 250 ms. Ends early when the server stops or the client has gone; waits
  // not at all when every long turn of the route threads is held
  // (THttpListener::TLongTurn): the answer then tells the job's state now.
  void WaitForJob(const TApiRequest& ARequest, const QString& AFolder, const QString& AFileName,
                  int ASeconds);

  // Test seams for jobs: the clock of the job names, the counter they
  // number with (default: the process-wide one), and the clock and sleep of
  // job waits (milliseconds). The processing stop's wait uses the same.
  void SetJobClock(std::function<QDateTime()> AClock);
  void SetJobCounter(std::atomic<std::uint64_t>* ACounter);
  void SetJobWaitClock(std::function<std::int64_t()> ANowMs,
                       std::function<void(int AMilliseconds)> ASleep);

  // Finished jobs are kept this many days (setting "HttpApiJobKeepDays",
  // this when it is not a number; 0: always). Their files are removed by
  // the job routes (print, status, last receipt), at the first such
  // request after the start and then at most once an hour, measured by the
  // job clock.
  static constexpr int kDefaultJobKeepDays = 30;
  static constexpr int kJobCleanupIntervalSeconds = 3600;
  void CleanOldJobsWhenDue(const QString& AFolder);
  // A file of the job AFileName that was not read (see ReadSharedFile): the
  // history says why, once while the same refusal lasts, and the answer is
  // {"ok":false,"job_id","status":AState,"result":{},"error":
  // {"code":"JOB_FILE_REFUSED","message"}} with status 500, the message
  // naming the file inside the scan folder AFolder and the reason, never
  // anything of its content.
  void SendJobFileRefused(TApiResponse& AResponse, const QString& AFolder, const QString& AFileName,
                          const QString& AState, const ESharedFileRefused& ARefusal);
  // The "error" object of such a refusal, the history told as above.
  TApiJson JobFileRefusedError(const QString& AFolder, const ESharedFileRefused& ARefusal);
  // 200 with JobStatusJson, or the refusal of a file of the job.
  void SendJobStatus(TApiResponse& AResponse, const QString& AFolder, const QString& AFileName);
  // A job's status as read where the scan folder is looked at: its
  // JobStatusJson, or a file of it refused (with its state).
  struct TJobStatusRead {
    TApiJson Json;
    std::exception_ptr Refused;
    QString State;
  };
  TJobStatusRead ReadJobStatus(const QString& AFolder, const QString& AFileName) const;
  void SendJobStatus(TApiResponse& AResponse, const QString& AFolder, const QString& AFileName,
                     const TJobStatusRead& ARead);

  // ---- device, report, processing and card routes --------------------------
  using TDeviceOperation = std::function<TFiscalOperationResult(IFiscalDevice& ADevice)>;
  // Runs AOperation on the device under the global device lock, with
  // journal reading suspended: the device must be connected (409); the lock
  // is tried every 100 ms for up to 10 s (503), tried once only when every
  // long turn of the route threads is held, and no more once the client
  // has gone; a missing document gives 404, any other failure 502. True on
  // success (the caller answers). The lock is released and reading resumed
  // on every path, also when AOperation raises (the exception then goes on
  // to the dispatcher).
  bool DeviceCall(const TApiRequest& ARequest, TApiResponse& AResponse, const TDeviceOperation& AOperation);
  // "stopped" when receipt processing does not run, else "stopping" while a
  // stop asked through the API is pending, else "started".
  QString ProcessingState() const;
  // A stop of receipt processing was asked through the API and the driver
  // has not reported processing as stopped yet.
  bool StopRequested() const;

  // Test seams: the device lock's total wait and the sleep between tries
  // (default: a sleep that ends early when the server stops); the wait for
  // the main window; the card sale (empty: TBankPosManager::Sale).
  void SetDeviceLockWait(int ATotalMs, std::function<void(int AMilliseconds)> ASleep = {});
  void SetProcessingWait(int AMilliseconds);
  void SetCardSale(TBankPosSaleFunc ASale);

 private:
  void RegisterCoreRoutes();
  // The handler of GET, HEAD and POST requests.
  void Dispatch(const TApiRequest& ARequest, TApiResponse& AResponse);
  void HandleOtherMethod(const TApiRequest& ARequest, TApiResponse& AResponse);
  bool CheckHost(const TApiRequest& ARequest, TApiResponse& AResponse);
  bool CheckOrigin(const TApiRequest& ARequest, TApiResponse& AResponse);
  void HandOff(const TApiRequest& ARequest, TApiResponse& AResponse);
  void Health(const TApiRequest& ARequest, TApiResponse& AResponse);
  void Version(const TApiRequest& ARequest, TApiResponse& AResponse);
  void OpenApi(const TApiRequest& ARequest, TApiResponse& AResponse);
  void RegisterJobRoutes();
  void Print(const TApiRequest& ARequest, TApiResponse& AResponse);
  void JobStatus(const TApiRequest& ARequest, TApiResponse& AResponse);
  void LatestJobs(const TApiRequest& ARequest, TApiResponse& AResponse);
  void LastReceipt(const TApiRequest& ARequest, TApiResponse& AResponse);
  // Sleeps up to AMilliseconds; false when the server is stopping or the
  // request's client has gone.
  bool JobWaitSleep(const TApiRequest& ARequest, int AMilliseconds);
  // The clock of job waits, in milliseconds.
  std::int64_t JobWaitNowMs() const;
  // Sleeps up to AMilliseconds, ending early when the server stops; false
  // when it is stopping.
  bool StopAwareSleep(int AMilliseconds);

  void RegisterDeviceRoutes();
  void Device(const TApiRequest& ARequest, TApiResponse& AResponse);
  void DeviceStatus(const TApiRequest& ARequest, TApiResponse& AResponse);
  void VatRates(const TApiRequest& ARequest, TApiResponse& AResponse);
  void Cash(const TApiRequest& ARequest, TApiResponse& AResponse);
  void Report(const TApiRequest& ARequest, TApiResponse& AResponse);
  void ReceiptCopy(const TApiRequest& ARequest, TApiResponse& AResponse);
  void Processing(const TApiRequest& ARequest, TApiResponse& AResponse, const QString& AAction);
  void CardTerminals(const TApiRequest& ARequest, TApiResponse& AResponse);
  void CardSale(const TApiRequest& ARequest, TApiResponse& AResponse);

  void Serve(const TApiRequest& ARequest, TApiResponse& AResponse);

  TLogProc FOnLog;
  mutable std::mutex FStateLock;
  TVornakApiState FState;
  IFiscalDevicePtr FDevice;
  bool FStopRequested = false;
  TVornakProcessingControl FProcessingControl;

  mutable std::mutex FRouteLock;
  std::map<QString, TApiRoute> FRoutes;
  IVornakLegacyCardHandlerPtr FLegacyCard;
  std::function<QString(const QString&)> FSettingReader;

  std::function<QDateTime()> FJobClock;
  std::mutex FJobCleanupLock;
  // The refusals of job files the history has been told of.
  std::mutex FRefusalsLock;
  std::set<QString> FRefusalsLogged;
  QDateTime FLastJobCleanup;
  std::atomic<std::uint64_t>* FJobCounter;
  std::function<std::int64_t()> FJobNowMs;
  std::function<void(int)> FJobSleep;
  std::atomic<int> FDeviceLockWaitMs{kDeviceLockWaitMs};
  std::function<void(int)> FDeviceLockSleep;
  std::atomic<int> FProcessingWaitMs{kProcessingWaitMs};
  TBankPosSaleFunc FCardSale;
  std::mutex FStopMutex;
  std::condition_variable FStopSignal;

  mutable std::mutex FLifecycleLock;
  QString FHost = QStringLiteral("127.0.0.1");
  int FPort = kDefaultPort;
  std::unique_ptr<THttpListener> FListener;
  std::atomic<bool> FStopping{false};
  // Routes now in work a stop must see finished: the device's (under its
  // lock) or a card sale. Counted by TMustFinish.
  std::atomic<int> FMustFinish{0};
  struct TMustFinish {
    explicit TMustFinish(std::atomic<int>& ACount) : Count(ACount) { ++Count; }
    ~TMustFinish() { --Count; }
    TMustFinish(const TMustFinish&) = delete;
    TMustFinish& operator=(const TMustFinish&) = delete;
    std::atomic<int>& Count;
  };
  // A stop left route threads busy (in a call that never returned): this
  // object stays for the rest of the process.
  std::atomic<bool> FLeftBusy{false};
  int FHeadTimeoutMs = 10000;
  int FBodyTimeoutMs = 30000;
  // Last, so that a look of its own ends before the setting reader it
  // reads goes.
  mutable std::mutex FLookLock;
  mutable TScanFolderLookPtr FLook;
};
