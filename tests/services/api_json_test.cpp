// The JSON text of the local HTTP API and its description document.
#include "app/services/u_vornak_api_json.h"
#include "app/services/u_vornak_api_spec.h"
#include "tests/foundation/qt_gtest_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

TEST(ApiJsonText, StringsBecomePlainAscii) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\x01\t\n\x1f", R"("\u0001\u0009\u000a\u001f")"},
      {"del\x7f", "\"del\x7f\""},
      {"\xc4\x83\xc8\x99", R"("\u0103\u0219")"},             // ă ș
      {"\xe2\x82\xac", R"("\u20ac")"},                         // €
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},               // beyond U+FFFF
      {"a\xff" "b\xc4", R"("a\ufffdb\ufffd")"},                // not UTF-8
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},             // an encoded surrogate
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(ApiJsonText(TApiJson(text)), json) << json;
}

TEST(ApiJsonText, NumbersAndStructure) {
  const std::vector<std::pair<TApiJson, std::string>> cases = {
      {TApiJson(19.0), "19"},
      {TApiJson(100.02), "100.02"},
      {TApiJson(-0.5), "-0.5"},
      {TApiJson(-0.0), "0"},
      {TApiJson(0.1 + 0.2), "0.30000000000000004"},
      {TApiJson(1e20), "1e+20"},
      {TApiJson(std::nan("")), "null"},
      {TApiJson(std::numeric_limits<double>::infinity()), "null"},
      {TApiJson(static_cast<std::int64_t>(-999999999999999)), "-999999999999999"},
      {TApiJson(static_cast<std::uint64_t>(18446744073709551615ULL)), "18446744073709551615"},
      {TApiJson(nullptr), "null"},
      {TApiJson::array({true, false, TApiJson::object()}), "[true,false,{}]"},
      {TApiJson::object({{"z", 1}, {"a", TApiJson::array()}, {"m", "x"}}), R"({"z":1,"a":[],"m":"x"})"},
  };
  for (const auto& [value, json] : cases) EXPECT_EQ(ApiJsonText(value), json) << json;
}

TEST(ApiJsonText, JsonTextOfAProgramText) {
  EXPECT_EQ(ApiJsonText(JsonText(QString::fromUtf8("Eroare: hârtie"))), R"("Eroare: h\u00e2rtie")");
}

// ---------------------------------------------------------------------------
// The description document
// ---------------------------------------------------------------------------

std::vector<std::string> Keys(const TApiJson& AObject) {
  std::vector<std::string> keys;
  for (const auto& item : AObject.items()) keys.push_back(item.key());
  return keys;
}

// Every schema object: "type" first, "required" (when present) between it
// and "properties".
void ExpectSchemaOrder(const TApiJson& AValue, const std::string& AWhere) {
  if (AValue.is_object()) {
    if (AValue.contains("properties")) {
      const std::vector<std::string> keys = Keys(AValue);
      const auto at = [&](const char* AKey) {
        return std::find(keys.begin(), keys.end(), AKey) - keys.begin();
      };
      EXPECT_EQ(at("type"), 0) << AWhere;
      if (AValue.contains("required")) {
        EXPECT_LT(at("type"), at("required")) << AWhere;
        EXPECT_LT(at("required"), at("properties")) << AWhere;
      }
    }
    for (const auto& item : AValue.items()) ExpectSchemaOrder(item.value(), AWhere + "/" + item.key());
  } else if (AValue.is_array()) {
    for (const auto& element : AValue) ExpectSchemaOrder(element, AWhere + "[]");
  }
}

TEST(ApiSpecText, TheDocumentAsServed) {
  const QByteArray text = ApiSpecText(QStringLiteral("1.2"));
  EXPECT_EQ(text.indexOf("@VERSION@"), -1);
  EXPECT_EQ(ApiSpecTemplate().count("@VERSION@"), 1);
  for (char c : text) ASSERT_TRUE(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127);
  EXPECT_EQ(text.indexOf(' ' + QByteArray("\"")), -1);  // compact: no blank before a token

  const TApiJson doc = TApiJson::parse(text.toStdString());
  EXPECT_EQ(ApiJsonText(doc), text.toStdString());  // compact and in our own form
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"openapi", "info", "servers", "paths", "components"}));
  EXPECT_EQ(doc["openapi"], "3.0.3");
  EXPECT_EQ(Keys(doc["info"]), (std::vector<std::string>{"title", "version", "description"}));
  EXPECT_EQ(doc["info"]["version"], "1.2");
  EXPECT_EQ(doc["info"]["description"],
            "Local HTTP API of the Vornak cash register driver (Celdra, Datecs). Jobs go through the "
            "same queue as receipt files written to the scan folder. Money amounts are integers in "
            "bani (250 = 2.50 lei); quantities are integers in thousandths (1000 = 1 unit); percents "
            "in hundredths (1000 = 10%). fprint / simplu syntax: "
            "https://vornak.example/manual-vornak/. Manual: docs/API.md.");
  EXPECT_EQ(ApiJsonText(doc["servers"]), R"([{"url":"http://127.0.0.1:4040"}])");
  EXPECT_EQ(Keys(doc["paths"]),
            (std::vector<std::string>{
                "/api/v1/health", "/api/v1/version", "/api/v1/openapi.json", "/api/v1/print",
                "/api/v1/status", "/api/v1/last-receipt", "/api/v1/device", "/api/v1/device/status",
                "/api/v1/vat-rates", "/api/v1/cash", "/api/v1/report", "/api/v1/processing",
                "/api/v1/processing/start", "/api/v1/processing/stop", "/api/v1/receipt-copy",
                "/api/v1/card/terminals", "/api/v1/card/sale"}));
  EXPECT_EQ(Keys(doc["paths"]["/api/v1/cash"]), (std::vector<std::string>{"get", "post"}));
  EXPECT_EQ(Keys(doc["components"]), std::vector<std::string>{"schemas"});
  EXPECT_EQ(Keys(doc["components"]["schemas"]),
            (std::vector<std::string>{"Error", "Job", "PrintCommands", "PrintVornak"}));
  ExpectSchemaOrder(doc, "");
}

