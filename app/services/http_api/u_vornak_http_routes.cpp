// The local HTTP API's device, report, processing and card routes. Routes
// that need the device go through DeviceCall (the global device lock, tried
// without blocking, and journal reading suspended); routes that describe
// the driver answer from the state the main window pushes. Cash and report
// jobs are queued like print jobs. A card sale runs on the connection's
// thread until the terminal dialogue ends.
#include "app/services/http_api/u_vornak_http_server.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_main_thread.h"
#include "app/services/http_api/u_http_listener.h"
#include "app/services/http_api/u_vornak_api_receipt.h"
#include "app/services/http_api/u_vornak_http_jobs.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/online/u_vornak_online_file_queue.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

const QString kStopped = QStringLiteral("stopped");
const QString kAmountMessage = QStringLiteral("amount must be an integer > 0, in bani (1050 = 10.50 lei)");

// A trimmed parameter text as a 32-bit integer; ADefault when it is not one.
int IntegerOr(const QString& AText, int ADefault) {
  std::int64_t value = 0;
  if (!ReadWholeNumber(TrimLow(AText), value) || value < INT_MIN || value > INT_MAX) return ADefault;
  return static_cast<int>(value);
}

// Whole bani from an amount in lei with four decimals, halves away from
// zero.
std::int64_t BaniOf(const TCurrency& AAmount) {
  const std::int64_t units = AAmount.Units();
  return units >= 0 ? (units + 50) / 100 : -((-units + 50) / 100);
}

// Whether a document of kind ACopyKind may be the one a job of kind
// AJobKind printed.
bool DocumentFitsJob(const QString& AJobKind, const QString& ACopyKind) {
  if (AJobKind == QLatin1String("fiscal"))
    return ACopyKind == QLatin1String("fiscal") || ACopyKind == QLatin1String("fiscal_cif");
  if (AJobKind == QLatin1String("report"))
    return ACopyKind == QLatin1String("nonfiscal") || ACopyKind == QLatin1String("z_report");
  return ACopyKind == AJobKind;
}

// The connection members that "/api/v1/device" and "/api/v1/device/status"
// share.
void AddConnectionMembers(TApiJson& AObject, const TVornakApiState& AState) {
  AObject["ready"] = AState.DriverStarted && AState.Connected;
  AObject["driver_started"] = AState.DriverStarted;
  AObject["connected"] = AState.Connected;
  AObject["error"] = JsonText(AState.Error);
  AObject["error_kind"] = JsonText(AState.ErrorKind);
}

// The main window's answer to one processing request; it may come after
// the request has given up waiting.
struct TProcessingCall {
  std::mutex Lock;
  std::condition_variable Done;
  bool Ran = false;
  QString Refusal;
};

}  // namespace

// ---------------------------------------------------------------------------
// Seams and state
// ---------------------------------------------------------------------------

void TVornakHttpServer::SetDeviceLockWait(int ATotalMs, std::function<void(int)> ASleep) {
  FDeviceLockWaitMs = std::max(0, ATotalMs);
  FDeviceLockSleep = std::move(ASleep);
}

void TVornakHttpServer::SetProcessingWait(int AMilliseconds) { FProcessingWaitMs = std::max(0, AMilliseconds); }

void TVornakHttpServer::SetCardSale(TBankPosSaleFunc ASale) { FCardSale = std::move(ASale); }

QString TVornakHttpServer::ProcessingState() const {
  std::lock_guard lock(FStateLock);
  if (!FState.DriverStarted) return kStopped;
  return FStopRequested ? QStringLiteral("stopping") : QStringLiteral("started");
}

bool TVornakHttpServer::StopRequested() const {
  std::lock_guard lock(FStateLock);
  return FStopRequested;
}

