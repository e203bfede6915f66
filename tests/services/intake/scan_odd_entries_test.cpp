// Entries of the scan folder that can never be taken as a receipt: a FIFO,
// a Unix socket, a device file, a file the program's user may not read and
// a file whose name is not UTF-8. Each is told from its type without being
// opened, moved to "BonERR" once with one history line, one toast and both
// answers (a name that is not UTF-8 by its very bytes), costs the files
// behind it no pause, and a directory is never moved. And a receipt whose
// name leaves no room for the "Istoric" stamp is copied there all the same.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kReceipt = "S^Apa^100^1\r\n";

// The calling thread without the capabilities that let root read any file,
// for as long as the object lives (as another user, a mode of 000 is enough
// by itself).
class TWithoutReadOverride {
 public:
  TWithoutReadOverride() {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    FHeader.pid = 0;
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FDropped = ::syscall(SYS_capset, &FHeader, lowered) == 0;
  }
  ~TWithoutReadOverride() {
    if (FDropped) ::syscall(SYS_capset, &FHeader, FSaved);
  }
  TWithoutReadOverride(const TWithoutReadOverride&) = delete;
  TWithoutReadOverride& operator=(const TWithoutReadOverride&) = delete;

 private:
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FDropped = false;
};

// Whether anything opened the entry while watched (inotify follows the
// inode, wherever it is moved).
class TOpenWatch {
 public:
  explicit TOpenWatch(const fs::path& APath) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FFd >= 0) FWatch = ::inotify_add_watch(FFd, APath.c_str(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (FFd >= 0) ::close(FFd);
  }
  TOpenWatch(const TOpenWatch&) = delete;
  TOpenWatch& operator=(const TOpenWatch&) = delete;
  bool Watching() const { return FWatch >= 0; }
  bool Opened() const {
    alignas(inotify_event) char buffer[4096];
    return ::read(FFd, buffer, sizeof buffer) > 0;
  }

 private:
  int FFd;
  int FWatch = -1;
};

// What a row puts into the scan folder under AName; false (with a reason)
// where this system does not let the test make it.
using TMaker = std::function<bool(const fs::path& APath, std::string& ASkip)>;

bool MakeFifo(const fs::path& APath, std::string&) { return ::mkfifo(APath.c_str(), 0644) == 0; }

bool MakeSocket(const fs::path& APath, std::string& ASkip) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (APath.native().size() >= sizeof address.sun_path) {
    ASkip = "socket path too long";
    return false;
  }
  std::copy(APath.native().begin(), APath.native().end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);  // the entry stays in the folder
  return bound;
}

