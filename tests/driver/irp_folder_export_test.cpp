// The folder monitor (IRP2, IRP3) and the tax-authority export (IRP6 to
// IRP8) through the built libraries' exports (loaded with dlopen), with
// receipts printed and signed files read on the device emulator. The
// processor is made once per process, so each test runs in a process of its
// own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/driver/celdra_library.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/celdra_journal.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::CeldraDevice;
using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraLibrary;
using testsupport::CeldraRegisterModel;
using testsupport::ReadFileBytes;
using testsupport::RunInOwnProcess;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using IntSetter = void(std::int32_t);
using NarrowSetter = std::int32_t(const char*);
using WideSetter = std::int32_t(const char16_t*);
using Callback = void (*)(std::int32_t, const char16_t*);
using Irp1 = bool(Callback);
using Irp2 = bool(const char16_t**, const char**, const char**, const char**);
using Irp6 = bool(const char16_t*, const char16_t*, const char16_t*, const char16_t**, const char16_t**);
using Irp7 = bool(const char16_t*, std::int32_t, std::int32_t, const char16_t**, const char16_t**);
using NoArgBool = bool();
using NoArgVoid = void();

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

const char kGoodReceipt[] = "S^PAINE^500^1000^buc^A^1\n";

// The events of the process's callback.
struct Event {
  std::int32_t code;
  std::u16string text;
  bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << e.code << " \"";
  for (char16_t c : e.text) os << (c < 0x80 ? static_cast<char>(c) : '?');
  return os << "\"";
}
std::mutex eventsMutex;
std::condition_variable eventsChanged;
std::vector<Event> events;

void Record(std::int32_t code, const char16_t* text) {
  {
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.push_back({code, text});
  }
  eventsChanged.notify_all();
}
std::vector<Event> Events() {
  std::lock_guard<std::mutex> lock(eventsMutex);
  return events;
}
bool WaitFor(const Event& wanted) {
  std::unique_lock<std::mutex> lock(eventsMutex);
  return eventsChanged.wait_for(lock, 20s, [&] {
    for (const auto& e : events)
      if (e == wanted) return true;
    return false;
  });
}
bool WaitForCode(std::int32_t code) {
  std::unique_lock<std::mutex> lock(eventsMutex);
  return eventsChanged.wait_for(lock, 20s, [&] {
    for (const auto& e : events)
      if (e.code == code) return true;
    return false;
  });
}
std::size_t Count(std::int32_t code, const std::u16string& text) {
  std::size_t n = 0;
  for (const auto& e : Events()) n += e.code == code && e.text == text;
  return n;
}

// The library with a callback, its folders set before the first receipt
// call, pointed at an emulator that prints receipts and keeps signed files.
struct Host {
  Host(const std::string& watched, const std::string& reports, const char* path = CELDRA_LIBRARY_PATH) : lib(path) {
    EXPECT_TRUE(lib.loaded());
    lib.function<IntSetter>("IRC48")(0);
    lib.function<NarrowSetter>("IRC53")(emulator.portPath().c_str());
    // The device answers at once: patient time-outs cost nothing, and a
    // loaded machine never makes a late answer look like silence.
    lib.function<IntSetter>("IRC55")(10000);  // pings
    lib.function<IntSetter>("IRC57")(10000);  // most answers
    lib.function<IntSetter>("IRC58")(10000);  // multi-part answers
    lib.function<IntSetter>("IRC60")(1);
    lib.function<IntSetter>("IRC61")(100000);  // a busy device is waited for
    lib.function<WideSetter>("IRC65")(U16(watched).c_str());
    lib.function<WideSetter>("IRC66")(U16(reports).c_str());
    registers = testsupport::InstallRegisterHandlers(emulator);
    testsupport::AddFiscalReceiptCommands(emulator, "0.00");
    testsupport::InstallJournalHandlers(emulator);
    EXPECT_TRUE(lib.function<Irp1>("IRP1")(&Record));
  }

  bool startMonitor(const char16_t** message) {
    return lib.function<Irp2>("IRP2")(message, nullptr, nullptr, nullptr);
  }
  bool stopMonitor() { return lib.function<NoArgBool>("IRP3")(); }
  bool exportZ(const std::string& folder, int first, int last, const char16_t** message, const char16_t** message2) {
    return lib.function<Irp7>("IRP7")(U16(folder).c_str(), first, last, message, message2);
  }
  void stopExport() { lib.function<NoArgVoid>("IRP8")(); }
  int receiptsPrinted() {
    return emulator.withDevice([](CeldraDevice& d) { return d.state().totalReceipts; });
  }

