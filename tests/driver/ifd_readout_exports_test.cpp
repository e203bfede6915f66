// The binary readouts through the built libraries' exports against the
// emulator: the data each sends, the blocks handed back (journal messages
// joined by CR LF, signed files byte for byte), the printed selections, and
// null and 0 after every failure.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/driver/emulated_library.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::EmulatedLibrary;
using testsupport::CeldraDeviceState;
using testsupport::Reply;
using testsupport::RunInOwnProcess;
namespace enc = testsupport::celdra;

using Block = const unsigned char*;
using NoArg = bool(Block*, std::uint32_t*, const char**);
using Range = bool(double, double, Block*, std::uint32_t*, const char**);
using One = bool(double, Block*, std::uint32_t*, const char**);
using Dates = bool(const char16_t*, const char16_t*, Block*, std::uint32_t*, const char**);
using NumberSelection = bool(std::uint32_t, unsigned char, unsigned char, double, double, Block*, std::uint32_t*,
                             const char**);
using DateSelection = bool(std::uint32_t, unsigned char, unsigned char, const char16_t*, const char16_t*, Block*,
                           std::uint32_t*, const char**);
using Status = bool(const char**);

constexpr std::uint32_t kRead = 0x0030006A;   // "j0"
constexpr std::uint32_t kPrint = 0x0031006A;  // "j1"

// One readout: runs the export of `name` from the library (its prefix "" or
// "_") and hands back what it returned.
using Call = std::function<bool(const EmulatedLibrary&, const std::string& prefix, Block*, std::uint32_t*,
                                const char**)>;

struct SentCase {
  const char* name;
  Call call;
  char command;
  std::string data;
};

Call RangeCall(const char* name, double a, double b) {
  return [=](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n, const char** m) {
    return h.fn<Range>(p + name)(a, b, d, n, m);
  };
}
Call DatesCall(const char* name, const char16_t* a, const char16_t* b) {
  return [=](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n, const char** m) {
    return h.fn<Dates>(p + name)(a, b, d, n, m);
  };
}
Call NoArgCall(const char* name) {
  return [=](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n, const char** m) {
    return h.fn<NoArg>(p + name)(d, n, m);
  };
}
Call SelectionCall(const char* name, std::uint32_t storage, unsigned char r, unsigned char z, double a, double b) {
  return [=](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n, const char** m) {
    return h.fn<NumberSelection>(p + name)(storage, r, z, a, b, d, n, m);
  };
}
Call DateSelectionCall(std::uint32_t storage, unsigned char r, unsigned char z, const char16_t* a,
                       const char16_t* b) {
  return [=](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n, const char** m) {
    return h.fn<DateSelection>(p + "IFD95")(storage, r, z, a, b, d, n, m);
  };
}

void StoreSignedFiles(EmulatedLibrary& host) {
  host.withState([](CeldraDeviceState& s) {
    for (int z : {1, 2, 7, 12345}) s.signedFiles[z] = testsupport::SignedFileContent(z);
    s.journal = {"ABC", "DEF"};
  });
}

std::string Text(Block data, std::uint32_t length) {
  return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), length);
}

