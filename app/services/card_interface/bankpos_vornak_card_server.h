#pragma once
// The legacy card-payment HTTP interface. Sales programs written for the
// older card-payment program VornakCard ask for a card payment with one
// request whose parameters say "operation", "terminal" and "value", and
// read a small hand-written JSON-like answer ("Status", "TipValue",
// "TextOutput", "ErrorMessage"), character for character as they expect
// it: "text/html" in ISO-8859-1, HTTP status 200 whatever happened.
//
// It is reached in two ways: on its own listener (the main window starts
// and stops it), and through the local HTTP API, which hosts an instance
// that never listens and hands it every request outside "/api/" that
// carries an "operation" parameter.
//
// The log and sale callbacks are process-wide: each creation replaces
// both, so the instance created last serves every instance. One sale at a
// time runs through this interface, for all terminals and both listeners
// together; a second request during a sale is refused at once.
//
// Web pages start no sale: a request that a browser marks as coming from
// another site ("Sec-Fetch-Site" "cross-site" or "same-site") is refused on
// both listeners, and on the own listener a request whose "Origin" is not
// listed in "HttpApiAllowedOrigins" is refused too (the local API refuses
// those itself). Sales programs send neither header. A request whose "Host"
// does not name this computer (HostAllowed, with the names of
// "HttpApiAllowedHosts") gets 403 and the ERROR answer on the own listener:
// a page whose name was made to point at 127.0.0.1 sends its own name.
#include "app/services/http_api/u_vornak_http_server.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class TBankPosVornakCardServer final : public IVornakLegacyCardHandler {
 public:
  static constexpr int kDefaultPort = 40123;
  static constexpr int kMaxConnections = 10;
  // Requests one connection may carry before it is closed.
  static constexpr int kKeepAliveMaxCount = 5;

  // Replaces the process-wide callbacks with these (without ASale, one that
  // runs TBankPosManager::Sale). Nothing listens yet; port 40123.
  explicit TBankPosVornakCardServer(TLegacyCardLogProc AOnLog, TBankPosSaleFunc ASale = {});
  // Stop.
  ~TBankPosVornakCardServer() override;
  TBankPosVornakCardServer(const TBankPosVornakCardServer&) = delete;
  TBankPosVornakCardServer& operator=(const TBankPosVornakCardServer&) = delete;

  // True at once when already listening. Otherwise listens on AHost
  // trimmed ("127.0.0.1" when that is empty) and APort (40123 when 0 or
  // less); on failure false with "API-ul VornakCard (POS bancar) nu a
  // pornit pe <host>:<port>: <reason> (rulează VornakCard vechi?)".
  bool Start(const QString& AHost, int APort, QString& AErrorMessage);
  // Stops listening after the requests in progress. Never raises.
  void Stop();
  bool IsActive() const;
  // The address and port of the last Start (empty and 40123 before any).
  QString Host() const;
  int Port() const;
  // The host and port Start would use for those arguments.
  static std::pair<QString, int> ResolveBinding(const QString& AHost, int APort);

  // The answer to one request: refused when it comes from a web page,
  // else HandleParams; folded and in ISO-8859-1, status 200. An exception
  // becomes the ERROR answer of its message.
  void HandleRequest(const TApiParams& AParams, const TApiHeaders& AHeaders,
                     TLegacyCardAnswer& AAnswer) override;
  // The answer text for the request's parameters (names compared ignoring
  // case, values trimmed); runs the sale when they are sound.
  static QString HandleParams(const TApiParams& AParams);
  // "VornakCard API: " + AText to the card-terminal log (level 2 when
  // AIsError, else 0), then the process-wide log callback. Never raises.
  static void CardServerLog(const QString& AText, bool AIsError);

  // The two answers, before folding. AMessage and ATextOutput get every '"'
  // escaped as \"; the text output is written only when it is not blank.
  static QString ErrorAnswer(const QString& AMessage, const QString& ATextOutput = QString());
  static QString OkAnswer(std::int64_t ATipAmount, const QString& ATextOutput);
  // Romanian diacritics folded, then one byte per character, "?" for a
  // character above U+00FF.
  static QByteArray AnswerBytes(const QString& AAnswer);

  // Test seams: where settings are read (default: the settings store); how
  // long a request's head and body may take to arrive (milliseconds, from
  // the next Start on; default 10 and 30 seconds).
  void SetSettingReader(std::function<QString(const QString&)> AReader);
  void SetRequestDeadlines(int AHeadMs, int ABodyMs);

 private:
  // A request on the own listener.
  void Serve(const TApiRequest& ARequest, TApiResponse& AResponse);

  std::function<QString(const QString&)> FSettingReader;
  mutable std::mutex FLifecycleLock;
  QString FHost;
  int FPort = kDefaultPort;
  std::unique_ptr<THttpListener> FListener;
  int FHeadTimeoutMs = 10000;
  int FBodyTimeoutMs = 30000;
};
