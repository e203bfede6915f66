#pragma once
// The listener under the program's two HTTP interfaces, the local API and
// the legacy card-payment interface: cpp-httplib on a fixed pool of worker
// threads, with a listen backlog of kListenBacklog (the library's own is 5,
// which turns a burst of clients into seconds of connection retries) and
// our own socket options (the address may be taken again at once after a
// stop, but is never shared with another listener on the same port, so a
// port in use fails Start).
//
// Every request, whatever its method and path, is handed to one procedure
// as a TApiRequest. A POST body is read only when the procedure asks for
// it, and never beyond TVornakHttpServer::kMaxBodyBytes; POST paths longer
// than TVornakHttpServer::kMaxPostPathBytes are handed over with their body
// left unread (the library's path matcher recurses once per character).
#include "app/services/u_vornak_http_server.h"

#include <QString>

#include <functional>
#include <memory>

class THttpListener {
 public:
  static constexpr int kListenBacklog = 256;

  using TServe = std::function<void(const TApiRequest& ARequest, TApiResponse& AResponse)>;
  // The answer to a request whose handling raised, from the exception's
  // message.
  using TFailure = std::function<void(const QString& AMessage, TApiResponse& AResponse)>;

  struct TOptions {
    int Workers = TVornakHttpServer::kMaxConnections;
    // Requests served on one connection before it is closed; 1 closes
    // every connection after its answer.
    int KeepAliveMaxCount = 1;
    // A name for the accepting thread (at most 15 characters).
    const char* ThreadName = "HttpListen";
  };

  THttpListener(TOptions AOptions, TServe AServe, TFailure AFailure);
  // Stop.
  ~THttpListener();
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  // Resolves AHost, binds AHost:APort and listens. False with the system's
  // reason (a host that does not resolve gets the resolver's). Call once.
  bool Start(const QString& AHost, int APort, QString& AReason);
  // Stops accepting and waits for the requests in progress. Never raises.
  void Stop();
  bool IsRunning() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