TEST(IfdReadoutExports, EachReadoutSendsItsExactData) {
  const SentCase cases[] = {
      {"IFD11", [](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n,
                   const char** m) { return h.fn<One>(p + "IFD11")(7, d, n, m); },
       '|', "JY;Z;0007"},
      {"IFD11 wide", [](const EmulatedLibrary& h, const std::string& p, Block* d, std::uint32_t* n,
                        const char** m) { return h.fn<One>(p + "IFD11")(12345, d, n, m); },
       '|', "JY;Z;12345"},
      {"IFD10", RangeCall("IFD10", 7, 12345), '|', "Jy;Z;0007;12345"},
      {"IFD9", RangeCall("IFD9", 1, 2), '|', "J0;Z;0001;0002"},
      {"IFD4", RangeCall("IFD4", 45, 46), '|', "J0;N;000045;000046"},
      {"IFD4 wide", RangeCall("IFD4", 1234567, 1234568), '|', "J0;N;1234567;1234568"},
      {"IFD61", DatesCall("IFD61", u"010324", u"310324"), '|', "J0;D;010324;310324"},
      {"IFD61 start only", DatesCall("IFD61", u"010324", nullptr), '|', "J0;D;010324;"},
      {"IFD61 end only", DatesCall("IFD61", nullptr, u"310324"), '|', "J0;D;310324"},
      {"IFD61 null", DatesCall("IFD61", nullptr, nullptr), '|', "J0;D;"},
      {"IFD46", NoArgCall("IFD46"), '|', "J0;*"},
      {"IFD94", SelectionCall("IFD94", kRead, 0x43, 0x42, 1, 2), '|', "j0;X;C;B;Z;0001;0002"},
      {"IFD95", DateSelectionCall(kRead, 0x43, 0x42, u"010324", u"310324"), '|', "j0;X;C;B;D;010324;310324"},
      {"IFD95 unpadded", DateSelectionCall(kRead, 0x43, 0x42, u"0103", u"31032024"), '|',
       "j0;X;C;B;D;0103;31032024"},
      {"IFD95 start only", DateSelectionCall(kRead, 0x43, 0x40, u"010324", nullptr), '|', "j0;X;C;@;D;010324;"},
      {"IFD95 null", DateSelectionCall(kRead, 0x43, 0x42, nullptr, nullptr), '|', "j0;X;C;B;D;"},
      {"IFD96", SelectionCall("IFD96", kRead, 0x43, 0x4B, 45, 50), '|', "j0;X;C;K;N;000045;000050"},
      {"IFD17", RangeCall("IFD17", 1, 2), 'x', "0001;0002;8"},
      {"IFD42", RangeCall("IFD42", 7, 12345), 'y', "0007;12345;8"},
      {"IFD78", DatesCall("IFD78", u"0103", u"3103241"), 'z', "0103  ;3103241;8"},
      {"IFD78 end only", DatesCall("IFD78", nullptr, u"310324"), 'z', "310324;8"},
      {"IFD77", DatesCall("IFD77", u"010324", u"310324"), '{', "010324;310324;8"},
      {"IFD77 null", DatesCall("IFD77", nullptr, nullptr), '{', "8"},
      {"IFD49", NoArgCall("IFD49"), 'u', ""},
  };
  struct Build {
    const char* path;
    const char* prefix;
  };
  for (const Build build : {Build{CELDRA_LIBRARY_PATH, ""}, Build{CELDRA32_LIBRARY_PATH, "_"}}) {
    SCOPED_TRACE(build.path);
    EXPECT_TRUE(RunInOwnProcess([&] {
      EmulatedLibrary host(build.path);
      ASSERT_TRUE(host.loaded());
      StoreSignedFiles(host);
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block data = nullptr;
        std::uint32_t length = 0;
        const char* message = nullptr;
        EXPECT_TRUE(c.call(host, build.prefix, &data, &length, &message)) << message;
        EXPECT_STREQ(message, "Succes");
        const auto frame = host.lastFrame();
        EXPECT_EQ(frame.cmd, static_cast<std::uint8_t>(c.command));
        EXPECT_EQ(frame.data, c.data);
      }
    }));
  }
}

