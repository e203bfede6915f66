#include "app/services/card_interface/bankpos_vornak_card_server.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/http_api/u_http_listener.h"

#include <atomic>
#include <climits>
#include <exception>

namespace {

// The state every instance shares. Never destroyed: a sale may still run
// on a connection thread while the process ends.
struct TSharedState {
  std::mutex Lock;  // guards the two callbacks
  TLegacyCardLogProc Log;
  TBankPosSaleFunc Sale;
  // 0 free, 1 a sale of this interface in progress.
  std::atomic<int> Busy{0};
};

TSharedState& Shared() {
  static auto* state = new TSharedState;
  return *state;
}

TBankPosSaleFunc SaleCallback() {
  std::lock_guard lock(Shared().Lock);
  return Shared().Sale;
}

// The value of the first parameter of that name (ignoring case), without
// blanks and control characters at either end; empty when there is none.
QString ParamValue(const TApiParams& AParams, const char* AName, bool* APresent = nullptr) {
  for (const auto& [name, value] : AParams) {
    if (name.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0) {
      if (APresent) *APresent = true;
      return TrimLow(value);
    }
  }
  if (APresent) *APresent = false;
  return QString();
}

QString Escaped(const QString& AText) {
  QString text = AText;
  text.replace(QLatin1Char('"'), QLatin1String("\\\""));
  return text;
}

// Frees the busy flag whatever the sale did.
struct TBusyRelease {
  ~TBusyRelease() { Shared().Busy.exchange(0); }
};

// The message of a body that could not be read.
QString BodyReadError(TApiBodyRead AOutcome) {
  if (AOutcome == TApiBodyRead::abrTooLarge) return QStringLiteral("Request body too large");
  if (AOutcome == TApiBodyRead::abrTimedOut) return QStringLiteral("Request body timed out");
  return QStringLiteral("Request body could not be read");
}

}  // namespace

TBankPosVornakCardServer::TBankPosVornakCardServer(TLegacyCardLogProc AOnLog, TBankPosSaleFunc ASale)
    : FSettingReader([](const QString& AKey) { return GetSetting(AKey); }) {
  if (!ASale)
    ASale = [](int ATerminalId, std::int64_t AAmount, TBankPosSaleResult& AResult) {
      return TBankPosManager::Sale(ATerminalId, AAmount, AResult);
    };
  std::lock_guard lock(Shared().Lock);
  Shared().Log = std::move(AOnLog);
  Shared().Sale = std::move(ASale);
}

TBankPosVornakCardServer::~TBankPosVornakCardServer() { Stop(); }

void TBankPosVornakCardServer::SetSettingReader(std::function<QString(const QString&)> AReader) {
  FSettingReader = std::move(AReader);
}

void TBankPosVornakCardServer::SetRequestDeadlines(int AHeadMs, int ABodyMs) {
  std::lock_guard lifecycle(FLifecycleLock);
  FHeadTimeoutMs = AHeadMs;
  FBodyTimeoutMs = ABodyMs;
}

// ---------------------------------------------------------------------------
// The own listener
// ---------------------------------------------------------------------------

std::pair<QString, int> TBankPosVornakCardServer::ResolveBinding(const QString& AHost, int APort) {
  QString host = TrimLow(AHost);
  // Only this computer unless a host is configured: the interface has no
  // login, and anyone who reaches it can start a card sale.
  if (host.isEmpty()) host = QStringLiteral("127.0.0.1");
  return {host, APort <= 0 ? kDefaultPort : APort};
}

bool TBankPosVornakCardServer::Start(const QString& AHost, int APort, QString& AErrorMessage) {
  std::lock_guard lifecycle(FLifecycleLock);
  if (FListener) return true;
  std::tie(FHost, FPort) = ResolveBinding(AHost, APort);
  auto listener = std::make_unique<THttpListener>(
      THttpListener::TOptions{kMaxConnections, kKeepAliveMaxCount, "CardApiListen", FHeadTimeoutMs, FBodyTimeoutMs},
      [this](const TApiRequest& ARequest, TApiResponse& AResponse) { Serve(ARequest, AResponse); },
      [](const QString& AMessage, TApiResponse& AResponse) {
        AResponse.Status = 200;
        AResponse.ContentType = QByteArrayLiteral("text/html; charset=ISO-8859-1");
        AResponse.Body = AnswerBytes(ErrorAnswer(AMessage));
      },
      [](int AStatus, const QString& AMessage, TApiResponse& AResponse) {
        AResponse.Status = AStatus;
        AResponse.ContentType = QByteArrayLiteral("text/html; charset=ISO-8859-1");
        AResponse.Body = AnswerBytes(ErrorAnswer(AMessage));
      });
  QString reason;
  if (!listener->Start(FHost, FPort, reason)) {
    AErrorMessage = Text("API-ul VornakCard (POS bancar) nu a pornit pe %1:%2: %3 (rulează VornakCard vechi?)")
                        .arg(FHost, QString::number(FPort), reason);
    return false;
  }
  FListener = std::move(listener);
  return true;
}

