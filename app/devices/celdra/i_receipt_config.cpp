#include "app/devices/celdra/i_receipt_config.h"

#include "app/devices/celdra/driver_library.h"

namespace IReceiptConfig {

namespace {
TDriverExportGroup& Group() {
  static TDriverExportGroup group;
  return group;
}
}  // namespace

#define VORNAK_FORWARD(result, name, proc, params, args) \
  result name params {                                   \
    static TDriverExport<proc> bound(Group(), #name);    \
    return bound.Get() args;                             \
  }

VORNAK_FORWARD(const char16_t*, IRC3, TIRC3, (), ())
VORNAK_FORWARD(const char*, IRC5, TIRC5, (), ())
VORNAK_FORWARD(std::int32_t, IRC13, TIRC13, (), ())
VORNAK_FORWARD(void, IRC48, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC50, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(std::int32_t, IRC51, TIRC51, (const char16_t* t), (t))
VORNAK_FORWARD(std::int32_t, IRC53, TIRCSetText, (const char* t), (t))
VORNAK_FORWARD(void, IRC54, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC57, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC58, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC61, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC62, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC93, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(std::int32_t, IRC97, TIRCSetText, (const char* t), (t))
VORNAK_FORWARD(void, IRC98, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(std::int32_t, IRC99, TIRCSetText, (const char* t), (t))
VORNAK_FORWARD(void, IRC103, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(void, IRC104, TIRCSetInt, (std::int32_t v), (v))
VORNAK_FORWARD(std::int32_t, IRC108, TIRC108,
               (const char* a, std::int32_t p, const char* w, std::int32_t t), (a, p, w, t))

#undef VORNAK_FORWARD

std::int32_t IRC109(const char* address, std::int32_t port, const char* password,
                    std::int32_t timeoutMs, std::int32_t* wsaError) {
  static TDriverExport<TIRC109> bound(Group(), "IRC109");
  if (wsaError) *wsaError = 0;
  return bound.Get()(address, port, password, timeoutMs, wsaError);
}

}  // namespace IReceiptConfig
