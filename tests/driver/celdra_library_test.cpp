// The two built libraries as a host sees them: loaded with dlopen, their
// exports looked up by name, and their dynamic symbol tables read with nm.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "tests/driver/celdra_library.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::RunInOwnProcess;

struct Build {
  const char* name;
  const char* path;
  int version;
  bool underscoreAliases;
};

const Build kBuilds[] = {
    {"libceldra.so", CELDRA_LIBRARY_PATH, 34, false},
    {"libceldra32.so", CELDRA32_LIBRARY_PATH, 35, true},
};

using Library = testsupport::CeldraLibrary;

std::set<std::string> DefinedDynamicSymbols(const char* path) {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only '") + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string address, type, name;
    if (in >> address >> type >> name) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

std::string Irc(int n) { return "IRC" + std::to_string(n); }

// The IFD exports both builds have so far, one line per family.
const char* const kIfdExports[] = {
    "IFD51", "IFD72", "IFD25", "IFD40", "IFD22", "IFD39", "IFD97", "IFD82", "IFD81", "IFD83", "IFD84", "IFD21", "IFD68",
    "IFD1",  "IFD70", "IFD69", "IFD76", "IFD23", "IFD37", "IFD45", "IFD63", "IFD38", "IFD26", "IFD44", "IFD19", "IFD74",
    "IFD6",  "IFD41",
    "IFD66", "IFD30", "IFD50", "IFD35", "IFD16", "IFD8",  "IFD32", "IFD59",
    "IFD80", "IFD85",
    "IFD52", "IFD18", "IFD20", "IFD3", "IFD54", "IFD27", "IFD15", "IFD64", "IFD24", "IFD73", "IFD34", "IFD12",
    "IFD67", "IFD31", "IFD7", "IFD13", "IFD47", "IFD33", "IFD75", "IFD14",
    "IFD5", "IFD36", "IFD57", "IFD65", "IFD79", "IFD86", "IFD87", "IFD88", "IFD89", "IFD90", "IFD91", "IFD92", "IFD93",
    "IFD4", "IFD9", "IFD10", "IFD11", "IFD17", "IFD42", "IFD46", "IFD49", "IFD61", "IFD77", "IFD78", "IFD94", "IFD95",
    "IFD96",
    "IFD2", "IFD29", "IFD53", "IFD56", "IFD58", "IFD60", "IFD62",
};

// The receipt-processing exports.
const char* const kIrpExports[] = {"IRP1", "IRP2", "IRP3", "IRP4", "IRP5", "IRP6", "IRP7", "IRP8", "IRP9", "IRP10", "IRP11",
                                    "IRP12"};

TEST(CeldraLibrary, ExportsExactlyTheSettingsDeviceAndReceiptFunctions) {
  for (const auto& build : kBuilds) {
    SCOPED_TRACE(build.name);
    // libceldra32.so adds the TCP settings and probes, IRC95 to IRC109.
    const int last = build.version == 35 ? 109 : 94;
    std::set<std::string> names;
    for (int n = 1; n <= last; ++n) names.insert(Irc(n));
    for (const char* name : kIfdExports) names.insert(name);
    for (const char* name : kIrpExports) names.insert(name);
    std::set<std::string> expected = names;
    if (build.underscoreAliases)
      for (const auto& name : names) expected.insert("_" + name);
    EXPECT_EQ(DefinedDynamicSymbols(build.path), expected);

    Library lib(build.path);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    for (const auto& name : names) {
      void* plain = lib.symbol(name);
      EXPECT_NE(plain, nullptr) << name;
      void* alias = lib.symbol("_" + name);
      if (build.underscoreAliases)
        EXPECT_EQ(alias, plain) << "_" << name << " is not the same function";
      else
        EXPECT_EQ(alias, nullptr) << "_" << name;
    }
    for (const char* absent : {"IFD28", "IFD43", "IFD48", "IFD55", "IFD71", "_IFD28", "_IFD43", "_IFD48",
                               "_IFD55", "_IFD71"}) {
      EXPECT_EQ(lib.symbol(absent), nullptr) << absent;
    }
    if (build.version == 34) {
      for (int n = 95; n <= 109; ++n) EXPECT_EQ(lib.symbol(Irc(n)), nullptr) << Irc(n);
    }
  }
}

struct NumberSetting {
  int getter;
  int setter;  // 0: none
  std::int32_t initial;
};

const NumberSetting kNumbers[] = {
    {1, 48, 0},     {2, 50, 1},         {6, 54, 115200},   {7, 55, 500},    {8, 56, 5000},     {9, 57, 500},
    {10, 58, 500},  {11, 59, 500},      {12, 60, 10},      {13, 61, 1000},  {14, 62, 20},      {15, 63, 12},
    {16, 64, 5},    {23, 68, 99},       {24, 69, 2},       {25, 70, 100},   {26, 71, 3},       {27, 72, 1000},
    {28, 73, 2},    {29, 74, 100},      {30, 75, 0},       {31, 76, 9999},  {32, 77, 0},       {33, 78, 999999},
    {34, 79, 0},    {35, 80, 9999},     {36, 81, 0},       {37, 82, 9999999}, {38, 83, 0},     {39, 84, 99999999},
    {40, 85, 0},    {41, 86, 99999999}, {42, 87, 0},       {43, 88, 99999999}, {44, 89, 0},    {45, 90, 99999999},
    {46, 91, 0},    {47, 92, 99999999}, {20, 0, 1},        {21, 0, 20},
};

struct TextSetting {
  int getter;
  int setter;
  std::size_t size;  // array length in units
  bool wide;
};

const TextSetting kTexts[] = {
    {3, 51, 5, true}, {4, 52, 248, true}, {17, 65, 260, true}, {18, 66, 260, true}, {19, 67, 260, true},
};

using IntGetter = std::int32_t();
using IntSetter = void(std::int32_t);
using WideGetter = const char16_t*();
using WideSetter = std::int32_t(const char16_t*);
using NarrowGetter = const char*();
using NarrowSetter = std::int32_t(const char*);

// The text a getter shows, read as far as the array goes (size units).
std::u16string Units(const Library& lib, const TextSetting& t) {
  std::u16string out;
  if (t.wide) {
    const char16_t* p = lib.function<WideGetter>(Irc(t.getter))();
    out.assign(p, p + t.size);
  } else {
    const char* p = lib.function<NarrowGetter>(Irc(t.getter))();
    for (std::size_t i = 0; i < t.size; ++i) out.push_back(static_cast<unsigned char>(p[i]));
  }
  return out;
}

std::int32_t SetText(const Library& lib, const TextSetting& t, const std::u16string* text,
                     const std::string& prefix = "") {
  if (t.wide) return lib.function<WideSetter>(prefix + Irc(t.setter))(text ? text->c_str() : nullptr);
  std::string narrow;
  if (text)
    for (char16_t c : *text) narrow.push_back(static_cast<char>(c));
  return lib.function<NarrowSetter>(prefix + Irc(t.setter))(text ? narrow.c_str() : nullptr);
}

// A text of n characters 'a', 'b', 'c', ... cycling.
std::u16string Letters(std::size_t n) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

std::u16string Padded(std::u16string text, std::size_t size) {
  text.resize(size, u'\0');
  return text;
}

TEST(CeldraLibrary, StartsWithEveryInitialValue) {
  for (const auto& build : kBuilds) {
    SCOPED_TRACE(build.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Library lib(build.path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      for (const auto& n : kNumbers) {
        EXPECT_EQ(lib.function<IntGetter>(Irc(n.getter))(), n.initial) << Irc(n.getter);
      }
      EXPECT_EQ(lib.function<IntGetter>("IRC22")(), build.version);
      for (const auto& t : kTexts) {
        EXPECT_EQ(Units(lib, t), std::u16string(t.size, u'\0')) << Irc(t.getter);
      }
    }));
  }
}