  CeldraEmulator emulator;
  CeldraLibrary lib;
  std::shared_ptr<CeldraRegisterModel> registers;
};

std::u16string Ok(const fs::path& file) { return u"Procesare: OK Fisierul: " + U16(file.string()); }

TEST(IrpFolderMonitor, PrintsEachDeliveredReceiptOnce) {
  EXPECT_TRUE(RunInOwnProcess([] {
    TempDir dir;
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directory(in);
    fs::create_directory(out);
    WriteFileBytes(in / "b.txt", kGoodReceipt);
    WriteFileBytes(in / "a.txt", kGoodReceipt);
    Host host(in.string(), out.string());

    const char16_t* message = nullptr;
    ASSERT_TRUE(host.startMonitor(&message));
    ASSERT_TRUE(WaitFor({3, Ok(in / "b.txt")}));
    {
      const auto all = Events();
      ASSERT_GE(all.size(), 3u);
      EXPECT_EQ(all[0], (Event{0, u"Procesare: Monitorizare director initiata: " + U16(in.string())}));
      EXPECT_EQ(all[1], (Event{3, Ok(in / "a.txt")}));
      EXPECT_EQ(all[2], (Event{3, Ok(in / "b.txt")}));
    }
    // Written in place, moved in, an empty receipt that fails.
    { std::ofstream(in / "c.txt") << kGoodReceipt; }
    WriteFileBytes(dir / "d.txt", kGoodReceipt);
    fs::rename(dir / "d.txt", in / "d.txt");
    { std::ofstream(in / "gol.txt") << ""; }
    ASSERT_TRUE(WaitFor({3, Ok(in / "c.txt")}));
    ASSERT_TRUE(WaitFor({3, Ok(in / "d.txt")}));
    const Event failed{5, u"Procesare: EROARE Fisierul: " + U16((in / "gol.txt").string()) +
                              u"\r\nNu exista comenzi in fisier!"};
    ASSERT_TRUE(WaitFor(failed));
    // Edited in place, the failed file is not taken again.
    { std::ofstream(in / "gol.txt", std::ios::trunc) << kGoodReceipt; }
    WriteFileBytes(dir / "z.txt", kGoodReceipt);
    fs::rename(dir / "z.txt", in / "z.txt");
    ASSERT_TRUE(WaitFor({3, Ok(in / "z.txt")}));

    // The second start is refused; IRP3 ends the monitor with event 1.
    EXPECT_FALSE(host.startMonitor(&message));
    EXPECT_EQ(std::u16string(message), u"Procesarea ruleza deja!");
    EXPECT_TRUE(host.stopMonitor());
    EXPECT_EQ(Events().back(), (Event{1, u""}));

    EXPECT_EQ(host.receiptsPrinted(), 5);
    EXPECT_EQ(Count(5, failed.text), 1u);
    EXPECT_EQ(ReadFileBytes(out / "a.txt"), "BONOK = 1\r\n");
    EXPECT_EQ(ReadFileBytes(out / "gol.txt"), "BONOK = 0\r\r\nNu exista comenzi in fisier!\r\n");
    EXPECT_FALSE(fs::exists(in / "a.txt"));
    EXPECT_TRUE(fs::exists(in / "gol.txt"));
  }));
}

TEST(IrpFolderMonitor, StartOnAMissingFolderIsRefused) {
  EXPECT_TRUE(RunInOwnProcess([] {
    TempDir dir;
    const std::string missing = (dir / "nu").string();
    Host host(missing, dir.path().string(), CELDRA32_LIBRARY_PATH);
    const char16_t* message = nullptr;
    EXPECT_FALSE(host.startMonitor(&message));
    EXPECT_EQ(std::u16string(message), u"Procesarea nu poate incepe! Directorul '" + U16(missing) + u"' nu exista!");
    EXPECT_TRUE(host.stopMonitor());
    EXPECT_TRUE(Events().empty());
  }));
}

