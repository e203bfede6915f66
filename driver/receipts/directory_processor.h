#pragma once
// The folder monitor: watches one folder for receipt files on a thread of
// its own, prints each file once through a receipt file processor and
// deletes it when it was printed. Progress goes to the host callback
// (events 0 to 5).
//
// The folder is watched with inotify (this folder only, file names only);
// FolderWatchQueue decides what is printed. The watch is added before the
// files already there are listed, so nothing written meanwhile is missed.
// An eventfd polled together with the inotify descriptor wakes the thread
// for a stop, so stop() returns at once while the monitor is idle and after
// the current receipt while one is printed.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "driver/receipts/folder_watch_queue.h"
#include "driver/receipts/processing_event.h"

class DirectoryProcessor {
 public:
  // Prints one receipt file (path as given to the host); true on success,
  // else false with the receipt's error text (8-bit). May throw.
  using FileRunner = std::function<bool(const std::u16string& path, std::string& errorText)>;
  // The same, also telling which file it read its receipt from (left empty
  // when it read none).
  using IdentifyingFileRunner =
      std::function<bool(const std::u16string& path, std::string& errorText, std::optional<FileIdentity>& read)>;

  DirectoryProcessor(std::u16string folder, ProcessingCallback callback, FileRunner runner);
  DirectoryProcessor(std::u16string folder, ProcessingCallback callback, IdentifyingFileRunner runner);
  // Stops the monitor and waits for its thread.
  ~DirectoryProcessor();
  DirectoryProcessor(const DirectoryProcessor&) = delete;
  DirectoryProcessor& operator=(const DirectoryProcessor&) = delete;

  // Starts the monitor thread. False, with message pointing to the reason
  // (valid until the next start), when it runs already, the folder does not
  // exist or the thread cannot be started.
  bool start(const char16_t*& message);
  // Asks the thread to stop and waits for it; nothing when not running.
  void stop();

  bool running() const { return m_running.load(); }
  const std::u16string& folder() const { return m_folder; }
  // How long a notified file is left to its writer before it is opened.
  void setSettleTime(std::chrono::milliseconds settle) { m_settleTime = settle; }

 private:
  void threadFunction();
  void monitorDirectory();
  // Prints one file of the folder, taken as the file `taken`; true when it
  // succeeded. `taken` becomes the file that was read.
  bool processFile(const std::string& name, FileIdentity& taken);
  void send(EProcessingEvent event, const std::u16string& text);

  const std::u16string m_folder;
  const ProcessingCallback m_callback;
  const IdentifyingFileRunner m_runner;
  std::chrono::milliseconds m_settleTime{100};

  std::u16string m_buffer;        // the thread's event texts
  std::u16string m_startMessage;  // start()'s out text
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_mutex;  // start and stop
  int m_wakeFd = -1;   // eventfd: a stop is asked for
};
