// The carried libraries written next to the program: in-process through
// the deployer's routines, and by the built program at its start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <QStringList>
#include <QTest>

#include <cerrno>
#include <cstring>

#include "app/ui/tray_helper.h"
#include "app/ui/u_embedded_dll_deployer.h"
#include "platform/program_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_child.h"
#include "tests/ui/ui_fixture.h"
#include "tests/support/qt_text.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

// The deployer's lines, and resources of the test's own.
class DeployerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDeployDebugSinkForTests([this](const QString& ALine) { Lines << ALine; });
  }
  void TearDown() override {
    SetDeployDebugSinkForTests({});
    SetEmbeddedResources({});
    platform::SetProgramFolder(UiWorld().ProgramFolder);
  }
  void Carry(const std::string& ABytes) {
    Bytes = ABytes;
    SetEmbeddedResources({{"DLL_CELDRA32", reinterpret_cast<const unsigned char*>(Bytes.data()),
                           Bytes.size()},
                          {"DLL_CELDRA", reinterpret_cast<const unsigned char*>("64"), 2}});
  }
  // The folder's entries other than the target.
  QStringList Others() const {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.path()))
      if (entry.path().filename() != "libCeldra.so") names << Q(entry.path().filename());
    return names;
  }

  testsupport::TempDir Dir;
  std::filesystem::path Target = Dir.path() / "libCeldra.so";
  std::string Bytes;
  QStringList Lines;
};