bool MakeDevice(const fs::path& APath, std::string& ASkip) {
  // The null device's numbers: harmless, were it ever opened.
  if (::mknod(APath.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) return true;
  ASkip = "mknod: " + std::string(std::strerror(errno));
  return false;
}

bool MakeUnreadable(const fs::path& APath, std::string&) {
  WriteFileBytes(APath, kReceipt);
  fs::permissions(APath, fs::perms::none);
  return true;
}

struct TOddRow {
  const char* Kind;
  std::string FileName;  // bytes
  TMaker Make;
  fs::file_type Type;  // what "BonERR" then holds under the name
  std::string Reason;  // the answers' text
  bool WatchOpens;     // whether the test can see an open of it
};

void PrintTo(const TOddRow& ARow, std::ostream* AOut) { *AOut << ARow.Kind; }

const std::string kNotUtf8Name = "bon_\xff\xfe.txt";

class ScanFolderEntriesTest : public intaketest::FakeDeviceScanFixture {};

class ScanOddEntriesTest : public intaketest::FakeDeviceScanFixture,
                           public ::testing::WithParamInterface<TOddRow> {};

TEST_P(ScanOddEntriesTest, IsMovedToBonErrOnceAnsweredAndNeverOpened) {
  const TOddRow& row = GetParam();
  Start();
  const fs::path entry = scan / row.FileName;
  std::string skip;
  if (!row.Make(entry, skip)) GTEST_SKIP() << skip;
  fs::create_directory(scan / "dosar.txt");  // a directory the masks match
  WriteFileBytes(scan / "zz_after.txt", kReceipt);
  TOpenWatch opens(entry);
  ASSERT_EQ(opens.Watching(), true);

  {
    TWithoutReadOverride asAnotherUser;
    Passes(1);
  }
  // The receipt behind it printed, with one pause before its own take and
  // none for the entry.
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "zz_after.txt");
  EXPECT_EQ(std::count(waits->Sleeps.begin(), waits->Sleeps.end(), 100u), 1);
  // Moved as it is, never opened.
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
  EXPECT_EQ(fs::symlink_status(scan / "BonERR" / row.FileName).type(), row.Type);
  if (row.WatchOpens) {
    EXPECT_FALSE(opens.Opened());
  }
  // Both answers, under the name's own bytes.
  const std::string compatible = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + row.Reason;
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / row.FileName), compatible);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / row.FileName), compatible);
  const std::string answer = ReadFileBytes(scan / "BonANSWER" / row.FileName);
  EXPECT_NE(answer.find("ErrorCode=1\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("ErrorMessage=" + row.Reason + "\r\n"), std::string::npos) << answer;
  // One line, one toast, under the name as text.
  const QString shown = QFile::decodeName(QByteArray::fromStdString(row.FileName));
  EXPECT_EQ(history->Count(shown + " nu poate fi citit: " + QString::fromStdString(row.Reason)), 1);
  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].FileName, shown);
  EXPECT_EQ(toasts->Toasts[0].Title, "Eroare");
  EXPECT_EQ(toasts->Toasts[0].Text, QString::fromStdString(row.Reason));
  // Nothing more of it on later passes; the directory stays where it is.
  Passes(3);
  EXPECT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(history->CountStartingWith(shown + " nu poate fi citit"), 1);
  EXPECT_TRUE(fs::is_directory(scan / "dosar.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonERR" / "dosar.txt"));
  EXPECT_EQ(device->Prints.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ScanOddEntriesTest,
    ::testing::Values(
        TOddRow{"Fifo", "bon.txt", MakeFifo, fs::file_type::fifo,
                "Fisierul este un FIFO (pipe cu nume), nu un fisier obisnuit; nu a fost deschis si nu "
                "a fost trimis la casa de marcat sau la POS.",
                true},
        TOddRow{"UnixSocket", "bon.txt", MakeSocket, fs::file_type::socket,
                "Fisierul este un socket Unix, nu un fisier obisnuit; nu a fost deschis si nu a fost "
                "trimis la casa de marcat sau la POS.",
                false},
        TOddRow{"DeviceFile", "bon.txt", MakeDevice, fs::file_type::character,
                "Fisierul este un fisier de dispozitiv, nu un fisier obisnuit; nu a fost deschis si nu "
                "a fost trimis la casa de marcat sau la POS.",
                true},
        TOddRow{"Unreadable", "bon.txt", MakeUnreadable, fs::file_type::regular,
                "Fisierul nu poate fi citit de utilizatorul programului (Permission denied); nu a fost "
                "trimis la casa de marcat sau la POS.",
                true},
        TOddRow{"NameNotUtf8", kNotUtf8Name,
                [](const fs::path& APath, std::string&) {
                  WriteFileBytes(APath, kReceipt);
                  return true;
                },
                fs::file_type::regular,
                "Numele fisierului nu este scris in UTF-8; fisierul nu a fost citit si nu a fost "
                "trimis la casa de marcat sau la POS.",
                true}),
    [](const auto& info) { return std::string(info.param.Kind); });

