// Random and mutated answers, fed through a scripted channel into the link
// engine and into the reply readers of a sample of device commands. The seed
// is fixed and the rounds are few, so a run takes well under a second and a
// failure repeats; the sanitizer build turns any out-of-bounds access or
// undefined behaviour into a failure.
//
// What must hold for every answer: no crash and no exception leaving the
// engine; a result code the engine documents; exactly one frame written per
// command (nothing resent); fields only as the engine describes them; a
// failure text for every failure; and the engine still sound for the next
// command.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/link/cfg.h"
#include "driver/link/command_engine.h"
#include "driver/link/fiscal_device.h"
#include "tests/driver/scripted_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::Bytes;
using testdriver::ScriptedEngine;
namespace enc = testsupport::celdra;

constexpr std::uint32_t kSeed = 20240611;

std::uint8_t NextNbl(const CommandEngine& engine) { return enc::NextNbl(engine.lastNbl()); }

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }

  Bytes randomBytes(std::size_t maxLength, bool endWithLf) {
    Bytes out(static_cast<std::size_t>(below(static_cast<int>(maxLength) + 1)));
    for (auto& b : out) b = byte();
    if (endWithLf) out.push_back(0x0A);
    return out;
  }

  // A few of: flip, set, insert, erase, cut, duplicate, NUL, LEN, lost LF.
  Bytes mutate(Bytes in) {
    const int steps = 1 + below(4);
    for (int s = 0; s < steps; ++s) {
      if (in.empty()) {
        in.push_back(byte());
        continue;
      }
      const std::size_t at = static_cast<std::size_t>(below(static_cast<int>(in.size())));
      switch (below(10)) {
        case 0:
          in[at] ^= static_cast<std::uint8_t>(1u << below(8));
          break;
        case 1:
          in[at] = byte();
          break;
        case 2:
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), byte());
          break;
        case 3:
          in.erase(in.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 4:
          in.resize(at);
          break;
        case 5: {
          const Bytes copy(in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
          in.insert(in.end(), copy.begin(), copy.end());
          break;
        }
        case 6:
          in[at] = 0x00;
          break;
        case 7:
          if (in.size() > 1) in[1] = byte();
          break;
        case 8:
          if (in.back() == 0x0A) in.pop_back();
          break;
        default:
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), 0x0A);
          break;
      }
    }
    return in;
  }

  std::string digits(int count) {
    std::string d;
    for (int i = 0; i < count; ++i) d.push_back(static_cast<char>('0' + below(10)));
    return d;
  }

 private:
  std::mt19937 rng_;
};

// The commands of the fuzzed types and a sound answer of each.
struct Kind {
  std::wstring text;
  OptionMessageType type;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {std::wstring(1, wchar_t{0x09}) + L"1", MESSAGE_ONE_BYTE},
      {L"a2Ack*&1;2", MESSAGE_ACK},
      {L"b3Data", MESSAGE_DATA},
      {L"j4Parts*&x", MESSAGE_ACK_PLUS},
      {L"k5Block*&1", MESSAGE_BINARY},
      {L"c7Other", static_cast<OptionMessageType>(u'7')},
  };
  return kinds;
}

Bytes SoundAnswer(Mutator& m, OptionMessageType type, std::uint8_t nbl, std::uint8_t cmd) {
  switch (type) {
    case MESSAGE_ONE_BYTE:
      return {static_cast<std::uint8_t>('@' + m.below(3))};
    case MESSAGE_ACK:
      return enc::EncodeAck(nbl, '0', '0');
    case MESSAGE_DATA:
      return enc::EncodeFrame(nbl, cmd, "12.50;abc;;-3;");
    case MESSAGE_ACK_PLUS: {
      Bytes out = m.below(3) == 0 ? enc::EncodeAck(nbl, '0', '0') : Bytes{};
      for (int i = m.below(4); i > 0; --i) {
        const Bytes part = enc::EncodeFrame(nbl, cmd, "line " + m.digits(3));
        out.insert(out.end(), part.begin(), part.end());
      }
      const Bytes last = enc::EncodeFrame(nbl, cmd, "@;");
      out.insert(out.end(), last.begin(), last.end());
      return out;
    }
    case MESSAGE_BINARY: {
      Bytes content(static_cast<std::size_t>(m.below(300)));
      for (auto& b : content) b = m.byte();
      const Bytes block = enc::EncodeDerBlock(content);
      Bytes out = enc::EncodeBinaryHeader(nbl, cmd, std::to_string(block.size()));
      out.insert(out.end(), block.begin(), block.end());
      return out;
    }
    default:
      return enc::EncodeFrame(nbl, cmd, "x");
  }
}

