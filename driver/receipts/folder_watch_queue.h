#pragma once
// Which files of the monitored folder to print, and in what order, from
// what the folder listing and the change notifications say. No I/O and no
// threads: the monitor thread feeds it and asks it.
//
// Every delivered file must be printed once, however it arrives:
//   - the files found at start are queued in name order (byte order);
//   - a file moved into the folder is queued at once;
//   - a file created in the folder is only marked new; the close after its
//     writing queues it (and unmarks it). A close of a file that is not
//     marked new (edited in place, a failed file left there, a report file
//     written over a receipt) queues nothing; it only gives a name already
//     in the queue a fresh moment before it is opened;
//   - a name moved out or deleted is unmarked and leaves the queue, so a
//     writer's temporary file renamed before its turn is never printed;
//   - a file this run has already processed (the same file, by device and
//     inode) is not processed again until its name leaves the folder;
//   - after lost notifications the folder is listed again: every file not
//     marked new goes into the queue, and the processed ones are skipped
//     when their turn comes.
// Each queued name carries the time from which it may be opened, so a
// notified file gives its writer a moment to finish.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/receipts/file_identity.h"

class FolderWatchQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    std::string name;
    Clock::time_point readyAt;
  };

  explicit FolderWatchQueue(Clock::duration settleTime = std::chrono::milliseconds(100))
      : m_settleTime(settleTime) {}

  // The files found in the folder at start, in any order: queued sorted by
  // name, ready at once.
  void listed(std::vector<std::string> names, Clock::time_point now);
  // After lost notifications: the names now in the folder, in any order.
  void relisted(std::vector<std::string> names, Clock::time_point now);

  // Notifications, in the order they arrive.
  void created(const std::string& name);
  void closedAfterWrite(const std::string& name, Clock::time_point now);
  void movedIn(const std::string& name, Clock::time_point now);
  void movedOut(const std::string& name);
  void deleted(const std::string& name);

  // The next name in turn, or null.
  const Entry* front() const { return m_queue.empty() ? nullptr : &m_queue.front(); }
  // Takes the next name off the queue.
  std::optional<std::string> take();

  // Whether this very file has been processed in this run already.
  bool alreadyProcessed(const std::string& name, const FileIdentity& id) const;
  // Notes the file as processed (whatever the outcome).
  void recordProcessed(const std::string& name, const FileIdentity& id);

  bool isMarkedNew(const std::string& name) const { return m_new.count(name) != 0; }
  bool isQueued(const std::string& name) const;
  std::size_t size() const { return m_queue.size(); }

 private:
  void enqueue(const std::string& name, Clock::time_point readyAt);
  void drop(const std::string& name);

  Clock::duration m_settleTime;
  std::deque<Entry> m_queue;
  std::set<std::string> m_new;
  std::map<std::string, FileIdentity> m_processed;
};
