#include "app/services/http_api/u_vornak_api_spec.h"

#include "app/services/http_api/u_vornak_api_json.h"

#include <string>

namespace {

using J = TApiJson;

J Obj(std::initializer_list<nlohmann::detail::json_ref<J>> AMembers) { return J::object(AMembers); }
J Arr(std::initializer_list<nlohmann::detail::json_ref<J>> AElements) { return J::array(AElements); }

J Ref(const char* ASchema) {
  return Obj({{"$ref", std::string("#/components/schemas/") + ASchema}});
}

// A response: its description, and the schema it returns when one is named.
J Answer(const char* ADescription, const char* ASchema = nullptr) {
  J answer = Obj({{"description", ADescription}});
  if (ASchema) answer["content"] = Obj({{"application/json", Obj({{"schema", Ref(ASchema)}})}});
  return answer;
}

J Type(const char* AType) { return Obj({{"type", AType}}); }

J Described(const char* AType, const char* ADescription) {
  return Obj({{"type", AType}, {"description", ADescription}});
}

J StringEnum(J AValues) { return Obj({{"type", "string"}, {"enum", std::move(AValues)}}); }

J StringArray() { return Obj({{"type", "array"}, {"items", Type("string")}}); }

J WaitParameter(const char* ADescription) {
  return Obj({{"name", "wait"},
              {"in", "query"},
              {"required", false},
              {"schema", Obj({{"type", "integer"}, {"minimum", 0}, {"maximum", 60}, {"default", 0}})},
              {"description", ADescription}});
}

J JobWait() {
  return WaitParameter(
      "Seconds to wait for the job to finish (printed / failed). 0 = answer immediately "
      "(queued).");
}

J JobIdParameter() {
  return Obj({{"name", "job_id"}, {"in", "query"}, {"schema", Type("string")}});
}

// A required JSON body with that schema.
J Body(J ASchema) {
  return Obj({{"required", true},
              {"content", Obj({{"application/json", Obj({{"schema", std::move(ASchema)}})}})}});
}

J Operation(const char* ASummary, J AResponses, J AParameters = J(), J ABody = J()) {
  J operation = Obj({{"summary", ASummary}});
  if (!AParameters.is_null()) operation["parameters"] = std::move(AParameters);
  if (!ABody.is_null()) operation["requestBody"] = std::move(ABody);
  operation["responses"] = std::move(AResponses);
  return operation;
}

J PrintResponses(const char* AOkDescription) {
  return Obj({{"200", Answer(AOkDescription, "Job")},
              {"400", Answer("Invalid request / receipt (CONVERSION_ERROR)", "Error")},
              {"409", Answer("Printer not ready (PRINTER_NOT_READY)", "Error")}});
}

J DeviceResponses() {
  return Obj({{"200", Answer("OK")},
              {"409", Answer("Printer not ready", "Error")},
              {"502", Answer("Device error (DEVICE_ERROR)", "Error")},
              {"503", Answer("Printer busy (PRINTER_BUSY)", "Error")}});
}

J OkOnly() { return Obj({{"200", Answer("OK")}}); }

J ErrorObject() {
  return Obj({{"type", "object"},
              {"properties", Obj({{"code", Type("string")}, {"message", Type("string")}})}});
}

J Paths() {
  J paths = J::object();
  paths["/api/v1/health"] = Obj({{"get", Operation("Can the driver accept receipts?", OkOnly())}});
  paths["/api/v1/version"] = Obj({{"get", Operation("Driver and API version", OkOnly())}});
  paths["/api/v1/openapi.json"] = Obj({{"get", Operation("This specification", OkOnly())}});
  paths["/api/v1/print"] = Obj(
      {{"post",
        Operation("Queue a receipt", PrintResponses("Queued (or finished, with wait)"),
                  Arr({JobWait()}),
                  Body(Obj({{"oneOf", Arr({Ref("PrintCommands"), Ref("PrintVornak")})}})))}});
  paths["/api/v1/status"] = Obj(
      {{"get",
        Operation("Job status; without job_id: latest jobs",
                  Obj({{"200", Answer("OK", "Job")}, {"404", Answer("Job not found", "Error")}}),
                  Arr({JobIdParameter(),
                       Obj({{"name", "limit"},
                            {"in", "query"},
                            {"schema", Obj({{"type", "integer"},
                                            {"minimum", 1},
                                            {"maximum", 100},
                                            {"default", 10}})}}),
                       JobWait()}))}});
  paths["/api/v1/last-receipt"] = Obj(
      {{"get", Operation("Latest finished HTTP job",
                         Obj({{"200", Answer("OK", "Job")}, {"404", Answer("None", "Error")}}))}});
  paths["/api/v1/device"] = Obj(
      {{"get", Operation("Cash register information and last receipt / Z numbers", OkOnly())}});
  paths["/api/v1/device/status"] = Obj(
      {{"get", Operation("Cash register status (last status read by the driver)", OkOnly())}});
  paths["/api/v1/vat-rates"] =
      Obj({{"get", Operation("VAT rates programmed in the cash register", DeviceResponses())}});
  paths["/api/v1/cash"] = Obj(
      {{"get", Operation("Cash available in the register, in bani", DeviceResponses())},
       {"post",
        Operation("Cash in / cash out (queued)", PrintResponses("Queued"), Arr({JobWait()}),
                  Body(Obj({{"type", "object"},
                            {"required", Arr({"operation", "amount"})},
                            {"properties",
                             Obj({{"operation", StringEnum(Arr({"in", "out"}))},
                                  {"amount", Obj({{"type", "integer"},
                                                  {"minimum", 1},
                                                  {"description", "Bani (1050 = 10.50 lei)"}})}})}})))}});
  paths["/api/v1/report"] = Obj(
      {{"post", Operation("X or Z report (queued)", PrintResponses("Queued"), Arr({JobWait()}),
                          Body(Obj({{"type", "object"},
                                    {"required", Arr({"type"})},
                                    {"properties", Obj({{"type", StringEnum(Arr({"x", "z"}))}})}})))}});
  paths["/api/v1/processing"] = Obj(
      {{"get", Operation("Receipt processing state: started, stopping or stopped", OkOnly())}});
  paths["/api/v1/processing/start"] = Obj(
      {{"post", Operation("Start receipt processing (like the Start button)",
                          Obj({{"200", Answer("OK")},
                               {"409", Answer("Not started (PROCESSING_NOT_CHANGED)", "Error")}}))}});
  paths["/api/v1/processing/stop"] = Obj(
      {{"post", Operation("Stop receipt processing; the receipt in progress is finished", OkOnly(),
                          Arr({WaitParameter("Seconds to wait until processing has stopped")}))}});
  paths["/api/v1/receipt-copy"] = Obj(
      {{"get",
        Operation("Text of a printed document, from the electronic journal",
                  Obj({{"200", Answer("OK")},
                       {"404", Answer("Job not found / not printed (JOB_NOT_FOUND) or document not "
                                      "in the electronic journal (DOCUMENT_NOT_FOUND)",
                                      "Error")},
                       {"409", Answer("Printer not ready", "Error")},
                       {"502", Answer("Device error (DEVICE_ERROR)", "Error")},
                       {"503", Answer("Printer busy (PRINTER_BUSY)", "Error")}}),
                  Arr({JobIdParameter(),
                       Obj({{"name", "document"},
                            {"in", "query"},
                            {"schema", Type("integer")},
                            {"description", "Global document number (SlipNumber)"}})}))}});
  paths["/api/v1/card/terminals"] = Obj(
      {{"get", Operation("Configured card (bank POS) terminals",
                         Obj({{"200", Answer("OK: {ok, terminals: [{id, name, bank, protocol}]}")}}))}});
  paths["/api/v1/card/sale"] = Obj(
      {{"post",
        Operation(
            "Card payment on a bank POS terminal. Answers when the transaction is finished (can "
            "take minutes). Not linked to the fiscal receipt.",
            Obj({{"200", Answer("Transaction finished: {ok, approved, terminal, amount, tip_amount, "
                                "auth_code, rrn, card_number (masked), terminal_id, response_code, "
                                "text (for the receipt), message (when not approved), outcome (1 approved, "
                                "0 refused or not sent, -1 unknown: the amount reached the terminal "
                                "without a final answer, check the terminal)}")},
                 {"400", Answer("Invalid request (CONVERSION_ERROR)", "Error")},
                 {"404", Answer("Unknown terminal (TERMINAL_NOT_FOUND)", "Error")},
                 {"409", Answer("A transaction is running on this terminal (TERMINAL_BUSY)",
                                "Error")}}),
            J(),
            Body(Obj({{"type", "object"},
                      {"required", Arr({"amount"})},
                      {"properties",
                       Obj({{"terminal", Obj({{"type", "integer"},
                                              {"default", 1},
                                              {"description",
                                               "Terminal id (GET /api/v1/card/terminals)"}})},
                            {"amount", Obj({{"type", "integer"},
                                            {"minimum", 1},
                                            {"description", "Bani (1050 = 10.50 lei)"}})}})}})))}});
  return paths;
}

J Schemas() {
  J schemas = J::object();
  schemas["Error"] = Obj({{"type", "object"},
                          {"properties", Obj({{"ok", Type("boolean")}, {"error", ErrorObject()}})}});
  schemas["Job"] = Obj(
      {{"type", "object"},
       {"properties",
        Obj({{"ok", Type("boolean")},
             {"job_id", Type("string")},
             {"status",
              StringEnum(Arr({"queued", "processing", "printed", "failed", "not_found"}))},
             {"result", Described("object",
                                  "Answer from the cash register: SlipNumber (global document "
                                  "number), nFNum, nZrep, DeviceSerial, ...")},
             {"error", ErrorObject()}})}});
  schemas["PrintCommands"] =
      Obj({{"type", "object"},
           {"required", Arr({"syntax", "commands"})},
           {"properties", Obj({{"syntax", StringEnum(Arr({"fprint", "simplu"}))},
                               {"commands", StringArray()}})}});
  const J item = Obj(
      {{"type", "object"},
       {"required", Arr({"name", "price", "vat"})},
       {"properties",
        Obj({{"name", Type("string")},
             {"price", Obj({{"type", "integer"},
                            {"minimum", 0},
                            {"description", "Unit price with VAT, in bani (250 = 2.50 lei)"}})},
             {"quantity", Obj({{"type", "integer"},
                               {"default", 1000},
                               {"description", "Thousandths (1000 = 1 unit, 350 = 0.350 kg)"}})},
             {"vat", Described("string", "A..E or 1..7")},
             {"department", Type("integer")},
             {"unit", Type("string")},
             {"discount",
              Obj({{"type", "object"},
                   {"properties",
                    Obj({{"type", StringEnum(Arr({"percent", "value"}))},
                         {"value", Described("integer",
                                             "percent: hundredths of a percent (1000 = 10%); "
                                             "value: bani (50 = 0.50 lei)")},
                         {"surcharge", Obj({{"type", "boolean"}, {"default", false}})}})}})}})}});
  const J payment = Obj(
      {{"type", "object"},
       {"properties",
        Obj({{"type", Described("string",
                                "cash (default), card, credit, meal_ticket, gift_ticket, voucher, "
                                "modern, other or a payment code 0..9")},
             {"amount", Obj({{"type", "integer"},
                             {"minimum", 1},
                             {"description", "Bani (250 = 2.50 lei)"}})}})}});
  schemas["PrintVornak"] = Obj(
      {{"type", "object"},
       {"required", Arr({"syntax"})},
       {"properties",
        Obj({{"syntax", StringEnum(Arr({"vornak"}))},
             {"receipt", Obj({{"type", "object"},
                              {"required", Arr({"items"})},
                              {"properties",
                               Obj({{"client_cif", Type("string")},
                                    {"texts", StringArray()},
                                    {"items", Obj({{"type", "array"}, {"items", item}})},
                                    {"payments", Obj({{"type", "array"}, {"items", payment}})}})}})},
             {"nonfiscal", Obj({{"type", "object"},
                                {"properties", Obj({{"texts", StringArray()}})}})}})}});
  return schemas;
}

QByteArray BuildTemplate() {
  const std::string description =
      std::string(
          "Local HTTP API of the Vornak cash register driver (Celdra, Datecs). Jobs go through "
          "the same queue as receipt files written to the scan folder. Money amounts are "
          "integers in bani (250 = 2.50 lei); quantities are integers in thousandths (1000 = 1 "
          "unit); percents in hundredths (1000 = 10%). fprint / simplu syntax: ") +
      kVornakManualUrl + ". Manual: docs/API.md.";
  const J document = Obj(
      {{"openapi", "3.0.3"},
       {"info", Obj({{"title", "Vornak driver local API"},
                     {"version", "@VERSION@"},
                     {"description", description}})},
       {"servers", Arr({Obj({{"url", "http://127.0.0.1:4040"}})})},
       {"paths", Paths()},
       {"components", Obj({{"schemas", Schemas()}})}});
  return QByteArray::fromStdString(ApiJsonText(document));
}

}  // namespace

const QByteArray& ApiSpecTemplate() {
  static const QByteArray text = BuildTemplate();
  return text;
}

QByteArray ApiSpecText(const QString& AVersion) {
  QByteArray text = ApiSpecTemplate();
  return text.replace(QByteArrayLiteral("@VERSION@"), AVersion.toUtf8());
}