TEST(IrpFolderMonitor, ReportFolderEqualToTheWatchedFolderCausesNoLoop) {
  EXPECT_TRUE(RunInOwnProcess([] {
    TempDir dir;
    Host host(dir.path().string(), dir.path().string());
    const char16_t* message = nullptr;
    ASSERT_TRUE(host.startMonitor(&message));
    ASSERT_TRUE(WaitForCode(0));
    { std::ofstream(dir / "gol.txt") << ""; }
    { std::ofstream(dir / "bon.txt") << kGoodReceipt; }
    ASSERT_TRUE(WaitForCode(5));
    ASSERT_TRUE(WaitFor({3, Ok(dir / "bon.txt")}));
    // Each report was written over its receipt; a later file shows that
    // nothing was taken again meanwhile.
    WriteFileBytes(dir.path().parent_path() / (dir.path().filename().string() + "_z"), kGoodReceipt);
    fs::rename(dir.path().parent_path() / (dir.path().filename().string() + "_z"), dir / "z.txt");
    ASSERT_TRUE(WaitFor({3, Ok(dir / "z.txt")}));
    EXPECT_TRUE(host.stopMonitor());
    std::size_t failures = 0;
    for (const auto& e : Events()) failures += e.code == 5;
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(host.receiptsPrinted(), 2);
    EXPECT_EQ(ReadFileBytes(dir / "gol.txt"), "BONOK = 0\r\r\nNu exista comenzi in fisier!\r\n");
    EXPECT_FALSE(fs::exists(dir / "bon.txt"));
  }));
}

TEST(IrpFolderMonitor, StopWaitsForTheReceiptBeingPrinted) {
  EXPECT_TRUE(RunInOwnProcess([] {
    TempDir dir;
    const fs::path in = dir / "in";
    fs::create_directory(in);
    Host host(in.string(), dir.path().string());
    const char16_t* message = nullptr;
    ASSERT_TRUE(host.startMonitor(&message));
    ASSERT_TRUE(WaitForCode(0));
    // The device answers busy: the receipt waits for it.
    host.emulator.setPingStatus('A');
    WriteFileBytes(dir / "bon.txt", kGoodReceipt);
    fs::rename(dir / "bon.txt", in / "bon.txt");
    ASSERT_TRUE(host.emulator.waitForFrames(3, 10s));
    auto stopped = std::async(std::launch::async, [&] { return host.stopMonitor(); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    host.emulator.setPingStatus('@');
    EXPECT_TRUE(stopped.get());
    const auto all = Events();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 2], (Event{3, Ok(in / "bon.txt")}));
    EXPECT_EQ(all.back(), (Event{1, u""}));
    EXPECT_EQ(host.receiptsPrinted(), 1);
  }));
}

TEST(IrpFolderMonitor, StopWhileIdleReturnsAtOnce) {
  EXPECT_TRUE(RunInOwnProcess([] {
    TempDir dir;
    Host host(dir.path().string(), dir.path().string(), CELDRA32_LIBRARY_PATH);
    const char16_t* message = nullptr;
    ASSERT_TRUE(host.startMonitor(&message));
    ASSERT_TRUE(WaitForCode(0));
    EXPECT_TRUE(host.stopMonitor());
    EXPECT_EQ(Events(), (std::vector<Event>{{0, u"Procesare: Monitorizare director initiata: " +
                                                    U16(dir.path().string())},
                                            {1, u""}}));
    // And it starts again.
    ASSERT_TRUE(host.startMonitor(&message));
    EXPECT_TRUE(host.stopMonitor());
  }));
}

std::u16string Written(const fs::path& folder, const std::string& name) {
  return u"A fost generat fisierul: '" + U16((folder / name).string()) + u" '!";
}