// A hostile answer: a sound one mutated, pure noise, or a binary header that
// announces a block far larger than what follows.
Bytes HostileAnswer(Mutator& m, OptionMessageType type, std::uint8_t nbl, std::uint8_t cmd) {
  switch (m.below(6)) {
    case 0:
      return m.randomBytes(64, m.below(2) == 0);
    case 1: {
      Bytes noise = m.randomBytes(4000, false);
      if (m.below(2) == 0) noise.push_back(0x0A);
      return noise;
    }
    case 2:
      if (type == MESSAGE_BINARY)
        return enc::EncodeBinaryHeader(nbl, cmd, m.digits(1 + m.below(17)));
      return m.mutate(SoundAnswer(m, type, nbl, cmd));
    default:
      return m.mutate(SoundAnswer(m, type, nbl, cmd));
  }
}

class LinkFuzzTest : public ::testing::Test {
 protected:
  int send(const std::wstring& text) {
    const wchar_t* command = text.c_str();
    return s.engine.sendCommandToDevice(command, fields);
  }
  // Answers the next frame with these bytes, nothing left from before.
  void script(const Bytes& answer) {
    s.channel->input.clear();
    s.channel->answers.clear();
    s.channel->answers.push_back(answer);
  }

  testdriver::SettingsGuard guard;
  ScriptedEngine s;
  ReplyFields fields;
  Mutator m{kSeed};
};

TEST_F(LinkFuzzTest, EngineSurvivesHostileAnswers) {
  const std::set<int> codes = {CommandEngine::kSuccess, CommandEngine::kDeviceError, CommandEngine::kReadFailed,
                               CommandEngine::kBadAnswer, CommandEngine::kSoftwareError};
  std::map<int, std::map<int, int>> outcomes;  // by message type, by code
  for (int round = 0; round < 3000; ++round) {
    const Kind& kind = Kinds()[static_cast<std::size_t>(m.below(static_cast<int>(Kinds().size())))];
    const std::uint8_t cmd = static_cast<std::uint8_t>(kind.text[0]);
    const std::uint8_t nbl = kind.type == MESSAGE_ONE_BYTE ? s.engine.lastNbl() : NextNbl(s.engine);
    const Bytes answer = HostileAnswer(m, kind.type, nbl, cmd);
    script(answer);
    const std::size_t writesBefore = s.channel->writes.size();

    const int code = send(kind.text);
    SCOPED_TRACE("round " + std::to_string(round) + ", type " + std::to_string(kind.type) + ", code " +
                 std::to_string(code));
    ASSERT_TRUE(codes.count(code)) << s.engine.getExceptionString();
    // One frame per command, never a second one.
    ASSERT_EQ(s.channel->writes.size(), writesBefore + 1);
    const std::string text = s.engine.getExceptionString();
    if (code == CommandEngine::kSuccess) {
      ASSERT_EQ(text, "Succes!");
      if (kind.type == MESSAGE_DATA) {
        for (const auto& field : fields) ASSERT_TRUE(!field.empty() && field.back() == 0);
      }
      if (kind.type == MESSAGE_BINARY) {
        ASSERT_EQ(fields.size(), 1u);
        ASSERT_GE(fields[0].size(), 4u);
        ASSERT_EQ(fields[0][0], 0x30);
      }
      if (kind.type == MESSAGE_ONE_BYTE || kind.type == MESSAGE_ACK_PLUS) {
        ASSERT_EQ(fields.size(), 1u);
      }
    } else {
      ASSERT_FALSE(text.empty());
    }
    ++outcomes[kind.type][code];

    // The engine is sound for the next command.
    if (round % 50 == 0) {
      const Bytes sound = SoundAnswer(m, MESSAGE_DATA, NextNbl(s.engine), 'b');
      script(sound);
      ASSERT_EQ(send(L"b3Data"), CommandEngine::kSuccess) << s.engine.getExceptionString();
      ASSERT_EQ(fields.size(), 4u);
    }
  }
  // The mutations reach both the accepting and the refusing paths.
  for (OptionMessageType type : {MESSAGE_ACK, MESSAGE_DATA, MESSAGE_ACK_PLUS, MESSAGE_BINARY}) {
    EXPECT_GT(outcomes[type][CommandEngine::kSuccess], 0) << type;
    EXPECT_GT(outcomes[type][CommandEngine::kBadAnswer], 0) << type;
  }
  EXPECT_GT(outcomes[u'7'][CommandEngine::kSoftwareError], 0);
}

// The answer bytes of a data message whose fields are random texts: numbers,
// near-numbers, blanks, signs, NUL bytes and noise.
std::string RandomField(Mutator& m) {
  static const char* const kPieces[] = {"12.5", "-0.75", "1e308", "1e999", "-1e999", "nan", "inf", "0x1F",
                                        " 7",   "",      "abc",   "+",     ".",      "5.",  "9999999999999",
                                        "1,5",  "\t3",   "--1",   "1e-400"};
  std::string field;
  for (int i = m.below(3); i >= 0; --i) {
    if (m.below(5) == 0) {
      field.push_back(static_cast<char>(m.byte() == ';' ? 'x' : m.byte()));
    } else {
      field += kPieces[m.below(static_cast<int>(sizeof kPieces / sizeof kPieces[0]))];
    }
  }
  return field;
}

