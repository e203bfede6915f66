#include "app/services/u_http_listener.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The system's text for a failed bind or listen.
QString SystemReason(int AErrorCode) {
  if (AErrorCode == 0) return QStringLiteral("Unknown error");
  return QString::fromLocal8Bit(std::strerror(AErrorCode));
}

void ApplyResponse(const TApiResponse& AFrom, httplib::Response& ATo) {
  ATo.status = AFrom.Status;
  for (const auto& [name, value] : AFrom.Headers) ATo.set_header(name.toStdString(), value.toStdString());
  const std::string body = AFrom.Body.toStdString();
  if (!AFrom.ContentType.isEmpty())
    ATo.set_content(body, AFrom.ContentType.toStdString());
  else
    ATo.body = body;
}

TApiHeaders HeadersOf(const httplib::Request& ARequest) {
  TApiHeaders headers;
  headers.reserve(ARequest.headers.size());
  for (const auto& [name, value] : ARequest.headers)
    headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  return headers;
}

// The query of the request target, decoded, in order.
TApiParams QueryOf(const httplib::Request& ARequest) {
  TApiParams params;
  const std::string::size_type mark = ARequest.target.find('?');
  if (mark != std::string::npos)
    AppendFormFields(QByteArray::fromStdString(ARequest.target.substr(mark + 1)), params);
  return params;
}

TApiRequest::TBodyReader NoBody() {
  return [](QByteArray& ABytes) {
    ABytes.clear();
    return TApiBodyRead::abrOk;
  };
}

// The body through the listener's content reader, never keeping more than
// the limit: a declared length beyond it is refused unread, a chunked body
// is counted as it comes and reading stops as soon as it passes the limit.
TApiRequest::TBodyReader ContentBody(const httplib::Request& ARequest,
                                     const httplib::ContentReader& AReader) {
  return [&ARequest, &AReader](QByteArray& ABytes) {
    ABytes.clear();
    const qsizetype limit = TVornakHttpServer::kMaxBodyBytes;
    const bool chunked = QByteArray::fromStdString(ARequest.get_header_value("Transfer-Encoding"))
                             .compare("chunked", Qt::CaseInsensitive) == 0;
    if (!chunked) {
      if (!ARequest.has_header("Content-Length")) return TApiBodyRead::abrOk;
      bool number = false;
      const qulonglong declared =
          QByteArray::fromStdString(ARequest.get_header_value("Content-Length")).trimmed().toULongLong(&number);
      if (number && declared > static_cast<qulonglong>(limit)) return TApiBodyRead::abrTooLarge;
      if (!number || declared == 0) return TApiBodyRead::abrOk;
    }
    qsizetype received = 0;
    bool tooLarge = false;
    const auto count = [&](std::size_t ALength) {
      if (received + static_cast<qsizetype>(ALength) > limit) {
        tooLarge = true;
        return false;
      }
      received += static_cast<qsizetype>(ALength);
      return true;
    };
    bool ok = false;
    if (ARequest.is_multipart_form_data()) {
      ok = AReader([](const httplib::MultipartFormData&) { return true; },
                   [&](const char*, std::size_t ALength) { return count(ALength); });
      if (tooLarge) return TApiBodyRead::abrTooLarge;
      return ok ? TApiBodyRead::abrMultipart : TApiBodyRead::abrFailed;
    }
    ok = AReader([&](const char* AData, std::size_t ALength) {
      if (!count(ALength)) return false;
      ABytes.append(AData, static_cast<qsizetype>(ALength));
      return true;
    });
    if (tooLarge) {
      ABytes.clear();
      return TApiBodyRead::abrTooLarge;
    }
    if (!ok) {
      ABytes.clear();
      return TApiBodyRead::abrFailed;
    }
    return TApiBodyRead::abrOk;
  };
}

}  // namespace

struct THttpListener::TImpl {
  TOptions Options;
  TServe Serve;
  TFailure Failure;
  httplib::Server Server;
  std::thread Thread;
  std::atomic<int> Fd{-1};
  std::atomic<bool> Ended{false};
  bool Started = false;

