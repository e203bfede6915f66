#pragma once
// A Viva Wallet terminal (ECR protocol) on loopback TCP for the card
// tests. For each connection it sends its greeting (or stays silent), reads
// one framed message (four-digit length, then the body), then sends its
// reply, closes, or stays silent until the program hangs up. It records
// every byte it received.
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace testsupport {

struct TFakeVivaEcrOptions {
  // Sent as it stands on connect; none: the terminal stays silent.
  std::optional<std::string> Greeting = Framed("WELCOME");
  // What follows the program's message.
  enum class TAfterMessage { Reply, Close, Silence } After = TAfterMessage::Reply;
  // Sent as it stands after the message (framed or not: tests send broken
  // prefixes too).
  std::string Reply;

  // The text with its length in four digits in front.
  static std::string Framed(const std::string& ABody);
};

class TFakeVivaEcrTerminal {
 public:
  explicit TFakeVivaEcrTerminal(TFakeVivaEcrOptions AOptions);
  ~TFakeVivaEcrTerminal();
  TFakeVivaEcrTerminal(const TFakeVivaEcrTerminal&) = delete;
  TFakeVivaEcrTerminal& operator=(const TFakeVivaEcrTerminal&) = delete;

  std::uint16_t Port() const { return FPort; }
  // Every byte received, over all connections.
  std::string Received() const;
  int Connections() const;
  // Waits until the program has closed the current connection (or none is
  // open), at most 10 s.
  bool WaitIdle() const;

  // A loopback port on which nothing listens at the moment of the call.
  static std::uint16_t ClosedPort();

 private:
  void Run();
  void Serve(int AFd);
  // Reads what comes within ATimeoutMs into the record; false when the
  // connection ended or the server stops.
  bool ReadSome(int AFd, int ATimeoutMs, std::string& AInto);

  TFakeVivaEcrOptions FOptions;
  int FListenFd = -1;
  int FWakePipe[2] = {-1, -1};
  std::uint16_t FPort = 0;
  std::thread FThread;
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::string FReceived;
  int FConnections = 0;
  bool FBusy = false;
};

}  // namespace testsupport
