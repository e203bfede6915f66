#include "tests/support/fake_online_service.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <ctime>

namespace testsupport {

namespace {

bool IsUpperHex(const std::string& AText, size_t ACount) {
  if (AText.size() != ACount) return false;
  for (char c : AText)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
  return true;
}

bool IsDigits(const std::string& AText) {
  if (AText.empty() || AText.size() > 18) return false;
  for (char c : AText)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

TScriptedAnswer Unauthorized(const std::string& AWhy) {
  return {401, "{\"ok\":false,\"error\":\"Invalid signature: " + AWhy + "\"}"};
}

}  // namespace

std::string TFakeOnlineService::Signature(const std::string& AKey, const std::string& ACanonical) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t length = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, AKey.data(), AKey.size(),
            reinterpret_cast<const unsigned char*>(ACanonical.data()), ACanonical.size(), mac,
            sizeof mac, &length);
  unsigned char b64[128];
  const int n = EVP_EncodeBlock(b64, mac, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

std::string TFakeOnlineService::BodyHash(const std::string& ABody) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(ABody.data()), ABody.size(), digest);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

TFakeOnlineService::TFakeOnlineService(std::string AKey) : key_(std::move(AKey)) {
  server_.OnOther([this](const TRecordedRequest& ARequest) { return Answer(ARequest); });
}

TFakeOnlineService::~TFakeOnlineService() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    held_.clear();
  }
  released_.notify_all();
}

void TFakeOnlineService::SetClock(std::function<std::int64_t()> AClock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(AClock);
}

void TFakeOnlineService::Script(const std::string& APath, TScriptedAnswer AAnswer) {
  std::lock_guard lock(mutex_);
  scripted_[APath].push_back(std::move(AAnswer));
}

void TFakeOnlineService::SetAnswer(const std::string& APath, TScriptedAnswer AAnswer) {
  std::lock_guard lock(mutex_);
  standing_[APath] = std::move(AAnswer);
}

void TFakeOnlineService::SetHandler(
    const std::string& APath, std::function<TScriptedAnswer(const TOnlineRequest&)> AHandler) {
  std::lock_guard lock(mutex_);
  handlers_[APath] = std::move(AHandler);
}

void TFakeOnlineService::ScriptUpload(const std::string& AFileName, TScriptedAnswer AAnswer) {
  std::lock_guard lock(mutex_);
  scriptedUploads_[AFileName].push_back(std::move(AAnswer));
}

void TFakeOnlineService::SetUploadAnswer(TScriptedAnswer AAnswer) {
  std::lock_guard lock(mutex_);
  uploadAnswer_ = std::move(AAnswer);
}

void TFakeOnlineService::OnUpload(std::function<void(const TOnlineUpload&)> AHook) {
  std::lock_guard lock(mutex_);
  onUpload_ = std::move(AHook);
}

void TFakeOnlineService::Hold(const std::string& APath) {
  std::lock_guard lock(mutex_);
  held_.insert(APath);
}

void TFakeOnlineService::Release(const std::string& APath) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(APath);
  }
  released_.notify_all();
}

size_t TFakeOnlineService::Waiting(const std::string& APath) const {
  std::lock_guard lock(mutex_);
  const auto it = waiting_.find(APath);
  return it == waiting_.end() ? 0 : it->second;
}

std::vector<TOnlineRequest> TFakeOnlineService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<TOnlineRequest> TFakeOnlineService::Requests(const std::string& APath) const {
  std::vector<TOnlineRequest> out;
  for (const TOnlineRequest& r : Requests())
    if (r.Path == APath) out.push_back(r);
  return out;
}

size_t TFakeOnlineService::Count(const std::string& APath) const { return Requests(APath).size(); }

std::vector<TOnlineUpload> TFakeOnlineService::Uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::string TFakeOnlineService::CheckSignature(const TRecordedRequest& ARequest,
                                               const std::string& ASignedBody) const {
  const std::string timestamp = ARequest.Header("x-timestamp");
  const std::string nonce = ARequest.Header("x-nonce");
  const std::string hash = ARequest.Header("x-body-hash");
  const std::string verification = ARequest.Header("x-verification");
  if (timestamp.empty() || nonce.empty() || hash.empty() || verification.empty())
    return "missing header";
  if (!IsDigits(timestamp)) return "timestamp form";
  std::int64_t now = 0;
  {
    std::lock_guard lock(mutex_);
    now = clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr));
  }
  const std::int64_t skew = std::stoll(timestamp) - now;
  if (skew > kMaxSkewSeconds || skew < -kMaxSkewSeconds) return "timestamp outside the window";
  if (!IsUpperHex(nonce, 32)) return "nonce form";
  if (!IsUpperHex(hash, 64)) return "body hash form";
  if (hash != BodyHash(ASignedBody)) return "body hash mismatch";
  std::string path = ARequest.Path;
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  const std::string canonical =
      timestamp + "|" + nonce + "|" + ARequest.Method + "|" + path + "|" + hash;
  if (verification != Signature(key_, canonical)) return "verification mismatch";
  return std::string();
}

TScriptedAnswer TFakeOnlineService::Answer(const TRecordedRequest& ARequest) {
  TOnlineRequest r;
  r.Raw = ARequest;
  r.Path = ARequest.Path;
  const bool upload = ARequest.Path == kUploadPath;
  TOnlineUpload received;
  bool hasXBody = false;
  if (upload) {
    for (const TRecordedPart& part : ARequest.Parts) {
      received.PartNames.push_back(part.Name);
      if (part.Name == "serial_number") {
        received.SerialNumber = part.Content;
      } else if (part.Name == "best_effort") {
        received.BestEffort = part.Content;
      } else if (part.Name == "x-body") {
        received.XBody = part.Content;
        hasXBody = true;
      } else if (part.Name == "documents") {
        received.HasFile = true;
        received.FileName = part.FileName;
        received.FileContentType = part.ContentType;
        received.FileContent = part.Content;
      }
    }
    r.SignedBody = received.XBody;
    r.SignatureProblem = hasXBody ? CheckSignature(ARequest, r.SignedBody) : "no x-body field";
  } else {
    r.SignedBody = ARequest.Body;
    r.SignatureProblem = CheckSignature(ARequest, r.SignedBody);
  }

  std::function<void(const TOnlineUpload&)> hook;
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(r);
    if (upload && r.SignatureOk()) {
      uploads_.push_back(received);
      hook = onUpload_;
    }
    if (held_.count(r.Path)) {
      ++waiting_[r.Path];
      released_.wait(lock, [&] { return closing_ || !held_.count(r.Path); });
      --waiting_[r.Path];
    }
  }
  if (!r.SignatureOk()) return Unauthorized(r.SignatureProblem);
  if (hook) hook(received);

  std::unique_lock lock(mutex_);
  if (upload) {
    auto& queue = scriptedUploads_[received.FileName];
    if (!queue.empty()) {
      TScriptedAnswer answer = queue.front();
      queue.pop_front();
      return answer;
    }
    return uploadAnswer_;
  }
  auto& queue = scripted_[r.Path];
  if (!queue.empty()) {
    TScriptedAnswer answer = queue.front();
    queue.pop_front();
    return answer;
  }
  const auto handler = handlers_.find(r.Path);
  if (handler != handlers_.end()) {
    const auto choose = handler->second;
    lock.unlock();
    return choose(r);
  }
  const auto it = standing_.find(r.Path);
  if (it != standing_.end()) return it->second;
  return {404, "no route", "text/plain"};
}

}  // namespace testsupport
