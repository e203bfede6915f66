#include "app/services/online/u_vornak_online_link.h"

#include "app/foundation/json_depth.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/u_settings.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "app/services/online/u_vornak_auth.h"
#include "app/services/online/u_vornak_online_link_unit.h"
#include "platform/program_folder.h"

#include <QFileInfo>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

using json = nlohmann::ordered_json;
using L = TVornakOnlineLinkImpl;

namespace {

std::shared_ptr<TLinkUnitState> GState;
quint64 GEpoch = 0;

const QString kPathStart = QStringLiteral("/api/v1/device-link/start");
const QString kPathSessions = QStringLiteral("/api/v1/device-link/sessions/");
const QString kPathStatus = QStringLiteral("/api/v1/device/status");
const QString kPathUnlink = QStringLiteral("/api/v1/device-link/unlink");

// Both reach the online windows, so they speak to the shop.
const QString kConfigureMissing = TVornakOnlineLink::NotConfiguredText();
const QString kSetDeviceMissing = QStringLiteral(
    "Casa de marcat nu este încă identificată (seria și producătorul lipsesc): conectați casa de marcat și "
    "încercați din nou.");

QString FromStd(const std::string& AText) { return QString::fromStdString(AText); }

// A value's JSON text (a string's own text without quotes).
QString ValueText(const json& AValue) {
  if (AValue.is_string()) return FromStd(AValue.get_ref<const std::string&>());
  return FromStd(AValue.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool TryInt32(const QString& AText, int& AValue) {
  if (AText.isEmpty()) return false;
  bool ok = false;
  AValue = AText.toInt(&ok, 10);
  return ok;
}

const json* JsonMember(const json& AObject, const char* AName) {
  if (!AObject.is_object()) return nullptr;
  const auto it = AObject.find(AName);
  return it == AObject.end() ? nullptr : &*it;
}

const json* FirstPresent(const json& AObject, std::initializer_list<const char*> ANames) {
  for (const char* name : ANames)
    if (const json* v = JsonMember(AObject, name)) return v;
  return nullptr;
}

// A string field: its text; absent or null: empty.
QString StringField(const json& AObject, const char* AName) {
  const json* v = JsonMember(AObject, AName);
  if (!v || v->is_null()) return QString();
  return ValueText(*v);
}

// A Boolean field counts only when it is JSON true or false.
bool BoolField(const json& AObject, const char* AName, bool& AValue) {
  const json* v = JsonMember(AObject, AName);
  if (!v || !v->is_boolean()) return false;
  AValue = v->get<bool>();
  return true;
}

qint64 Int64Field(const json& AObject, const char* AName) {
  const json* v = JsonMember(AObject, AName);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<qint64>();
  if (v->is_string()) {
    bool ok = false;
    const qint64 n = TrimLow(ValueText(*v)).toLongLong(&ok, 10);
    return ok ? n : 0;
  }
  return 0;
}

QDateTime DateField(const json& AObject, const char* AName) {
  return TVornakOnlineLink::ParseUtcDateTime(StringField(AObject, AName));
}

QString AccountEmail(const json& AObject) {
  const json* account = JsonMember(AObject, "account");
  if (!account || !account->is_object()) return QString();
  return StringField(*account, "email_masked");
}

// "linked", or "link" when "linked" is absent or not a Boolean (or the
// other way round); false when neither is a Boolean.
bool LinkedField(const json& AObject, const char* AFirst, const char* ASecond) {
  bool value = false;
  if (BoolField(AObject, AFirst, value)) return value;
  if (BoolField(AObject, ASecond, value)) return value;
  return false;
}

THttpQueryThread* NewRequest(int ATag, const QString& APath, const QString& ABody) {
  auto* thread = new THttpQueryThread(true, TVornakOnlineLink::BuildUrl(APath), ATag, true);
  thread->SetPostType(POST_STRING_IN_BODY);
  thread->SetBodyString(ABody);
  thread->SetContentType(QStringLiteral("application/json"));
  const TVornakRequestTimeouts& timeouts = L::S().Timeouts;
  thread->SetConnectTimeout(timeouts.ConnectMs);
  thread->SetReadTimeout(timeouts.ShortReadMs);
  thread->SetTotalTimeout(timeouts.ShortTotalMs);
  thread->SetMaxDownloadBytes(TVornakOnlineLink::kMaxAnswerBytes);
  return thread;
}

// Signs and starts a request with a JSON body; an unsigned one is dropped.
// AOnSigned runs between the signing and the start.
template <class F>
bool SignAndStart(THttpQueryThread* AThread, const QString& ABody, F&& AOnSigned) {
  std::unique_ptr<THttpQueryThread> thread(AThread);
  if (!L::Sign(thread.get(), ABody)) return false;
  AOnSigned();
  L::StartRequest(thread.release());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit state
// ---------------------------------------------------------------------------

TLinkUnitState& L::S() {
  if (!GState) {
    GState = std::make_shared<TLinkUnitState>();
    GState->DeviceEpoch = NextEpoch();
  }
  return *GState;
}

L::TWeakState L::Weak() {
  S();
  return GState;
}

quint64 L::NextEpoch() { return ++GEpoch; }

void TVornakOnlineLink::ResetUnitState() {
  GState.reset();
  L::S();
}

void TVornakOnlineLink::SetHooks(THooks AHooks) { L::S().Hooks = std::move(AHooks); }

void TVornakOnlineLink::SetRequestTimeouts(const TVornakRequestTimeouts& ATimeouts) {
  L::S().Timeouts = ATimeouts;
}

QDateTime L::UtcNow() {
  const auto& hook = S().Hooks.UtcNow;
  return hook ? hook().toUTC() : QDateTime::currentDateTimeUtc();
}

bool L::CodeExpiredByClock() {
  const QDateTime expires = S().CodeExpiresAtUtc;
  return expires.isValid() && expires < UtcNow();
}

// ---------------------------------------------------------------------------
// State, errors and dispatch
// ---------------------------------------------------------------------------

void L::SetState(TVornakOnlineLinkState ANew) {
  if (S().LinkState == ANew) return;
  S().LinkState = ANew;
  DispatchStateChanged(ANew);
}

// The error event carries the error set here, also when a state handler
// called the link meanwhile and LastLinkError changed again.
void L::SetError(int ACode, const QString& AText) {
  const TVornakOnlineLinkError error{ACode, AText};
  S().LastLinkError = error;
  SetState(olError);
  DispatchError(error);
}

// Each dispatch takes a copy of the listeners and of the arguments and hands
// one call to the main-thread queue; on the main thread it runs at once.
void L::DispatchStateChanged(TVornakOnlineLinkState AState) {
  const auto listeners = S().Listeners;
  if (listeners.empty()) return;
  QueueToMainThread([listeners, AState] {
    for (const auto& l : listeners)
      if (l.OnStateChanged) l.OnStateChanged(AState);
  });
}

void L::DispatchCodeChanged(const QString& ACode, const QDateTime& AExpiresAtUtc) {
  const auto listeners = S().Listeners;
  if (listeners.empty()) return;
  QueueToMainThread([listeners, ACode, AExpiresAtUtc] {
    for (const auto& l : listeners)
      if (l.OnCodeChanged) l.OnCodeChanged(ACode, AExpiresAtUtc);
  });
}

void L::DispatchLinked(const QString& AEmailMasked, const QDateTime& ALinkedAtUtc) {
  const auto listeners = S().Listeners;
  if (listeners.empty()) return;
  QueueToMainThread([listeners, AEmailMasked, ALinkedAtUtc] {
    for (const auto& l : listeners)
      if (l.OnLinked) l.OnLinked(AEmailMasked, ALinkedAtUtc);
  });
}

void L::DispatchError(const TVornakOnlineLinkError& AErr) {
  const auto listeners = S().Listeners;
  if (listeners.empty()) return;
  QueueToMainThread([listeners, AErr] {
    for (const auto& l : listeners)
      if (l.OnError) l.OnError(AErr);
  });
}

void L::DispatchStatusChanged(const TVornakCloudStatus& AStatus) {
  const auto listeners = S().Listeners;
  if (listeners.empty()) return;
  QueueToMainThread([listeners, AStatus] {
    for (const auto& l : listeners)
      if (l.OnStatusChanged) l.OnStatusChanged(AStatus);
  });
}

void L::DispatchUploadChanged(TVornakUploadState AState, const QString& ACurrentFile,
                              const QString& AMessage, int ASentCount, int ATotalCount) {
  const auto listeners = S().Listeners;
  if (listeners.empty()) return;
  QueueToMainThread([listeners, AState, ACurrentFile, AMessage, ASentCount, ATotalCount] {
    for (const auto& l : listeners)
      if (l.OnUploadChanged) l.OnUploadChanged(AState, ACurrentFile, AMessage, ASentCount, ATotalCount);
  });
}

void TVornakOnlineLink::RegisterListener(const void* AOwner,
                                         TVornakStateChangedEvent AOnStateChanged,
                                         TVornakCodeChangedEvent AOnCodeChanged,
                                         TVornakLinkedEvent AOnLinked, TVornakErrorEvent AOnError,
                                         TVornakStatusChangedEvent AOnStatusChanged,
                                         TVornakUploadStateChangedEvent AOnUploadChanged) {
  RegisterListener({AOwner, std::move(AOnStateChanged), std::move(AOnCodeChanged),
                    std::move(AOnLinked), std::move(AOnError), std::move(AOnStatusChanged),
                    std::move(AOnUploadChanged)});
}

void TVornakOnlineLink::RegisterListener(const TVornakOnlineLinkListener& AListener) {
  if (!AListener.Owner) return;
  for (auto& entry : L::S().Listeners) {
    if (entry.Owner == AListener.Owner) {
      entry = AListener;
      return;
    }
  }
  L::S().Listeners.push_back(AListener);
}

void TVornakOnlineLink::UnregisterListener(const void* AOwner) {
  auto& listeners = L::S().Listeners;
  for (auto it = listeners.begin(); it != listeners.end(); ++it) {
    if (it->Owner == AOwner) {
      listeners.erase(it);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Configuration and addresses
// ---------------------------------------------------------------------------

void TVornakOnlineLink::Configure(const QString& ABaseUrl, const QString& ASecretKey) {
  QString url = ABaseUrl;
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  L::S().BaseUrl = url;
  L::S().SecretKey = ASecretKey;
}

bool TVornakOnlineLink::IsConfigured() { return !L::S().BaseUrl.isEmpty() && !L::S().SecretKey.isEmpty(); }

QString TVornakOnlineLink::NotConfiguredText() {
  return QStringLiteral(
      "Vornak Online nu este configurat: completați „VornakOnlineUrl” și „VornakOnlineKey” în settings.ini "
      "(le primiți de la cine oferă serviciul). Fără ele programul funcționează, dar rapoartele nu ajung "
      "online.");
}

void TVornakOnlineLink::ConfigureFromSettings() { ConfigureFromSettings(Settings()); }

void TVornakOnlineLink::ConfigureFromSettings(const TSettingsStore& AStore) {
  const QString marker = QString::fromStdString(
      (platform::ProgramFolder() / kOnlineTestingMarkerFileName).string());
  const bool testing = QFileInfo::exists(marker);
  Configure(AStore.GetSetting(testing ? QStringLiteral("VornakOnlineTestUrl")
                                      : QStringLiteral("VornakOnlineUrl")),
            AStore.GetSetting(QStringLiteral("VornakOnlineKey")));
}

QString TVornakOnlineLink::BuildUrl(const QString& APath) {
  const QString& base = L::S().BaseUrl;
  if (base.isEmpty()) return APath;
  if (APath.isEmpty()) return base;
  if (APath.startsWith(QLatin1Char('/'))) return base + APath;
  return base + QLatin1Char('/') + APath;
}

QString TVornakOnlineLink::JsonStringContent(const QString& AText) {
  QString out;
  out.reserve(AText.size() + 8);
  for (const QChar c : AText) {
    const char16_t u = c.unicode();
    if (u == u'"') {
      out += QLatin1String("\\\"");
    } else if (u == u'\\') {
      out += QLatin1String("\\\\");
    } else if (u < 0x20) {
      out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

QString TVornakOnlineLink::DeviceBody() {
  return QStringLiteral("{\"serial_number\":\"%1\",\"manufacturer\":\"%2\"}")
      .arg(JsonStringContent(L::S().SerialNumber), JsonStringContent(L::S().PlatformName));
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

// Walks the value with a stack of its own and writes into one text, so that
// no nesting depth can exhaust the program's stack or take quadratic time.
// A container's separator and member name are written before its
// elements and taken back when it gives no text.
QString TVornakOnlineLink::FlattenJsonText(const json& AValue) {
  if (!AValue.is_array() && !AValue.is_object()) return ValueText(AValue);
  struct TFrame {
    const json* Value;
    json::const_iterator Next;
    qsizetype Mark;  // the text's length before this container's lead-in
    bool HasParts;
  };
  QString out;
  std::vector<TFrame> stack;
  stack.push_back({&AValue, AValue.cbegin(), 0, false});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next == top.Value->cend()) {
      const bool hasParts = top.HasParts;
      const qsizetype mark = top.Mark;
      stack.pop_back();
      if (!hasParts)
        out.truncate(mark);
      else if (!stack.empty())
        stack.back().HasParts = true;
      continue;
    }
    const json& child = *top.Next;
    const qsizetype mark = out.size();
    if (top.HasParts) out += QStringLiteral("; ");
    if (top.Value->is_object()) out += FromStd(top.Next.key()) + QStringLiteral(": ");
    ++top.Next;
    if (child.is_array() || child.is_object()) {
      stack.push_back({&child, child.cbegin(), mark, false});
      continue;
    }
    const QString text = ValueText(child);
    if (text.isEmpty()) {
      out.truncate(mark);
    } else {
      out += text;
      top.HasParts = true;
    }
  }
  return out;
}

// 1. Not JSON: code 2 "Invalid JSON in response."; nested deeper than any
//    answer of the service: code 2 "Invalid JSON in response (nested too
//    deeply)."; not an object: code 2 "Invalid JSON (root is not object).".
// 2. The first of "ErrorCode", "error_code", "code" whose text (trimmed) is
//    a 32-bit integer: refused with it (0 too), the message from the first
//    present of "Errors", "errors", "message", "error" ("Unknown error").
// 3. Else the first present of "Errors", "errors", "error": code 1.
// 4. Else "success", "ok" or "uploaded" holding false ("false" or "0" as
//    trimmed lower-case text): code 1, the message from "message", "error",
//    "Errors", "errors" ("Backend returned failure.").
// 5. Else accepted.
TVornakBackendResponse TVornakOnlineLink::ParseBackendResponse(const QString& AText) {
  TVornakBackendResponse r;
  const QByteArray bytes = TrimLow(AText).toUtf8();
  TJsonParseOutcome outcome = TJsonParseOutcome::Invalid;
  json root = ParseJsonBounded<json>(std::string_view(bytes.constData(), bytes.size()), &outcome);
  if (outcome == TJsonParseOutcome::TooDeep) {
    r.Error = {2, QStringLiteral("Invalid JSON in response (nested too deeply).")};
    return r;
  }
  if (root.is_discarded()) {
    r.Error = {2, QStringLiteral("Invalid JSON in response.")};
    return r;
  }
  if (!root.is_object()) {
    r.Error = {2, QStringLiteral("Invalid JSON (root is not object).")};
    return r;
  }
  for (const char* name : {"ErrorCode", "error_code", "code"}) {
    const json* v = JsonMember(root, name);
    int code = 0;
    if (!v || !TryInt32(TrimLow(ValueText(*v)), code)) continue;
    const json* m = FirstPresent(root, {"Errors", "errors", "message", "error"});
    QString message = m ? FlattenJsonText(*m) : QString();
    if (message.isEmpty()) message = QStringLiteral("Unknown error");
    r.Error = {code, message};
    return r;
  }
  if (const json* e = FirstPresent(root, {"Errors", "errors", "error"})) {
    QString message = FlattenJsonText(*e);
    if (message.isEmpty()) message = QStringLiteral("Unknown error");
    r.Error = {1, message};
    return r;
  }
  for (const char* name : {"success", "ok", "uploaded"}) {
    const json* v = JsonMember(root, name);
    if (!v) continue;
    const QString text = TrimLow(ValueText(*v)).toLower();
    if (text != QLatin1String("false") && text != QLatin1String("0")) continue;
    const json* m = FirstPresent(root, {"message", "error", "Errors", "errors"});
    QString message = m ? FlattenJsonText(*m) : QString();
    if (message.isEmpty()) message = QStringLiteral("Backend returned failure.");
    r.Error = {1, message};
    return r;
  }
  r.Accepted = true;
  r.Object = std::move(root);
  return r;
}

QDateTime TVornakOnlineLink::ParseUtcDateTime(const QString& AText) {
  const QString text = TrimLow(AText);
  if (text.isEmpty()) return QDateTime();
  QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!value.isValid()) value = QDateTime::fromString(text, Qt::ISODate);
  return value.isValid() ? value.toUTC() : QDateTime();
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

void L::StopPollTimer() {
  if (S().PollTimer) S().PollTimer->stop();
}

void L::EndLinkSession() {
  TLinkUnitState& s = S();
  StopPollTimer();
  s.PollInFlight = false;
  s.LinkSessionId.clear();
  s.LinkCode.clear();
  s.CodeExpiresAtUtc = QDateTime();
}

std::optional<TVornakBackendResponse> L::AcceptedAnswer(THttpQueryThread* AThread,
                                                        bool AStopPolling) {
  if (!AThread->Ok()) {
    if (AStopPolling) StopPollTimer();
    SetError(1, AThread->ErrorMessage());
    return std::nullopt;
  }
  TVornakBackendResponse r = TVornakOnlineLink::ParseBackendResponse(AThread->JSONTextResponse());
  if (r.Accepted) return r;
  if (AStopPolling) StopPollTimer();
  SetError(r.Error.ErrorCode, r.Error.MessageText);
  return std::nullopt;
}

void L::BecomeLinked(const TVornakBackendResponse& AAnswer) {
  TLinkUnitState& s = S();
  s.LinkedEmailMasked = AccountEmail(AAnswer.Object);
  s.LinkedAtUtc = DateField(AAnswer.Object, "linked_at");
  TVornakOnlineLink::RefreshStatus();
  SetState(olLinked);
  DispatchLinked(S().LinkedEmailMasked, S().LinkedAtUtc);
}

bool L::Sign(THttpQueryThread* AThread, const QString& ABody) {
  TSigningContext context;
  context.SecretKey = S().SecretKey;
  context.Clock = S().Hooks.SigningClock;
  context.NonceSource = S().Hooks.NonceSource;
  context.OnFailure = [](const QString& AText) {
    S().StatusInFlight = false;
    S().PollInFlight = false;
    StopPollTimer();
    S().CloudStatus.WeAreInError = true;
    S().CloudStatus.ErrorMessage = AText;
    DispatchStatusChanged(S().CloudStatus);
    SetError(2, AText);
  };
  return SignRequest(AThread, QStringLiteral("POST"), AThread ? AThread->Address() : QString(),
                     ABody, context);
}

void L::StartRequest(THttpQueryThread* AThread, const QString& AOutstandingFile) {
  AThread->SetFreeOnTerminate(true);
  AThread->SetOnTerminate([state = Weak(), epoch = S().DeviceEpoch,
                           AOutstandingFile](THttpQueryThread* ASender) {
    ThreadTerminate(ASender, state, epoch, AOutstandingFile);
  });
  AThread->Start();
}

bool L::IsCurrent(const std::shared_ptr<TLinkUnitState>& AState) {
  return AState && AState == GState;
}

void L::ThreadTerminate(THttpQueryThread* AThread, const TWeakState& AState, quint64 AEpoch,
                        const QString& AOutstandingFile) {
  const auto state = AState.lock();
  // An answer sent before the unit state was renewed belongs to nobody.
  if (!AThread || !IsCurrent(state)) return;
  if (!AOutstandingFile.isEmpty()) state->UploadsOutstanding.remove(AOutstandingFile);
  try {
    // Sent for the device used before: its answer must not change what is
    // known about the device now.
    if (state->DeviceEpoch != AEpoch) return;
    switch (AThread->ExtraParam1()) {
      case TVornakOnlineLink::kTagStart:
        HandleStartFinished(AThread);
        break;
      case TVornakOnlineLink::kTagPoll:
        HandlePollFinished(AThread);
        break;
      case TVornakOnlineLink::kTagStatus:
        HandleStatusFinished(AThread);
        break;
      case TVornakOnlineLink::kTagUnlink:
        HandleUnlinkFinished(AThread);
        break;
      case TVornakOnlineLink::kTagUpload:
      {
        const QString file = state->UploadRequestFile;
        HandleUploadFinished(AThread, state->UploadRequestQueue, file);
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // No answer handler raises towards the request thread.
  }
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void TVornakOnlineLink::SetDevice(const QString& ASerialNumber, TFiscalDeviceKind ADeviceKind) {
  TLinkUnitState& s = L::S();
  const QString serial = TrimLow(ASerialNumber);
  const QString platform = TFiscalDeviceProfile::ForKind(ADeviceKind).OnlinePlatformName;
  if (serial.compare(s.SerialNumber, Qt::CaseInsensitive) != 0 ||
      platform.compare(s.PlatformName, Qt::CaseInsensitive) != 0) {
    L::StopPollTimer();
    s.PollInFlight = false;
    s.LinkCancelled = false;
    s.StatusInFlight = false;
    L::ResetUploadForNewDevice();
    s.SerialNumber = serial;
    s.PlatformName = platform;
    s.LinkSessionId.clear();
    s.LinkCode.clear();
    s.CodeExpiresAtUtc = QDateTime();
    s.LinkedEmailMasked.clear();
    s.LinkedAtUtc = QDateTime();
    s.CloudStatus = TVornakCloudStatus::Empty();
    s.LastLinkError = TVornakOnlineLinkError::None();
    s.DeviceEpoch = L::NextEpoch();
    L::SetState(olIdle);
  }
  if (!s.BaseUrl.isEmpty() && !s.SecretKey.isEmpty() && !s.SerialNumber.isEmpty() &&
      !s.PlatformName.isEmpty())
    RefreshStatus();
}

void TVornakOnlineLink::StartOrRefresh() {
  TLinkUnitState& s = L::S();
  if (s.BaseUrl.isEmpty() || s.SecretKey.isEmpty()) {
    L::SetError(2, kConfigureMissing);
    return;
  }
  if (s.SerialNumber.isEmpty() || s.PlatformName.isEmpty()) {
    L::SetError(2, kSetDeviceMissing);
    return;
  }
  L::StopPollTimer();
  s.PollInFlight = false;
  s.LinkCancelled = false;
  s.LastLinkError = TVornakOnlineLinkError::None();
  const QString body = DeviceBody();
  SignAndStart(NewRequest(kTagStart, kPathStart, body), body,
               [] { L::SetState(olRequestingStart); });
}

void TVornakOnlineLink::Cancel() {
  TLinkUnitState& s = L::S();
  L::EndLinkSession();
  s.LinkCancelled = true;
  s.AutoContinue = false;
  s.UploadQueue = nullptr;
  s.LastLinkError = TVornakOnlineLinkError::None();
  if (!s.CloudStatus.Link) {
    s.CloudStatus = TVornakCloudStatus::Empty();
    L::DispatchStatusChanged(s.CloudStatus);
  }
  L::SetState(olCancelled);
}

void TVornakOnlineLink::Unlink() {
  TLinkUnitState& s = L::S();
  if (s.BaseUrl.isEmpty() || s.SecretKey.isEmpty()) {
    L::SetError(2, kConfigureMissing);
    return;
  }
  if (s.SerialNumber.isEmpty() || s.PlatformName.isEmpty()) {
    L::SetError(2, kSetDeviceMissing);
    return;
  }
  L::StopPollTimer();
  s.PollInFlight = false;
  const QString body = DeviceBody();
  SignAndStart(NewRequest(kTagUnlink, kPathUnlink, body), body, [] { L::SetState(olUnlinking); });
}

void TVornakOnlineLink::RefreshStatus() {
  TLinkUnitState& s = L::S();
  if (s.BaseUrl.isEmpty() || s.SecretKey.isEmpty() || s.SerialNumber.isEmpty() ||
      s.PlatformName.isEmpty() || s.StatusInFlight)
    return;
  s.StatusInFlight = true;
  const QString body = DeviceBody();
  // A refused signature clears StatusInFlight again.
  SignAndStart(NewRequest(kTagStatus, kPathStatus, body), body, [] {});
}

TVornakCloudStatus TVornakOnlineLink::GetCloudStatus() { return L::S().CloudStatus; }

void TVornakOnlineLink::TimerTick() {
  TLinkUnitState& s = L::S();
  if (s.LinkCancelled || s.LinkSessionId.isEmpty()) return;
  if (L::CodeExpiredByClock()) {
    L::StopPollTimer();
    L::SetState(olExpired);
    return;
  }
  if (s.PollInFlight) return;
  s.PollInFlight = true;
  const QString body = QStringLiteral("{}");
  SignAndStart(NewRequest(kTagPoll, kPathSessions + s.LinkSessionId, body), body, [] {});
}

// ---------------------------------------------------------------------------
// Answer handling
// ---------------------------------------------------------------------------

void L::HandleStartFinished(THttpQueryThread* AThread) {
  TLinkUnitState& s = S();
  if (s.LinkCancelled) return;
  const std::optional<TVornakBackendResponse> r = AcceptedAnswer(AThread, false);
  if (!r) return;
  bool linked = false;
  BoolField(r->Object, "linked", linked);
  if (linked) {
    EndLinkSession();
    BecomeLinked(*r);
    return;
  }
  const QString session = StringField(r->Object, "link_session_id");
  const QString code = StringField(r->Object, "link_code");
  if (session.isEmpty() || code.isEmpty()) {
    SetError(2, QStringLiteral("Missing link_session_id or link_code in response."));
    return;
  }
  s.LinkSessionId = session;
  s.LinkCode = code;
  s.CodeExpiresAtUtc = DateField(r->Object, "expires_at");
  SetState(olAwaitingUser);
  DispatchCodeChanged(S().LinkCode, S().CodeExpiresAtUtc);
  // Polling.
  TLinkUnitState& now = S();
  if (!now.PollTimer) {
    now.PollTimer = std::make_unique<QTimer>();
    QObject::connect(now.PollTimer.get(), &QTimer::timeout, [] { TVornakOnlineLink::TimerTick(); });
  }
  now.PollTimer->setInterval(TVornakOnlineLink::PollIntervalMs());
  now.PollTimer->start();
  SetState(olPolling);
}

void L::HandlePollFinished(THttpQueryThread* AThread) {
  TLinkUnitState& s = S();
  s.PollInFlight = false;
  if (s.LinkCancelled) return;
  const std::optional<TVornakBackendResponse> r = AcceptedAnswer(AThread, true);
  if (!r) return;
  const QDateTime expires = DateField(r->Object, "expires_at");
  if (expires.isValid()) s.CodeExpiresAtUtc = expires;
  const QString status = StringField(r->Object, "status");
  if (status.compare(QLatin1String("completed"), Qt::CaseInsensitive) == 0 &&
      LinkedField(r->Object, "linked", "link")) {
    StopPollTimer();
    BecomeLinked(*r);
    return;
  }
  if (status.compare(QLatin1String("expired"), Qt::CaseInsensitive) == 0 || CodeExpiredByClock()) {
    StopPollTimer();
    SetState(olExpired);
  }
}

void L::HandleStatusFinished(THttpQueryThread* AThread) {
  TLinkUnitState& s = S();
  s.StatusInFlight = false;
  if (!AThread->Ok()) {
    QString text = AThread->ErrorMessage();
    if (AThread->ResponseCode() != 0)
      text = QStringLiteral("HTTP %1: %2").arg(AThread->ResponseCode()).arg(text);
    SetCloudStatusError(text);
    return;
  }
  const TVornakBackendResponse r = TVornakOnlineLink::ParseBackendResponse(AThread->JSONTextResponse());
  if (!r.Accepted) {
    SetCloudStatusError(r.Error.ErrorCode != 0
                            ? QStringLiteral("Error %1: %2").arg(r.Error.ErrorCode).arg(r.Error.MessageText)
                            : r.Error.MessageText);
    return;
  }
  TVornakCloudStatus status;
  status.Link = LinkedField(r.Object, "link", "linked");
  BoolField(r.Object, "upload_enabled", status.UploadEnabled);
  status.UploadDisabledReason = StringField(r.Object, "upload_disabled_reason");
  status.LastDocSync = Int64Field(r.Object, "last_doc_sync");
  s.CloudStatus = status;
  ApplyLinkFromStatus();
  DispatchStatusChanged(S().CloudStatus);
}

void L::HandleUnlinkFinished(THttpQueryThread* AThread) {
  TLinkUnitState& s = S();
  if (s.LinkCancelled) return;
  const std::optional<TVornakBackendResponse> r = AcceptedAnswer(AThread, false);
  if (!r) return;
  bool value = false;
  if (BoolField(r->Object, "unlinked", value)) {
    if (!value) {
      SetError(2, QStringLiteral("Unlink failed (unlinked=false)."));
      return;
    }
  } else if (BoolField(r->Object, "linked", value) || BoolField(r->Object, "link", value)) {
    if (value) {
      SetError(2, QStringLiteral("Unlink failed (still linked)."));
      return;
    }
  } else {
    SetError(2, QStringLiteral("Unlink response missing expected fields (unlinked/linked)."));
    return;
  }
  EndLinkSession();
  s.LinkedEmailMasked.clear();
  s.LinkedAtUtc = QDateTime();
  s.CloudStatus = TVornakCloudStatus::Empty();
  s.UploadAllSynced = false;
  DispatchStatusChanged(s.CloudStatus);
  SetState(olIdle);
  TVornakOnlineLink::RefreshStatus();
}

void L::ApplyLinkFromStatus() {
  const TVornakOnlineLinkState state = S().LinkState;
  // A status answer never disturbs a linking in progress.
  if (state == olIdle || state >= olLinked) SetState(S().CloudStatus.Link ? olLinked : olIdle);
}

void L::SetCloudStatusError(const QString& AText) {
  TLinkUnitState& s = S();
  s.CloudStatus.WeAreInError = true;
  s.CloudStatus.ErrorMessage = AText;
  DispatchStatusChanged(s.CloudStatus);
  TLinkUnitState& u = S();
  if (u.AutoContinue || u.UploadInFlight || u.UploadState == usUploading) {
    u.AutoContinue = false;
    u.BatchedMode = false;
    u.UploadState = usError;
    u.UploadMessage = AText;
    u.UploadAllSynced = false;
    Notify(u.UploadCurrentFile);
  }
}

// The upload's part of a device change: the run of the device used before
// ends (auto-continue off, no queue, nothing in flight, counts 0). A batch
// still being read keeps its mark until its completion, which then finds
// the run gone. Batched mode ends too: nothing of the old run would clear
// it later, and while it is set no new run starts.
void L::ResetUploadForNewDevice() {
  TLinkUnitState& s = S();
  s.RefusedUploads.clear();
  s.AutoContinue = false;
  s.UploadQueue = nullptr;
  s.UploadInFlight = false;
  s.UploadState = usIdle;
  s.UploadCurrentFile.clear();
  s.UploadMessage.clear();
  s.UploadSentCount = 0;
  s.UploadTotalCount = 0;
  s.UploadRangeStart = 0;
  s.UploadAllSynced = false;
  s.BatchedMode = false;
}

void L::Notify(const QString& AFile) {
  const TLinkUnitState& s = S();
  DispatchUploadChanged(s.UploadState, AFile, s.UploadMessage, s.UploadSentCount,
                        s.UploadTotalCount);
}

// ---------------------------------------------------------------------------
// Read-only state
// ---------------------------------------------------------------------------

QString TVornakOnlineLink::BaseUrl() { return L::S().BaseUrl; }
bool TVornakOnlineLink::HasSecretKey() { return !L::S().SecretKey.isEmpty(); }
QString TVornakOnlineLink::SerialNumber() { return L::S().SerialNumber; }
QString TVornakOnlineLink::PlatformName() { return L::S().PlatformName; }
TVornakOnlineLinkState TVornakOnlineLink::LinkState() { return L::S().LinkState; }
TVornakOnlineLinkError TVornakOnlineLink::LastLinkError() { return L::S().LastLinkError; }
QString TVornakOnlineLink::LinkSessionId() { return L::S().LinkSessionId; }
QString TVornakOnlineLink::LinkCode() { return L::S().LinkCode; }
QDateTime TVornakOnlineLink::CodeExpiresAtUtc() { return L::S().CodeExpiresAtUtc; }
QString TVornakOnlineLink::LinkedEmailMasked() { return L::S().LinkedEmailMasked; }
QDateTime TVornakOnlineLink::LinkedAtUtc() { return L::S().LinkedAtUtc; }
bool TVornakOnlineLink::StatusInFlight() { return L::S().StatusInFlight; }
bool TVornakOnlineLink::PollInFlight() { return L::S().PollInFlight; }
bool TVornakOnlineLink::LinkCancelled() { return L::S().LinkCancelled; }
int TVornakOnlineLink::PollIntervalMs() {
  const int ms = L::S().PollIntervalMs;
  return ms > 0 ? ms : 2000;
}
void TVornakOnlineLink::SetPollIntervalMs(int AMs) { L::S().PollIntervalMs = AMs; }
bool TVornakOnlineLink::PollTimerActive() {
  return L::S().PollTimer && L::S().PollTimer->isActive();
}
int TVornakOnlineLink::PollTimerInterval() {
  return L::S().PollTimer ? L::S().PollTimer->interval() : 2000;
}

TVornakUploadState TVornakOnlineLink::UploadState() { return L::S().UploadState; }
bool TVornakOnlineLink::UploadInFlight() { return L::S().UploadInFlight; }
QString TVornakOnlineLink::UploadCurrentFile() { return L::S().UploadCurrentFile; }
QString TVornakOnlineLink::UploadMessage() { return L::S().UploadMessage; }
TVornakOnlineFileQueue* TVornakOnlineLink::UploadQueue() { return L::S().UploadQueue; }
bool TVornakOnlineLink::AutoContinue() { return L::S().AutoContinue; }
int TVornakOnlineLink::UploadSentCount() { return L::S().UploadSentCount; }
int TVornakOnlineLink::UploadTotalCount() { return L::S().UploadTotalCount; }
int TVornakOnlineLink::UploadRangeStart() { return L::S().UploadRangeStart; }
bool TVornakOnlineLink::UploadAllSynced() { return L::S().UploadAllSynced; }
bool TVornakOnlineLink::BestEffort() { return L::S().BestEffort; }
bool TVornakOnlineLink::BatchedMode() { return L::S().BatchedMode; }
bool TVornakOnlineLink::LocalEJBatchInFlight() { return L::S().LocalEJBatchInFlight; }
