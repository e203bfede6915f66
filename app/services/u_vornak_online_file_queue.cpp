#include "app/services/u_vornak_online_file_queue.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> GSuspendCount{0};

// Created on first use and never destroyed, so threads still running at
// exit can use them.
std::mutex& ReaderLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::shared_ptr<IFiscalBackgroundEJRead>& CurrentReader() {
  static auto* reader = new std::shared_ptr<IFiscalBackgroundEJRead>;
  return *reader;
}

}  // namespace

void TVornakOnlineFileQueue::SuspendEJReading() {
  GSuspendCount.fetch_add(1);
  std::lock_guard lock(ReaderLock());
  if (CurrentReader()) CurrentReader()->RequestEJReadYield();
}

void TVornakOnlineFileQueue::ResumeEJReading() {
  int value = GSuspendCount.load();
  // Never below 0, whatever the interleaving.
  while (!GSuspendCount.compare_exchange_weak(value, value > 0 ? value - 1 : 0)) {
  }
}

bool TVornakOnlineFileQueue::EJReadingSuspended() { return GSuspendCount.load() > 0; }

int TVornakOnlineFileQueue::EJReadingSuspendCount() { return GSuspendCount.load(); }

void TVornakOnlineFileQueue::SetBackgroundReader(std::shared_ptr<IFiscalBackgroundEJRead> AReader) {
  std::lock_guard lock(ReaderLock());
  CurrentReader() = std::move(AReader);
}

void TVornakOnlineFileQueue::ClearBackgroundReader() {
  std::lock_guard lock(ReaderLock());
  CurrentReader().reset();
}