TEST(CeldraLibrary, NumberSettersStoreAnyValueUnchanged) {
  for (const auto& build : kBuilds) {
    SCOPED_TRACE(build.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Library lib(build.path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      std::int32_t value = -3;
      for (const auto& n : kNumbers) {
        if (n.setter == 0) continue;
        lib.function<IntSetter>(Irc(n.setter))(value);
        EXPECT_EQ(lib.function<IntGetter>(Irc(n.getter))(), value) << Irc(n.setter);
        value += 1000;
      }
      // A connection type without channel is stored as well.
      lib.function<IntSetter>("IRC48")(5);
      EXPECT_EQ(lib.function<IntGetter>("IRC1")(), 5);
      // The three setters without getter exist and take a value.
      for (int setter : {49, 93, 94}) lib.function<IntSetter>(Irc(setter))(7);
      // The constants do not move.
      EXPECT_EQ(lib.function<IntGetter>("IRC20")(), 1);
      EXPECT_EQ(lib.function<IntGetter>("IRC21")(), 20);
      EXPECT_EQ(lib.function<IntGetter>("IRC22")(), build.version);
    }));
  }
}

TEST(CeldraLibrary, TextSettersCutFillAndRefuseNull) {
  for (const auto& build : kBuilds) {
    SCOPED_TRACE(build.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Library lib(build.path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      for (const auto& t : kTexts) {
        SCOPED_TRACE(Irc(t.setter));
        const void* address = t.wide ? static_cast<const void*>(lib.function<WideGetter>(Irc(t.getter))())
                                     : static_cast<const void*>(lib.function<NarrowGetter>(Irc(t.getter))());
        // Longer than the array: cut to size - 1 units.
        const std::u16string longText = Letters(t.size + 5);
        EXPECT_EQ(SetText(lib, t, &longText), 1);
        EXPECT_EQ(Units(lib, t), Padded(longText.substr(0, t.size - 1), t.size));
        // Null: refused, the text stays.
        EXPECT_EQ(SetText(lib, t, nullptr), 0);
        EXPECT_EQ(Units(lib, t), Padded(longText.substr(0, t.size - 1), t.size));
        // Shorter: the rest of the array is zero again.
        const std::u16string shortText = u"ab";
        EXPECT_EQ(SetText(lib, t, &shortText), 1);
        EXPECT_EQ(Units(lib, t), Padded(shortText, t.size));
        // Exactly size - 1 units fit whole.
        const std::u16string fitting = Letters(t.size - 1);
        EXPECT_EQ(SetText(lib, t, &fitting), 1);
        EXPECT_EQ(Units(lib, t), Padded(fitting, t.size));
        // The getter keeps handing out the same array.
        const void* after = t.wide ? static_cast<const void*>(lib.function<WideGetter>(Irc(t.getter))())
                                   : static_cast<const void*>(lib.function<NarrowGetter>(Irc(t.getter))());
        EXPECT_EQ(after, address);
        if (build.underscoreAliases) {
          const std::u16string viaAlias = u"xyz";
          EXPECT_EQ(SetText(lib, t, &viaAlias, "_"), 1);
          EXPECT_EQ(Units(lib, t), Padded(viaAlias, t.size));
        }
      }
      // The case a host meets most: a five-character password keeps four.
      EXPECT_EQ(lib.function<WideSetter>("IRC51")(u"12345"), 1);
      EXPECT_EQ(std::u16string(lib.function<WideGetter>("IRC3")()), u"1234");
    }));
  }
}

