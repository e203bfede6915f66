// A whole receipt printed over TCP, end to end: libceldra32.so loaded with
// dlopen, set to the LAN connection with the device's password, prints a
// receipt handed to IRP5 on the device emulator listening on loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/driver/celdra_library.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraFrame;
using Irp5 = bool(const char*, const char**, const char**, const char**, const char**);

TEST(TcpReceipt, ReceiptPrintedOverTcpThroughIrp5) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    testsupport::CeldraTcpEmulator emulator;
    emulator.setPassword("1234");
    emulator.withDevice([](CeldraDevice& device) {
      testsupport::InstallRegisterHandlers(device);
      testsupport::AddFiscalReceiptCommands(device);
    });
    testsupport::CeldraLibrary lib(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    lib.function<void(std::int32_t)>("IRC48")(3);  // LAN
    lib.function<std::int32_t(const char*)>("IRC97")("127.0.0.1");
    lib.function<void(std::int32_t)>("IRC98")(emulator.port());
    lib.function<std::int32_t(const char*)>("IRC99")("1234");
    lib.function<void(std::int32_t)>("IRC60")(1);

    const char* texts[4] = {};
    const bool ok = lib.function<Irp5>("_IRP5")("S^PAINE^450^2000^buc^A^1\r\nP^1^900\r\n", &texts[0], &texts[1],
                                                &texts[2], &texts[3]);
    ASSERT_TRUE(ok) << texts[0];
    EXPECT_STREQ(texts[0], "");
    EXPECT_EQ(std::string(texts[3]).rfind("Vanzarile si Platile sunt egale! ", 0), 0u) << texts[3];

    emulator.withDevice([](CeldraDevice& device) {
      // Each command after its own readiness ping (a '.'), the receipt open
      // the last read before the close.
      std::string sequence;
      for (const CeldraFrame& f : device.frames()) {
        if (f.kind == CeldraFrame::Kind::Ping) sequence.push_back('.');
        if (f.kind == CeldraFrame::Kind::Frame) sequence.push_back(static_cast<char>(f.cmd));
      }
      EXPECT_EQ(sequence, ". .0.q. .1.5.q.r.8");
      EXPECT_EQ(device.state().lastReceiptNumber, 1);
      EXPECT_FALSE(device.state().fiscalReceiptOpen);
      EXPECT_EQ(device.state().journal.back(), "CLOSE");
    });
    ASSERT_FALSE(emulator.passwordBlocks().empty());
    EXPECT_EQ(emulator.passwordBlocks().back(), (testsupport::celdra::Bytes{'1', '2', '3', '4', 0x0A}));
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
