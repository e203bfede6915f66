#pragma once
// A terminal on the master side of a pseudo-terminal pair that plays a
// script, for the card-terminal tests: the code under test opens slavePath()
// as its serial port; a thread of this object expects bytes, sends bytes,
// stays silent or waits, and keeps a record of every byte it received.
// Hanging up (closing the master) stands for a USB adapter pulled out.
//
// Opening a port flushes both directions, and on a pseudo-terminal that
// drops bytes the master has not read yet: before the code under test opens
// the port again, wait for what it sent last (WaitReceived).
//
// The script is built before Start and played once. When it has ended, or
// failed, the thread goes on recording what arrives until the object goes
// away, and answers nothing (a terminal that stays silent).
//
//   ScriptedPtyTerminal term;
//   term.Expect({0x05}).Send({0x06}).Expect({0x02}, 3).HangUp();
//   term.Start();
//   ... run the code under test on term.slavePath() ...
//   EXPECT_TRUE(term.WaitDone());
//   EXPECT_EQ(term.Error(), "");
#include "tests/support/pty_pair.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The value in upper-case hexadecimal, zero-padded to digits ("06", "A10C"),
// for the failure texts of the terminal emulators.
std::string HexText(unsigned value, int digits = 2);

class ScriptedPtyTerminal {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Millis = std::chrono::milliseconds;

  // What a custom step may do on the script's thread.
  class Context {
   public:
    // The next byte received, within timeout; false when none came.
    bool ReadByte(std::uint8_t& byte, Millis timeout);
    // Exactly count bytes; false (with what came) when they did not all
    // arrive in time.
    bool Read(std::size_t count, Bytes& bytes, Millis timeout);
    void Send(const Bytes& bytes);
    // Ends the script with this failure.
    void Fail(const std::string& why);

   private:
    friend class ScriptedPtyTerminal;
    explicit Context(ScriptedPtyTerminal& owner) : owner_(owner) {}
    ScriptedPtyTerminal& owner_;
  };
  using Step = std::function<void(Context&)>;

  // How long an expecting step waits for its bytes before the script fails.
  // A guard against a hung test, never a measured time.
  static constexpr Millis kExpectGuard{10000};

  ScriptedPtyTerminal();
  // Stops the thread; the pair closes with the object.
  ~ScriptedPtyTerminal();
  ScriptedPtyTerminal(const ScriptedPtyTerminal&) = delete;
  ScriptedPtyTerminal& operator=(const ScriptedPtyTerminal&) = delete;

  const std::string& slavePath() const { return pty_.slavePath(); }
  PtyPair& pty() { return pty_; }

  // --- building the script (before Start) ---
  // These exact bytes next, in order; times repeats the expectation.
  ScriptedPtyTerminal& Expect(const Bytes& bytes, int times = 1);
  // count bytes of any value next.
  ScriptedPtyTerminal& ExpectAny(std::size_t count);
  ScriptedPtyTerminal& Send(const Bytes& bytes);
  // Receives (and records) for this long, answering nothing.
  ScriptedPtyTerminal& Silence(Millis duration);
  // Neither reads nor answers for this long (bytes stay queued).
  ScriptedPtyTerminal& Wait(Millis duration);
  // Waits, recording what arrives, until the test calls Release.
  ScriptedPtyTerminal& WaitForRelease();
  // Closes the master.
  ScriptedPtyTerminal& HangUp();
  // A step of the caller's own.
  ScriptedPtyTerminal& Do(Step step);

  // --- running ---
  void Start();
  // Lets a WaitForRelease step go on.
  void Release();
  // Closes the master from the test's side, whatever the script does.
  void HangUpNow();
  // Waits until the script has ended (played through or failed).
  bool WaitDone(Millis timeout = kExpectGuard);
  // Waits until at least count bytes have been received.
  bool WaitReceived(std::size_t count, Millis timeout = kExpectGuard);
  // The first failure of the script; empty when none.
  std::string Error() const;
  // Every byte received so far, in order.
  Bytes Received() const;

 private:
  void Run();
  // Reads what the master has into the queue and the record, waiting at
  // most timeout for something to happen (bytes, a release, a stop).
  void Pump(Millis timeout);
  bool PopByte(std::uint8_t& byte, Millis timeout);
  void SendNow(const Bytes& bytes);
  void DoHangUp();
  void Fail(const std::string& why);
  void Wake();

  PtyPair pty_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::vector<Step> steps_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool released_ = false;
  bool hangUpAsked_ = false;
  bool done_ = false;
  std::string error_;
  Bytes record_;
  std::deque<std::uint8_t> queue_;  // received, not yet taken by a step
};

}  // namespace testsupport