void TVornakHttpServer::RegisterDeviceRoutes() {
  const auto route = [this](void (TVornakHttpServer::*AHandler)(const TApiRequest&, TApiResponse&)) {
    return [this, AHandler](const TApiRequest& ARequest, TApiResponse& AResponse) {
      (this->*AHandler)(ARequest, AResponse);
    };
  };
  AddRoute(QStringLiteral("/api/v1/device"), route(&TVornakHttpServer::Device));
  AddRoute(QStringLiteral("/api/v1/device/status"), route(&TVornakHttpServer::DeviceStatus));
  AddRoute(QStringLiteral("/api/v1/vat-rates"), route(&TVornakHttpServer::VatRates));
  AddRoute(QStringLiteral("/api/v1/cash"), route(&TVornakHttpServer::Cash));
  AddRoute(QStringLiteral("/api/v1/report"), route(&TVornakHttpServer::Report));
  AddRoute(QStringLiteral("/api/v1/receipt-copy"), route(&TVornakHttpServer::ReceiptCopy));
  for (const QString& action : {QString(), QStringLiteral("start"), QStringLiteral("stop")}) {
    AddRoute(action.isEmpty() ? QStringLiteral("/api/v1/processing")
                              : QStringLiteral("/api/v1/processing/") + action,
             [this, action](const TApiRequest& ARequest, TApiResponse& AResponse) {
               Processing(ARequest, AResponse, action);
             });
  }
  AddRoute(QStringLiteral("/api/v1/card/terminals"), route(&TVornakHttpServer::CardTerminals));
  AddRoute(QStringLiteral("/api/v1/card/sale"), route(&TVornakHttpServer::CardSale));
}

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

bool TVornakHttpServer::DeviceCall(const TApiRequest& ARequest, TApiResponse& AResponse,
                                   const TDeviceOperation& AOperation) {
  TVornakApiState state;
  IFiscalDevicePtr device;
  GetState(state, device);
  if (!device || !state.Connected) {
    SendError(AResponse, VornakApiError::PrinterNotReady,
              TrimLow(state.Error).isEmpty() ? QStringLiteral("Printer is not connected") : state.Error);
    return false;
  }
  // Journal reading gives way for the whole wait and the call; it resumes
  // after the lock is released, on every path.
  TEJReadingSuspension suspension;
  const int total = FDeviceLockWaitMs;
  const std::function<void(int)> sleep = FDeviceLockSleep;
  // Never blocks inside the lock's wait: one try now, then one every
  // 100 ms until the wait is spent (101 tries over 10 s), while a long turn
  // is held and the client is there.
  std::optional<THttpListener::TLongTurn> turn;
  for (int waited = 0;; waited += kDeviceLockRetryMs) {
    std::unique_lock lock(GlobalCashRegisterLock(), std::try_to_lock);
    if (lock.owns_lock()) {
      const TMustFinish work(FMustFinish);
      const TFiscalOperationResult result = AOperation(*device);
      lock.unlock();
      if (result.Success) return true;
      if (result.ErrorCode == FiscalErrorCode::DocumentNotFound)
        SendError(AResponse, VornakApiError::DocumentNotFound,
                  QStringLiteral("Document not found in the electronic journal of the cash register: ") +
                      result.ErrorMessage);
      else
        SendError(AResponse, VornakApiError::DeviceError, result.ErrorMessage);
      return false;
    }
    if (!turn) turn.emplace();
    bool goOn = waited < total && *turn;
    if (goOn) {
      if (sleep)
        sleep(kDeviceLockRetryMs);
      else
        goOn = StopAwareSleep(kDeviceLockRetryMs);
      goOn = goOn && !ARequest.ClientGone();
    }
    if (!goOn) {
      SendError(AResponse, VornakApiError::PrinterBusy, QStringLiteral("Printer is busy, try again"));
      return false;
    }
  }
}

