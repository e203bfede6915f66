#pragma once
// THttpQueryThread: exactly one HTTP or HTTPS request on a thread of its
// own, its outcome handed back on the main thread.
//
// Calling order: create it suspended; set the request (properties, AddKey,
// AddHeaderKey, AddFile, SetContentType); set FreeOnTerminate and
// OnTerminate; Start. When the request is over, OnTerminate runs on the
// main thread with the thread as its argument and reads ExtraParam1 and the
// result properties; with FreeOnTerminate set the object is deleted right
// after the handler returns, so the handler must not keep it. A thread is
// never started twice. A thread that is never started is deleted by its
// creator.
//
// The request goes out through libcurl:
// - an address beginning with "https://" (any letter case) uses TLS 1.2 or
//   newer; the server's certificate and host name are always checked
//   against the system's CAs, plus the CA file of the setting
//   "HttpsCaFile" when it is set (CaFile); plain "http://" is allowed;
// - redirects are followed (at most 15), only to http and https; no
//   cookies; no proxy; HTTP/1.1; the connect time-out ConnectTimeout, the
//   read time-out ReadTimeout (no byte moving for that long ends the
//   request; 0 = the defaults below) and, when set, the total time-out
//   TotalTimeout (the whole request, connection included, ends by then),
//   so that a server that accepts and never answers, or answers a few
//   bytes at a time for ever, fails the request like any other network
//   failure;
//   user agent "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"; the content
//   type ContentType with "; charset=utf-8" (multipart: the multipart type
//   and its boundary); then every header of the list, in list order.
//
// Request kinds:
//   GET                          -> text "GET: ", or DestinationFile
//   POST POST_MULTIPART          -> text "POST MULTIPART: " (form fields in
//                                   order as text parts, then the files)
//   POST POST_WWW_FORM_URLENCODED-> text or DestinationFile, "POST: "
//   POST POST_STRING_IN_BODY     -> text or DestinationFile, "POST: "
// The quoted texts are the prefixes of a protocol error's failure text.
//
// Results: an answer with status 400 or above (after redirects) is a
// protocol error: ProtocolError true, ContentInCaseOfError its body,
// ResponseCode its status, ErrorMessage "Response CODE: <status>" CR LF
// "Response->Text: " + prefix + body. Any other failure: ProtocolError
// false, ContentInCaseOfError empty, ResponseCode 0 unless an answer had
// begun, ErrorMessage the same wrapping around the error's text. A client
// that cannot be set up gives "Error Create HTTP Client: " + Address + CR LF
// + the error, without the wrapping. On success RawTextResponse and
// JSONTextResponse hold the answer decoded as UTF-8 with CR LF after every
// line (empty for a download into a file).
#include "app/services/online/http_download_progress.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

enum TPostType : std::uint8_t {
  POST_MULTIPART = 0,
  POST_WWW_FORM_URLENCODED = 1,
  POST_STRING_IN_BODY = 2,
};

// One form field, or one header.
struct TKeyValue {
  TKeyValue() = default;
  TKeyValue(const QString& AKey, const QString& AValue) : Key(AKey), Value(AValue) {}
  QString Key;
  QString Value;
};

// One file part of a multipart POST; an empty ContentType is chosen by the
// multipart writer from the file's extension.
struct TFileParam {
  TFileParam() = default;
  TFileParam(const QString& AFieldName, const QString& AFilePath, const QString& AContentType)
      : FieldName(AFieldName), FilePath(AFilePath), ContentType(AContentType) {}
  QString FieldName;
  QString FilePath;
  QString ContentType;
};

class THttpQueryThread {
 public:
  using TTerminateHandler = std::function<void(THttpQueryThread* ASender)>;

  // The user agent every request sends.
  static const char* const kUserAgent;
  // The time-outs of a request that sets none (ms).
  static constexpr int kDefaultConnectTimeoutMs = 10000;
  static constexpr int kDefaultReadTimeoutMs = 60000;

