/*
 * Celdra driver library: the exports of the TCP transport. Only
 * libceldra32.so has them (each also under its name with a leading
 * underscore); libceldra.so has none.
 *
 * Settings of the TCP link (IRC95 to IRC107): process-wide values with fixed
 * initial values, nothing read from or saved to a file, read by the library
 * at the moment of use: the address, port, connect time-out and password at
 * each connection, the read and write time-outs at each change of message
 * type and each connection, the two limits at each check of the readiness
 * wait. Numeric setters store the value unchanged; text setters return 0 for
 * a null argument (setting unchanged), else copy the text cut to the array's
 * length minus one and return 1. The password has no getter.
 *
 * Probes (IRC108, IRC109): whether a device answers at a dotted IPv4 address
 * and port, on a connection of their own. They touch no state of the library
 * and may run in parallel with each other and with a device operation.
 */
#ifndef CELDRA_TCP_H
#define CELDRA_TCP_H

#include "driver/include/celdra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device address (empty): the library's own array, through which later
   changes show. */
CELDRA_API const char* IRC95(void);
/* TCP port (8000). */
CELDRA_API int32_t IRC96(void);
/* Device address, dotted IPv4 or host name, at most 63 characters. */
CELDRA_API int32_t IRC97(const char* address);
CELDRA_API void IRC98(int32_t port);
/* TCP password (empty), at most 100 characters; its first 5 are sent. */
CELDRA_API int32_t IRC99(const char* password);
CELDRA_API void IRC100(int32_t connectTimeoutMs);   /* 5000 */
CELDRA_API void IRC101(int32_t readTimeoutPingMs);  /* 2000, ping answers */
CELDRA_API void IRC102(int32_t readTimeoutBinaryMs); /* 10000, binary blocks */
CELDRA_API void IRC103(int32_t readTimeoutDefaultMs); /* 10000, other answers */
CELDRA_API void IRC104(int32_t readTimeoutAckPlusMs); /* 10000, multi-part answers */
CELDRA_API void IRC105(int32_t writeTimeoutMs);      /* 10000 */
/* Readiness wait over TCP: most 'P' / 0x60 answers (10). */
CELDRA_API void IRC106(int32_t maxBusyAnswers);
/* Readiness wait over TCP: most unanswered pings (5). */
CELDRA_API void IRC107(int32_t maxUnansweredPings);

/* Probe: connects to address:port within timeoutMs, sends the 5-byte
   password block (password may be null) and one ping, and reads the status
   byte. Result: the status byte (0x40..0x4F, 0x50, 0x60, 0x70), or -1 not
   connected (timed out), -2 connected but the exchange failed or timed out,
   -3 an invalid status byte or more than one byte, -4 bad arguments (null
   address, port outside 1..65535, address not dotted IPv4), -5 refused,
   -6 network or host unreachable, -7 any other failure before connecting.
   winsockError (may be null) receives the Winsock number behind -1, -5, -6,
   -7 and -2, else 0. */
CELDRA_API int32_t IRC109(const char* address, int32_t port, const char* password, int32_t timeoutMs,
                          int32_t* winsockError);
/* IRC109 without the error, with -5, -6 and -7 folded into -1. */
CELDRA_API int32_t IRC108(const char* address, int32_t port, const char* password, int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* CELDRA_TCP_H */
