// A print job for a Celdra register through the local API, checked by the
// Celdra device object: figures the program cannot reckon exactly (a
// price, a price times its quantity, the receipt's sum past its money
// type) are refused in the request, naming their line, and nothing is
// queued; figures right at the bound are queued for the library to print.
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/services/http_api/u_vornak_api_json.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace httptest;
using testsupport::Q;

class CeldraApiFiguresTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    HttpServerFixture::SetUp();
    fs::create_directories(scan);
    SetSetting("ScanFolder", Q(scan));
    SetSetting("ScanFileExtensions", "*.bon");
    TVornakApiState state;
    state.DriverStarted = state.Connected = true;
    server->SetState(state, std::make_shared<TCeldraFiscalDevice>());
  }
  std::vector<std::string> ScanListing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scan)) names.push_back(entry.path().filename().string());
    return names;
  }

  testsupport::TempDir root;
  fs::path scan = root.path() / "Bonuri";
};

// A sale line of that name, price and quantity.
std::string Sale(const std::string& AName, const std::string& APrice, const std::string& AQuantity) {
  return "S,1,______,_,__;" + AName + ";" + APrice + ";" + AQuantity + ";1;1;A;0;0;buc";
}

TEST_F(CeldraApiFiguresTest, FiguresPastTheMoneyTypeAreRefusedInTheRequestNamingTheLine) {
  // The money type holds 922 337 203 685 477.58 lei at most (in bani).
  const std::string pay = "T,1,______,_,__;0;;;;;";
  const struct {
    const char* What;
    std::vector<std::string> Lines;
    int Named;  // the line the refusal names, from 1; 0: the job is queued
  } rows[] = {
      {"a price times quantity at the bound", {Sale("Apa", "461168601842738.79", "2"), pay}, 0},
      {"a price times quantity past it", {Sale("Apa", "461168601842738.80", "2"), pay}, 1},
      {"a sum at the bound", {Sale("Apa", "461168601842738.79", "1"), Sale("Ceai", "461168601842738.79", "1"), pay}, 0},
      {"a sum past it", {Sale("Apa", "461168601842738.79", "1"), Sale("Ceai", "461168601842738.80", "1"), pay}, 2},
      {"a price past it", {Sale("Paine", "1.00", "1"), Sale("Apa", "1000000000000000.00", "1"), pay}, 2},
  };
  std::size_t queued = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    TApiJson body = {{"syntax", "fprint"}, {"commands", row.Lines}};
    const THttpAnswer answer = Post("/api/v1/print", body.dump());
    if (row.Named == 0) {
      EXPECT_EQ(answer.Status, 200) << answer.Body;
      EXPECT_EQ(ScanListing().size(), ++queued);
      continue;
    }
    EXPECT_EQ(answer.Status, 400) << answer.Body;
    const TApiJson refusal = TApiJson::parse(answer.Body);
    EXPECT_EQ(refusal["ok"], false);
    EXPECT_EQ(refusal["error"]["code"], "CONVERSION_ERROR");
    const std::string message = refusal["error"]["message"];
    const std::string& named = row.Lines[static_cast<std::size_t>(row.Named - 1)];
    EXPECT_NE(message.find(named), std::string::npos) << message;
    for (const std::string& other : row.Lines) {
      if (other != named && other != pay) EXPECT_EQ(message.find(other), std::string::npos) << message;
    }
    EXPECT_EQ(ScanListing().size(), queued) << "nothing queued";
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