void TBankPosVornakCardServer::Stop() {
  std::unique_ptr<THttpListener> listener;
  {
    std::lock_guard lifecycle(FLifecycleLock);
    listener = std::move(FListener);
  }
  if (listener) listener->Stop();
}

bool TBankPosVornakCardServer::IsActive() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FListener && FListener->IsRunning();
}

QString TBankPosVornakCardServer::Host() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FHost;
}

int TBankPosVornakCardServer::Port() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FPort;
}

void TBankPosVornakCardServer::Serve(const TApiRequest& ARequest, TApiResponse& AResponse) {
  TLegacyCardAnswer answer;
  const QList<QByteArray> origins = ARequest.HeaderValues(QByteArrayLiteral("Origin"));
  const QString allowed = origins.isEmpty() ? QString() : FSettingReader(QStringLiteral("HttpApiAllowedOrigins"));
  QByteArray refusedOrigin;
  bool originRefused = false;
  for (const QByteArray& origin : origins) {
    if (OriginAllowed(origin, allowed)) continue;
    refusedOrigin = origin;
    originRefused = true;
    break;
  }
  TApiParams params;
  QByteArray refusedHost;
  if (RefusedHost(ARequest.Headers(), FSettingReader(QStringLiteral("HttpApiAllowedHosts")), refusedHost)) {
    // A name a web page had pointed at this computer: nothing runs.
    answer.Status = 403;
    answer.ContentType = QByteArrayLiteral("text/html");
    answer.Charset = QByteArrayLiteral("ISO-8859-1");
    answer.Body = AnswerBytes(ErrorAnswer(QStringLiteral("Host not allowed: ") + QString::fromUtf8(refusedHost)));
  } else if (FromAnotherSite(ARequest.Headers())) {
    // Refused by HandleRequest before it looks at any parameter; the body
    // is not read.
    HandleRequest(params, ARequest.Headers(), answer);
  } else if (originRefused) {
    answer.ContentType = QByteArrayLiteral("text/html");
    answer.Charset = QByteArrayLiteral("ISO-8859-1");
    answer.Body = AnswerBytes(ErrorAnswer(QStringLiteral("Origin not allowed: ") + QString::fromUtf8(refusedOrigin)));
  } else {
    const TApiBodyRead outcome = RequestParams(ARequest, params);
    if (outcome == TApiBodyRead::abrOk) {
      HandleRequest(params, ARequest.Headers(), answer);
    } else {
      answer.ContentType = QByteArrayLiteral("text/html");
      answer.Charset = QByteArrayLiteral("ISO-8859-1");
      answer.Body = AnswerBytes(ErrorAnswer(BodyReadError(outcome)));
    }
  }
  AResponse.Clear();
  AResponse.Status = answer.Status;
  AResponse.ContentType = answer.ContentType + "; charset=" + answer.Charset;
  AResponse.Body = answer.Body;
}

// ---------------------------------------------------------------------------
// Requests and answers
// ---------------------------------------------------------------------------

void TBankPosVornakCardServer::HandleRequest(const TApiParams& AParams, const TApiHeaders& AHeaders,
                                             TLegacyCardAnswer& AAnswer) {
  AAnswer.Status = 200;
  AAnswer.ContentType = QByteArrayLiteral("text/html");
  AAnswer.Charset = QByteArrayLiteral("ISO-8859-1");
  QString text;
  try {
    if (FromAnotherSite(AHeaders))
      text = ErrorAnswer(QStringLiteral("Cross-site request refused"));
    else
      text = HandleParams(AParams);
  } catch (...) {
    const QString message = ApiExceptionMessage(std::current_exception());
    CardServerLog(message, true);
    text = ErrorAnswer(message);
  }
  AAnswer.Body = AnswerBytes(text);
}

