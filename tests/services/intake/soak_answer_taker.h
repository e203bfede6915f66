#pragma once
// The sales program's side of the answers in a soak: it takes (reads and
// deletes) every answer the moment it appears in its "Raspuns" folder, on a
// thread of its own, while the program works in this process or in a child
// that is killed, and notes each answer with the customer whose file held
// the name then. Every answer that takes its name in the folder is counted,
// also one put there again before the first was taken, or one the program
// itself deleted before it could be taken: so an answer written twice for
// one file, or once more after the sales program took it, shows as two.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

namespace soaktest {

class TAnswerTaker {
 public:
  // One answer that took its name in the folder.
  struct TTaken {
    std::string name;
    int owner = -1;     // the customer whose file held the name then (-1: none)
    std::string text;   // as read; empty when it was gone before it could be
    bool read = false;  // taken by the sales program (else deleted before)
  };

  // Watches AFolder (made when missing) from now on.
  explicit TAnswerTaker(std::filesystem::path AFolder) : folder_(std::move(AFolder)) {
    std::filesystem::create_directories(folder_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) {
      problems_.push_back("the answer folder cannot be watched: " + std::to_string(errno));
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~TAnswerTaker() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  TAnswerTaker(const TAnswerTaker&) = delete;
  TAnswerTaker& operator=(const TAnswerTaker&) = delete;

  // The customer AOwner's file takes the name AName from now on; what was
  // written under it before is taken first, for the one before.
  void Own(const std::string& AName, int AOwner) {
    std::lock_guard<std::mutex> guard(lock_);
    Work();
    owners_[AName] = AOwner;
  }
  // Takes what the program has put there so far.
  void Drain() {
    std::lock_guard<std::mutex> guard(lock_);
    Work();
  }
  // The answers taken so far for AOwner, in order.
  std::vector<TTaken> Of(int AOwner) {
    std::lock_guard<std::mutex> guard(lock_);
    Work();
    std::vector<TTaken> out;
    for (const TTaken& t : taken_)
      if (t.owner == AOwner) out.push_back(t);
    return out;
  }
  // The first answer read for AOwner, if any.
  std::optional<std::string> FirstOf(int AOwner) {
    for (const TTaken& t : Of(AOwner))
      if (t.read) return t.text;
    return std::nullopt;
  }
  std::vector<TTaken> All() {
    std::lock_guard<std::mutex> guard(lock_);
    Work();
    return taken_;
  }
  // What kept the count from being whole (the folder not watched, events
  // lost); empty when it is.
  std::vector<std::string> Problems() {
    std::lock_guard<std::mutex> guard(lock_);
    return problems_;
  }

  // The answer folder's answers, each of a name of its file, of which
  // none is written twice, and none once more after it was taken: a
  // violation per file answered more than once, per answer under a name no
  // file held, per printed answer (name and receipt number) written twice.
  std::vector<std::string> Violations(const std::function<std::string(int)>& AStory) {
    std::vector<std::string> out = Problems();
    std::map<int, std::vector<TTaken>> byOwner;
    std::map<std::pair<std::string, std::string>, int> printed;
    for (const TTaken& t : All()) {
      byOwner[t.owner].push_back(t);
      const std::string number = Field(t.text, "NRBON");
      if (Field(t.text, "BONOK") == "1" && !number.empty()) ++printed[{t.name, number}];
    }
    for (const auto& [owner, answers] : byOwner) {
      if (owner < 0) {
        for (const TTaken& t : answers) out.push_back("an answer under " + t.name + ", a name no file held: " + Shown(t));
        continue;
      }
      if (answers.size() < 2) continue;
      std::string texts;
      for (const TTaken& t : answers) texts += "\n    " + Shown(t);
      out.push_back(answers.front().name + " answered " + std::to_string(answers.size()) + " times: " +
                    AStory(owner) + texts);
    }
    for (const auto& [what, count] : printed)
      if (count > 1)
        out.push_back(what.first + " answered printed with receipt " + what.second + " " + std::to_string(count) +
                      " times");
    return out;
  }

  static std::string Field(const std::string& AText, const std::string& AKey) {
    std::istringstream in(AText);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(AKey + "=", 0) == 0) return line.substr(AKey.size() + 1);
    }
    return std::string();
  }

 private:
  static std::string Shown(const TTaken& AAnswer) {
    if (!AAnswer.read) return "(deleted by the program before it was taken)";
    std::string text = AAnswer.text.substr(0, 160);
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return text;
  }
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::lock_guard<std::mutex> guard(lock_);
      Work();
    }
  }
  // Reads the events queued and takes their answers; under lock_.
  void Work() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) problems_.push_back("answer events lost: the count is not whole");
        if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
        const std::string name = event->name;
        // Temporary and staged names are not answers yet.
        if (name.empty() || name[0] == '.' || (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0))
          continue;
        Take(name);
      }
    }
  }
  void Take(const std::string& AName) {
    TTaken taken;
    taken.name = AName;
    const auto owner = owners_.find(AName);
    taken.owner = owner == owners_.end() ? -1 : owner->second;
    const std::filesystem::path path = folder_ / AName;
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream bytes;
      bytes << in.rdbuf();
      taken.text = bytes.str();
      taken.read = true;
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    taken_.push_back(std::move(taken));
  }

  std::filesystem::path folder_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<std::string, int> owners_;
  std::vector<TTaken> taken_;
  std::vector<std::string> problems_;
  std::thread thread_;
};

}  // namespace soaktest