// A serial port name is taken whole or not at all: any path the system
// gives a port (a /dev/serial/by-id/... link, up to PATH_MAX with its end)
// is kept as given; a longer one is refused and empties the name, so no
// earlier port is opened in its place; null is refused, the name staying.
TEST(CeldraLibrary, ThePortNameIsTakenWholeOrRefused) {
  for (const auto& build : kBuilds) {
    SCOPED_TRACE(build.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Library lib(build.path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      const auto set = lib.function<NarrowSetter>("IRC53");
      const auto get = lib.function<NarrowGetter>("IRC5");
      EXPECT_EQ(std::string(get()), "");
      const std::string byId = "/dev/serial/by-id/usb-Celdra_Fiscal_Printer_CD00012345-if00-port0";
      EXPECT_EQ(set(byId.c_str()), 1);
      EXPECT_EQ(std::string(get()), byId);
      const std::string longest = "/" + std::string(4094, 'p');
      EXPECT_EQ(set(longest.c_str()), 1);
      EXPECT_EQ(std::string(get()), longest);
      EXPECT_EQ(set(nullptr), 0);
      EXPECT_EQ(std::string(get()), longest);
      EXPECT_EQ(set(byId.c_str()), 1);
      const std::string tooLong = "/" + std::string(4095, 'p');
      EXPECT_EQ(set(tooLong.c_str()), 0);
      EXPECT_EQ(std::string(get()), "");
      EXPECT_EQ(set("ttyUSB0"), 1);
      EXPECT_EQ(std::string(get()), "ttyUSB0");
    }));
  }
}

TEST(CeldraLibrary, TheTwoBuildsKeepSeparateSettings) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Library a(CELDRA_LIBRARY_PATH);
    Library b(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(a.loaded() && b.loaded()) << ::dlerror();
    a.function<IntSetter>("IRC50")(42);
    EXPECT_EQ(a.function<IntGetter>("IRC2")(), 42);
    EXPECT_EQ(b.function<IntGetter>("IRC2")(), 1);
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
