// The JSON text of the local HTTP API and its description document.
#include "app/services/http_api/u_vornak_api_json.h"
#include "app/services/http_api/u_vornak_api_spec.h"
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

// Every operation's summary and every answer's description and schema, as
// integrators read them.
TEST(ApiSpecText, SummariesAndAnswers) {
  const TApiJson doc = TApiJson::parse(ApiSpecText(QStringLiteral("1.2")).toStdString());
  struct Answer {
    const char* code;
    const char* description;
    const char* schema;  // "": none
  };
  struct Row {
    const char* path;
    const char* method;
    const char* summary;
    std::vector<Answer> answers;
  };
  const std::vector<Answer> device = {{"200", "OK", ""},
                                      {"409", "Printer not ready", "Error"},
                                      {"502", "Device error (DEVICE_ERROR)", "Error"},
                                      {"503", "Printer busy (PRINTER_BUSY)", "Error"}};
  const auto queued = [](const char* AOk) {
    return std::vector<Answer>{{"200", AOk, "Job"},
                               {"400", "Invalid request / receipt (CONVERSION_ERROR)", "Error"},
                               {"409", "Printer not ready (PRINTER_NOT_READY)", "Error"}};
  };
  const Row rows[] = {
      {"/api/v1/health", "get", "Can the driver accept receipts?", {{"200", "OK", ""}}},
      {"/api/v1/version", "get", "Driver and API version", {{"200", "OK", ""}}},
      {"/api/v1/openapi.json", "get", "This specification", {{"200", "OK", ""}}},
      {"/api/v1/print", "post", "Queue a receipt", queued("Queued (or finished, with wait)")},
      {"/api/v1/status", "get", "Job status; without job_id: latest jobs",
       {{"200", "OK", "Job"}, {"404", "Job not found", "Error"}}},
      {"/api/v1/last-receipt", "get", "Latest finished HTTP job", {{"200", "OK", "Job"}, {"404", "None", "Error"}}},
      {"/api/v1/device", "get", "Cash register information and last receipt / Z numbers", {{"200", "OK", ""}}},
      {"/api/v1/device/status", "get", "Cash register status (last status read by the driver)", {{"200", "OK", ""}}},
      {"/api/v1/vat-rates", "get", "VAT rates programmed in the cash register", device},
      {"/api/v1/cash", "get", "Cash available in the register, in bani", device},
      {"/api/v1/cash", "post", "Cash in / cash out (queued)", queued("Queued")},
      {"/api/v1/report", "post", "X or Z report (queued)", queued("Queued")},
      {"/api/v1/processing", "get", "Receipt processing state: started, stopping or stopped", {{"200", "OK", ""}}},
      {"/api/v1/processing/start", "post", "Start receipt processing (like the Start button)",
       {{"200", "OK", ""}, {"409", "Not started (PROCESSING_NOT_CHANGED)", "Error"}}},
      {"/api/v1/processing/stop", "post", "Stop receipt processing; the receipt in progress is finished",
       {{"200", "OK", ""}}},
      {"/api/v1/receipt-copy", "get", "Text of a printed document, from the electronic journal",
       {{"200", "OK", ""},
        {"404",
         "Job not found / not printed (JOB_NOT_FOUND) or document not in the electronic journal "
         "(DOCUMENT_NOT_FOUND)",
         "Error"},
        device[1], device[2], device[3]}},
      {"/api/v1/card/terminals", "get", "Configured card (bank POS) terminals",
       {{"200", "OK: {ok, terminals: [{id, name, bank, protocol}]}", ""}}},
      {"/api/v1/card/sale", "post",
       "Card payment on a bank POS terminal. Answers when the transaction is finished (can take minutes). Not "
       "linked to the fiscal receipt.",
       {{"200",
         "Transaction finished: {ok, approved, terminal, amount, tip_amount, auth_code, rrn, card_number "
         "(masked), terminal_id, response_code, text (for the receipt), message (when not approved), outcome "
         "(1 approved, 0 refused or not sent, -1 unknown: the amount reached the terminal without a final "
         "answer, check the terminal)}",
         ""},
        {"400", "Invalid request (CONVERSION_ERROR)", "Error"},
        {"404", "Unknown terminal (TERMINAL_NOT_FOUND)", "Error"},
        {"409", "A transaction is running on this terminal (TERMINAL_BUSY)", "Error"}}},
  };
  std::size_t operations = 0;
  for (const auto& path : doc["paths"].items()) operations += path.value().size();
  EXPECT_EQ(operations, std::size(rows));
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + r.method);
    ASSERT_TRUE(doc["paths"].contains(r.path));
    ASSERT_TRUE(doc["paths"][r.path].contains(r.method));
    const TApiJson& operation = doc["paths"][r.path][r.method];
    EXPECT_EQ(operation["summary"], r.summary);
    TApiJson answers = TApiJson::object();
    for (const Answer& a : r.answers) {
      TApiJson answer = {{"description", a.description}};
      if (*a.schema)
        answer["content"] = {
            {"application/json", {{"schema", {{"$ref", std::string("#/components/schemas/") + a.schema}}}}}};
      answers[a.code] = answer;
    }
    EXPECT_EQ(ApiJsonText(operation["responses"]), ApiJsonText(answers));
  }
}

