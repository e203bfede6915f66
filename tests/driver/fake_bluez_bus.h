#pragma once
// A stand-in for bluetoothd on D-Bus: answers org.freedesktop.DBus.
// ObjectManager.GetManagedObjects on "/" with the devices it is given, over
// a private socketpair connection (no bus daemon, nothing leaves the
// process). Each open() makes a new connection served by its own thread.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct FakeBluezDevice {
  std::string path;
  std::optional<std::string> name;
  std::optional<std::string> address;
  bool paired = true;
  // Sends Name as a number instead of a text.
  bool nameAsNumber = false;
};

class FakeBluezBus {
 public:
  explicit FakeBluezBus(std::vector<FakeBluezDevice> devices = {});
  ~FakeBluezBus();
  FakeBluezBus(const FakeBluezBus&) = delete;
  FakeBluezBus& operator=(const FakeBluezBus&) = delete;

  // Answer GetManagedObjects with an error (bluetoothd not running).
  void failCalls() { m_fail = true; }
  // A client connection, started; 0 or a negative errno.
  int open(sd_bus** bus);
  int calls() const { return m_calls; }

 private:
  void serve(int fd);
  static int onMessage(sd_bus_message* m, void* self, sd_bus_error* error);
  int answer(sd_bus_message* m);

  std::vector<FakeBluezDevice> m_devices;
  std::atomic<bool> m_fail{false};
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_calls{0};
  std::mutex m_mutex;
  std::vector<std::thread> m_threads;
};
