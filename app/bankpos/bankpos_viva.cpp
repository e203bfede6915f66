#include "app/bankpos/bankpos_viva.h"

#include "app/bankpos/bankpos_https_client.h"
#include "app/foundation/json_depth.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

#include <QStringList>
#include <QUuid>

#include <chrono>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

QString Setting(const char* AKey) { return GetSetting(QString::fromLatin1(AKey)); }

// The address without blanks and without "/" at its end, so that paths
// join to it.
QString BaseAddress(const char* AKey) {
  QString address = TrimLow(Setting(AKey));
  while (address.endsWith(QLatin1Char('/'))) address.chop(1);
  return address;
}

// Nothing of a bad body may end a sale: anything that is not JSON, or
// nests deeper than any answer of the service, gives a discarded value.
Json ParseJson(const QByteArray& ABody) {
  return ParseJsonBounded<Json>(std::string_view(ABody.constData(), ABody.size()));
}

QString JsonString(const std::string& AText) { return QString::fromUtf8(AText.data(), AText.size()); }

// nlohmann writes a few control characters as short escapes ("\n"); they
// become "\u000a" like every other. The text is a valid dump, so a
// backslash always starts an escape.
std::string LongEscapes(const std::string& ADump) {
  std::string out;
  out.reserve(ADump.size());
  for (std::size_t i = 0; i < ADump.size(); ++i) {
    if (ADump[i] != '\\' || i + 1 >= ADump.size()) {
      out += ADump[i];
      continue;
    }
    const char next = ADump[++i];
    switch (next) {
      case 'b': out += "\\u0008"; break;
      case 'f': out += "\\u000c"; break;
      case 'n': out += "\\u000a"; break;
      case 'r': out += "\\u000d"; break;
      case 't': out += "\\u0009"; break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// The text of a session answer for the log: compact, as received.
QString LogJson(const Json& AValue) {
  return JsonString(AValue.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

QString VivaIsvClientIdKey(bool ADemo) {
  return ADemo ? QStringLiteral("VivaDemoIsvClientId") : QStringLiteral("VivaIsvClientId");
}

QString VivaIsvClientSecretKey(bool ADemo) {
  return ADemo ? QStringLiteral("VivaDemoIsvClientSecret") : QStringLiteral("VivaIsvClientSecret");
}

QString VivaIsvClientId(bool ADemo) { return TrimLow(GetSetting(VivaIsvClientIdKey(ADemo))); }

QString VivaIsvClientSecret(bool ADemo) { return TrimLow(GetSetting(VivaIsvClientSecretKey(ADemo))); }

QString VivaMissingCredentialsText(bool ADemo) {
  if (!VivaIsvClientId(ADemo).isEmpty() && !VivaIsvClientSecret(ADemo).isEmpty()) return QString();
  return Text("Lipsesc datele de integrare Viva: completați „%1” și „%2” în settings.ini.")
      .arg(VivaIsvClientIdKey(ADemo), VivaIsvClientSecretKey(ADemo));
}

QString VivaTokenUrl(bool ADemo) {
  return BaseAddress(ADemo ? "VivaDemoAccountsUrl" : "VivaAccountsUrl") + QStringLiteral("/connect/token");
}

QString VivaApiBaseUrl(bool ADemo) {
  return BaseAddress(ADemo ? "VivaDemoApiUrl" : "VivaApiUrl") + QStringLiteral("/ecr/isv/v1/");
}

std::int64_t VivaIsvAmount(std::int64_t AAmount) { return (AAmount + 500) / 1000; }

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

QString VivaJsonMember(const Json& AObject, const char* AName) {
  if (!AObject.is_object()) return QString();
  const auto it = AObject.find(AName);
  if (it == AObject.end() || it->is_null()) return QString();
  if (it->is_string()) return JsonString(it->get_ref<const std::string&>());
  return JsonString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString VivaJsonText(const Json& AValue) {
  return JsonString(LongEscapes(AValue.dump(-1, ' ', true, Json::error_handler_t::replace)));
}

QString VivaHttpErrorText(long AStatus, const QByteArray& ABody) {
  QString text = QStringLiteral("HTTP %1").arg(AStatus);
  const Json body = ParseJson(ABody);
  if (body.is_object()) {
    text += QStringLiteral(": ") + TrimLow(VivaJsonMember(body, "error") + QLatin1Char(' ') +
                                           VivaJsonMember(body, "detail") + QLatin1Char(' ') +
                                           VivaJsonMember(body, "message"));
  }
  return text;
}

QString BuildVivaSaleJson(const QString& ASessionId, const QString& ATerminalId,
                          const QString& AMerchantId, int ACurrencyCode, std::int64_t AAmount) {
  Json isv = Json::object();
  isv["amount"] = VivaIsvAmount(AAmount);
  isv["terminalMerchantId"] = AMerchantId.toStdString();
  isv["sourceCode"] = "";
  isv["merchantId"] = AMerchantId.toStdString();
  isv["merchantSourceCode"] = "";
  Json body = Json::object();
  body["sessionId"] = ASessionId.toStdString();
  body["terminalId"] = ATerminalId.toStdString();
  body["cashRegisterId"] = "POS-1";
  body["amount"] = AAmount;
  body["currencyCode"] = ACurrencyCode;
  body["merchantReference"] = nullptr;
  body["preauth"] = false;
  body["maxInstalments"] = 0;
  body["tipAmount"] = 0;
  body["isvDetails"] = isv;
  return VivaJsonText(body);
}

QString VivaSessionText(const Json& ASession) {
  QStringList lines;
  if (ASession.is_object())
    for (const auto& item : ASession.items())
      lines << JsonString(item.key()) + QStringLiteral(": ") + VivaJsonMember(ASession, item.key().c_str());
  return TrimLow(lines.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

TVivaApiDevice::TVivaApiDevice(const TBankPosTerminalConfig& AConfig,
                               std::shared_ptr<IBankPosChannel> AChannel)
    : TBankPosDevice(AConfig, std::move(AChannel)) {}

TVivaApiDevice::~TVivaApiDevice() = default;

void TVivaApiDevice::SafeLog(const QString& AText, int ALevel) const {
  QString text = AText;
  if (!FSecret.isEmpty()) text.replace(FSecret, QStringLiteral("***"));
  if (!FBearerToken.isEmpty()) text.replace(FBearerToken, QStringLiteral("***"));
  Log(text, ALevel);
}

QList<QByteArray> TVivaApiDevice::BearerHeaders() const {
  return {QByteArrayLiteral("Authorization: Bearer ") + FBearerToken.toUtf8(),
          QByteArrayLiteral("Content-Type: application/json")};
}

bool TVivaApiDevice::RequestVivaToken(bool ADemo, QString& AError) {
  FBearerToken.clear();
  TBankPosHttpsClient client({FConnectTimeoutMs, FResponseTimeoutMs, TrimLow(GetSetting("HttpsCaFile"))});
  const QByteArray credentials = (VivaIsvClientId(ADemo) + QLatin1Char(':') + FSecret).toUtf8();
  const QList<QByteArray> headers = {
      QByteArrayLiteral("Authorization: Basic ") + credentials.toBase64(),
      QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded")};
  TBankPosHttpResponse response;
  try {
    response = client.Send("POST", VivaTokenUrl(ADemo), headers, QByteArrayLiteral("grant_type=client_credentials"));
  } catch (const EBankPosHttpError& e) {
    AError = Text("Token Viva: ") + e.Message();
    return false;
  }
  if (response.Status != 200) {
    AError = Text("Token Viva: ") + VivaHttpErrorText(response.Status, response.Body);
    return false;
  }
  FBearerToken = VivaJsonMember(ParseJson(response.Body), "access_token");
  if (FBearerToken.isEmpty()) {
    AError = Text("BearerToken not received");
    return false;
  }
  return true;
}

bool TVivaApiDevice::PollSession(TBankPosHttpsClient& AClient, const QString& AUrl,
                                 const QString& ASessionId, std::uint32_t ALimitMs,
                                 TBankPosSaleResult& AResult, QString& AEndText) {
  const auto start = TClock::now();
  const QString timeout = Text("Timout, we waited %1 seconds").arg(ALimitMs / 1000);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(FPollIntervalMs));
    TBankPosHttpResponse response;
    bool answered = true;
    try {
      response = AClient.Send("GET", AUrl, BearerHeaders());
    } catch (const EBankPosHttpError& e) {
      // The service may answer the next poll: a broken poll is no result.
      SafeLog(Text("Verificare tranzacție Viva: ") + e.Message(), 1);
      answered = false;
    }

    if (answered && response.Status == 200) {
      const Json session = ParseJson(response.Body);
      if (!session.is_object()) {
        AEndText = Text("Răspuns Viva invalid");
        return false;
      }
      SafeLog(QStringLiteral("<< ") + LogJson(session), 0);
      AResult.TextOutput = VivaSessionText(session);
      const QString received = VivaJsonMember(session, "sessionId");
      if (received != ASessionId) {
        AEndText = Text("Received sessionID: ") + received + Text(" <> sent sessionId: ") + ASessionId;
        return false;
      }
      bool ok = false;
      const qint64 tip = VivaJsonMember(session, "tipAmount").toLongLong(&ok);
      AResult.TipAmount = ok ? tip : 0;
      AResult.AuthCode = VivaJsonMember(session, "authorizationId");
      AResult.RRN = VivaJsonMember(session, "retrievalReferenceNumber");
      AResult.CardNumber = MaskCardNumbers(VivaJsonMember(session, "primaryAccountNumberMasked"));
      AResult.TerminalId = VivaJsonMember(session, "terminalId");
      const QString success = VivaJsonMember(session, "success");
      if (success.isEmpty()) {
        AEndText = VivaJsonMember(session, "message");
        return false;
      }
      const bool paid = success.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
      if (!paid && success.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
        // Only "false" says the payment failed: anything else may stand
        // for one that went through.
        AEndText = Text("Răspuns Viva fără rezultat clar (success: %1)").arg(success);
        return false;
      }
      AResult.FinalAnswer = true;
      AResult.Approved = paid;
      if (!AResult.Approved) AResult.ErrorMessage = VivaJsonMember(session, "message");
      return true;
    }
    if (answered && response.Status != 202 && response.Status < 500) {
      AEndText = Text("Verificare tranzacție Viva: ") + VivaHttpErrorText(response.Status, response.Body);
      return false;
    }
    if (answered && response.Status >= 500)
      SafeLog(Text("Verificare tranzacție Viva: ") + VivaHttpErrorText(response.Status, response.Body), 1);
    if (MsSince(start) > ALimitMs) {
      AEndText = timeout;
      return false;
    }
  }
}

void TVivaApiDevice::AbortSession(TBankPosHttpsClient& AClient, const QString& AUrl) {
  SafeLog(QStringLiteral(">> DELETE ") + AUrl, 0);
  try {
    const TBankPosHttpResponse response = AClient.Send("DELETE", AUrl, BearerHeaders());
    const bool ok = response.Status >= 200 && response.Status <= 299;
    SafeLog(QStringLiteral("<< ") + (ok ? QString::number(response.Status)
                                        : VivaHttpErrorText(response.Status, response.Body)),
            ok ? 0 : 1);
  } catch (const EBankPosHttpError& e) {
    SafeLog(QStringLiteral("<< ") + e.Message(), 1);
  }
}

bool TVivaApiDevice::DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  const bool approved = RunSale(AAmount, AResult);
  // Texts that came from the service: should one ever echo a credential,
  // it goes no further.
  for (QString* text : {&AResult.ErrorMessage, &AResult.TextOutput}) {
    if (!FSecret.isEmpty()) text->replace(FSecret, QStringLiteral("***"));
    if (!FBearerToken.isEmpty()) text->replace(FBearerToken, QStringLiteral("***"));
  }
  return approved;
}

bool TVivaApiDevice::RunSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  const bool demo = Config().Param(QStringLiteral("Demo")) == QLatin1String("1");
  const QString missing = VivaMissingCredentialsText(demo);
  if (!missing.isEmpty()) {
    AResult.ErrorMessage = missing;
    return false;
  }
  FSecret = VivaIsvClientSecret(demo);

  QString error;
  if (!RequestVivaToken(demo, error)) {
    AResult.ErrorMessage = error;
    return false;
  }

  const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const QString body = BuildVivaSaleJson(
      sessionId, Config().Param(QStringLiteral("VivaTerminalID")),
      Config().Param(QStringLiteral("VivaPOSMerchantID")),
      Config().ParamInt(QStringLiteral("CurrencyCode"), 978), AAmount);
  SafeLog(QStringLiteral(">> ") + body, 0);

  TBankPosHttpsClient client({FConnectTimeoutMs, FResponseTimeoutMs, TrimLow(GetSetting("HttpsCaFile"))});
  const QString api = VivaApiBaseUrl(demo);
  try {
    const TBankPosHttpResponse response =
        client.Send("POST", api + QStringLiteral("transactions:sale"), BearerHeaders(), body.toUtf8());
    if (response.Status >= 400 && response.Status <= 499) {
      // The service refused the request: no session was started.
      AResult.ErrorMessage = Text("Vânzare Viva: ") + VivaHttpErrorText(response.Status, response.Body);
      return false;
    }
    if (response.Status < 200 || response.Status > 299)
      SafeLog(Text("Vânzare Viva: ") + VivaHttpErrorText(response.Status, response.Body), 1);
  } catch (const EBankPosHttpError& e) {
    if (!e.RequestSent()) {
      // Nothing of the request left the program.
      AResult.ErrorMessage = Text("Vânzare Viva: ") + e.Message();
      return false;
    }
    SafeLog(Text("Vânzare Viva: ") + e.Message(), 1);
  }
  // From here the session may run on the terminal: only the service can
  // tell the outcome.
  AResult.SaleSent = true;

  const QString sessionUrl = api + QStringLiteral("sessions/") + sessionId;
  QString endText;
  if (PollSession(client, sessionUrl, sessionId, FPollLimitMs, AResult, endText))
    return AResult.Approved;

  // No result: cancel the session, so the card holder cannot pay after the
  // sale is reported, then look once more for a result that came meanwhile.
  AbortSession(client, sessionUrl + QStringLiteral("?cashRegisterId=POS-1"));
  QString ignored;
  if (PollSession(client, sessionUrl, sessionId, FAbortPollLimitMs, AResult, ignored))
    return AResult.Approved;
  AResult.ErrorMessage = endText;
  return false;
}
