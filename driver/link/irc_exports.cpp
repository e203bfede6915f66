// The settings exports IRC1 to IRC94: getters IRC1 to IRC47, setters IRC48
// to IRC94, each reading or writing one value of the settings record.
#include "driver/include/celdra.h"
#include "driver/link/cfg.h"

extern "C" {

CELDRA_API int32_t IRC1(void) { return CFG::CONNECTION_TYPE.get(); }
CELDRA_API int32_t IRC2(void) { return CFG::OPER_NUM.get(); }
CELDRA_API const char16_t* IRC3(void) { return CFG::OPER_PASS; }
CELDRA_API const char16_t* IRC4(void) { return CFG::BT_DEVICE_NAME; }
CELDRA_API const char* IRC5(void) { return CFG::SERIAL_PORT; }
CELDRA_API int32_t IRC6(void) { return CFG::SERIAL_PORT_SPEED.get(); }
CELDRA_API int32_t IRC7(void) { return CFG::SERIAL_READ_TIMEOUT_PING.get(); }
CELDRA_API int32_t IRC8(void) { return CFG::SERIAL_READ_TIMEOUT_BINARY.get(); }
CELDRA_API int32_t IRC9(void) { return CFG::SERIAL_READ_TIMEOUT_DEFAULT.get(); }
CELDRA_API int32_t IRC10(void) { return CFG::SERIAL_READ_TIMEOUT_ACKPLUS.get(); }
CELDRA_API int32_t IRC11(void) { return CFG::SERIAL_WRITE_TIMEOUT_DEFAULT.get(); }
CELDRA_API int32_t IRC12(void) { return CFG::PING_INTERVAL.get(); }
CELDRA_API int32_t IRC13(void) { return CFG::PING_MAX_RETRY.get(); }
CELDRA_API int32_t IRC14(void) { return CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.get(); }
CELDRA_API int32_t IRC15(void) { return CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.get(); }
CELDRA_API int32_t IRC16(void) { return CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.get(); }
CELDRA_API const char16_t* IRC17(void) { return CFG::DIRECTOR_SURSA; }
CELDRA_API const char16_t* IRC18(void) { return CFG::DIRECTOR_RASPUNS; }
CELDRA_API const char16_t* IRC19(void) { return CFG::DIRECTOR_TEST; }
CELDRA_API int32_t IRC20(void) { return 1; }
CELDRA_API int32_t IRC21(void) { return 20; }
CELDRA_API int32_t IRC22(void) { return CFG::VERSION_ID; }
CELDRA_API int32_t IRC23(void) { return CFG::PRAG_DIFERENTE.get(); }
CELDRA_API int32_t IRC24(void) { return CFG::NR_ZECIMALE.get(); }
CELDRA_API int32_t IRC25(void) { return CFG::MULTIPLICATOR.get(); }
CELDRA_API int32_t IRC26(void) { return CFG::NR_ZECIMALE_CANTITATE.get(); }
CELDRA_API int32_t IRC27(void) { return CFG::CANTITATE_MULTIPLICATOR.get(); }
CELDRA_API int32_t IRC28(void) { return CFG::CATEGORY_PRECISION.get(); }
CELDRA_API int32_t IRC29(void) { return CFG::CATEGORY_MULT.get(); }
CELDRA_API int32_t IRC30(void) { return CFG::DISCOUNT_PROCENT_MIN.get(); }
CELDRA_API int32_t IRC31(void) { return CFG::DISCOUNT_PROCENT_MAX.get(); }
CELDRA_API int32_t IRC32(void) { return CFG::DISCOUNT_VALOARE_MIN.get(); }
CELDRA_API int32_t IRC33(void) { return CFG::DISCOUNT_VALOARE_MAX.get(); }
CELDRA_API int32_t IRC34(void) { return CFG::ADAOS_PROCENT_MIN.get(); }
CELDRA_API int32_t IRC35(void) { return CFG::ADAOS_PROCENT_MAX.get(); }
CELDRA_API int32_t IRC36(void) { return CFG::ADAOS_VALOARE_MIN.get(); }
CELDRA_API int32_t IRC37(void) { return CFG::ADAOS_VALOARE_MAX.get(); }
CELDRA_API int32_t IRC38(void) { return CFG::CANTITATE_MIN.get(); }
CELDRA_API int32_t IRC39(void) { return CFG::CANTITATE_MAX.get(); }
CELDRA_API int32_t IRC40(void) { return CFG::PRET_MIN.get(); }
CELDRA_API int32_t IRC41(void) { return CFG::PRET_MAX.get(); }
CELDRA_API int32_t IRC42(void) { return CFG::PRET_STORNO_MIN.get(); }
CELDRA_API int32_t IRC43(void) { return CFG::PRET_STORNO_MAX.get(); }
CELDRA_API int32_t IRC44(void) { return CFG::VALOARE_PLATA_MIN.get(); }
CELDRA_API int32_t IRC45(void) { return CFG::VALOARE_PLATA_MAX.get(); }
CELDRA_API int32_t IRC46(void) { return CFG::SCOATERE_NUMERAR_MIN.get(); }
CELDRA_API int32_t IRC47(void) { return CFG::SCOATERE_NUMERAR_MAX.get(); }

CELDRA_API void IRC48(int32_t value) { CFG::CONNECTION_TYPE.set(value); }
CELDRA_API void IRC49(int32_t value) { CFG::IS_SIMULATION.set(value); }
CELDRA_API void IRC50(int32_t value) { CFG::OPER_NUM.set(value); }
CELDRA_API int32_t IRC51(const char16_t* text) { return CFG::SetText(CFG::OPER_PASS, text); }
CELDRA_API int32_t IRC52(const char16_t* text) { return CFG::SetText(CFG::BT_DEVICE_NAME, text); }
CELDRA_API int32_t IRC53(const char* text) { return CFG::SetWholeText(CFG::SERIAL_PORT, text); }
CELDRA_API void IRC54(int32_t value) { CFG::SERIAL_PORT_SPEED.set(value); }
CELDRA_API void IRC55(int32_t value) { CFG::SERIAL_READ_TIMEOUT_PING.set(value); }
CELDRA_API void IRC56(int32_t value) { CFG::SERIAL_READ_TIMEOUT_BINARY.set(value); }
CELDRA_API void IRC57(int32_t value) { CFG::SERIAL_READ_TIMEOUT_DEFAULT.set(value); }
CELDRA_API void IRC58(int32_t value) { CFG::SERIAL_READ_TIMEOUT_ACKPLUS.set(value); }
CELDRA_API void IRC59(int32_t value) { CFG::SERIAL_WRITE_TIMEOUT_DEFAULT.set(value); }
CELDRA_API void IRC60(int32_t value) { CFG::PING_INTERVAL.set(value); }
CELDRA_API void IRC61(int32_t value) { CFG::PING_MAX_RETRY.set(value); }
CELDRA_API void IRC62(int32_t value) { CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.set(value); }
CELDRA_API void IRC63(int32_t value) { CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.set(value); }
CELDRA_API void IRC64(int32_t value) { CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.set(value); }
CELDRA_API int32_t IRC65(const char16_t* text) { return CFG::SetText(CFG::DIRECTOR_SURSA, text); }
CELDRA_API int32_t IRC66(const char16_t* text) { return CFG::SetText(CFG::DIRECTOR_RASPUNS, text); }
CELDRA_API int32_t IRC67(const char16_t* text) { return CFG::SetText(CFG::DIRECTOR_TEST, text); }
CELDRA_API void IRC68(int32_t value) { CFG::PRAG_DIFERENTE.set(value); }
CELDRA_API void IRC69(int32_t value) { CFG::NR_ZECIMALE.set(value); }
CELDRA_API void IRC70(int32_t value) { CFG::MULTIPLICATOR.set(value); }
CELDRA_API void IRC71(int32_t value) { CFG::NR_ZECIMALE_CANTITATE.set(value); }
CELDRA_API void IRC72(int32_t value) { CFG::CANTITATE_MULTIPLICATOR.set(value); }
CELDRA_API void IRC73(int32_t value) { CFG::CATEGORY_PRECISION.set(value); }
CELDRA_API void IRC74(int32_t value) { CFG::CATEGORY_MULT.set(value); }
CELDRA_API void IRC75(int32_t value) { CFG::DISCOUNT_PROCENT_MIN.set(value); }
CELDRA_API void IRC76(int32_t value) { CFG::DISCOUNT_PROCENT_MAX.set(value); }
CELDRA_API void IRC77(int32_t value) { CFG::DISCOUNT_VALOARE_MIN.set(value); }
CELDRA_API void IRC78(int32_t value) { CFG::DISCOUNT_VALOARE_MAX.set(value); }
CELDRA_API void IRC79(int32_t value) { CFG::ADAOS_PROCENT_MIN.set(value); }
CELDRA_API void IRC80(int32_t value) { CFG::ADAOS_PROCENT_MAX.set(value); }
CELDRA_API void IRC81(int32_t value) { CFG::ADAOS_VALOARE_MIN.set(value); }
CELDRA_API void IRC82(int32_t value) { CFG::ADAOS_VALOARE_MAX.set(value); }
CELDRA_API void IRC83(int32_t value) { CFG::CANTITATE_MIN.set(value); }
CELDRA_API void IRC84(int32_t value) { CFG::CANTITATE_MAX.set(value); }
CELDRA_API void IRC85(int32_t value) { CFG::PRET_MIN.set(value); }
CELDRA_API void IRC86(int32_t value) { CFG::PRET_MAX.set(value); }
CELDRA_API void IRC87(int32_t value) { CFG::PRET_STORNO_MIN.set(value); }
CELDRA_API void IRC88(int32_t value) { CFG::PRET_STORNO_MAX.set(value); }
CELDRA_API void IRC89(int32_t value) { CFG::VALOARE_PLATA_MIN.set(value); }
CELDRA_API void IRC90(int32_t value) { CFG::VALOARE_PLATA_MAX.set(value); }
CELDRA_API void IRC91(int32_t value) { CFG::SCOATERE_NUMERAR_MIN.set(value); }
CELDRA_API void IRC92(int32_t value) { CFG::SCOATERE_NUMERAR_MAX.set(value); }
CELDRA_API void IRC93(int32_t value) { CFG::FISCAL_RECEIPT_PRINT_TYPE.set(value); }
CELDRA_API void IRC94(int32_t value) { CFG::NON_FISCAL_RECEIPT_PRINT_TYPE.set(value); }

}  // extern "C"
