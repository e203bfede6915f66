#pragma once
// Records the events a host callback receives, for tests. The callback is a
// plain function, so the recorder is process-wide: make one per test.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "driver/receipts/processing_event.h"

namespace testreceipts {

struct RecordedEvent {
  int code;
  std::u16string text;
  bool operator==(const RecordedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedEvent& e) {
  os << e.code << " \"";
  for (char16_t c : e.text) os << (c < 0x80 ? static_cast<char>(c) : '?');
  return os << "\"";
}

class EventRecorder {
 public:
  EventRecorder() {
    std::lock_guard<std::mutex> lock(mutex());
    events().clear();
  }
  ~EventRecorder() {
    std::lock_guard<std::mutex> lock(mutex());
    events().clear();
  }

  static void Callback(std::int32_t event, const char16_t* text) {
    {
      std::lock_guard<std::mutex> lock(mutex());
      events().push_back({static_cast<int>(event), text != nullptr ? text : u""});
    }
    changed().notify_all();
  }

  std::vector<RecordedEvent> all() const {
    std::lock_guard<std::mutex> lock(mutex());
    return events();
  }
  // Waits until an event satisfies pred; false after 10 seconds.
  bool waitFor(const std::function<bool(const RecordedEvent&)>& pred) const {
    std::unique_lock<std::mutex> lock(mutex());
    return changed().wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& e : events())
        if (pred(e)) return true;
      return false;
    });
  }
  bool waitFor(int code, const std::u16string& text) const {
    return waitFor([&](const RecordedEvent& e) { return e.code == code && e.text == text; });
  }
  bool waitForCode(int code) const {
    return waitFor([&](const RecordedEvent& e) { return e.code == code; });
  }
  std::size_t count(int code) const {
    std::size_t n = 0;
    for (const auto& e : all()) n += e.code == code;
    return n;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& changed() {
    static std::condition_variable c;
    return c;
  }
  static std::vector<RecordedEvent>& events() {
    static std::vector<RecordedEvent> e;
    return e;
  }
};

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace testreceipts