void TVornakHttpServer::Device(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/device"))) return;
  TVornakApiState state;
  IFiscalDevicePtr device;
  GetState(state, device);
  // One try of the lock, no waiting and no journal pause: a busy device
  // only leaves out "last".
  TFiscalLastReceiptInfo last;
  bool haveLast = false;
  if (device && state.Connected) {
    std::unique_lock lock(GlobalCashRegisterLock(), std::try_to_lock);
    if (lock.owns_lock()) {
      const TMustFinish work(FMustFinish);
      haveLast = device->GetLastReceiptAndZNumber(last).Success;
    }
  }
  TApiJson info = TApiJson::object({{"manufacturer", JsonText(state.Manufacturer)},
                                    {"model", JsonText(state.BasicInfo.Model)},
                                    {"serial_number", JsonText(state.BasicInfo.SerialNumber)},
                                    {"cif", JsonText(state.BasicInfo.FiscalNumber)},
                                    {"fiscal_memory", JsonText(state.BasicInfo.FiscalMemory)},
                                    {"header", JsonText(state.BasicInfo.HeaderText)}});
  if (state.StatusRead) info["fiscalized"] = state.Status.Fiscalized;
  TApiJson connection = TApiJson::object();
  AddConnectionMembers(connection, state);
  TApiJson answer = TApiJson::object({{"ok", true}, {"device", info}, {"connection", connection}});
  if (haveLast)
    answer["last"] = TApiJson::object({{"receipt_number", last.LastReceiptNumber},
                                       {"document_number", last.TotalDocumentCounter},
                                       {"z_number", last.LastZReportNumber}});
  SendJson(AResponse, 200, answer);
}

void TVornakHttpServer::DeviceStatus(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/device/status"))) return;
  TVornakApiState state;
  IFiscalDevicePtr device;
  GetState(state, device);
  TApiJson answer = TApiJson::object({{"ok", true}});
  AddConnectionMembers(answer, state);
  answer["status_read"] = state.StatusRead;
  if (state.StatusRead) {
    answer["paper_ok"] = state.Status.PaperOk;
    answer["fiscal_receipt_open"] = state.Status.HasFiscalReceiptOpen;
    answer["nonfiscal_receipt_open"] = state.Status.HasNonFiscalReceiptOpen;
    answer["fiscalized"] = state.Status.Fiscalized;
    answer["warnings"] = JsonText(TrimLow(state.Status.LastError));
  }
  SendJson(AResponse, 200, answer);
}

void TVornakHttpServer::VatRates(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/vat-rates"))) return;
  TFiscalVATRates rates;
  if (!DeviceCall(ARequest, AResponse, [&](IFiscalDevice& ADevice) { return ADevice.GetVATRates(rates); })) return;
  SendJson(AResponse, 200,
           TApiJson::object(
               {{"ok", true},
                {"vat", TApiJson::object({{"A", rates.vATrateA},
                                          {"B", rates.vATrateB},
                                          {"C", rates.vATrateC},
                                          {"D", rates.vATrateD},
                                          {"E", rates.vATrateE},
                                          {"F", rates.alteTaxeF}})},
                {"note", "Values >= 100 are not percentages: 100.00 = VAT exempt, 100.01 = other "
                         "taxes, 100.02 = inactive"}}));
}

// ---------------------------------------------------------------------------
// Cash and reports
// ---------------------------------------------------------------------------

void TVornakHttpServer::Cash(const TApiRequest& ARequest, TApiResponse& AResponse) {
  const QByteArray method = ARequest.Method().toUpper();
  if (method == "GET") {
    TCurrency cash;
    if (!DeviceCall(ARequest, AResponse, [&](IFiscalDevice& ADevice) { return ADevice.GetAvailableCashInRegister(cash); }))
      return;
    SendJson(AResponse, 200, TApiJson::object({{"ok", true}, {"cash", BaniOf(cash)}}));
    return;
  }
  if (method != "POST") {
    SendError(AResponse, VornakApiError::MethodNotAllowed, QStringLiteral("Use GET or POST for /api/v1/cash"));
    return;
  }
  TApiJson body;
  if (!ReadJsonBody(ARequest, AResponse, body)) return;
  const QString operation = GetText(body, "operation").toLower();
  // The amount is checked first, whatever the operation says.
  std::int64_t amount = 0;
  if (!TryGetInteger(body, "amount", amount) || amount <= 0) {
    SendError(AResponse, VornakApiError::ConversionError, kAmountMessage);
    return;
  }
  if (operation != QLatin1String("in") && operation != QLatin1String("out")) {
    SendError(AResponse, VornakApiError::ConversionError, QStringLiteral("operation must be in or out"));
    return;
  }
  const bool in = operation == QLatin1String("in");
  const QString line = QStringLiteral("I,1,______,_,__;") + (in ? QLatin1Char('0') : QLatin1Char('1')) +
                       QLatin1Char(';') + MoneyText(amount) + QStringLiteral(";;;;");
  QueueJob(ARequest, AResponse, {line},
           in ? QStringLiteral("depunere numerar") : QStringLiteral("retragere numerar"),
           QStringLiteral("vornak"));
}

