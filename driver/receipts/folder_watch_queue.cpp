#include "driver/receipts/folder_watch_queue.h"

#include <algorithm>

void FolderWatchQueue::listed(std::vector<std::string> names, Clock::time_point now) {
  std::sort(names.begin(), names.end());
  for (const auto& name : names) enqueue(name, now);
}

void FolderWatchQueue::relisted(std::vector<std::string> names, Clock::time_point now) {
  std::sort(names.begin(), names.end());
  // A mark whose file is gone would only let a later in-place edit in.
  for (auto it = m_new.begin(); it != m_new.end();)
    it = std::binary_search(names.begin(), names.end(), *it) ? std::next(it) : m_new.erase(it);
  for (auto it = m_processed.begin(); it != m_processed.end();)
    it = std::binary_search(names.begin(), names.end(), it->first) ? std::next(it) : m_processed.erase(it);
  for (const auto& name : names)
    if (!isMarkedNew(name)) enqueue(name, now + m_settleTime);
}

void FolderWatchQueue::created(const std::string& name) {
  // Its writer is still at work: the close will queue it.
  m_new.insert(name);
  drop(name);
}

void FolderWatchQueue::closedAfterWrite(const std::string& name, Clock::time_point now) {
  if (m_new.erase(name) != 0 || isQueued(name)) enqueue(name, now + m_settleTime);
}

void FolderWatchQueue::movedIn(const std::string& name, Clock::time_point now) {
  m_new.erase(name);
  enqueue(name, now + m_settleTime);
}

void FolderWatchQueue::movedOut(const std::string& name) {
  m_new.erase(name);
  m_processed.erase(name);
  drop(name);
}

void FolderWatchQueue::deleted(const std::string& name) { movedOut(name); }

std::optional<std::string> FolderWatchQueue::take() {
  if (m_queue.empty()) return std::nullopt;
  std::string name = std::move(m_queue.front().name);
  m_queue.pop_front();
  return name;
}

bool FolderWatchQueue::alreadyProcessed(const std::string& name, const FileIdentity& id) const {
  const auto it = m_processed.find(name);
  return it != m_processed.end() && it->second == id;
}

void FolderWatchQueue::recordProcessed(const std::string& name, const FileIdentity& id) { m_processed[name] = id; }

bool FolderWatchQueue::isQueued(const std::string& name) const {
  return std::any_of(m_queue.begin(), m_queue.end(), [&](const Entry& e) { return e.name == name; });
}

void FolderWatchQueue::enqueue(const std::string& name, Clock::time_point readyAt) {
  for (auto& entry : m_queue) {
    if (entry.name == name) {
      // Already in turn; a fresh write still gets its moment.
      entry.readyAt = std::max(entry.readyAt, readyAt);
      return;
    }
  }
  m_queue.push_back({name, readyAt});
}

void FolderWatchQueue::drop(const std::string& name) {
  m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [&](const Entry& e) { return e.name == name; }),
                m_queue.end());
}
