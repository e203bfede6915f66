#pragma once
// The listener under the program's two HTTP interfaces, the local API and
// the legacy card-payment interface: cpp-httplib parses requests and writes
// answers, in front of it a connection stage of our own, with a listen
// backlog of kListenBacklog (the library's own is 5, which turns a burst of
// clients into seconds of connection retries) and our own socket options
// (the address may be taken again at once after a stop, but is never shared
// with another listener on the same port, so a port in use fails Start).
//
// Connections: one thread accepts, one thread reads the head (request line
// and headers) of every connection at once, and only a connection whose
// head is whole takes one of the Workers route threads. A slow or silent
// client therefore never holds a route thread: its head must be whole
// within HeadTimeoutMs of the connection (or of its previous answer), else
// the connection is closed; a head longer than kMaxHeadBytes gets 431 (the
// procedure's refusal) as soon as that many bytes came, and nothing more of
// it is kept; one with a line that ends in a bare line feed (all of its
// lines or only one) gets 400 as soon as that line came, and so does one
// that gives both "Content-Length" and "Transfer-Encoding" once it is
// whole. A connection kept open after its answer goes back to the head
// stage, unless its request carried a body: a body a refusal left unread
// must never be read as a request of its own. A request target in absolute
// form ("http://name/path") names the host in place of "Host".
//
// Bodies come within BodyTimeoutMs of the head, with no pause longer than
// BodyGapMs between bytes, and, once BodyGraceMs have passed, at
// MinBodyBytesPerSecond on average at least; a body that falls behind is
// cut and answered 408 "Request body timed out" (the procedure's refusal,
// or its own answer to a body read that timed out), and its connection is
// closed. A POST body of at most kMaxEarlyBodyBytes declared by
// "Content-Length" (without "Transfer-Encoding" or "Expect") is read whole
// by the head stage too, so a slow one never holds a route thread either;
// any other POST body (chunked, larger, or one the client sends only after
// "100 Continue") is read on the route thread, and such requests, with the
// procedures that wait long (TLongTurn), never take the last
// kReservedRouteThreads route threads: requests without a body, or whose
// body is whole, are served beside them. A procedure can tell whether its
// client has gone (TApiRequest::ClientGone), and stops waiting for nobody.
//
// Every request, whatever its method and path, is handed to one procedure
// as a TApiRequest: methods the library's parser does not know (any token,
// "FOO" or "get") reach it as they were sent, with their body unread and
// the connection closed after the answer. A POST body reaches the procedure
// only when it asks for it, and never beyond TVornakHttpServer::kMaxBodyBytes;
// POST paths longer than TVornakHttpServer::kMaxPostPathBytes are handed
// over with their body left unread (the library's path matcher recurses
// once per character).
#include "app/services/http_api/u_vornak_http_server.h"

#include <QString>

#include <functional>
#include <memory>

//
// Descriptors: every connection holds one, and the process has a limit of
// them (its soft RLIMIT_NOFILE, read at Start). A part of that limit is
// never used by the listeners (ReserveFor): the device, the scan thread,
// the logs, and the wake-up descriptors every new thread's event loop
// needs, without which the process aborts. The rest is shared by the
// program's listeners (kListenerShares ways), and each listener sizes its
// bounds (heads being read, whole heads waiting, route threads) to fit its
// share (BoundsFor). A connection accepted beyond the listener's bounds,
// beyond what all listeners together may hold, or numbered so high that
// the process's table is nearly full, is closed at once: a shortage of
// descriptors refuses clients, and nothing else fails.
//
// Bodies: the bytes read from the connection after the head are counted,
// and reading fails past TVornakHttpServer::kMaxBodyBytes plus
// kBodyFramingBytes, whatever the library makes of them (a chunk-size line
// without end is read by it whole): such a body is answered as too large.
// A head that gives "Content-Length" as anything but one decimal number
// (negative, beyond 64 bits, two different values) is refused with 400
// before anything is read of the body. A chunked body one of whose framing
// lines (a chunk size, the end of a chunk's data, a trailer) ends in a bare
// line feed is refused with 400 when the procedure reads it: reading fails
// there, and whatever the procedure answered gives way to the refusal. Header fields sent with an empty
// value (which the library drops) reach the procedure as empty values: an
// empty "Origin" is an origin.
class THttpListener {
 public:
  static constexpr int kListenBacklog = 256;
  // The request line and headers, with their line ends, at most.
  static constexpr int kMaxHeadBytes = 32768;
  // The refusal (400) of a head whose lines end in a bare line feed: it
  // has a blank line, but not the one of CR LF that ends a head.
  static constexpr const char* kBareLineFeedMessage = "Request line and headers must end with CR LF";
  // The refusal (400) of a head that gives both "Content-Length" and
  // "Transfer-Encoding": where its body ends is not one thing (a proxy in
  // front may read the one, the parser the other).
  static constexpr const char* kLengthWithTransferEncodingMessage =
      "Content-Length and Transfer-Encoding must not be sent together";
  // The refusal (400) of a chunked body whose chunk-size line, chunk end or
  // trailer line ends in a bare line feed.
  static constexpr const char* kChunkBareLineFeedMessage = "Chunk-size lines and chunk ends must end with CR LF";
  // The refusal (400) of a chunked body with a chunk-size line that is not
  // hexadecimal digits, optionally followed by extensions (";"): a sign,
  // "0x", a blank before the digits or other bytes after them, which the
  // parser passes over.
  static constexpr const char* kChunkSizeMessage =
      "Chunk-size lines must be a hexadecimal size, optionally followed by extensions";
  // Connections whose head is being read, at most; a new one beyond that
  // closes the one that has waited longest.
  static constexpr int kMaxPendingHeads = 512;
  // Connections whose head is whole and that wait for a route thread, at
  // most; a head completed beyond that closes its connection unanswered.
  static constexpr int kMaxWaitingRequests = 512;
  // The chunk-size lines, chunk ends and trailers a body may carry beyond
  // its bytes.
  static constexpr int kBodyFramingBytes = 65536;
  // How many listeners share the descriptors the reserve leaves: the local
  // API and the card interface's own.
  static constexpr int kListenerShares = 2;
  // The largest POST body the head stage reads before the route.
  static constexpr int kMaxEarlyBodyBytes = 65536;
  // Route threads that only serve requests whose body is whole (or none)
  // and whose procedure does not wait long, when there are more than that
  // many.
  static constexpr int kReservedRouteThreads = 2;