TEST(IfdReadoutExports, JournalMessagesAreJoinedWithCrLf) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    host.withState([](CeldraDeviceState& s) { s.journal = {"ABC", "DEF"}; });
    const char* message = nullptr;
    Block data = nullptr;
    std::uint32_t length = 0;

    ASSERT_TRUE(host.fn<NoArg>("IFD46")(&data, &length, &message)) << message;
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(Text(data, length), "ABC\r\nDEF");

    ASSERT_TRUE(host.fn<Range>("IFD9")(1, 1, &data, &length, &message)) << message;
    EXPECT_EQ(Text(data, length), "ABC\r\nDEF");
    ASSERT_TRUE(host.fn<NumberSelection>("IFD94")(kRead, 0x43, 0x42, 1, 1, &data, &length, &message)) << message;
    EXPECT_EQ(Text(data, length), "ABC\r\nDEF");

    // An acknowledgement before the messages adds nothing.
    host.emulator.queueReply(Reply::MultiPart({"Z 0001", "Z 0002", "Z 0003"}, true));
    ASSERT_TRUE(host.fn<Range>("IFD17")(1, 3, &data, &length, &message)) << message;
    EXPECT_EQ(Text(data, length), "Z 0001\r\nZ 0002\r\nZ 0003");
  }));
}

TEST(IfdReadoutExports, EmptyAnswerGivesTrueWithNullAndZero) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    static const unsigned char sentinel[] = "old";
    for (const char* name : {"IFD46", "IFD49"}) {
      SCOPED_TRACE(name);
      Block data = sentinel;
      std::uint32_t length = 99;
      const char* message = nullptr;
      EXPECT_TRUE(host.fn<NoArg>(name)(&data, &length, &message)) << message;
      EXPECT_STREQ(message, "Succes");
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(length, 0u);
    }
  }));
}

TEST(IfdReadoutExports, SignedFilesComeBackByteForByte) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    // Every byte value, line feeds and zeros among them, over 255 bytes.
    enc::Bytes seven;
    for (int i = 0; i < 600; ++i) seven.push_back(static_cast<std::uint8_t>(i * 7));
    const enc::Bytes eight = {0x00, 0x0A, 0x0D, 0xFF};
    host.withState([&](CeldraDeviceState& s) {
      s.signedFiles[7] = seven;
      s.signedFiles[8] = eight;
    });
    const auto der = [](const enc::Bytes& content) {
      enc::Bytes out = {0x30, 0x82, static_cast<std::uint8_t>(content.size() >> 8),
                        static_cast<std::uint8_t>(content.size() & 0xFF)};
      out.insert(out.end(), content.begin(), content.end());
      return out;
    };
    const char* message = nullptr;
    Block data = nullptr;
    std::uint32_t length = 0;

    ASSERT_TRUE(host.fn<One>("IFD11")(7, &data, &length, &message)) << message;
    EXPECT_EQ(enc::Bytes(data, data + length), der(seven));

    ASSERT_TRUE(host.fn<Range>("_IFD10")(7, 8, &data, &length, &message)) << message;
    enc::Bytes both = seven;
    both.insert(both.end(), eight.begin(), eight.end());
    EXPECT_EQ(enc::Bytes(data, data + length), der(both));
  }));
}

TEST(IfdReadoutExports, FailuresLeaveNullAndZero) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    // A cut multi-part answer ends after 2 s of quiet; the answers before it
    // (an error acknowledgement among them) must come within it.
    host.fn<void(std::int32_t)>("IRC58")(2000);
    host.withState([](CeldraDeviceState& s) { s.signedFiles[7] = testsupport::SignedFileContent(7); });
    static const unsigned char sentinel[] = "old";
    Block data = sentinel;
    std::uint32_t length = 99;
    const char* message = nullptr;

    // A digest that does not match the structure.
    Reply wrongDigest = Reply::Binary(testsupport::SignedFileContent(7));
    wrongDigest.badDigest = true;
    host.emulator.queueReply(wrongDigest);
    EXPECT_FALSE(host.fn<One>("IFD11")(7, &data, &length, &message));
    EXPECT_NE(std::string(message).find("Hash-ul jurnalului electronic este incorect!"), std::string::npos)
        << message;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    // A Z report the device does not have: an error acknowledgement where
    // the binary answer should start.
    data = sentinel;
    length = 99;
    EXPECT_FALSE(host.fn<One>("IFD11")(8, &data, &length, &message));
    EXPECT_NE(std::string(message).find("Byte-ul de start nu este Message start"), std::string::npos) << message;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    // A journal range the device refuses.
    data = sentinel;
    length = 99;
    host.emulator.queueReply(Reply::Ack('?', '0'));
    EXPECT_FALSE(host.fn<Range>("IFD9")(5, 6, &data, &length, &message));
    EXPECT_NE(std::string(message).find("STE1 (0x3F) Insufficient conditions\r\n"), std::string::npos) << message;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    // A multi-part answer cut short.
    data = sentinel;
    length = 99;
    Reply cut = Reply::MultiPart({"ABC", "DEF"});
    cut.finalMessage = false;
    host.emulator.queueReply(cut);
    EXPECT_FALSE(host.fn<NoArg>("IFD46")(&data, &length, &message));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);

    // Null outputs are allowed.
    EXPECT_TRUE(host.fn<One>("IFD11")(7, nullptr, nullptr, &message)) << message;
  }));
}