  void Answer(const httplib::Request& ARequest, httplib::Response& AResponse,
              TApiRequest::TBodyReader ABody) {
    TApiResponse answer;
    try {
      const TApiRequest request(QByteArray::fromStdString(ARequest.method),
                                QString::fromUtf8(ARequest.path), QueryOf(ARequest),
                                HeadersOf(ARequest), std::move(ABody));
      Serve(request, answer);
    } catch (...) {
      answer.Clear();
      Failure(ApiExceptionMessage(std::current_exception()), answer);
    }
    ApplyResponse(answer, AResponse);
  }
};

THttpListener::THttpListener(TOptions AOptions, TServe AServe, TFailure AFailure)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Options = AOptions;
  FImpl->Serve = std::move(AServe);
  FImpl->Failure = std::move(AFailure);
}

THttpListener::~THttpListener() { Stop(); }

bool THttpListener::Start(const QString& AHost, int APort, QString& AReason) {
  TImpl* impl = FImpl.get();
  if (impl->Started) {
    AReason = QStringLiteral("the listener was started before");
    return false;
  }
  impl->Started = true;
  const std::string host = AHost.toStdString();

  // Resolve first, so that a host that is not an address gets its own reason.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(APort).c_str(), &hints, &found);
  if (resolved != 0) {
    AReason = QString::fromLocal8Bit(::gai_strerror(resolved));
    return false;
  }
  ::freeaddrinfo(found);

  httplib::Server& server = impl->Server;
  const int workers = impl->Options.Workers;
  server.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
  server.set_keep_alive_max_count(static_cast<std::size_t>(impl->Options.KeepAliveMaxCount));
  server.set_payload_max_length(static_cast<std::size_t>(TVornakHttpServer::kMaxBodyBytes));
  server.set_socket_options([impl](int ASocket) {
    int yes = 1;
    ::setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->Fd = ASocket;
  });
  server.set_pre_routing_handler([impl](const httplib::Request& ARequest, httplib::Response& AResponse) {
    // POST requests are served once their body can be read (below), unless
    // their path is too long for the listener's path matcher.
    if (ARequest.method == "POST" &&
        ARequest.path.size() <= static_cast<std::size_t>(TVornakHttpServer::kMaxPostPathBytes))
      return httplib::Server::HandlerResponse::Unhandled;
    impl->Answer(ARequest, AResponse, NoBody());
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post("[\\s\\S]*", [impl](const httplib::Request& ARequest, httplib::Response& AResponse,
                                  const httplib::ContentReader& AReader) {
    impl->Answer(ARequest, AResponse, ContentBody(ARequest, AReader));
  });
  server.set_exception_handler(
      [impl](const httplib::Request&, httplib::Response& AResponse, std::exception_ptr AError) {
        TApiResponse answer;
        impl->Failure(ApiExceptionMessage(AError), answer);
        AResponse = httplib::Response();
        ApplyResponse(answer, AResponse);
      });

  errno = 0;
  if (!server.bind_to_port(host, APort)) {
    AReason = SystemReason(errno);
    return false;
  }
  // Listen again with a deeper backlog on the bound socket.
  if (::listen(impl->Fd, kListenBacklog) != 0) {
    AReason = SystemReason(errno);
    ::close(impl->Fd);
    return false;
  }
  impl->Thread = std::thread([impl] {
    pthread_setname_np(pthread_self(), impl->Options.ThreadName);
    impl->Server.listen_after_bind();
    impl->Ended = true;
  });
  // Stop may follow at once: it needs the accept loop to be running.
  while (!impl->Server.is_running() && !impl->Ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (impl->Ended) {
    impl->Thread.join();
    AReason = QStringLiteral("the listener ended at once");
    return false;
  }
  return true;
}

void THttpListener::Stop() {
  try {
    FImpl->Server.stop();
    if (FImpl->Thread.joinable()) FImpl->Thread.join();
  } catch (...) {
  }
}

bool THttpListener::IsRunning() const { return FImpl->Server.is_running(); }
