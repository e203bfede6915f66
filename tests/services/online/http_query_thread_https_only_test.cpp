// A request thread held to HTTPS: a plain address fails without a request,
// and a redirect to a plain address is not followed.
#include "app/services/online/u_thread_interogare_http.h"

#include "app/foundation/u_settings.h"
#include "tests/services/online/http_test_helpers.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using httptest::NewRequest;
using httptest::RunRequest;
using httptest::TOutcome;
using testsupport::Q;
using testsupport::THttpTestServer;
using testsupport::TScriptedAnswer;

class HttpsOnlyRequests : public httptest::TestCaFixture {
 public:
  static TOutcome Run(const std::string& AAddress, bool AHttpsOnly) {
    THttpQueryThread* t = NewRequest(AAddress);
    EXPECT_FALSE(t->HttpsOnly());
    t->SetHttpsOnly(AHttpsOnly);
    return RunRequest(t);
  }
};

TEST_F(HttpsOnlyRequests, PlainAddressesAndRedirectsAreRefused) {
  THttpTestServer plain;
  plain.On("GET", "/v", TScriptedAnswer{200, "plain"});
  THttpTestServer tls(ca.IssueServerCertificate({"127.0.0.1"}));
  tls.On("GET", "/v", TScriptedAnswer{200, "tls"});
  tls.On("GET", "/moved", TScriptedAnswer{302, "", "text/plain", {{"Location", plain.BaseUrl() + "/v"}}});

  // Held to HTTPS.
  TOutcome out = Run(tls.BaseUrl() + "/v", true);
  ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
  EXPECT_EQ(out.RawTextResponse, "tls\r\n");
  out = Run(plain.BaseUrl() + "/v", true);
  EXPECT_FALSE(out.Ok);
  EXPECT_FALSE(out.ProtocolError);
  out = Run(tls.BaseUrl() + "/moved", true);
  EXPECT_FALSE(out.Ok);
  EXPECT_EQ(plain.RequestCount(), 0u);

  // Not held: both go through (the default).
  out = Run(tls.BaseUrl() + "/moved", false);
  ASSERT_TRUE(out.Ok) << out.ErrorMessage.toStdString();
  EXPECT_EQ(out.RawTextResponse, "plain\r\n");
  EXPECT_EQ(plain.RequestCount(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