void TVornakHttpServer::Report(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "POST", QStringLiteral("/api/v1/report"))) return;
  TApiJson body;
  if (!ReadJsonBody(ARequest, AResponse, body)) return;
  const QString type = GetText(body, "type").toLower();
  if (type != QLatin1String("x") && type != QLatin1String("z")) {
    SendError(AResponse, VornakApiError::ConversionError, QStringLiteral("type must be x or z"));
    return;
  }
  const QString line = QStringLiteral("Z,1,______,_,__;") +
                       (type == QLatin1String("x") ? QLatin1Char('0') : QLatin1Char('1')) + QLatin1Char(';');
  QueueJob(ARequest, AResponse, {line}, QStringLiteral("raport ") + type.toUpper(),
           QStringLiteral("vornak"));
}

void TVornakHttpServer::ReceiptCopy(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/receipt-copy"))) return;
  int document = std::max(0, IntegerOr(ARequest.QueryParam(QStringLiteral("document")), 0));
  const QString requestedJob = TrimLow(ARequest.QueryParam(QStringLiteral("job_id")));
  QString jobKind;
  // A document number wins over a job id, and is taken without a kind check.
  if (document <= 0 && !requestedJob.isEmpty()) {
    QString folder, error;
    if (!ScanFolderCheck(folder, error)) {
      SendError(AResponse, VornakApiError::SettingsError, error);
      return;
    }
    // The job's files, read where the scan folder is looked at; made sense
    // of here.
    struct TPrintedFiles {
      QString FileName;
      bool Printed = false;
      TJobFileBytes Answer, Receipt;
    };
    const QString jobId = CleanJobId(requestedJob);
    const QString extension = JobExtension(Setting(QStringLiteral("ScanFileExtensions")));
    const TPrintedFiles files = InScanFolder<TPrintedFiles>(folder, [folder, jobId, extension] {
      TPrintedFiles read;
      read.FileName = ResolveJobFile(folder, jobId, extension);
      // Only a printed job's files are read.
      read.Printed = JobState(folder, read.FileName) == QLatin1String("printed");
      if (!read.Printed) return read;
      read.Answer = ReadJobFileBytes(folder, QStringLiteral("BonANSWER"), read.FileName);
      read.Receipt = ReadJobFileBytes(folder, QStringLiteral("BonOK"), read.FileName, TSharedReadFor::srProgram);
      return read;
    });
    struct {
      QString FileName;
      int Document = 0;
      QString Kind;
      std::exception_ptr Refused;
    } job;
    job.FileName = files.FileName;
    if (files.Printed) {
      try {
        TApiParams values;
        AnswerValuesOf(files.Answer, values);
        for (const auto& [name, value] : values)
          if (name.compare(QLatin1String("SlipNumber"), Qt::CaseInsensitive) == 0) job.Document = IntegerOr(value, 0);
        job.Kind = ReceiptKindOf(files.Receipt);
      } catch (const ESharedFileRefused&) {
        job.Refused = std::current_exception();
      }
    }
    if (job.Refused) {
      try {
        std::rethrow_exception(job.Refused);
      } catch (const ESharedFileRefused& e) {
        SendJobFileRefused(AResponse, folder, job.FileName, QStringLiteral("printed"), e);
      }
      return;
    }
    if (job.Document > 0) document = job.Document;
    jobKind = job.Kind;
    if (document <= 0) {
      SendError(AResponse, VornakApiError::JobNotFound, QStringLiteral("No printed job with this job_id"));
      return;
    }
  }
  if (document <= 0) {
    SendError(AResponse, VornakApiError::InvalidRequest, QStringLiteral("Use job_id=... or document=N"));
    return;
  }
  TFiscalDocumentCopy copy;
  if (!DeviceCall(ARequest, AResponse, [&](IFiscalDevice& ADevice) { return ADevice.GetDocumentCopy(document, copy); }))
    return;
  if (!jobKind.isEmpty() && copy.Kind != QLatin1String("unknown") && !DocumentFitsJob(jobKind, copy.Kind)) {
    SendError(AResponse, VornakApiError::DocumentNotFound,
              QStringLiteral("This job (%1) has no document of its own in the electronic journal of the "
                             "cash register; document %2 is a %3 document")
                  .arg(jobKind, QString::number(document), copy.Kind));
    return;
  }
  SendJson(AResponse, 200,
           TApiJson::object({{"ok", true},
                             {"document", document},
                             {"type", JsonText(copy.Kind)},
                             {"text", JsonText(copy.Text)}}));
}