QString TBankPosVornakCardServer::HandleParams(const TApiParams& AParams) {
  if (AParams.empty()) return ErrorAnswer(QStringLiteral("No parameters"));

  int terminal = 1;
  const QString terminalText = ParamValue(AParams, "terminal");
  if (!terminalText.isEmpty()) {
    std::int64_t value = 0;
    if (!ReadWholeNumber(terminalText, value) || value < INT_MIN || value > INT_MAX)
      return ErrorAnswer(QStringLiteral("Invalid Terminal ID"));
    terminal = static_cast<int>(value);
  }

  const QString operation = ParamValue(AParams, "operation");
  if (operation.isEmpty()) return ErrorAnswer(QStringLiteral("Missing operation parameter value"));
  if (operation != QLatin1String("sale"))
    return ErrorAnswer(QStringLiteral("Operation ") + operation + QStringLiteral(" not supported"));

  bool amountGiven = false;
  ParamValue(AParams, "amount", &amountGiven);
  if (amountGiven)
    return ErrorAnswer(
        QStringLiteral("Parameter amount is not supported, use value (integer, bani: 1050 = 10.50 lei)"));
  const QString valueText = ParamValue(AParams, "value");
  if (valueText.isEmpty()) return ErrorAnswer(QStringLiteral("Missing Value parameter"));
  std::int64_t amount = 0;
  if (!ReadWholeNumber(valueText, amount) || amount <= 0)
    return ErrorAnswer(QStringLiteral("Operation Value: ") + valueText + QStringLiteral(" is invalid"));

  int expected = 0;
  if (!Shared().Busy.compare_exchange_strong(expected, 1)) {
    CardServerLog(Text("Cerere refuzată: o tranzacție este deja în curs"), true);
    return ErrorAnswer(QStringLiteral("There is a currently running transaction - please retry"));
  }
  const QString amountText = FormatAmountLei(amount);
  TBankPosSaleResult result;
  {
    TBusyRelease release;
    CardServerLog(Text("Plată card %1 pe POS-ul bancar %2").arg(amountText, QString::number(terminal)),
                  false);
    ClearSaleResult(result);
    const TBankPosSaleFunc sale = SaleCallback();
    if (sale) sale(terminal, amount, result);
  }

  QString answer;
  QString message = result.ErrorMessage;
  if (result.ErrorCode == QLatin1String("TERMINAL_NOT_FOUND")) {
    answer = ErrorAnswer(QStringLiteral("Cannot find terminal with ID:") + QString::number(terminal));
  } else if (result.ErrorCode == QLatin1String("TERMINAL_BUSY")) {
    answer = ErrorAnswer(QStringLiteral("There is a currently running transaction - please retry"));
  } else if (result.Approved) {
    answer = OkAnswer(result.TipAmount, result.TextOutput);
  } else {
    // The amount may have reached the terminal: the caller must check it
    // there and never take this for a refusal.
    if (SaleResultOutcome(result) < 0) message = UnknownCardOutcomePrefix() + message;
    answer = ErrorAnswer(message, result.TextOutput);
  }
  if (result.Approved)
    CardServerLog(Text("Plată card %1 aprobată").arg(amountText), false);
  else
    CardServerLog(Text("Plată card %1: %2").arg(amountText, message), true);
  return answer;
}

void TBankPosVornakCardServer::CardServerLog(const QString& AText, bool AIsError) {
  // A log line never changes what a sale answers.
  try {
    TBankPosManager::Log(QStringLiteral("VornakCard API: ") + AText, AIsError ? 2 : 0);
  } catch (...) {
  }
  try {
    TLegacyCardLogProc log;
    {
      std::lock_guard lock(Shared().Lock);
      log = Shared().Log;
    }
    if (log) log(AText, AIsError);
  } catch (...) {
  }
}

QString TBankPosVornakCardServer::ErrorAnswer(const QString& AMessage, const QString& ATextOutput) {
  QString answer = QStringLiteral("{\n\"Status\": \"ERROR\",\n\"ErrorMessage\" :\"") + Escaped(AMessage) +
                   QStringLiteral("\" ");
  if (TrimLow(ATextOutput).isEmpty()) return answer + QStringLiteral("\n}");
  return answer + QStringLiteral(",\n\"TextOutput\" :\"") + Escaped(ATextOutput) + QStringLiteral("\"\n\n}");
}

QString TBankPosVornakCardServer::OkAnswer(std::int64_t ATipAmount, const QString& ATextOutput) {
  return QStringLiteral("{\n\"Status\":\"OK\",\"TipValue\" :") + QString::number(ATipAmount) +
         QStringLiteral(",\"TextOutput\" :\"") + Escaped(ATextOutput) + QStringLiteral("\"\n}");
}

QByteArray TBankPosVornakCardServer::AnswerBytes(const QString& AAnswer) {
  QByteArray bytes;
  const QList<uint> characters = FoldDiacritics(AAnswer).toUcs4();
  bytes.reserve(characters.size());
  for (const uint c : characters) bytes += c <= 0xFF ? static_cast<char>(c) : '?';
  return bytes;
}
