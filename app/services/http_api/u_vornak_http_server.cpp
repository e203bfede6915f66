#include "app/services/http_api/u_vornak_http_server.h"

#include "app/foundation/application_version.h"
#include "app/foundation/json_depth.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"
#include "app/services/card_interface/bankpos_vornak_card_server.h"
#include "app/services/http_api/u_http_listener.h"
#include "app/services/http_api/u_vornak_api_spec.h"
#include "app/services/http_api/u_vornak_http_jobs.h"

#include <exception>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <unistd.h>

namespace {

constexpr const char* kApiVersion = "1.2";
constexpr const char* kService = "vornak-driver";

// ASCII letters lower-cased, every other character as it is.
QString LowerAscii(const QString& AText) {
  QString result = AText;
  for (QChar& c : result)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
  return result;
}

QByteArray LowerAscii(const QByteArray& AText) {
  QByteArray result = AText;
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return result;
}

bool SameAscii(const QByteArray& A, const QByteArray& B) { return LowerAscii(A) == LowerAscii(B); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded and "+" made a blank, then read as text.
QString DecodeFormComponent(const QByteArray& AText) {
  QByteArray bytes;
  bytes.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < AText.size() && HexValue(AText[i + 1]) >= 0 &&
               HexValue(AText[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(AText[i + 1]) * 16 + HexValue(AText[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return DecodeTextBytes(bytes);
}

TApiJson ErrorEnvelope(const QString& ACode, const QString& AMessage) {
  return TApiJson::object(
      {{"ok", false},
       {"error", TApiJson::object({{"code", ACode.toStdString()},
                                   {"message", AMessage.toStdString()}})}});
}

// The refusal of a request before anything runs: no CORS headers.
void SendRefusal(TApiResponse& AResponse, VornakApiError::TCode ACode, const QString& AMessage) {
  AResponse.Clear();
  AResponse.Status = ACode.Status;
  AResponse.ContentType = QByteArrayLiteral("application/json; charset=utf-8");
  AResponse.Body = QByteArray::fromStdString(ApiJsonText(ErrorEnvelope(QLatin1String(ACode.Code), AMessage)));
}

// ":" and up to five digits (an empty port too).
bool IsPortSuffix(const QByteArray& AText) {
  if (!AText.startsWith(':') || AText.size() > 6) return false;
  for (qsizetype i = 1; i < AText.size(); ++i)
    if (AText[i] < '0' || AText[i] > '9') return false;
  return true;
}

bool IsAddress(int AFamily, const QByteArray& AText) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AFamily, AText.constData(), address) == 1;
}

QByteArray ThisHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return QByteArray();
  return LowerAscii(QByteArray(name));
}

void SendBodyReadError(TApiResponse& AResponse, TApiBodyRead AOutcome) {
  if (AOutcome == TApiBodyRead::abrTooLarge)
    TVornakHttpServer::SendError(AResponse, VornakApiError::RequestBodyError,
                                 QStringLiteral("Request body too large"));
  else if (AOutcome == TApiBodyRead::abrTimedOut)
    TVornakHttpServer::SendError(AResponse, 408, QLatin1String(VornakApiError::RequestBodyError.Code),
                                 QStringLiteral("Request body timed out"));
  else
    TVornakHttpServer::SendError(AResponse, 400, QLatin1String(VornakApiError::RequestBodyError.Code),
                                 QStringLiteral("Request body could not be read"));
}

void QueueLog(const TLogProc& AOnLog, const QString& AText, TLogLevel ALevel) {
  if (!AOnLog) return;
  QueueToMainThread([onLog = AOnLog, AText, ALevel] { onLog(AText, ALevel, QString()); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Small types and helpers
// ---------------------------------------------------------------------------

void AppendFormFields(const QByteArray& AText, TApiParams& AParams) {
  for (const QByteArray& piece : AText.split('&')) {
    if (piece.isEmpty()) continue;
    const qsizetype equals = piece.indexOf('=');
    if (equals < 0)
      AParams.emplace_back(DecodeFormComponent(piece), QString());
    else
      AParams.emplace_back(DecodeFormComponent(piece.left(equals)),
                           DecodeFormComponent(piece.mid(equals + 1)));
  }
}

QString ApiExceptionMessage(std::exception_ptr AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown exception");
  }
}

bool ReadWholeNumber(const QString& AText, std::int64_t& AValue) {
  if (AText.isEmpty()) return false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool sign = i == 0 && AText.size() > 1 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
    if (!digit && !sign) return false;
  }
  bool ok = false;
  const qlonglong value = AText.toLongLong(&ok);
  if (!ok) return false;
  AValue = value;
  return true;
}

bool OriginAllowed(const QByteArray& AOrigin, const QString& AAllowedOrigins) {
  const QByteArray origin = LowerAscii(AOrigin);
  for (const QString& entry : AAllowedOrigins.split(QLatin1Char(';'))) {
    const QString trimmed = TrimLow(entry);
    if (!trimmed.isEmpty() && LowerAscii(trimmed.toUtf8()) == origin) return true;
  }
  return false;
}

bool HostAllowed(const QByteArray& AHost, const QString& AAllowedHosts) {
  const QByteArray host = LowerAscii(AHost.trimmed());
  if (host.isEmpty()) return true;
  // No name holds a control character or a blank; a NUL byte would end the
  // name early for the address parser ("127.0.0.1\0.evil.example").
  for (const char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  if (host.startsWith('[')) {
    const qsizetype close = host.indexOf(']');
    if (close < 0) return false;
    const QByteArray rest = host.mid(close + 1);
    return (rest.isEmpty() || IsPortSuffix(rest)) && IsAddress(AF_INET6, host.mid(1, close - 1));
  }
  QByteArray name = host;
  const qsizetype colon = host.lastIndexOf(':');
  if (colon >= 0) {
    // An IPv6 address without brackets is no name either.
    if (host.indexOf(':') != colon) return IsAddress(AF_INET6, host);
    if (!IsPortSuffix(host.mid(colon))) return false;
    name = host.left(colon);
  }
  if (name.endsWith('.')) name.chop(1);
  if (name.isEmpty()) return false;
  if (name == "localhost" || IsAddress(AF_INET, name)) return true;
  if (name == ThisHostName()) return true;
  for (const QString& entry : AAllowedHosts.split(QLatin1Char(';'))) {
    QByteArray allowed = LowerAscii(TrimLow(entry).toUtf8());
    if (allowed.endsWith('.')) allowed.chop(1);
    if (!allowed.isEmpty() && (allowed == name || allowed == host)) return true;
  }
  return false;
}

bool RefusedHost(const TApiHeaders& AHeaders, const QString& AAllowedHosts, QByteArray& AHost) {
  for (const auto& [name, value] : AHeaders) {
    if (!SameAscii(name, QByteArrayLiteral("Host")) || HostAllowed(value, AAllowedHosts)) continue;
    AHost = value.trimmed();
    return true;
  }
  return false;
}

bool FromAnotherSite(const TApiHeaders& AHeaders) {
  for (const auto& [name, value] : AHeaders) {
    if (!SameAscii(name, QByteArrayLiteral("Sec-Fetch-Site"))) continue;
    const QByteArray site = LowerAscii(value.trimmed());
    if (site == "cross-site" || site == "same-site") return true;
  }
  return false;
}

TApiBodyRead RequestParams(const TApiRequest& ARequest, TApiParams& AParams) {
  AParams = ARequest.Query();
  const QByteArray contentType = LowerAscii(ARequest.Header(QByteArrayLiteral("Content-Type")));
  if (!SameAscii(ARequest.Method(), QByteArrayLiteral("POST")) ||
      !contentType.startsWith("application/x-www-form-urlencoded"))
    return TApiBodyRead::abrOk;
  QByteArray body;
  const TApiBodyRead outcome = ARequest.ReadBody(body);
  if (outcome == TApiBodyRead::abrOk) AppendFormFields(body, AParams);
  return outcome;
}

QString UnknownCardOutcomePrefix() {
  return QString::fromUtf8(
      "REZULTAT NECUNOSCUT (suma a ajuns la terminal, fără răspuns final - verificați POS-ul): ");
}

QString CommErrorKindApiText(TFiscalCommErrorKind AKind) {
  switch (AKind) {
    case TFiscalCommErrorKind::cekWrongMode: return QStringLiteral("wrong_mode");
    case TFiscalCommErrorKind::cekNoPaper: return QStringLiteral("no_paper");
    case TFiscalCommErrorKind::cekNoConnection: return QStringLiteral("no_connection");
    case TFiscalCommErrorKind::cekPortBusy: return QStringLiteral("port_busy");
    case TFiscalCommErrorKind::cekPortMissing: return QStringLiteral("port_missing");
    default: return QStringLiteral("other");
  }
}

TApiRequest::TApiRequest(QByteArray AMethod, QString APath, TApiParams AQuery,
                         TApiHeaders AHeaders, TBodyReader ABody, TClientGone AClientGone)
    : FMethod(std::move(AMethod)),
      FPath(std::move(APath)),
      FQuery(std::move(AQuery)),
      FHeaders(std::move(AHeaders)),
      FBodyReader(std::move(ABody)),
      FClientGone(std::move(AClientGone)) {}

QString TApiRequest::QueryParam(const QString& AName) const {
  for (const auto& [name, value] : FQuery)
    if (name.compare(AName, Qt::CaseInsensitive) == 0) return value;
  return QString();
}

bool TApiRequest::HasQueryParam(const QString& AName) const {
  for (const auto& param : FQuery)
    if (param.first.compare(AName, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QByteArray TApiRequest::Header(const QByteArray& AName) const {
  for (const auto& [name, value] : FHeaders)
    if (SameAscii(name, AName)) return value;
  return QByteArray();
}

QList<QByteArray> TApiRequest::HeaderValues(const QByteArray& AName) const {
  QList<QByteArray> values;
  for (const auto& [name, value] : FHeaders)
    if (SameAscii(name, AName)) values.append(value);
  return values;
}

TApiBodyRead TApiRequest::ReadBody(QByteArray& ABytes) const {
  if (!FBodyRead) {
    FBodyRead = true;
    FBodyOutcome = FBodyReader ? FBodyReader(FBody) : TApiBodyRead::abrOk;
  }
  ABytes = FBody;
  return FBodyOutcome;
}

bool TApiRequest::ClientGone() const { return FClientGone && FClientGone(); }

void TApiResponse::SetHeader(const QByteArray& AName, const QByteArray& AValue) {
  for (auto& header : Headers) {
    if (SameAscii(header.first, AName)) {
      header.second = AValue;
      return;
    }
  }
  Headers.emplace_back(AName, AValue);
}

void TApiResponse::Clear() {
  Status = 200;
  ContentType.clear();
  Body.clear();
  Headers.clear();
}

// ---------------------------------------------------------------------------
// The listener
// ---------------------------------------------------------------------------

TVornakHttpServer::TVornakHttpServer(TLogProc AOnLog)
    : FOnLog(std::move(AOnLog)),
      FSettingReader([](const QString& AKey) { return GetSetting(AKey); }),
      FJobClock([] { return QDateTime::currentDateTime(); }),
      FJobCounter(&JobNameCounter()) {
  RegisterCoreRoutes();
  RegisterJobRoutes();
  RegisterDeviceRoutes();
  // The legacy card-payment interface on this port too; it never listens
  // by itself here.
  FLegacyCard = std::make_shared<TBankPosVornakCardServer>(LegacyCardLogProc());
}

TVornakHttpServer::~TVornakHttpServer() { Stop(); }

std::pair<QString, int> TVornakHttpServer::ResolveBinding(const QString& AHost, int APort) {
  QString host = TrimLow(AHost);
  if (host.isEmpty()) host = QStringLiteral("127.0.0.1");
  return {host, APort <= 0 ? kDefaultPort : APort};
}

bool TVornakHttpServer::Start(const QString& AHost, int APort, QString& AErrorMessage) {
  std::lock_guard lifecycle(FLifecycleLock);
  if (FListener) return true;
  std::tie(FHost, FPort) = ResolveBinding(AHost, APort);
  THttpListener::TOptions options{kMaxConnections, 1, "HttpApiListen", FHeadTimeoutMs, FBodyTimeoutMs};
  options.StopWaitMs = kStopWaitMs;
  options.KeepWaiting = [this] { return FMustFinish > 0; };
  auto listener = std::make_unique<THttpListener>(
      std::move(options),
      [this](const TApiRequest& ARequest, TApiResponse& AResponse) { Serve(ARequest, AResponse); },
      [](const QString& AMessage, TApiResponse& AResponse) {
        SendError(AResponse, VornakApiError::InternalError, AMessage);
      },
      [](int AStatus, const QString& AMessage, TApiResponse& AResponse) {
        // A head too large or with bare line feeds, a body whose length
        // cannot be read from it, or one that came too slowly.
        const char* code = AStatus == VornakApiError::HeaderTooLarge.Status ? VornakApiError::HeaderTooLarge.Code
                           : AMessage == QLatin1String(THttpListener::kBareLineFeedMessage)
                               ? VornakApiError::InvalidRequest.Code
                               : VornakApiError::RequestBodyError.Code;
        SendError(AResponse, AStatus, QLatin1String(code), AMessage);
      });
  QString reason;
  if (!listener->Start(FHost, FPort, reason)) {
    AErrorMessage =
        QStringLiteral("Serverul HTTP nu a pornit pe %1:%2: %3").arg(FHost).arg(FPort).arg(reason);
    return false;
  }
  FStopping = false;
  FListener = std::move(listener);
  return true;
}

void TVornakHttpServer::Stop() {
  std::unique_ptr<THttpListener> listener;
  {
    std::lock_guard lifecycle(FLifecycleLock);
    listener = std::move(FListener);
  }
  if (!listener) return;
  {
    std::lock_guard stopping(FStopMutex);
    FStopping = true;
  }
  FStopSignal.notify_all();
  if (!listener->Stop()) FLeftBusy = true;
}

bool TVornakHttpServer::IsActive() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FListener && FListener->IsRunning();
}

QString TVornakHttpServer::Host() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FHost;
}

int TVornakHttpServer::Port() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FPort;
}

void TVornakHttpServer::Serve(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!CheckHost(ARequest, AResponse)) return;
  if (!CheckOrigin(ARequest, AResponse)) return;
  const QByteArray& method = ARequest.Method();
  if (method == "GET" || method == "HEAD" || method == "POST")
    Dispatch(ARequest, AResponse);
  else
    HandleOtherMethod(ARequest, AResponse);
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

void TVornakHttpServer::SetState(const TVornakApiState& AState, IFiscalDevicePtr ADevice) {
  std::lock_guard lock(FStateLock);
  FState = AState;
  FDevice = std::move(ADevice);
  if (!AState.DriverStarted) FStopRequested = false;
}

void TVornakHttpServer::GetState(TVornakApiState& AState, IFiscalDevicePtr& ADevice) const {
  std::lock_guard lock(FStateLock);
  AState = FState;
  ADevice = FDevice;
}

bool TVornakHttpServer::IsReady() const {
  std::lock_guard lock(FStateLock);
  return FState.DriverStarted && FState.Connected;
}

TVornakProcessingControl TVornakHttpServer::ProcessingControl() const {
  std::lock_guard lock(FStateLock);
  return FProcessingControl;
}

void TVornakHttpServer::SetProcessingControl(TVornakProcessingControl AControl) {
  std::lock_guard lock(FStateLock);
  FProcessingControl = std::move(AControl);
}

void TVornakHttpServer::SetSettingReader(std::function<QString(const QString&)> AReader) {
  FSettingReader = std::move(AReader);
}

QString TVornakHttpServer::Setting(const QString& AKey) const { return FSettingReader(AKey); }

void TVornakHttpServer::SetScanFolderLook(TScanFolderLookPtr ALook) {
  const std::lock_guard guard(FLookLock);
  FLook = std::move(ALook);
}

TScanFolderLookPtr TVornakHttpServer::ScanFolderLook() const {
  const std::lock_guard guard(FLookLock);
  if (!FLook) {
    TScanFolderLook::TOptions options;
    options.FolderSetting = [this] { return Setting(QStringLiteral("ScanFolder")); };
    FLook = std::make_shared<TScanFolderLook>(std::move(options));
  }
  return FLook;
}

void TVornakHttpServer::SetRequestDeadlines(int AHeadMs, int ABodyMs) {
  std::lock_guard lifecycle(FLifecycleLock);
  FHeadTimeoutMs = AHeadMs;
  FBodyTimeoutMs = ABodyMs;
}

// ---------------------------------------------------------------------------
// Routing
// ---------------------------------------------------------------------------

void TVornakHttpServer::AddRoute(const QString& APath, TApiRoute AHandler) {
  std::lock_guard lock(FRouteLock);
  FRoutes[LowerAscii(APath)] = std::move(AHandler);
}

void TVornakHttpServer::SetLegacyCardHandler(IVornakLegacyCardHandlerPtr AHandler) {
  std::lock_guard lock(FRouteLock);
  FLegacyCard = std::move(AHandler);
}

TLegacyCardLogProc TVornakHttpServer::LegacyCardLogProc() const {
  // Carries its own copy of the log procedure, so it stays valid wherever
  // the card interface keeps it.
  return [onLog = FOnLog](const QString& AText, bool AIsError) {
    QueueLog(onLog, QStringLiteral("POS bancar (4040): ") + AText,
             AIsError ? TLogLevel::llError : TLogLevel::llInfo);
  };
}

void TVornakHttpServer::Log(const QString& AText, TLogLevel ALevel) const {
  QueueLog(FOnLog, AText, ALevel);
}

bool TVornakHttpServer::CheckHost(const TApiRequest& ARequest, TApiResponse& AResponse) {
  QByteArray host;
  if (!RefusedHost(ARequest.Headers(), Setting(QStringLiteral("HttpApiAllowedHosts")), host)) return true;
  SendRefusal(AResponse, VornakApiError::HostNotAllowed,
              QStringLiteral("Host not allowed: ") + QString::fromUtf8(host));
  return false;
}

bool TVornakHttpServer::CheckOrigin(const TApiRequest& ARequest, TApiResponse& AResponse) {
  const QList<QByteArray> origins = ARequest.HeaderValues(QByteArrayLiteral("Origin"));
  if (origins.isEmpty()) {
    // A page of another site that sends no "Origin" (an image, a no-cors
    // fetch) is still a page of another site. (The card interface refuses
    // such requests itself, in its own answer.)
    if (LowerAscii(ARequest.Path()).startsWith(QLatin1String("/api/")) && FromAnotherSite(ARequest.Headers())) {
      SendRefusal(AResponse, VornakApiError::OriginNotAllowed, QStringLiteral("Cross-site request refused"));
      return false;
    }
    AResponse.CorsOrigin = QByteArrayLiteral("*");
    return true;
  }
  const QString allowed = Setting(QStringLiteral("HttpApiAllowedOrigins"));
  for (const QByteArray& origin : origins) {
    if (OriginAllowed(origin, allowed)) continue;
    // Refused before anything else: no CORS headers, nothing run.
    SendRefusal(AResponse, VornakApiError::OriginNotAllowed,
                QStringLiteral("Origin not allowed: ") + QString::fromUtf8(origin));
    return false;
  }
  AResponse.CorsOrigin = origins.first();
  return true;
}

void TVornakHttpServer::HandleOtherMethod(const TApiRequest& ARequest, TApiResponse& AResponse) {
  try {
    if (SameAscii(ARequest.Method(), QByteArrayLiteral("OPTIONS"))) {
      AddCorsHeaders(AResponse);
      AResponse.Status = 200;
      AResponse.ContentType = QByteArrayLiteral("text/plain");
      AResponse.Body.clear();
      return;
    }
    SendError(AResponse, VornakApiError::MethodNotAllowed, QStringLiteral("Unsupported HTTP method"));
  } catch (...) {
    AResponse.Clear();
    SendError(AResponse, VornakApiError::InternalError, ApiExceptionMessage(std::current_exception()));
  }
}

void TVornakHttpServer::Dispatch(const TApiRequest& ARequest, TApiResponse& AResponse) {
  try {
    if (SameAscii(ARequest.Method(), QByteArrayLiteral("OPTIONS"))) {
      HandleOtherMethod(ARequest, AResponse);
      return;
    }
    const QString path = LowerAscii(ARequest.Path());
    TApiRoute route;
    {
      std::lock_guard lock(FRouteLock);
      const auto found = FRoutes.find(path);
      if (found != FRoutes.end()) route = found->second;
    }
    if (route) {
      route(ARequest, AResponse);
      return;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
      SendError(AResponse, VornakApiError::NotFound, QStringLiteral("Unknown endpoint"));
      return;
    }
    HandOff(ARequest, AResponse);
  } catch (const EScanFolderNotAnswering& e) {
    // The request never waited on the folder: it is told so.
    AResponse.Clear();
    SendError(AResponse, VornakApiError::SettingsError, QString::fromUtf8(e.what()));
  } catch (...) {
    AResponse.Clear();
    SendError(AResponse, VornakApiError::InternalError, ApiExceptionMessage(std::current_exception()));
  }
}

void TVornakHttpServer::HandOff(const TApiRequest& ARequest, TApiResponse& AResponse) {
  IVornakLegacyCardHandlerPtr handler;
  {
    std::lock_guard lock(FRouteLock);
    handler = FLegacyCard;
  }
  TApiParams params;
  const TApiBodyRead outcome = RequestParams(ARequest, params);
  if (outcome != TApiBodyRead::abrOk) {
    SendBodyReadError(AResponse, outcome);
    return;
  }
  bool hasOperation = false;
  for (const auto& param : params)
    hasOperation = hasOperation || param.first.compare(QLatin1String("operation"),
                                                       Qt::CaseInsensitive) == 0;
  if (!handler || !hasOperation) {
    SendError(AResponse, VornakApiError::NotFound, QStringLiteral("Unknown endpoint"));
    return;
  }
  // The card interface fills the answer itself; nothing is added to it.
  TLegacyCardAnswer answer;
  handler->HandleRequest(params, ARequest.Headers(), answer);
  AResponse.Clear();
  AResponse.Status = answer.Status;
  AResponse.ContentType = answer.ContentType;
  if (!answer.Charset.isEmpty()) AResponse.ContentType += "; charset=" + answer.Charset;
  AResponse.Body = answer.Body;
}

// ---------------------------------------------------------------------------
// Answers and requests
// ---------------------------------------------------------------------------

void TVornakHttpServer::AddCorsHeaders(TApiResponse& AResponse) {
  AResponse.SetHeader("Access-Control-Allow-Origin", AResponse.CorsOrigin);
  AResponse.SetHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  AResponse.SetHeader("Access-Control-Allow-Headers",
                      "Content-Type, Accept, Origin, X-Requested-With");
  AResponse.SetHeader("Access-Control-Max-Age", "86400");
  AResponse.SetHeader("Access-Control-Allow-Private-Network", "true");
  if (AResponse.CorsOrigin != "*") AResponse.SetHeader("Vary", "Origin");
}

void TVornakHttpServer::SendJson(TApiResponse& AResponse, int AStatus, const TApiJson& AObject) {
  AddCorsHeaders(AResponse);
  AResponse.Status = AStatus;
  AResponse.ContentType = QByteArrayLiteral("application/json; charset=utf-8");
  AResponse.Body = QByteArray::fromStdString(ApiJsonText(AObject));
}

void TVornakHttpServer::SendError(TApiResponse& AResponse, int AStatus, const QString& ACode,
                                  const QString& AMessage) {
  SendJson(AResponse, AStatus, ErrorEnvelope(ACode, AMessage));
}

void TVornakHttpServer::SendError(TApiResponse& AResponse, VornakApiError::TCode ACode,
                                  const QString& AMessage) {
  SendError(AResponse, ACode.Status, QLatin1String(ACode.Code), AMessage);
}

bool TVornakHttpServer::ReadJsonBody(const TApiRequest& ARequest, TApiResponse& AResponse,
                                     TApiJson& AObject) {
  AObject = TApiJson();
  QByteArray bytes;
  const TApiBodyRead outcome = ARequest.ReadBody(bytes);
  if (outcome == TApiBodyRead::abrTooLarge || outcome == TApiBodyRead::abrFailed ||
      outcome == TApiBodyRead::abrTimedOut) {
    SendBodyReadError(AResponse, outcome);
    return false;
  }
  if (outcome == TApiBodyRead::abrMultipart) {
    SendError(AResponse, VornakApiError::InvalidJson, QStringLiteral("Body is not a JSON object"));
    return false;
  }
  const QString text = DecodeTextBytes(bytes);
  if (TrimLow(text).isEmpty()) {
    SendError(AResponse, VornakApiError::EmptyBody, QStringLiteral("Request body is empty"));
    return false;
  }
  const std::string utf8 = text.toStdString();
  TJsonParseOutcome parse = TJsonParseOutcome::Invalid;
  TApiJson parsed = ParseJsonBounded<TApiJson>(utf8, &parse);
  if (parse == TJsonParseOutcome::TooDeep) {
    SendError(AResponse, VornakApiError::InvalidJson, QStringLiteral("Body is nested too deeply"));
    return false;
  }
  if (parsed.is_discarded() || !parsed.is_object()) {
    SendError(AResponse, VornakApiError::InvalidJson, QStringLiteral("Body is not a JSON object"));
    return false;
  }
  AObject = std::move(parsed);
  return true;
}

bool TVornakHttpServer::RequireMethod(const TApiRequest& ARequest, TApiResponse& AResponse,
                                      const char* AMethod, const QString& APath) {
  if (SameAscii(ARequest.Method(), QByteArray(AMethod))) return true;
  SendError(AResponse, VornakApiError::MethodNotAllowed,
            QStringLiteral("Use %1 for %2").arg(QLatin1String(AMethod), APath));
  return false;
}

int TVornakHttpServer::WaitSeconds(const TApiRequest& ARequest) {
  bool number = false;
  const int seconds = TrimLow(ARequest.QueryParam(QStringLiteral("wait"))).toInt(&number);
  if (!number || seconds < 0) return 0;
  return std::min(seconds, kMaxWaitSeconds);
}

// ---------------------------------------------------------------------------
// Routes that need no device
// ---------------------------------------------------------------------------

void TVornakHttpServer::RegisterCoreRoutes() {
  AddRoute(QStringLiteral("/api/v1/health"),
           [this](const TApiRequest& ARequest, TApiResponse& AResponse) { Health(ARequest, AResponse); });
  AddRoute(QStringLiteral("/api/v1/version"),
           [this](const TApiRequest& ARequest, TApiResponse& AResponse) { Version(ARequest, AResponse); });
  AddRoute(QStringLiteral("/api/v1/openapi.json"),
           [this](const TApiRequest& ARequest, TApiResponse& AResponse) { OpenApi(ARequest, AResponse); });
}

void TVornakHttpServer::Health(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/health"))) return;
  TVornakApiState state;
  IFiscalDevicePtr device;
  GetState(state, device);
  const bool ready = state.DriverStarted && state.Connected;
  SendJson(AResponse, 200,
           TApiJson::object({{"ok", true},
                             {"service", kService},
                             {"server", "running"},
                             {"printer", TApiJson::object({{"ready", ready},
                                                           {"status", ready ? "ready" : "not_ready"},
                                                           {"error", JsonText(state.Error)}})}}));
}

void TVornakHttpServer::Version(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/version"))) return;
  SendJson(AResponse, 200,
           TApiJson::object({{"ok", true},
                             {"service", kService},
                             {"api_version", kApiVersion},
                             {"driver_version", JsonText(CurrentExeVersion())}}));
}

void TVornakHttpServer::OpenApi(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/openapi.json"))) return;
  // Sent as it stands: the document is not re-encoded.
  AddCorsHeaders(AResponse);
  AResponse.Status = 200;
  AResponse.ContentType = QByteArrayLiteral("application/json; charset=utf-8");
  AResponse.Body = ApiSpecText(QLatin1String(kApiVersion));
}
