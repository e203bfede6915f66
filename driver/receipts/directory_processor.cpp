#include "driver/receipts/directory_processor.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <vector>

#include "driver/receipts/utf16_text.h"
#include "platform/windows_errors.h"

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

const char16_t kAccessFailed[] = u"Procesare: Nu se poate accesa directorul: ";
const char16_t kStarted[] = u"Procesare: Monitorizare director initiata: ";
const char16_t kWaitFailed[] = u"Procesare: Monitorizare director esuata: WaitForSingleObject.";
const char16_t kResultFailed[] = u"Procesare: Monitorizare director esuata: GetOverlappedResult.";
const char16_t kReadFailed[] = u"Procesare: Monitorizare director esuata: ReadDirectoryChangesW! Cod eroare: ";

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

std::string NativeJoin(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The names in the folder that are not directories; nothing when it cannot
// be read.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      isDir = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

struct DrainResult {
  bool overflow = false;  // notifications were lost
  bool lost = false;      // the folder itself is gone
  int error = 0;          // errno of a failed read
};

// Reads every notification waiting and hands it to the queue.
DrainResult Drain(int fd, FolderWatchQueue& queue) {
  DrainResult result;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) result.error = errno;
      return result;
    }
    if (n == 0) return result;
    const auto now = FolderWatchQueue::Clock::now();
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::uint32_t mask = event->mask;
      if ((mask & IN_Q_OVERFLOW) != 0) {
        result.overflow = true;
        continue;
      }
      if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
        result.lost = true;
        continue;
      }
      if ((mask & IN_ISDIR) != 0 || event->len == 0) continue;
      const std::string name(event->name);
      if ((mask & IN_CREATE) != 0) queue.created(name);
      if ((mask & IN_CLOSE_WRITE) != 0) queue.closedAfterWrite(name, now);
      if ((mask & IN_MOVED_TO) != 0) queue.movedIn(name, now);
      if ((mask & IN_MOVED_FROM) != 0) queue.movedOut(name);
      if ((mask & IN_DELETE) != 0) queue.deleted(name);
    }
  }
}

}  // namespace

DirectoryProcessor::DirectoryProcessor(std::u16string folder, ProcessingCallback callback, FileRunner runner)
    : DirectoryProcessor(std::move(folder), callback,
                         [runner = std::move(runner)](const std::u16string& path, std::string& error,
                                                      std::optional<FileIdentity>&) { return runner(path, error); }) {}

DirectoryProcessor::DirectoryProcessor(std::u16string folder, ProcessingCallback callback,
                                       IdentifyingFileRunner runner)
    : m_folder(std::move(folder)), m_callback(callback), m_runner(std::move(runner)) {}

DirectoryProcessor::~DirectoryProcessor() {
  stop();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool DirectoryProcessor::start(const char16_t*& message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running.load()) {
    m_startMessage = u"Procesarea ruleza deja!";
    message = m_startMessage.c_str();
    return false;
  }
  if (!IsDirectory(m_folder)) {
    m_startMessage = u"Procesarea nu poate incepe! Directorul '" + m_folder + u"' nu exista!";
    message = m_startMessage.c_str();
    return false;
  }
  m_stopRequested = false;
  m_running = true;
  try {
    if (m_thread.joinable()) m_thread.join();  // a monitor that ended on its own
    if (m_wakeFd < 0) {
      m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (m_wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    } else {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);  // an old stop
    }
    m_thread = std::thread(&DirectoryProcessor::threadFunction, this);
  } catch (const std::exception& e) {
    m_running = false;
    m_startMessage = u"Procesarea nu poate incepe! Exceptie la lansarea procesarii:" + WidenBytes(e.what());
    message = m_startMessage.c_str();
    return false;
  } catch (...) {
    m_running = false;
    m_startMessage = u"Procesarea nu poate incepe! Exceptie necunoscuta la lansarea procesarii!'";
    message = m_startMessage.c_str();
    return false;
  }
  return true;
}

void DirectoryProcessor::stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running.load()) {
    m_stopRequested = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
  }
  if (m_thread.joinable()) {
    try {
      m_thread.join();
    } catch (const std::system_error& e) {
      m_buffer = u"Failed to join thread: " + WidenBytes(e.what()) + u" Code: " + DecimalText(e.code().value());
    }
  }
  m_running = false;
}

