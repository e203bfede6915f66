#pragma once
// Running request threads in tests: start one, pump the main thread until
// its completion has run, and keep what the completion saw (the object is
// gone afterwards).
#include "app/services/online/u_thread_interogare_http.h"

#include "tests/support/qt_test_application.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/foundation/u_settings.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace httptest {

using testsupport::Q;

// What OnTerminate read from the thread.
struct TOutcome {
  bool Done = false;
  bool OnMainThread = false;
  int ExtraParam1 = 0;
  bool Ok = false;
  bool ProtocolError = false;
  int ResponseCode = -1;
  QString RawTextResponse;
  QString JSONTextResponse;
  QString ErrorMessage;
  QString ContentInCaseOfError;
  int LivingInHandler = 0;
};

// Starts the thread (freed on terminate) and pumps the main thread until
// its handler has run.
inline TOutcome RunRequest(THttpQueryThread* AThread) {
  testsupport::TestApplication();
  auto out = std::make_shared<TOutcome>();
  AThread->SetFreeOnTerminate(true);
  AThread->SetOnTerminate([out](THttpQueryThread* ASender) {
    out->Done = true;
    out->OnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    out->ExtraParam1 = ASender->ExtraParam1();
    out->Ok = ASender->Ok();
    out->ProtocolError = ASender->ProtocolError();
    out->ResponseCode = ASender->ResponseCode();
    out->RawTextResponse = ASender->RawTextResponse();
    out->JSONTextResponse = ASender->JSONTextResponse();
    out->ErrorMessage = ASender->ErrorMessage();
    out->ContentInCaseOfError = ASender->ContentInCaseOfError();
    out->LivingInHandler = THttpQueryThread::Living();
  });
  AThread->Start();
  EXPECT_TRUE(testsupport::PumpUntil([&] { return out->Done; }, 30000)) << "no completion";
  return *out;
}

// A suspended GET or POST to the address.
inline THttpQueryThread* NewRequest(const std::string& AAddress, bool AUsePOST = false,
                                    int ATag = 0) {
  return new THttpQueryThread(true, Q(AAddress), ATag, AUsePOST);
}

// HTTPS requests to the loopback test server: a program folder whose
// settings trust the test CA through "HttpsCaFile".
class TestCaFixture : public ::testing::Test {
 public:
  testsupport::ScopedProgramFolder program;
  testsupport::TTestCertificateAuthority ca;
  std::filesystem::path caFile = program.path() / "test-ca.pem";

  void SetUp() override {
    ca.WriteCaFile(caFile);
    LoadSettings(Q((program.path() / "settings.ini").string()));
    SetSetting("HttpsCaFile", Q(caFile.string()));
  }
  void TearDown() override { SetSetting("HttpsCaFile", ""); }
};

}  // namespace httptest