// ---------------------------------------------------------------------------
// Receipt processing
// ---------------------------------------------------------------------------

void TVornakHttpServer::Processing(const TApiRequest& ARequest, TApiResponse& AResponse,
                                   const QString& AAction) {
  if (AAction.isEmpty()) {
    if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/processing"))) return;
    SendJson(AResponse, 200, TApiJson::object({{"ok", true}, {"processing", JsonText(ProcessingState())}}));
    return;
  }
  if (!RequireMethod(ARequest, AResponse, "POST", QStringLiteral("/api/v1/processing/") + AAction)) return;
  const TVornakProcessingControl control = ProcessingControl();
  if (!control) {
    SendError(AResponse, VornakApiError::NotSupported, QStringLiteral("Processing control is not available"));
    return;
  }
  const bool start = AAction == QLatin1String("start");

  // The call holds its own references: it may run after this request has
  // stopped waiting for it, even after the server is gone.
  auto call = std::make_shared<TProcessingCall>();
  QueueToMainThread([control, call, start] {
    QString refusal;
    try {
      control(start, refusal);
    } catch (...) {
      refusal = ApiExceptionMessage(std::current_exception());
      if (refusal.isEmpty()) refusal = QStringLiteral("Unknown exception");
    }
    {
      std::lock_guard lock(call->Lock);
      call->Refusal = refusal;
      call->Ran = true;
    }
    call->Done.notify_all();
  });
  bool ran = false;
  QString refusal;
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FProcessingWaitMs.load());
    std::unique_lock lock(call->Lock);
    // In short slices, so that a server stopping on the main thread (which
    // then cannot run the call) is not held up.
    while (!call->Ran && !FStopping && std::chrono::steady_clock::now() < deadline)
      call->Done.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(50)));
    ran = call->Ran;
    refusal = call->Refusal;
  }
  if (!ran) {
    SendError(AResponse, VornakApiError::AppBusy, QStringLiteral("The driver window did not respond, try again"));
    return;
  }
  if (!refusal.isEmpty()) {
    SendError(AResponse, VornakApiError::ProcessingNotChanged, refusal);
    return;
  }
  {
    std::lock_guard lock(FStateLock);
    FStopRequested = !start && FState.DriverStarted;
  }
  const int wait = start ? 0 : WaitSeconds(ARequest);
  if (const THttpListener::TLongTurn turn; wait > 0 && turn) {
    const std::int64_t deadline = JobWaitNowMs() + std::int64_t{wait} * 1000;
    while (ProcessingState() != kStopped && JobWaitNowMs() < deadline)
      if (!JobWaitSleep(ARequest, 250)) break;
  }
  Log(QStringLiteral("API: procesarea bonurilor ") + (start ? QStringLiteral("pornita") : QStringLiteral("oprita")),
      TLogLevel::llInfo);
  SendJson(AResponse, 200, TApiJson::object({{"ok", true}, {"processing", JsonText(ProcessingState())}}));
}

// ---------------------------------------------------------------------------
// Card payments
// ---------------------------------------------------------------------------

