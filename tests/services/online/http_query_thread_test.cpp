#include "app/services/online/u_thread_interogare_http.h"

#include "app/foundation/u_settings.h"
#include "tests/services/online/http_test_helpers.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace httptest;
using testsupport::THttpTestServer;
using testsupport::TRawHttpCapture;
using testsupport::TScriptedAnswer;

namespace {
namespace VORNAK_UNITY_ID {

const QString kCrLf = QStringLiteral("\r\n");

QString Wrapped(int ACode, const QString& AText) {
  return QStringLiteral("Response CODE: %1\r\nResponse->Text: %2").arg(ACode).arg(AText);
}

// ---------------------------------------------------------------------------
// The object before it runs
// ---------------------------------------------------------------------------

TEST(HttpQueryThread, StartValuesAndTheCopiedParameterList) {
  std::vector<TKeyValue> list{{"a", "1"}, {"a", "2"}};
  auto* t = new THttpQueryThread(true, "http://127.0.0.1/x", 7, true, &list);
  list.clear();
  ASSERT_EQ(t->PostParams().size(), 2u);
  EXPECT_EQ(t->PostParams()[1].Value, "2");
  EXPECT_EQ(t->ContentType(), "application/json");
  EXPECT_EQ(t->PostType(), POST_MULTIPART);
  EXPECT_EQ(t->ExtraParam1(), 7);
  EXPECT_TRUE(t->UsePOST());
  EXPECT_FALSE(t->Ok());
  EXPECT_FALSE(t->ProtocolError());
  EXPECT_EQ(t->ResponseCode(), 0);
  EXPECT_EQ(t->ReadTimeout(), 0);
  EXPECT_EQ(t->DelayBeforeStartMs(), 0u);
  EXPECT_FALSE(t->IsFileDownload());
  EXPECT_FALSE(t->FreeOnTerminate());
  EXPECT_EQ(t->DownloadProgressBar(), nullptr);
  delete t;  // never started
}

TEST(HttpQueryThread, AHeaderEqualIgnoringCaseIsReplacedInItsPlace) {
  THttpQueryThread t(true, "http://127.0.0.1/", 0, false);
  t.AddHeaderKey("Accept", "text/plain");
  t.AddHeaderKey("X-One", "1");
  t.AddHeaderKey("accept", "application/json");
  t.AddKey("k", "1");
  t.AddKey("k", "2");
  ASSERT_EQ(t.HeaderParams().size(), 2u);
  EXPECT_EQ(t.HeaderParams()[0].Key, "Accept");
  EXPECT_EQ(t.HeaderParams()[0].Value, "application/json");
  EXPECT_EQ(t.HeaderParams()[1].Key, "X-One");
  EXPECT_EQ(t.PostParams().size(), 2u);
}

TEST(HttpQueryThread, AnswerTextEndsEveryLineWithCrLf) {
  struct Case {
    QByteArray body;
    QString text;
  };
  const Case cases[] = {
      {"", ""},
      {"{\"a\":1}", "{\"a\":1}\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb\r\n\r\n", "a\r\nb\r\n\r\n"},
      {"\n", "\r\n"},
      {"\xC8\x9B", QStringLiteral(u"ț\r\n")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(THttpQueryThread::AnswerText(c.body), c.text) << c.body.toStdString();
}

// ---------------------------------------------------------------------------
// What goes out
// ---------------------------------------------------------------------------

TEST(HttpQueryThread, UserAgentContentTypeAndCustomHeadersInListOrder) {
  TRawHttpCapture capture;
  auto* t = NewRequest(capture.BaseUrl() + "/h");
  t->AddHeaderKey("X-Zeta", "z");
  t->AddHeaderKey("Accept", "text/plain");
  t->AddHeaderKey("X-Alpha", "a");
  t->AddHeaderKey("ACCEPT", "application/json");
  ASSERT_TRUE(RunRequest(t).Ok);
  ASSERT_EQ(capture.Requests().size(), 1u);
  const std::string raw = capture.Requests()[0];
  EXPECT_EQ(raw.rfind("GET /h HTTP/1.1\r\n", 0), 0u) << raw;
  std::vector<std::string> ours;
  int accepts = 0;
  for (const std::string& line : testsupport::RawHeaderLines(raw)) {
    if (line.rfind("User-Agent:", 0) == 0) {
      EXPECT_EQ(line, "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    }
    if (line.rfind("Content-Type:", 0) == 0 || line.rfind("X-", 0) == 0 ||
        line.rfind("Accept:", 0) == 0)
      ours.push_back(line);
    if (line.rfind("Accept:", 0) == 0) ++accepts;
    EXPECT_NE(line.rfind("Cookie:", 0), 0u);
  }
  EXPECT_EQ(accepts, 1);
  const std::vector<std::string> expected{"Content-Type: application/json; charset=utf-8",
                                          "X-Zeta: z", "Accept: application/json", "X-Alpha: a"};
  EXPECT_EQ(ours, expected) << raw;
}

TEST(HttpQueryThread, MultipartSendsTheFieldsAsTextPartsBeforeTheFiles) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "range_0000000001_0000000030.txt", "\xEF\xBB\xBFjournal");
  testsupport::WriteFileBytes(dir / "b.bin", std::string("\x00\x01", 2));
  const QString text = Q((dir / "range_0000000001_0000000030.txt").string());
  const QString bin = Q((dir / "b.bin").string());
  const auto fill = [&](THttpQueryThread* t) {
    t->AddKey("serial_number", QStringLiteral(u"RO123ț"));
    t->AddFile("documents", text, "");
    t->AddKey("x-body", "{\"a\":\"1\"}");
    t->AddFile("blob", bin, "application/x-test");
  };

  THttpTestServer server;
  server.On("POST", "/up", TScriptedAnswer{200, "{\"ok\":true}"});
  auto* t = NewRequest(server.BaseUrl() + "/up", true);
  fill(t);
  const TOutcome out = RunRequest(t);
  ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
  EXPECT_EQ(out.RawTextResponse, "{\"ok\":true}\r\n");
  const auto parts = server.Requests().at(0).Parts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].Name, "serial_number");
  EXPECT_EQ(parts[0].Content, "RO123\xC8\x9B");
  EXPECT_TRUE(parts[0].FileName.empty());
  EXPECT_EQ(parts[1].Name, "x-body");
  EXPECT_EQ(parts[1].Content, "{\"a\":\"1\"}");
  EXPECT_EQ(parts[2].Name, "documents");
  EXPECT_EQ(parts[2].FileName, "range_0000000001_0000000030.txt");
  EXPECT_EQ(parts[2].ContentType, "text/plain");  // left to the multipart writer
  EXPECT_EQ(parts[2].Content, "\xEF\xBB\xBFjournal");
  EXPECT_EQ(parts[3].FileName, "b.bin");
  EXPECT_EQ(parts[3].ContentType, "application/x-test");
  EXPECT_EQ(parts[3].Content, std::string("\x00\x01", 2));
  EXPECT_EQ(server.Requests()[0].Header("Content-Type").rfind("multipart/form-data; boundary=", 0),
            0u);

  // On the wire: plain text parts, no transfer encoding anywhere.
  TRawHttpCapture capture;
  auto* raw = NewRequest(capture.BaseUrl() + "/up", true);
  fill(raw);
  ASSERT_TRUE(RunRequest(raw).Ok);
  const std::string bytes = capture.Requests().at(0);
  EXPECT_EQ(bytes.find("Transfer-Encoding"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("transfer-encoding"), std::string::npos);
  const size_t field = bytes.find("name=\"serial_number\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
  EXPECT_NE(field, std::string::npos) << bytes;
  EXPECT_LT(bytes.find("name=\"x-body\""), bytes.find("name=\"documents\""));
}

TEST(HttpQueryThread, UrlEncodedAndRawStringBodies) {
  THttpTestServer server;
  server.On("POST", "/form", TScriptedAnswer{200, "ok"});
  auto* form = NewRequest(server.BaseUrl() + "/form", true);
  form->SetPostType(POST_WWW_FORM_URLENCODED);
  form->SetContentType("application/x-www-form-urlencoded");
  form->AddKey("v", "a b&c");
  form->AddKey("w", QStringLiteral(u"ț"));
  ASSERT_TRUE(RunRequest(form).Ok);
  const auto request = server.Requests().at(0);
  EXPECT_EQ(request.Body, "v=a%20b%26c&w=%C8%9B");
  const std::vector<std::pair<std::string, std::string>> fields{{"v", "a b&c"}, {"w", "\xC8\x9B"}};
  EXPECT_EQ(request.FormFields(), fields);
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");

  auto* raw = NewRequest(server.BaseUrl() + "/form", true);
  raw->SetPostType(POST_STRING_IN_BODY);
  raw->SetBodyString(QStringLiteral(u"{\"t\":\"ț\"}"));
  ASSERT_TRUE(RunRequest(raw).Ok);
  EXPECT_EQ(server.Requests().at(1).Body, "{\"t\":\"\xC8\x9B\"}");  // no byte-order mark
  EXPECT_EQ(server.Requests().at(1).Header("Content-Type"), "application/json; charset=utf-8");
}

TEST(HttpQueryThread, ARedirectIsFollowedAndItsCookieNotSentBack) {
  THttpTestServer server;
  server.On("GET", "/old",
            TScriptedAnswer{302, "moved", "text/plain",
                            {{"Location", "/new"}, {"Set-Cookie", "sid=secret; Path=/"}}});
  server.On("GET", "/new", TScriptedAnswer{200, "line1\nline2", "text/plain"});
  const TOutcome out = RunRequest(NewRequest(server.BaseUrl() + "/old"));
  ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
  EXPECT_EQ(out.ResponseCode, 200);
  EXPECT_EQ(out.RawTextResponse, "line1\r\nline2\r\n");
  EXPECT_EQ(out.JSONTextResponse, out.RawTextResponse);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Path, "/new");
  EXPECT_EQ(requests[1].HeaderCount("Cookie"), 0u);
}

TEST(HttpQueryThread, AnEmptyAnswerIsASuccessWithEmptyTexts) {
  THttpTestServer server;
  server.On("GET", "/empty", TScriptedAnswer{200, ""});
  const TOutcome out = RunRequest(NewRequest(server.BaseUrl() + "/empty"));
  EXPECT_TRUE(out.Ok);
  EXPECT_EQ(out.ResponseCode, 200);
  EXPECT_TRUE(out.RawTextResponse.isEmpty());
  EXPECT_TRUE(out.JSONTextResponse.isEmpty());
  EXPECT_TRUE(out.ErrorMessage.isEmpty());
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

enum class TKind { Get, Multipart, UrlEncoded, RawString, Download };

THttpQueryThread* NewOfKind(TKind AKind, const std::string& AAddress, const QString& AFile) {
  auto* t = NewRequest(AAddress, AKind != TKind::Get && AKind != TKind::Download);
  switch (AKind) {
    case TKind::Multipart: t->AddKey("a", "1"); break;
    case TKind::UrlEncoded: t->SetPostType(POST_WWW_FORM_URLENCODED); t->AddKey("a", "1"); break;
    case TKind::RawString: t->SetPostType(POST_STRING_IN_BODY); t->SetBodyString("{}"); break;
    case TKind::Download: t->SetIsFileDownload(true); t->SetDestinationFile(AFile); break;
    case TKind::Get: break;
  }
  return t;
}

TEST(HttpQueryThread, AnErrorStatusIsAProtocolErrorWithTheKindsPrefix) {
  testsupport::TempDir dir;
  THttpTestServer server;
  const std::string body = "{\"error\":\"missing\"}";
  server.On("GET", "/e", TScriptedAnswer{404, body});
  server.On("POST", "/e", TScriptedAnswer{404, body});
  struct Case {
    TKind kind;
    const char* prefix;
  };
  const Case cases[] = {{TKind::Get, "GET: "},
                        {TKind::Multipart, "POST MULTIPART: "},
                        {TKind::UrlEncoded, "POST: "},
                        {TKind::RawString, "POST: "},
                        {TKind::Download, ""}};
  for (const Case& c : cases) {
    const QString file = Q((dir / "download.bin").string());
    const TOutcome out = RunRequest(NewOfKind(c.kind, server.BaseUrl() + "/e", file));
    SCOPED_TRACE(c.prefix);
    EXPECT_FALSE(out.Ok);
    EXPECT_TRUE(out.ProtocolError);
    EXPECT_EQ(out.ResponseCode, 404);
    EXPECT_EQ(out.ContentInCaseOfError, Q(body));
    EXPECT_EQ(out.ErrorMessage, Wrapped(404, QLatin1String(c.prefix) + Q(body)));
    EXPECT_TRUE(out.RawTextResponse.isEmpty());
  }
  // The error body never reaches the destination file.
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "download.bin"), "");
}

TEST(HttpQueryThread, NoAnswerMeansResponseCodeZeroForEveryKind) {
  testsupport::TempDir dir;
  int port = 0;
  {
    THttpTestServer gone;
    port = gone.Port();
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/x";
  for (TKind kind : {TKind::Get, TKind::Multipart, TKind::UrlEncoded, TKind::RawString,
                     TKind::Download}) {
    const TOutcome out = RunRequest(NewOfKind(kind, address, Q((dir / "d.bin").string())));
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_FALSE(out.Ok);
    EXPECT_FALSE(out.ProtocolError);
    EXPECT_EQ(out.ResponseCode, 0);
    EXPECT_TRUE(out.ContentInCaseOfError.isEmpty());
    EXPECT_TRUE(out.ErrorMessage.startsWith(Wrapped(0, QString()))) << out.ErrorMessage.toStdString();
    EXPECT_GT(out.ErrorMessage.size(), Wrapped(0, QString()).size());
  }
}

// A server that takes the connection and never answers, one whose
// connection never completes, and one that sends a few bytes now and then
// for ever: each request fails within the time-out that ends it, like any
// other network failure, and the next request goes. One row per time-out,
// the kinds of request spread over the rows. libcurl's read time-out counts
// whole seconds; the others are cut short here.
TEST(HttpQueryThread, EveryRequestEndsWithinItsTimeOuts) {
  testsupport::TempDir dir;
  testsupport::LoopbackPort silent;
  ASSERT_TRUE(silent.listen(testsupport::Ipv4(127, 0, 0, 1)));
  testsupport::LoopbackPort full;
  ASSERT_TRUE(full.listenFull(testsupport::Ipv4(127, 0, 0, 1)));
  // 16 bytes every 100 ms, for far longer than any time-out here.
  THttpTestServer dripping;
  dripping.On("GET", "/drip", testsupport::StreamedAnswer(16 * 100, false, 16, 100));
  dripping.On("POST", "/drip", testsupport::StreamedAnswer(16 * 100, true, 16, 100));
  const auto at = [](std::uint16_t APort) { return "http://127.0.0.1:" + std::to_string(APort) + "/x"; };
  const struct {
    const char* Name;
    TKind Kind;
    std::string Address;
    int ConnectMs, ReadMs, TotalMs;
    const char* Text;
  } rows[] = {
      {"never answers", TKind::Get, at(silent.port()), 500, 1000, 0,
       "Read time-out: nothing came from the server for 1 s."},
      {"never connects", TKind::Multipart, at(full.port()), 300, 60000, 0,
       "Connect time-out: the server was not reached within 300 ms."},
      {"never connects, total first", TKind::UrlEncoded, at(full.port()), 5000, 60000, 400,
       "Total time-out: the request did not end within 400 ms."},
      {"never answers, total first", TKind::RawString, at(silent.port()), 500, 5000, 400,
       "Total time-out: the request did not end within 400 ms."},
      {"drips into a file", TKind::Download, dripping.BaseUrl() + "/drip", 500, 1000, 600,
       "Total time-out: the request did not end within 600 ms."},
      {"drips into a text, no length", TKind::RawString, dripping.BaseUrl() + "/drip", 500, 1000, 600,
       "Total time-out: the request did not end within 600 ms."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    THttpQueryThread* t = NewOfKind(row.Kind, row.Address, Q((dir / "d.bin").string()));
    t->SetConnectTimeout(row.ConnectMs);
    t->SetReadTimeout(row.ReadMs);
    t->SetTotalTimeout(row.TotalMs);
    const auto start = std::chrono::steady_clock::now();
    const TOutcome out = RunRequest(t);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start).count();
    const int limitMs = row.TotalMs > 0 ? row.TotalMs : std::max(row.ReadMs, row.ConnectMs);
    EXPECT_LT(tookMs, limitMs + 1500);
    EXPECT_FALSE(out.Ok);
    EXPECT_FALSE(out.ProtocolError);
    EXPECT_TRUE(out.ErrorMessage.startsWith(QStringLiteral("Response CODE: ")))
        << out.ErrorMessage.toStdString();
    EXPECT_TRUE(out.ErrorMessage.endsWith(QString::fromLatin1(row.Text))) << out.ErrorMessage.toStdString();
    if (row.Address.find("/drip") == std::string::npos) {
      EXPECT_EQ(out.ResponseCode, 0);
    } else {
      EXPECT_EQ(out.ResponseCode, 200);
    }
  }
  THttpTestServer answering;
  answering.On("GET", "/ok", TScriptedAnswer{200, "fine"});
  const TOutcome next = RunRequest(NewRequest(answering.BaseUrl() + "/ok"));
  EXPECT_TRUE(next.Ok) << next.ErrorMessage.toStdString();
}

// An answer longer than the request's limit, its length announced or not,
// an error answer's body too: the request fails with the limit in its text
// and keeps no more than the limit.
TEST(HttpQueryThread, AnAnswerPastTheLimitFailsTheRequest) {
  THttpTestServer server;
  server.On("GET", "/announced", testsupport::StreamedAnswer(300000));
  server.On("GET", "/unannounced", testsupport::StreamedAnswer(300000, true));
  TScriptedAnswer error = testsupport::StreamedAnswer(300000, true);
  error.Status = 500;
  server.On("GET", "/error", error);
  server.On("GET", "/fits", TScriptedAnswer{200, std::string(100000, 'y')});
  for (const char* path : {"/announced", "/unannounced", "/error"}) {
    SCOPED_TRACE(path);
    auto* t = NewRequest(server.BaseUrl() + path);
    t->SetMaxDownloadBytes(100000);
    const TOutcome out = RunRequest(t);
    EXPECT_FALSE(out.Ok);
    EXPECT_FALSE(out.ProtocolError);
    EXPECT_TRUE(out.ContentInCaseOfError.isEmpty());
    EXPECT_TRUE(out.RawTextResponse.isEmpty());
    EXPECT_TRUE(out.ErrorMessage.startsWith(QStringLiteral("Response CODE: ")));
    EXPECT_TRUE(out.ErrorMessage.endsWith(QStringLiteral("\r\nResponse->Text: The answer is larger than 100000 bytes.")))
        << out.ErrorMessage.toStdString();
  }
  auto* t = NewRequest(server.BaseUrl() + "/fits");
  t->SetMaxDownloadBytes(100000);
  const TOutcome out = RunRequest(t);
  ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
  EXPECT_EQ(out.RawTextResponse.size(), 100002);
}

TEST(HttpQueryThread, ADestinationThatCannotBeCreatedSendsNothing) {
  testsupport::TempDir dir;
  THttpTestServer server;
  server.On("GET", "/f", TScriptedAnswer{200, "data"});
  const QString file = Q((dir / "missing-folder" / "f.bin").string());
  auto* t = NewOfKind(TKind::Download, server.BaseUrl() + "/f", file);
  const TOutcome out = RunRequest(t);
  EXPECT_FALSE(out.Ok);
  EXPECT_FALSE(out.ProtocolError);
  EXPECT_EQ(out.ResponseCode, 0);
  EXPECT_EQ(out.ErrorMessage,
            Wrapped(0, QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(file)));
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(HttpQueryThread, AClientThatCannotBeSetUpSendsNothing) {
  TRawHttpCapture capture;
  const std::string address = capture.BaseUrl() + "/x";
  auto* t = NewRequest(address);
  t->AddHeaderKey("X-Bad", "a\r\nInjected: yes");
  const TOutcome out = RunRequest(t);
  EXPECT_FALSE(out.Ok);
  EXPECT_EQ(out.ErrorMessage, QStringLiteral("Error Create HTTP Client: %1\r\nInvalid request header \"X-Bad\".")
                                  .arg(Q(address)));
  EXPECT_TRUE(capture.Requests().empty());
}

// ---------------------------------------------------------------------------
// Downloads and progress
// ---------------------------------------------------------------------------

TEST(HttpQueryThread, ADownloadIsWrittenWholeWithItsProgress) {
  testsupport::TempDir dir;
  std::string data;
  for (int i = 0; i < 50000; ++i) data += static_cast<char>('a' + i % 26);
  THttpTestServer server;
  server.On("GET", "/sized", TScriptedAnswer{200, data, "application/octet-stream"});
  server.On("GET", "/chunked", TScriptedAnswer{200, data, "application/octet-stream", {}, true});
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    const auto file = dir / "out.bin";
    testsupport::WriteFileBytes(file, "old content that is longer than nothing");
    auto progress = std::make_shared<THttpDownloadProgress>();
    std::vector<qint64> values;
    qint64 largestMax = 0;
    progress->OnChanged = [&](const THttpDownloadProgress& p) {
      values.push_back(p.Value());
      largestMax = std::max(largestMax, p.Maximum());
      EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
    };
    auto* t = NewOfKind(TKind::Download, server.BaseUrl() + path, Q(file.string()));
    t->SetDownloadProgressBar(progress);
    const TOutcome out = RunRequest(t);
    ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
    EXPECT_TRUE(out.RawTextResponse.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(file), data);
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.front(), 0);
    if (std::string(path) == "/sized") {
      EXPECT_EQ(progress->Maximum(), 50000);
      EXPECT_EQ(progress->Value(), 50000);
    } else {
      // Unknown size: the bar goes round below 100.
      EXPECT_EQ(largestMax, 100);
      for (qint64 v : values) EXPECT_LT(v, 100);
    }
  }
}

TEST(HttpDownloadProgress, FollowsTheBarRules) {
  THttpDownloadProgress known;
  known.WorkBegin(1000);
  EXPECT_EQ(known.Minimum(), 0);
  EXPECT_EQ(known.Maximum(), 1000);
  known.Work(400, 1000);
  EXPECT_EQ(known.Value(), 400);
  known.Work(1500, 1000);  // more than announced: the maximum follows
  EXPECT_EQ(known.Maximum(), 1500);
  known.WorkEnd(1000);
  EXPECT_EQ(known.Value(), 1000);

  THttpDownloadProgress unknown;
  unknown.WorkBegin(0);
  EXPECT_EQ(unknown.Maximum(), 100);
  unknown.Work(250, 0);
  EXPECT_EQ(unknown.Value(), 50);
  unknown.Work(399, 0);
  EXPECT_EQ(unknown.Value(), 99);
  unknown.WorkEnd(0);
  EXPECT_EQ(unknown.Value(), 99);
}

// ---------------------------------------------------------------------------
// Completion
// ---------------------------------------------------------------------------

TEST(HttpQueryThread, TheHandlerRunsOnTheMainThreadThenTheObjectIsFreed) {
  THttpTestServer server;
  server.On("GET", "/t", TScriptedAnswer{200, "x"});
  const int before = THttpQueryThread::Living();
  const TOutcome out = RunRequest(NewRequest(server.BaseUrl() + "/t", false, 4242));
  EXPECT_TRUE(out.OnMainThread);
  EXPECT_EQ(out.ExtraParam1, 4242);
  EXPECT_EQ(out.LivingInHandler, before + 1);
  EXPECT_EQ(THttpQueryThread::Living(), before);
}

TEST(HttpQueryThread, AThreadIsNeverStartedTwice) {
  THttpTestServer server;
  server.On("GET", "/once", TScriptedAnswer{200, "x"});
  auto* t = NewRequest(server.BaseUrl() + "/once");
  bool done = false;
  int calls = 0;
  t->SetOnTerminate([&](THttpQueryThread*) {
    done = true;
    ++calls;
  });
  t->Start();
  t->Start();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return done; }));
  EXPECT_TRUE(t->Finished());
  t->Start();
  testsupport::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(server.RequestCount(), 1u);
  delete t;  // not freed on terminate
}