// A receipt file whose name holds a control character: a line feed, a
// carriage return or a TAB would split its line in the sent-receipts
// journal, and a stop at the close would then lose its counters. Never read
// nor printed: moved to "BonERR" as it is, answered failed once under its
// own name, the history and the toast showing the character as "\x0A".
struct TControlNameRow {
  const char* Kind;
  std::string FileName;  // bytes
  std::string Shown;     // as the history and the toast show it
  std::string Codes;     // as the reason names them
};
void PrintTo(const TControlNameRow& ARow, std::ostream* AOut) { *AOut << ARow.Kind; }

class ScanControlNameTest : public intaketest::FakeDeviceScanFixture,
                            public ::testing::WithParamInterface<TControlNameRow> {};

TEST_P(ScanControlNameTest, IsMovedToBonErrOnceAnsweredAndNeverPrinted) {
  const TControlNameRow& row = GetParam();
  Start();
  WriteFileBytes(scan / row.FileName, kReceipt);
  WriteFileBytes(scan / "zz_after.txt", "S^Paine^250^1\r\n");
  Passes(2);
  // Only the receipt behind it printed.
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "zz_after.txt");
  EXPECT_FALSE(fs::exists(scan / row.FileName));
  EXPECT_EQ(ReadFileBytes(scan / "BonERR" / row.FileName), kReceipt);
  const std::string reason = "Numele fisierului contine caractere de control (" + row.Codes +
                             "); fisierul nu a fost citit si nu a fost trimis la casa de marcat sau "
                             "la POS.";
  const std::string compatible = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + reason;
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / row.FileName), compatible);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / row.FileName), compatible);
  const std::string answer = ReadFileBytes(scan / "BonANSWER" / row.FileName);
  EXPECT_NE(answer.find("ErrorCode=1\r\nErrorMessage=" + reason + "\r\n"), std::string::npos) << answer;
  // Nothing of it in the journal: its name never split a line there.
  const std::string journal = ReadFileBytes(prog / "bonuri_trimise.txt");
  EXPECT_EQ(journal.find(row.FileName), std::string::npos) << journal;
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
  const QString shown = QString::fromStdString(row.Shown);
  EXPECT_EQ(history->Count(shown + " nu poate fi citit: " + QString::fromStdString(reason)), 1);
  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].FileName, shown);
  EXPECT_EQ(toasts->Toasts[0].Text, QString::fromStdString(reason));
  // Answered once: nothing more of it on later passes.
  Passes(3);
  EXPECT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(history->CountStartingWith(shown), 1);
  EXPECT_EQ(device->Prints.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ScanControlNameTest,
    ::testing::Values(TControlNameRow{"LineFeed", "bon\n1.txt", "bon\\x0A1.txt", "0x0A"},
                      TControlNameRow{"CarriageReturn", "bon\r1.txt", "bon\\x0D1.txt", "0x0D"},
                      TControlNameRow{"Tab", "bon\t1.txt", "bon\\x091.txt", "0x09"},
                      TControlNameRow{"CrLf", "bon1\r\n.txt", "bon1\\x0D\\x0A.txt", "0x0D, 0x0A"},
                      TControlNameRow{"EscapeAndDel", "\x1b[31mbon\x7f.txt", "\\x1B[31mbon\\x7F.txt",
                                      "0x1B, 0x7F"}),
    [](const auto& info) { return std::string(info.param.Kind); });