std::string RandomData(Mutator& m, std::size_t maxFields) {
  std::string data;
  const int count = m.below(static_cast<int>(maxFields) + 1);
  for (int i = 0; i < count; ++i) {
    if (i > 0) data.push_back(';');
    data += RandomField(m);
  }
  if (data.size() > 200) data.resize(200);
  return data;
}

TEST_F(LinkFuzzTest, ReplyReadersSurviveHostileFields) {
  FiscalDevice device{s.engine};
  device.setPauseFunction([](int) {});
  using Read = std::function<bool(FiscalDevice&)>;
  StatusRes status{};
  const char* text = nullptr;
  VATNumRes vatNum{};
  VATratesRes rates{};
  HeaderRes header{};
  DepartmentRes department{};
  OperatorNamePasswordRes oper{};
  CurrentReceiptInfoRes receipt{};
  LastDailyReportInfoRes daily{};
  DailyAvailableAmountsRes amounts{};
  DailyCountersByOperatorRes counters{};
  CurrencyAmountsByOperatorRes currency{};
  int z = 0;
  double amount = 0;
  const std::vector<std::pair<char, Read>> reads = {
      {' ', [&](FiscalDevice& d) { return d.IFD51(status); }},
      {'!', [&](FiscalDevice& d) { return d.IFD72(text); }},
      {'a', [&](FiscalDevice& d) { return d.IFD40(vatNum); }},
      {'b', [&](FiscalDevice& d) { return d.IFD22(rates); }},
      {'i', [&](FiscalDevice& d) { return d.IFD39(static_cast<OptionHeaderLine>(u'1'), header); }},
      {'g', [&](FiscalDevice& d) { return d.IFD97(3, department); }},
      {'j', [&](FiscalDevice& d) { return d.IFD82(1, oper); }},
      {'r', [&](FiscalDevice& d) { return d.IFD83(receipt); }},
      {'s', [&](FiscalDevice& d) { return d.IFD84(daily); }},
      {'Z', [&](FiscalDevice& d) { return d.IFD21(L"050324", z); }},
      {'n', [&](FiscalDevice& d) { return d.IFD1(amounts); }},
      {'o', [&](FiscalDevice& d) { return d.IFD19(1, counters); }},
      {'o', [&](FiscalDevice& d) { return d.IFD6(L"1", currency); }},
      {'3', [&](FiscalDevice& d) {
         return d.IFD67(static_cast<OptionPrinting>(0), static_cast<OptionDisplay>(0), nullptr, nullptr, amount);
       }},
  };
  int accepted = 0, refused = 0, thrown = 0;
  for (int round = 0; round < 2000; ++round) {
    const auto& [cmd, read] = reads[static_cast<std::size_t>(m.below(static_cast<int>(reads.size())))];
    const std::uint8_t nbl = NextNbl(s.engine);
    Bytes answer = enc::EncodeFrame(nbl, static_cast<std::uint8_t>(cmd), RandomData(m, 20));
    if (m.below(8) == 0) answer = m.mutate(answer);
    script(answer);
    SCOPED_TRACE("round " + std::to_string(round) + ", command " + std::string(1, cmd));
    bool ok = false;
    try {
      ok = read(device);
    } catch (const std::invalid_argument&) {
      ++thrown;  // a field that is no number: the export frame reports it
      continue;
    } catch (const std::out_of_range&) {
      ++thrown;  // a number that does not fit
      continue;
    }
    ++(ok ? accepted : refused);
    if (!ok) {
      ASSERT_NE(std::string(device.getExceptionString()), "");
    } else if (cmd == '!') {
      ASSERT_NE(text, nullptr);
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(thrown, 0);
}

TEST_F(LinkFuzzTest, BlockReadoutsSurviveHostileAnswers) {
  FiscalDevice device{s.engine};
  int handedOut = 0;
  for (int round = 0; round < 600; ++round) {
    const bool binary = m.below(2) == 0;
    const std::uint8_t nbl = NextNbl(s.engine);
    const std::uint8_t cmd = 'W';
    Bytes answer = SoundAnswer(m, binary ? MESSAGE_BINARY : MESSAGE_ACK_PLUS, nbl, cmd);
    if (m.below(3) != 0) answer = m.mutate(answer);
    script(answer);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(&answer);
    unsigned int length = 12345;
    const bool ok = binary ? device.IFD11(7, data, length) : device.IFD46(data, length);
    SCOPED_TRACE("round " + std::to_string(round));
    if (!ok) {
      ASSERT_EQ(data, nullptr);
      ASSERT_EQ(length, 0u);
      continue;
    }
    if (data == nullptr) {
      ASSERT_EQ(length, 0u);
      continue;
    }
    // The block handed out lies inside the reply fields.
    const auto& last = device.replyFields().back();
    ASSERT_EQ(data, last.data());
    ASSERT_EQ(length, last.size());
    ++handedOut;
  }
  EXPECT_GT(handedOut, 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