// Waits for the export's last event (after its start) and for its thread.
std::vector<Event> FinishExport(Host& host, std::size_t from) {
  std::unique_lock<std::mutex> lock(eventsMutex);
  eventsChanged.wait_for(lock, 20s, [&] {
    for (std::size_t i = from; i < events.size(); ++i) {
      const auto& e = events[i];
      if (e.code == 9 || e.code == 10) return true;
      if (e.code == 8 && e.text.rfind(u"Nu s-a putut", 0) != 0) return true;
    }
    return false;
  });
  lock.unlock();
  host.stopExport();
  auto all = Events();
  return std::vector<Event>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

TEST(IrpExport, ByZRangeAndByDates) {
  for (const char* library : {CELDRA_LIBRARY_PATH, CELDRA32_LIBRARY_PATH}) {
    SCOPED_TRACE(library);
    EXPECT_TRUE(RunInOwnProcess([library] {
      TempDir dir;
      Host host(dir.path().string(), dir.path().string(), library);
      host.emulator.withDevice([](CeldraDevice& d) {
        for (int z = 1; z <= 9; ++z) d.state().signedFiles[z] = testsupport::SignedFileContent(z);
      });
      testsupport::WithRegisters(host.emulator, host.registers, [](CeldraRegisterModel& m) {
        m.zOfDate = {{"010324", {4, 5}}, {"020324", {6, 6}}, {"050324", {2, 3}}};
      });
      const std::u16string folder = U16(dir.path().string());
      const Event started{6, u"Export Anaf initiat! Fisierele se vor genera in directorul: " + folder};
      const Event finished{10, u"Export-ul Anaf a fost finalizat cu succes! Fisierele sunt in directorul: " + folder};

      const char16_t* message = nullptr;
      const char16_t* message2 = u"x";
      ASSERT_TRUE(host.exportZ(dir.path().string(), 7, 7, &message, &message2));
      EXPECT_EQ(std::u16string(message), u"");
      EXPECT_EQ(std::u16string(message2), u"");
      EXPECT_EQ(FinishExport(host, 0),
                (std::vector<Event>{started,
                                    {7, Written(dir.path(), "A4203_CD00012345_RO1234567_7.p7b")},
                                    {7, Written(dir.path(), "A4200_CD00012345_RO1234567_7_7.p7b")},
                                    finished}));

      std::size_t from = Events().size();
      ASSERT_TRUE(host.exportZ(dir.path().string(), 1, 3, &message, &message2));
      auto range = FinishExport(host, from);
      ASSERT_EQ(range.size(), 6u);
      EXPECT_EQ(range[3], (Event{7, Written(dir.path(), "A4203_CD00012345_RO1234567_3.p7b")}));
      EXPECT_EQ(range[4], (Event{7, Written(dir.path(), "A4200_CD00012345_RO1234567_1_3.p7b")}));
      EXPECT_EQ(range[5], finished);

      // By dates: first Z of the start date to last Z of the end date.
      from = Events().size();
      ASSERT_TRUE(host.lib.function<Irp6>("IRP6")(folder.c_str(), u"010324", u"020324", &message, &message2));
      range = FinishExport(host, from);
      ASSERT_EQ(range.size(), 6u);
      EXPECT_EQ(range[1], (Event{7, Written(dir.path(), "A4203_CD00012345_RO1234567_4.p7b")}));
      EXPECT_EQ(range[4], (Event{7, Written(dir.path(), "A4200_CD00012345_RO1234567_4_6.p7b")}));
      EXPECT_EQ(range[5], finished);
      from = Events().size();
      ASSERT_TRUE(host.lib.function<Irp6>("IRP6")(folder.c_str(), u"020324", u"050324", &message, &message2));
      EXPECT_EQ(FinishExport(host, from),
                (std::vector<Event>{started, {8, u"Indecsii determinati pe baza datelor, incorecti!"}}));

      // A device changed between two exports names the files after itself.
      testsupport::WithRegisters(host.emulator, host.registers, [](CeldraRegisterModel& m) {
        m.serialNumber = "CD99999999";
        m.fiscalCode = "RO7654321";
      });
      from = Events().size();
      ASSERT_TRUE(host.exportZ(dir.path().string(), 9, 9, &message, &message2));
      range = FinishExport(host, from);
      ASSERT_EQ(range.size(), 4u);
      EXPECT_EQ(range[1], (Event{7, Written(dir.path(), "A4203_CD99999999_RO7654321_9.p7b")}));
      EXPECT_EQ(ReadFileBytes(dir / "A4203_CD99999999_RO7654321_9.p7b").substr(4), "semnat:Z 0009");

      // Refusals before any thread.
      from = Events().size();
      message2 = u"x";
      EXPECT_FALSE(host.exportZ(dir.path().string(), 5, 3, &message, &message2));
      EXPECT_EQ(std::u16string(message), u"Indecsii raport Z incorecti!");
      EXPECT_EQ(std::u16string(message2), u"");
      EXPECT_FALSE(host.exportZ((dir / "nu").string(), 1, 1, &message, &message2));
      EXPECT_EQ(std::u16string(message),
                u"Exportul Anaf nu poate incepe! Directorul '" + U16((dir / "nu").string()) + u"' nu exista!");
      EXPECT_EQ(Events().size(), from);
    }));
  }
}

TEST(IrpExport, UnsafeSerialNumberIsRefused) {
  EXPECT_TRUE(RunInOwnProcess([] {
    TempDir dir;
    Host host(dir.path().string(), dir.path().string());
    testsupport::WithRegisters(host.emulator, host.registers,
                               [](CeldraRegisterModel& m) { m.serialNumber = "../CD1"; });
    const char16_t* message = nullptr;
    const char16_t* message2 = nullptr;
    ASSERT_TRUE(host.exportZ(dir.path().string(), 1, 1, &message, &message2));
    const auto all = FinishExport(host, 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], (Event{8, u"Exportul Anaf nu poate fi efectuat! Numarul serial sau codul fiscal citit de la "
                                u"casa de marcat contine caractere nepermise intr-un nume de fisier!"}));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