TEST_F(DeployerTest, WritesOnlyWhatDiffers) {
  platform::SetProgramFolder(Dir.path());
  Carry(std::string(10000, 'a'));
  DeployEmbeddedDlls();
  EXPECT_EQ(Lines, QStringList{"[DLLDeploy] Deployed: " + Q(Target)});
  EXPECT_EQ(ReadFileBytes(Target), Bytes);
  struct stat first{};
  ASSERT_EQ(::stat(Target.c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 07777, 0755u);
  EXPECT_TRUE(Others().isEmpty()) << Others().join(',').toStdString();

  // Unchanged: one line, the file untouched.
  Lines.clear();
  DeployEmbeddedDlls();
  EXPECT_EQ(Lines, QStringList{"[DLLDeploy] Up-to-date: " + Q(Target)});
  struct stat second{};
  ASSERT_EQ(::stat(Target.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

  // One byte different: replaced.
  std::string changed = Bytes;
  changed[5000] = 'b';
  WriteFileBytes(Target, changed);
  Lines.clear();
  DeployEmbeddedDlls();
  EXPECT_EQ(Lines, QStringList{"[DLLDeploy] Deployed: " + Q(Target)});
  EXPECT_EQ(ReadFileBytes(Target), Bytes);
  EXPECT_TRUE(Others().isEmpty());
}

TEST_F(DeployerTest, ResourceNamesIgnoreCaseAndTheOtherBuildStaysInside) {
  Carry("abc");
  ASSERT_NE(FindEmbeddedResource(QStringLiteral("dll_celdra32")), nullptr);
  EXPECT_EQ(FindEmbeddedResource(QStringLiteral("dll_celdra32"))->Size, 3u);
  EXPECT_EQ(FindEmbeddedResource(QStringLiteral("DLL_unrar32")), nullptr);
  ASSERT_EQ(std::size(kDeployedDlls), 1u);
  EXPECT_STREQ(kDeployedDlls[0].ResourceName, "DLL_celdra32");
  EXPECT_STREQ(kDeployedDlls[0].FileName, "libCeldra.so");
  EXPECT_EQ(StreamSha256Hex(reinterpret_cast<const unsigned char*>("abc"), 3),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(DeployerTest, MissingResourceIsADeployError) {
  platform::SetProgramFolder(Dir.path());
  SetEmbeddedResources({});
  DeployEmbeddedDlls();
  EXPECT_EQ(Lines, QStringList{"[DLLDeploy] Deploy error for " + Q(Target) +
                               ": Resource DLL_celdra32 not found"});
  EXPECT_FALSE(std::filesystem::exists(Target));
}

TEST_F(DeployerTest, DirectoryInThePlaceFailsTheMove) {
  platform::SetProgramFolder(Dir.path());
  Carry("library");
  std::filesystem::create_directory(Target);
  DeployEmbeddedDlls();
  EXPECT_EQ(Lines, (QStringList{"[DLLDeploy] Deploy failed: " + Q(Target) + " (WinErr 5)",
                                "[DLLDeploy] Failed deploy: " + Q(Target)}));
  EXPECT_TRUE(std::filesystem::is_directory(Target));
  EXPECT_TRUE(Others().isEmpty()) << Others().join(',').toStdString();
}

TEST_F(DeployerTest, FailedWriteIsADeployErrorAndLeavesNoTemporaryFile) {
  platform::SetProgramFolder(Dir.path());
  Carry(std::string(8192, 'x'));
  // A file size limit makes the write fail (root ignores permissions).
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  DeployEmbeddedDlls();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(Lines, QStringList{"[DLLDeploy] Deploy error for " + Q(Target) + ": " +
                               QString::fromLocal8Bit(std::strerror(EFBIG))});
  EXPECT_FALSE(std::filesystem::exists(Target));
  EXPECT_TRUE(Others().isEmpty()) << Others().join(',').toStdString();
}

TEST_F(DeployerTest, MappedLibraryStaysReadableWhenReplaced) {
  Carry(std::string(16384, 'o'));
  ASSERT_TRUE(DeployEmbeddedDll(QStringLiteral("DLL_celdra32"), Q(Target)));
  const int fd = ::open(Target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* mapping = ::mmap(nullptr, 16384, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(mapping, MAP_FAILED);

  Carry(std::string(16384, 'n'));
  ASSERT_TRUE(DeployEmbeddedDll(QStringLiteral("DLL_celdra32"), Q(Target)));
  EXPECT_EQ(std::string(static_cast<const char*>(mapping), 16384), std::string(16384, 'o'));
  EXPECT_EQ(ReadFileBytes(Target), Bytes);
  ::munmap(mapping, 16384);
}

TEST(DeployErrorCode, WindowsNumbers) {
  for (int e : {EACCES, EPERM, EISDIR, EROFS, EBUSY}) EXPECT_EQ(DeployErrorCode(e), 5) << e;
  EXPECT_EQ(DeployErrorCode(ENOENT), 2);
  EXPECT_EQ(DeployErrorCode(EXDEV), EXDEV);
  EXPECT_EQ(DeployErrorCode(ENOSPC), ENOSPC);
}

// The built program: its first start writes the TCP build, the next one
// finds it up to date, a changed file is replaced; SIGTERM ends each run
// through the closing sequence, and the next start takes the lock at once.
TEST(ProgramStart, DeploysTheLibraryAndEndsOnSigterm) {
  testsupport::TempDir programFolder, runtimeFolder;
  ::chmod(runtimeFolder.path().c_str(), 0700);
  const auto target = programFolder.path() / "libCeldra.so";
  const std::string built = ReadFileBytes(CELDRA32_LIBRARY_PATH);
  // The endpoint's socket: in the runtime folder, or under its shorter name
  // where the tests' temporary folder makes that path too deep.
  const std::filesystem::path endpoint = RestoreSocketPath(
      Q(runtimeFolder.path() / "MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}")).toStdString();
  ASSERT_FALSE(endpoint.empty());

  // Runs the program until its window listens, then ends it with SIGTERM.
  auto run = [&](const char* AExpected) {
    SCOPED_TRACE(AExpected);
    auto program = StartProgram(programFolder.path(), runtimeFolder.path());
    // Ready for SIGTERM once its window exists and the signal is caught.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return program->state() == QProcess::NotRunning ||
             (std::filesystem::exists(endpoint) && CatchesSigterm(program->processId()));
    }, 60000));
    ASSERT_EQ(program->state(), QProcess::Running) << program->readAllStandardError().toStdString();
    program->terminate();
    ASSERT_TRUE(WaitForEnd(*program, 30000));
    const QByteArray errors = program->readAllStandardError();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program->exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QByteArray("[DLLDeploy] ") + AExpected + ": " +
                                QByteArray::fromStdString(target.string()) + "\n"))
        << errors.toStdString();
    EXPECT_EQ(errors.count("[DLLDeploy]"), 1) << errors.toStdString();
    EXPECT_EQ(ReadFileBytes(target), built);
    // The lock and the endpoint are gone with the program.
    EXPECT_FALSE(std::filesystem::exists(endpoint));
  };

  run("Deployed");
  struct stat first{};
  ASSERT_EQ(::stat(target.c_str(), &first), 0);
  run("Up-to-date");
  struct stat second{};
  ASSERT_EQ(::stat(target.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);

  std::string changed = built;
  changed[changed.size() / 2] ^= 0x01;
  WriteFileBytes(target, changed);
  run("Deployed");
}

TEST(ProgramStart, UnloadableLibraryEndsStartUp) {
  testsupport::TempDir programFolder, runtimeFolder;
  ::chmod(runtimeFolder.path().c_str(), 0700);
  const auto target = programFolder.path() / "libCeldra.so";
  std::filesystem::create_directory(target);
  auto program = StartProgram(programFolder.path(), runtimeFolder.path());
  ASSERT_TRUE(WaitForEnd(*program, 60000));
  const QByteArray errors = program->readAllStandardError();
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 1) << errors.toStdString();
  const QByteArray path = QByteArray::fromStdString(target.string());
  EXPECT_TRUE(errors.contains("[DLLDeploy] Deploy failed: " + path + " (WinErr 5)\n"))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains("[DLLDeploy] Failed deploy: " + path + "\n")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("Error loading libCeldra.so\n")) << errors.toStdString();
  // Nothing else was written: no temporary file, no settings, no window.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(programFolder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"libCeldra.so"});
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