void DirectoryProcessor::send(EProcessingEvent event, const std::u16string& text) {
  SendProcessingEvent(m_callback, event, text);
}

void DirectoryProcessor::threadFunction() {
  ::pthread_setname_np(::pthread_self(), "celdra-monitor");
  m_buffer.clear();
  try {
    monitorDirectory();
  } catch (...) {
    m_buffer = u"Eroare Procesare!Unknown exception Procesare!";
    m_running = false;
    send(EVENT_MONITOR_ENDED, m_buffer);
    return;
  }
  m_running = false;
}

void DirectoryProcessor::monitorDirectory() {
  m_buffer.clear();
  const std::optional<std::string> native = PathFromUtf16(m_folder);
  const Descriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!native || watch.get() < 0 || ::inotify_add_watch(watch.get(), native->c_str(), kWatchMask) < 0) {
    m_buffer = kAccessFailed + m_folder;
    send(EVENT_MONITOR_FAILED, m_buffer);
    return;
  }
  try {
    m_buffer = kStarted + m_folder;
    send(EVENT_MONITOR_STARTED, m_buffer);

    FolderWatchQueue queue(m_settleTime);
    queue.listed(ListFolder(*native), FolderWatchQueue::Clock::now());

    while (!m_stopRequested.load()) {
      const DrainResult drained = Drain(watch.get(), queue);
      if (drained.error != 0) {
        m_buffer = kReadFailed + DecimalText(platform::WindowsErrorFromErrno(drained.error));
        send(EVENT_MONITOR_FAILED, m_buffer);
        break;
      }
      if (drained.lost) {
        m_buffer = kResultFailed;
        send(EVENT_MONITOR_FAILED, m_buffer);
        break;
      }
      if (drained.overflow) queue.relisted(ListFolder(*native), FolderWatchQueue::Clock::now());

      int timeout = -1;
      if (const FolderWatchQueue::Entry* next = queue.front()) {
        const auto now = FolderWatchQueue::Clock::now();
        if (next->readyAt <= now) {
          const std::string name = *queue.take();
          struct stat st {};
          if (::stat(NativeJoin(*native, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
          FileIdentity id{st.st_dev, st.st_ino};
          if (queue.alreadyProcessed(name, id)) continue;
          queue.recordProcessed(name, id);
          processFile(name, id);
          queue.recordProcessed(name, id);
          continue;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next->readyAt - now).count();
        timeout = static_cast<int>(std::min<long long>(wait, INT_MAX));
      }

      pollfd fds[2] = {{watch.get(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
        m_buffer = kWaitFailed;
        send(EVENT_MONITOR_FAILED, m_buffer);
        break;
      }
    }
  } catch (const std::exception& e) {
    m_buffer = u"Procesare: Exceptie: " + WidenBytes(e.what());
  }
  send(EVENT_MONITOR_ENDED, u"");
}

bool DirectoryProcessor::processFile(const std::string& name, FileIdentity& taken) {
  m_buffer.clear();
  const std::u16string path = JoinPath(m_folder, FileNameToUtf16(name));
  std::string error;
  bool ok = false;
  try {
    std::optional<FileIdentity> read;
    ok = m_runner(path, error, read);
    if (read) taken = *read;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown exception Procesare!";
  }
  if (!ok) {
    m_buffer = u"Procesare: EROARE Fisierul: " + path + u"\r\n" + WidenBytes(error);
    send(EVENT_FILE_FAILED, m_buffer);
    return false;
  }
  m_buffer = u"Procesare: OK Fisierul: " + path;
  send(EVENT_FILE_PROCESSED, m_buffer);
  const std::optional<std::string> folder = PathFromUtf16(m_folder);
  // A new file put under the name since (the host's next receipt) is not
  // the one printed: it stays for its own turn.
  struct stat st {};
  if (folder && ::stat(NativeJoin(*folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      !(FileIdentity{st.st_dev, st.st_ino} == taken))
    return true;
  if (!folder || ::unlink(NativeJoin(*folder, name).c_str()) != 0) {
    m_buffer += u"Procesare: EROARE STERGERE Fisierul: " + path;
    send(EVENT_FILE_NOT_DELETED, m_buffer);
  }
  return true;
}