void TVornakHttpServer::CardTerminals(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/card/terminals"))) return;
  std::vector<TBankPosTerminalConfig> terminals;
  TBankPosManager::LoadTerminals(terminals);
  TApiJson list = TApiJson::array();
  for (const TBankPosTerminalConfig& terminal : terminals)
    list.push_back(TApiJson::object({{"id", terminal.Id},
                                     {"name", JsonText(terminal.DisplayName())},
                                     {"bank", JsonText(BankPosBankName(terminal.BankId))},
                                     {"protocol", JsonText(BankPosProtocolName(terminal.Protocol))}}));
  SendJson(AResponse, 200, TApiJson::object({{"ok", true}, {"terminals", std::move(list)}}));
}

void TVornakHttpServer::CardSale(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "POST", QStringLiteral("/api/v1/card/sale"))) return;
  TApiJson body;
  if (!ReadJsonBody(ARequest, AResponse, body)) return;
  const int terminal = body.contains("terminal") ? IntegerOr(GetText(body, "terminal"), -1) : 1;
  if (terminal <= 0) {
    SendError(AResponse, VornakApiError::ConversionError,
              QStringLiteral("terminal must be the id of a configured card terminal"));
    return;
  }
  constexpr std::int64_t kAmountLimit = 1000000000000;  // 10^12 bani
  std::int64_t amount = 0;
  if (!TryGetInteger(body, "amount", amount) || amount <= 0 || amount >= kAmountLimit) {
    SendError(AResponse, VornakApiError::ConversionError, kAmountMessage);
    return;
  }
  const QString amountText = FormatAmountLei(amount);
  Log(Text("API: plată card %1 pe POS-ul bancar %2").arg(amountText, QString::number(terminal)),
      TLogLevel::llInfo);

  // Returns when the transaction has ended, which may take minutes.
  TBankPosSaleResult result;
  ClearSaleResult(result);
  try {
    const TMustFinish work(FMustFinish);
    if (FCardSale)
      FCardSale(terminal, amount, result);
    else
      TBankPosManager::Sale(terminal, amount, result);
  } catch (...) {
    // Where it stopped is not known: the amount may have reached the
    // terminal, so the caller must check there and not pay again.
    const QString reason = ApiExceptionMessage(std::current_exception());
    ClearSaleResult(result);
    result.Amount = amount;
    result.SaleSent = true;
    result.ErrorMessage = reason.isEmpty() ? QStringLiteral("Unknown exception") : reason;
  }

  if (result.ErrorCode == QLatin1String("TERMINAL_NOT_FOUND")) {
    SendError(AResponse, VornakApiError::TerminalNotFound,
              QStringLiteral("No card terminal with id %1").arg(terminal));
    return;
  }
  if (result.ErrorCode == QLatin1String("TERMINAL_BUSY")) {
    SendError(AResponse, VornakApiError::TerminalBusy,
              QStringLiteral("A card transaction is already running on this terminal"));
    return;
  }
  const int outcome = SaleResultOutcome(result);
  // The amount may have reached the terminal: never a refusal to the
  // caller, who would try again.
  const QString message =
      outcome < 0 ? UnknownCardOutcomePrefix() + result.ErrorMessage : result.ErrorMessage;
  if (result.Approved)
    Log(Text("API: plată card %1 aprobată").arg(amountText), TLogLevel::llInfo);
  else
    Log(Text("API: plată card %1: %2").arg(amountText, message), TLogLevel::llError);
  TApiJson answer = TApiJson::object({{"ok", true},
                                      {"approved", result.Approved},
                                      {"terminal", terminal},
                                      {"amount", result.Amount},
                                      {"tip_amount", result.TipAmount},
                                      {"auth_code", JsonText(result.AuthCode)},
                                      {"rrn", JsonText(result.RRN)},
                                      {"card_number", JsonText(result.CardNumber)},
                                      {"terminal_id", JsonText(result.TerminalId)},
                                      {"response_code", JsonText(result.ResponseCode)},
                                      {"text", JsonText(result.TextOutput)}});
  if (!result.Approved) answer["message"] = JsonText(message);
  answer["outcome"] = outcome;
  SendJson(AResponse, 200, answer);
}