TEST(ApiSpecText, BodiesParametersAndSchemas) {
  const TApiJson doc = TApiJson::parse(ApiSpecText(QStringLiteral("1.2")).toStdString());
  const TApiJson& paths = doc["paths"];
  const auto body = [&](const char* APath) {
    return ApiJsonText(paths[APath]["post"]["requestBody"]["content"]["application/json"]["schema"]);
  };
  EXPECT_EQ(body("/api/v1/report"),
            R"~({"type":"object","required":["type"],"properties":{"type":{"type":"string","enum":["x","z"]}}})~");
  EXPECT_EQ(body("/api/v1/card/sale"),
            R"~({"type":"object","required":["amount"],"properties":{"terminal":{"type":"integer","default":1,)~"
            R"~("description":"Terminal id (GET /api/v1/card/terminals)"},"amount":{"type":"integer","minimum":1,)~"
            R"~("description":"Bani (1050 = 10.50 lei)"}}})~");
  EXPECT_EQ(ApiJsonText(paths["/api/v1/receipt-copy"]["get"]["parameters"]),
            R"~([{"name":"job_id","in":"query","schema":{"type":"string"}},{"name":"document","in":"query",)~"
            R"~("schema":{"type":"integer"},"description":"Global document number (SlipNumber)"}])~");
  const TApiJson& schemas = doc["components"]["schemas"];
  EXPECT_EQ(ApiJsonText(schemas["Job"]),
            R"~({"type":"object","properties":{"ok":{"type":"boolean"},"job_id":{"type":"string"},)~"
            R"~("status":{"type":"string","enum":["queued","processing","printed","failed","not_found"]},)~"
            R"~("result":{"type":"object","description":"Answer from the cash register: SlipNumber (global )~"
            R"~(document number), nFNum, nZrep, DeviceSerial, ..."},"error":{"type":"object","properties":)~"
            R"~({"code":{"type":"string"},"message":{"type":"string"}}}}})~");
  EXPECT_EQ(ApiJsonText(schemas["PrintCommands"]),
            R"~({"type":"object","required":["syntax","commands"],"properties":{"syntax":{"type":"string",)~"
            R"~("enum":["fprint","simplu"]},"commands":{"type":"array","items":{"type":"string"}}}})~");
  EXPECT_EQ(ApiJsonText(schemas["PrintVornak"]),
            R"~({"type":"object","required":["syntax"],"properties":{"syntax":{"type":"string","enum":)~"
            R"~(["vornak"]},"receipt":{"type":"object","required":["items"],"properties":{"client_cif":)~"
            R"~({"type":"string"},"texts":{"type":"array","items":{"type":"string"}},"items":{"type":"array",)~"
            R"~("items":{"type":"object","required":["name","price","vat"],"properties":{"name":{"type":)~"
            R"~("string"},"price":{"type":"integer","minimum":0,"description":"Unit price with VAT, in bani )~"
            R"~((250 = 2.50 lei)"},"quantity":{"type":"integer","default":1000,"description":"Thousandths )~"
            R"~((1000 = 1 unit, 350 = 0.350 kg)"},"vat":{"type":"string","description":"A..E or 1..7"},)~"
            R"~("department":{"type":"integer"},"unit":{"type":"string"},"discount":{"type":"object",)~"
            R"~("properties":{"type":{"type":"string","enum":["percent","value"]},"value":{"type":"integer",)~"
            R"~("description":"percent: hundredths of a percent (1000 = 10%); value: bani (50 = 0.50 lei)"},)~"
            R"~("surcharge":{"type":"boolean","default":false}}}}}},"payments":{"type":"array","items":)~"
            R"~({"type":"object","properties":{"type":{"type":"string","description":"cash (default), card, )~"
            R"~(credit, meal_ticket, gift_ticket, voucher, modern, other or a payment code 0..9"},"amount":)~"
            R"~({"type":"integer","minimum":1,"description":"Bani (250 = 2.50 lei)"}}}}}},"nonfiscal":)~"
            R"~({"type":"object","properties":{"texts":{"type":"array","items":{"type":"string"}}}}}})~");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