// "BonERR" on another file system (a link to another disk): a refused file
// leaves for it all the same, copied whole, and is answered failed once; a
// start after it finds nothing of it to answer again.
TEST_F(ScanFolderEntriesTest, ARefusedFileLeavesForABonErrOnAnotherFileSystemAndIsAnsweredOnce) {
  struct stat here {}, shm {};
  if (::stat(scan.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system here";
  const fs::path other = fs::path("/dev/shm") / ("vornak_bonerr_" + std::to_string(::getpid()));
  fs::create_directories(other);
  struct TRemove {
    fs::path Path;
    ~TRemove() {
      std::error_code ignored;
      fs::remove_all(Path, ignored);
    }
  } remove{other};
  fs::create_directory_symlink(other, scan / "BonERR");
  const std::string name = "bon\t1.txt";
  const QString refused = QStringLiteral("bon\\x091.txt nu poate fi citit");
  Start();
  WriteFileBytes(scan / name, kReceipt);
  Passes(2);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan / name)));
  EXPECT_EQ(ReadFileBytes(other / name), kReceipt);
  EXPECT_EQ(history->CountStartingWith(refused), 1);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("Move failed")), 0);
  // The program started again (a history of its own): nothing of it is
  // left to answer.
  Start();
  Passes(2);
  EXPECT_EQ(history->CountStartingWith(refused), 0);
  EXPECT_TRUE(toasts->Toasts.empty());
  EXPECT_EQ(ReadFileBytes(other / name), kReceipt);
  EXPECT_TRUE(device->Prints.empty());
}

// A hundred FIFOs named before a receipt cost it no pause each: they leave
// the folder in the same pass, and the receipt behind them, and the one
// after it, is taken within a second of pauses (the folder held them for
// ten seconds a pass).
TEST_F(ScanFolderEntriesTest, AHundredFifosCostTheReceiptsBehindThemUnderASecond) {
  Start();
  waits->RealSleeps = true;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "a%03d.txt", i);
    ASSERT_EQ(::mkfifo((scan / name).c_str(), 0644), 0);
  }
  WriteFileBytes(scan / "zz1.txt", kReceipt);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 3 && device->Prints.empty(); ++i) Passes(1);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "zz1.txt");
  const std::uint32_t paused = std::accumulate(waits->Sleeps.begin(), waits->Sleeps.end(), 0u);
  EXPECT_LT(paused, 1000u);
  EXPECT_LT(elapsed, std::chrono::seconds(5));  // generous: the pauses alone took 10 s
  EXPECT_EQ(std::distance(fs::directory_iterator(scan / "BonERR"), fs::directory_iterator()), 100);

  waits->Sleeps.clear();
  WriteFileBytes(scan / "zz2.txt", kReceipt);
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_LT(std::accumulate(waits->Sleeps.begin(), waits->Sleeps.end(), 0u), 1000u);
}

// Receipts whose names (254 bytes) leave no room for the stamp: printed,
// answered, and copied into "Istoric" under a shortened name that keeps the
// stamp and the extension, each copy its own although the names differ
// only where they were cut.
TEST_F(ScanFolderEntriesTest, AReceiptWithA254ByteNameIsCopiedIntoIstoric) {
  Start();
  const std::string first = std::string(246, 'b') + "_unu.txt";
  const std::string second = std::string(246, 'b') + "_doi.txt";
  ASSERT_EQ(first.size(), 254u);
  WriteFileBytes(scan / first, kReceipt);
  WriteFileBytes(scan / second, "S^Paine^250^1\r\n");
  Passes(4);
  ASSERT_EQ(device->Prints.size(), 2u);
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(fs::exists(scan / "BonOK" / name));
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name).rfind("BONOK=1\r\n", 0), 0u);
  }
  EXPECT_EQ(history->CountStartingWith("Istoric copy failed"), 0);
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(prog / "Istoric")) copies.push_back(entry.path().filename());
  std::sort(copies.begin(), copies.end());
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(copies[0], copies[1]);
  std::vector<std::string> contents;
  for (const std::string& copy : copies) {
    EXPECT_LE(copy.size(), 255u) << copy;
    EXPECT_EQ(copy.rfind("20260305_070809_012_", 0), 0u) << copy;
    EXPECT_TRUE(copy.ends_with(".txt")) << copy;
    EXPECT_NE(copy.find(std::string(200, 'b')), std::string::npos) << copy;
    contents.push_back(ReadFileBytes(prog / "Istoric" / copy));
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"S^Apa^100^1\r\n", "S^Paine^250^1\r\n"}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