  // Stores the address, tag and method and copies the pairs of
  // AMainThreadParameterList (when given) into the form fields, so the
  // caller may drop its list at once. Reads the setting "HttpsCaFile" into
  // CaFile. Not suspended: starts at once (FreeOnTerminate is false then).
  THttpQueryThread(bool ACreateSuspended, const QString& AAddress, int AExtraParam1,
                   bool AUsePOST, const std::vector<TKeyValue>* AMainThreadParameterList = nullptr);
  // Waits for a running request to end; its completion is then dropped.
  ~THttpQueryThread();
  THttpQueryThread(const THttpQueryThread&) = delete;
  THttpQueryThread& operator=(const THttpQueryThread&) = delete;

  // Appends a form field; a key may come more than once.
  void AddKey(const QString& AKey, const QString& AValue);
  // Replaces the value of a header whose key equals AKey ignoring case, in
  // its place; otherwise appends the header.
  void AddHeaderKey(const QString& AKey, const QString& AValue);
  // Appends a file part.
  void AddFile(const QString& AFieldName, const QString& AFilePath, const QString& AContentType);
  void SetContentType(const QString& AContentType) { FContentType = AContentType; }

  // Runs the request on a new thread; nothing when it was started before.
  void Start();

  // Request (set before Start).
  QString Address() const { return FAddress; }
  void SetAddress(const QString& A) { FAddress = A; }
  int ExtraParam1() const { return FExtraParam1; }
  void SetExtraParam1(int A) { FExtraParam1 = A; }
  bool UsePOST() const { return FUsePOST; }
  void SetUsePOST(bool A) { FUsePOST = A; }
  // No byte sent or received for this long (ms, rounded up to seconds)
  // ends the request; 0 or less: kDefaultReadTimeoutMs.
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int A) { FReadTimeout = A; }
  // The connection (TLS included) must stand within this time (ms); 0 or
  // less: kDefaultConnectTimeoutMs.
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int A) { FConnectTimeout = A; }
  // The whole request (connection, request and answer) ends within this
  // time (ms), however slowly the answer keeps coming; 0 or less: no such
  // limit (the connect and read time-outs alone).
  int TotalTimeout() const { return FTotalTimeout; }
  void SetTotalTimeout(int A) { FTotalTimeout = A; }
  std::uint32_t DelayBeforeStartMs() const { return FDelayBeforeStartMs; }
  void SetDelayBeforeStartMs(std::uint32_t A) { FDelayBeforeStartMs = A; }
  bool IsFileDownload() const { return FIsFileDownload; }
  void SetIsFileDownload(bool A) { FIsFileDownload = A; }
  QString DestinationFile() const { return FDestinationFile; }
  void SetDestinationFile(const QString& A) { FDestinationFile = A; }
  TPostType PostType() const { return FPostType; }
  void SetPostType(TPostType A) { FPostType = A; }
  QString BodyString() const { return FBodyString; }
  void SetBodyString(const QString& A) { FBodyString = A; }
  QString ContentType() const { return FContentType; }
  // Extra CA certificates (PEM) trusted beside the system's; empty: none.
  QString CaFile() const { return FCaFile; }
  void SetCaFile(const QString& A) { FCaFile = A; }
  // True: only "https://" is spoken, the address and every redirect alike;
  // a plain "http://" address fails without a request. Default false.
  bool HttpsOnly() const { return FHttpsOnly; }
  void SetHttpsOnly(bool A) { FHttpsOnly = A; }
  // True: DestinationFile is created new, never opened through a link or
  // over a file already there (that fails the request). Default false.
  bool CreateDestinationNew() const { return FCreateDestinationNew; }
  void SetCreateDestinationNew(bool A) { FCreateDestinationNew = A; }
  // The most bytes of the answer kept (in DestinationFile or in memory),
  // an error answer's body included; a longer answer, or one announced
  // longer, fails the request ("The answer is larger than N bytes.", for a
  // file "The answer for \"<file>\" is larger than N bytes."), before more
  // of it is kept. 0 (the default): no limit.
  std::int64_t MaxDownloadBytes() const { return FMaxDownloadBytes; }
  void SetMaxDownloadBytes(std::int64_t A) { FMaxDownloadBytes = A; }
  // The bytes a GET into DestinationFile leaves free on that file's disk,
  // for what the program writes beside it; a part of the answer that would
  // leave fewer is not written and fails the request ("Not enough free disk
  // space for \"<file>\": ..."). AFreeBytes tells the bytes free in a
  // folder, -1 when unknown (then the write goes on); default statvfs. 0
  // (the default): no reserve.
  using TFreeBytes = std::function<std::int64_t(const QString& AFolder)>;
  void SetDiskReserve(std::int64_t ABytes, TFreeBytes AFreeBytes = {}) {
    FDiskReserveBytes = ABytes;
    FFreeBytes = std::move(AFreeBytes);
  }
  // Progress of a GET into a file; updated on the main thread.
  std::shared_ptr<THttpDownloadProgress> DownloadProgressBar() const { return FProgressBar; }
  void SetDownloadProgressBar(std::shared_ptr<THttpDownloadProgress> A) {
    FProgressBar = std::move(A);
  }
  const std::vector<TKeyValue>& PostParams() const { return FPostParams; }
  const std::vector<TKeyValue>& HeaderParams() const { return FHeaderParams; }
  const std::vector<TFileParam>& Files() const { return FFiles; }

  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool A) { FFreeOnTerminate = A; }
  void SetOnTerminate(TTerminateHandler A) { FOnTerminate = std::move(A); }

  // Results (read in OnTerminate).
  int ResponseCode() const { return FResponseCode; }
  bool ProtocolError() const { return FProtocolError; }
  QString RawTextResponse() const { return FRawTextResponse; }
  QString JSONTextResponse() const { return FJSONTextResponse; }
  QString ErrorMessage() const { return FErrorMessage; }
  QString ContentInCaseOfError() const { return FContentInCaseOfError; }
  bool Ok() const { return FOk; }
  // True once the completion has run (OnTerminate included).
  bool Finished() const { return FFinished; }
  // How many request threads exist in the process.
  static int Living();

  // The answer text as the results hold it: UTF-8 decoded, split into lines
  // at CR LF, CR or LF, each line followed by CR LF.
  static QString AnswerText(const QByteArray& ABody);

 private:
  struct TExchange;
  void Execute();
  void Finish();

  QString FAddress;
  int FExtraParam1 = 0;
  bool FUsePOST = false;
  std::vector<TKeyValue> FPostParams;
  std::vector<TKeyValue> FHeaderParams;
  std::vector<TFileParam> FFiles;
  QString FContentType = QStringLiteral("application/json");
  bool FIsFileDownload = false;
  QString FDestinationFile;
  TPostType FPostType = POST_MULTIPART;
  QString FBodyString;
  std::uint32_t FDelayBeforeStartMs = 0;
  int FReadTimeout = 0;
  int FConnectTimeout = 0;
  int FTotalTimeout = 0;
  QString FCaFile;
  bool FHttpsOnly = false;
  bool FCreateDestinationNew = false;
  std::int64_t FMaxDownloadBytes = 0;
  std::int64_t FDiskReserveBytes = 0;
  TFreeBytes FFreeBytes;
  int FResponseCode = 0;
  bool FProtocolError = false;
  QString FRawTextResponse;
  QString FJSONTextResponse;
  QString FErrorMessage;
  QString FContentInCaseOfError;
  bool FOk = false;
  std::shared_ptr<THttpDownloadProgress> FProgressBar;
  std::int64_t FWorkMax = 0;
  std::int64_t FWorkCount = 0;

  bool FFreeOnTerminate = false;
  TTerminateHandler FOnTerminate;
  bool FStarted = false;
  bool FFinished = false;
  std::thread FWorker;
  // Cleared by the destructor, so a completion queued before it is dropped.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