TEST(ApiSpecText, OperationsAsListed) {
  const TApiJson doc = TApiJson::parse(ApiSpecText(QStringLiteral("1.2")).toStdString());
  const TApiJson& paths = doc["paths"];
  const std::string wait =
      R"~({"name":"wait","in":"query","required":false,"schema":{"type":"integer","minimum":0,)~"
      R"~("maximum":60,"default":0},"description":"Seconds to wait for the job to finish (printed / )~"
      R"~(failed). 0 = answer immediately (queued)."})~";
  EXPECT_EQ(ApiJsonText(paths["/api/v1/health"]),
            R"~({"get":{"summary":"Can the driver accept receipts?","responses":{"200":{"description":"OK"}}}})~");
  EXPECT_EQ(ApiJsonText(paths["/api/v1/print"]["post"]),
            R"~({"summary":"Queue a receipt","parameters":[)~" + wait +
                R"~(],"requestBody":{"required":true,"content":{"application/json":{"schema":{"oneOf":[)~"
                R"~({"$ref":"#/components/schemas/PrintCommands"},{"$ref":"#/components/schemas/PrintVornak"}]}}}},)~"
                R"~("responses":{"200":{"description":"Queued (or finished, with wait)","content":{"application/json":)~"
                R"~({"schema":{"$ref":"#/components/schemas/Job"}}}},"400":{"description":"Invalid request / )~"
                R"~(receipt (CONVERSION_ERROR)","content":{"application/json":{"schema":{"$ref":)~"
                R"~("#/components/schemas/Error"}}}},"409":{"description":"Printer not ready )~"
                R"~((PRINTER_NOT_READY)","content":{"application/json":{"schema":{"$ref":)~"
                R"~("#/components/schemas/Error"}}}}}})~");
  EXPECT_EQ(ApiJsonText(paths["/api/v1/status"]["get"]["parameters"]),
            R"~([{"name":"job_id","in":"query","schema":{"type":"string"}},{"name":"limit","in":"query",)~"
            R"~("schema":{"type":"integer","minimum":1,"maximum":100,"default":10}},)~" + wait + "]");
  EXPECT_EQ(ApiJsonText(paths["/api/v1/processing/stop"]["post"]["parameters"][0]["description"]),
            R"~("Seconds to wait until processing has stopped")~");
  EXPECT_EQ(ApiJsonText(paths["/api/v1/cash"]["post"]["requestBody"]["content"]["application/json"]["schema"]),
            R"~({"type":"object","required":["operation","amount"],"properties":{"operation":{"type":)~"
            R"~("string","enum":["in","out"]},"amount":{"type":"integer","minimum":1,"description":)~"
            R"~("Bani (1050 = 10.50 lei)"}}})~");
  EXPECT_EQ(Keys(paths["/api/v1/receipt-copy"]["get"]["responses"]),
            (std::vector<std::string>{"200", "404", "409", "502", "503"}));
  EXPECT_EQ(Keys(paths["/api/v1/card/sale"]["post"]),
            (std::vector<std::string>{"summary", "requestBody", "responses"}));
  EXPECT_EQ(ApiJsonText(doc["components"]["schemas"]["Error"]),
            R"~({"type":"object","properties":{"ok":{"type":"boolean"},"error":{"type":"object",)~"
            R"~("properties":{"code":{"type":"string"},"message":{"type":"string"}}}}})~");
  const TApiJson& item =
      doc["components"]["schemas"]["PrintVornak"]["properties"]["receipt"]["properties"]["items"]["items"];
  EXPECT_EQ(Keys(item["properties"]), (std::vector<std::string>{"name", "price", "quantity", "vat",
                                                                 "department", "unit", "discount"}));
  EXPECT_EQ(ApiJsonText(item["properties"]["discount"]["properties"]["surcharge"]),
            R"~({"type":"boolean","default":false})~");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