// ---------------------------------------------------------------------------
// HTTPS
// ---------------------------------------------------------------------------

class HttpsRequests : public httptest::TestCaFixture {
 public:
  static std::string Upper(std::string AUrl) {
    return "HTTPS" + AUrl.substr(5);  // "https" -> "HTTPS"
  }
};

TEST_F(HttpsRequests, AnUpperCaseSchemeUsesTlsTrustingTheCaOfTheSetting) {
  const auto cert = ca.IssueServerCertificate({"127.0.0.1", "localhost"});
  for (auto versions : {THttpTestServer::TTls::Any, THttpTestServer::TTls::Only13}) {
    THttpTestServer server(cert, versions);
    server.On("GET", "/s", TScriptedAnswer{200, "{\"secure\":true}"});
    const TOutcome out = RunRequest(NewRequest(Upper(server.BaseUrl()) + "/s"));
    ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
    EXPECT_EQ(out.RawTextResponse, "{\"secure\":true}\r\n");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(server.Requests()[0].Tls);
  }
}

TEST_F(HttpsRequests, ACertificateForAnotherNameIsRefused) {
  THttpTestServer server(ca.IssueServerCertificate({"other.invalid"}));
  server.On("GET", "/s", TScriptedAnswer{200, "x"});
  const TOutcome out = RunRequest(NewRequest(server.BaseUrl() + "/s"));
  EXPECT_FALSE(out.Ok);
  EXPECT_FALSE(out.ProtocolError);
  EXPECT_EQ(out.ResponseCode, 0);
  EXPECT_TRUE(out.ErrorMessage.startsWith(Wrapped(0, QString()))) << out.ErrorMessage.toStdString();
  EXPECT_TRUE(out.ErrorMessage.contains("127.0.0.1")) << out.ErrorMessage.toStdString();
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpsRequests, WithoutTheCaFileTheServerIsNotTrusted) {
  SetSetting("HttpsCaFile", "");
  THttpTestServer server(ca.IssueServerCertificate({"127.0.0.1"}));
  server.On("GET", "/s", TScriptedAnswer{200, "x"});
  const TOutcome out = RunRequest(NewRequest(server.BaseUrl() + "/s"));
  EXPECT_FALSE(out.Ok);
  EXPECT_EQ(out.ResponseCode, 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpsRequests, AnUnreadableCaFileFailsTheRequest) {
  SetSetting("HttpsCaFile", Q((program.path() / "no-such-ca.pem").string()));
  THttpTestServer server(ca.IssueServerCertificate({"127.0.0.1"}));
  const TOutcome out = RunRequest(NewRequest(server.BaseUrl() + "/s"));
  EXPECT_FALSE(out.Ok);
  EXPECT_TRUE(out.ErrorMessage.contains("no-such-ca.pem")) << out.ErrorMessage.toStdString();
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