TEST(IfdReadoutExports, PrintedSelectionsAreAcknowledgedAndLeaveTheOutputs) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    static const unsigned char sentinel[] = "old";
    struct Case {
      const char* name;
      Call call;
      std::string data;
    };
    const Case cases[] = {
        {"IFD94", SelectionCall("IFD94", kPrint, 0x43, 0x42, 7, 9), "j1;X;C;B;Z;0007;0009"},
        {"IFD95", DateSelectionCall(kPrint, 0x43, 0x42, u"010324", u"310324"), "j1;X;C;B;D;010324;310324"},
        {"IFD96", SelectionCall("IFD96", kPrint, 0x43, 0x4B, 45, 46), "j1;X;C;K;N;000045;000046"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Block data = sentinel;
      std::uint32_t length = 1234;
      const char* message = nullptr;
      // The device answers a plain acknowledgement, as to any printing
      // command: read as a multi-part answer it would never be complete.
      EXPECT_TRUE(c.call(host, "", &data, &length, &message)) << message;
      EXPECT_STREQ(message, "Succes");
      EXPECT_EQ(host.lastFrame().data, c.data);
      EXPECT_EQ(data, sentinel);
      EXPECT_EQ(length, 1234u);

      // Refused by the device: false, the outputs still untouched.
      host.emulator.queueReply(Reply::Ack('0', '2'));
      EXPECT_FALSE(c.call(host, "", &data, &length, &message));
      EXPECT_NE(std::string(message).find("STE2 (0x32) Illegal command"), std::string::npos) << message;
      EXPECT_EQ(data, sentinel);
      EXPECT_EQ(length, 1234u);
    }
  }));
}

TEST(IfdReadoutExports, RefusedWhileBusyWithNullAndZero) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    host.fn<void(std::int32_t)>("IRC61")(1000000);  // busy answers never end the wait here
    host.emulator.setPingStatus('A');
    const char* waitingMessage = nullptr;
    auto waiting = std::async(std::launch::async, [&] { return host.fn<Status>("IFD85")(&waitingMessage); });
    ASSERT_TRUE(host.emulator.waitForFrames(1));

    static const unsigned char sentinel[] = "old";
    Block data = sentinel;
    std::uint32_t length = 99;
    const char* message = nullptr;
    EXPECT_FALSE(host.fn<NoArg>("IFD46")(&data, &length, &message));
    EXPECT_STREQ(message, "Comanda nu a putut fi executata! Alta operatiune rula in paralel");
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    // A printed selection has no block: its outputs stay.
    data = sentinel;
    length = 99;
    EXPECT_FALSE(host.fn<NumberSelection>("IFD94")(kPrint, 0x43, 0x42, 1, 2, &data, &length, &message));
    EXPECT_EQ(data, sentinel);
    EXPECT_EQ(length, 99u);

    host.emulator.setPingStatus('@');
    EXPECT_TRUE(waiting.get()) << waitingMessage;
    EXPECT_EQ(host.frameCount(), 0u);
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