  // A long turn: the procedure of a request, about to wait long on its
  // route thread (for a job to end, for the device), takes one while it
  // waits. Route threads held long, by such waits and by bodies still to
  // come together, never take the last kReservedRouteThreads: without a
  // turn the procedure must answer without waiting. A request whose body
  // is still to come holds one already; off a route thread a turn is
  // always taken.
  class TLongTurn {
   public:
    TLongTurn();
    ~TLongTurn();
    TLongTurn(const TLongTurn&) = delete;
    TLongTurn& operator=(const TLongTurn&) = delete;
    explicit operator bool() const { return FTaken; }

   private:
    bool FTaken = false;
    bool FCounted = false;
  };

  // A listener's bounds under a descriptor limit.
  struct TBounds {
    int PendingHeads = kMaxPendingHeads;
    int WaitingRequests = kMaxWaitingRequests;
    int Workers = 0;
    // Connections it holds at most: the three together.
    int Connections() const { return PendingHeads + WaitingRequests + Workers; }
  };
  // The descriptors no listener uses under a soft limit of ALimit: a
  // quarter of it, and at least the smaller of 128 and half of it.
  static long ReserveFor(long ALimit);
  // The bounds of one listener that asks for AWorkers route threads, under
  // a soft limit of ALimit.
  static TBounds BoundsFor(long ALimit, int AWorkers);
  // How long an answer that was refused early waits for the client's
  // remaining bytes before the connection is closed, and how many it
  // drops.
  static constexpr int kLingerMs = 2000;
  static constexpr int kLingerBytes = 1048576;

  using TServe = std::function<void(const TApiRequest& ARequest, TApiResponse& AResponse)>;
  // The answer to a request whose handling raised, from the exception's
  // message.
  using TFailure = std::function<void(const QString& AMessage, TApiResponse& AResponse)>;
  // The answer to a request refused before it was read whole (431 for a
  // head beyond kMaxHeadBytes, 408 for a body that came too slowly): the
  // status and a message.
  using TRefusal = std::function<void(int AStatus, const QString& AMessage, TApiResponse& AResponse)>;

  struct TOptions {
    int Workers = TVornakHttpServer::kMaxConnections;
    // Requests served on one connection before it is closed; 1 closes
    // every connection after its answer.
    int KeepAliveMaxCount = 1;
    // A name for the accepting thread (at most 15 characters).
    const char* ThreadName = "HttpListen";
    // The head must be whole within this, the body within this after it.
    int HeadTimeoutMs = 10000;
    int BodyTimeoutMs = 30000;
    // A body's longest pause between bytes, and its lowest average rate,
    // checked once the grace has passed.
    int BodyGapMs = 5000;
    int BodyGraceMs = 3000;
    int MinBodyBytesPerSecond = 1024;
    // How long Stop waits for the requests in progress (negative: as long
    // as they take). Past it, Stop waits on only while KeepWaiting (when
    // given) says so, and leaves the route threads still busy to their
    // calls (one that never returns: a file system that no longer
    // answers).
    int StopWaitMs = -1;
    std::function<bool()> KeepWaiting = nullptr;
  };

  THttpListener(TOptions AOptions, TServe AServe, TFailure AFailure, TRefusal ARefusal);
  // Stop.
  ~THttpListener();
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  // Resolves AHost, binds AHost:APort and listens. False with the system's
  // reason (a host that does not resolve gets the resolver's). Call once.
  bool Start(const QString& AHost, int APort, QString& AReason);
  // Stops accepting, closes the connections whose head is not whole, and
  // waits for the requests in progress (see TOptions::StopWaitMs). False
  // when route threads were left busy: the listener's state then stays for
  // the rest of the process (they still use it), and so must whatever
  // their procedure uses. Never raises.
  bool Stop();
  // Whether a Stop left route threads busy.
  bool LeftBusy() const;
  bool IsRunning() const;
  // The bounds Start sized from the descriptor limit.
  TBounds Bounds() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
