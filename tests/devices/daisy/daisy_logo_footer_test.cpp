// The Daisy register's logo, logo printing and footer against the emulator.
#include "tests/devices/daisy/daisy_device_fixture.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

// A 384 x 96 logo with black dots in rows AFirst..ALast: dot x of row y is
// black when (x + y) % 3 == 0.
TFiscalLogo StripedLogo(int AFirst, int ALast, int AWidth = 384, int AHeight = 96) {
  TFiscalLogo logo;
  logo.Width = AWidth;
  logo.Height = AHeight;
  logo.Pixels.assign(static_cast<std::size_t>(AWidth * AHeight), false);
  for (int y = AFirst; y <= ALast; ++y)
    for (int x = 0; x < AWidth; ++x)
      if ((x + y) % 3 == 0) logo.Pixels[static_cast<std::size_t>(y * AWidth + x)] = true;
  return logo;
}

// The row as the register stores it: upper-case hexadecimal, leftmost dot
// in the most significant bit.
std::string RowHex(const TFiscalLogo& ALogo, int ARow) {
  std::string hex;
  static const char kDigits[] = "0123456789ABCDEF";
  for (int byte = 0; byte < (ALogo.Width + 7) / 8; ++byte) {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int x = byte * 8 + bit;
      if (x < ALogo.Width && ALogo.Pixels[static_cast<std::size_t>(ARow * ALogo.Width + x)])
        value |= 0x80 >> bit;
    }
    hex += kDigits[value >> 4];
    hex += kDigits[value & 15];
  }
  return hex;
}

TEST_F(DaisyDeviceTest, UploadingALogo) {
  Connect();
  const TFiscalLogo logo = StripedLogo(20, 59);
  std::vector<int> progress;
  const TFiscalOperationResult result =
      FDevice.UploadLogo(logo, [&progress](int APercent) { progress.push_back(APercent); });
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 43u);
  EXPECT_EQ(sent[0], "128 ");
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sent[static_cast<std::size_t>(i + 1)].rfind("115 " + std::to_string(i) + ",", 0), 0u);
  EXPECT_EQ(sent[41], "150 P14,40");
  EXPECT_EQ(sent[42], "43 L1");
  State([&logo](DaisyDeviceState& s) {
    ASSERT_EQ(s.logoRows.size(), 40u);
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(s.logoRows[i].size(), 96u);
      EXPECT_EQ(s.logoRows[i], RowHex(logo, i + 20)) << i;
    }
    EXPECT_TRUE(s.logoPrinting);
  });
  ASSERT_EQ(progress.size(), 41u);
  const std::vector<int> start{2, 4, 7, 9, 11, 14};
  EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 6), start);
  EXPECT_EQ(progress[38], 88);
  EXPECT_EQ(progress[39], 90);
  EXPECT_EQ(progress[40], 100);
}

TEST_F(DaisyDeviceTest, LogosTheRegisterCannotTake) {
  Connect();
  TFiscalOperationResult result = FDevice.UploadLogo(StripedLogo(0, 10, 384, 80), nullptr);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Logo-ul are 384 x 80 puncte, casa cere 384 x 96."));
  result = FDevice.UploadLogo(StripedLogo(1, 0), nullptr);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Logo-ul este complet alb."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("UploadLogo"));
  EXPECT_EQ(FEmulator.executions(115), 0);

  State([](DaisyDeviceState& s) { s.refuseLogoRow = 4; });
  result = FDevice.UploadLogo(StripedLogo(20, 59), nullptr);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("Linia 5 din 40: "))) << result.ErrorMessage.toStdString();
  EXPECT_EQ(FEmulator.executions(150), 0);
}

TEST_F(DaisyDeviceTest, LogoPrinting) {
  Connect();
  ASSERT_TRUE(FDevice.WriteLogoPrinting(true, 96).Success);
  ASSERT_TRUE(FDevice.WriteLogoPrinting(false, 96).Success);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"150 P14,096", "43 L1", "150 P14,000"}));
  FEmulator.clearLog();
  const TFiscalOperationResult unknown = FDevice.WriteLogoPrinting(true, 0);
  EXPECT_EQ(unknown.ErrorMessage,
            QStringLiteral("Înălțimea logo-ului nu este cunoscută: încărcați din nou logo-ul."));
  EXPECT_TRUE(Sent().empty());

  State([](DaisyDeviceState& s) { s.parameters[14] = "87"; });
  bool enabled = false;
  int height = 0;
  ASSERT_TRUE(FDevice.ReadLogoPrinting(enabled, height).Success);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(height, 87);
  FEmulator.scriptAnswers(150, {DaisyReply::Data("P")});
  const TFiscalOperationResult odd = FDevice.ReadLogoPrinting(enabled, height);
  EXPECT_EQ(odd.ErrorMessage, QStringLiteral("Răspuns neașteptat la citirea înălțimii logo-ului: P"));
  EXPECT_FALSE(enabled);
}

TEST_F(DaisyDeviceTest, TheFooter) {
  Connect();
  State([](DaisyDeviceState& s) { s.footerWidth = 24; });
  QStringList lines;
  int width = 0;
  ASSERT_TRUE(FDevice.ReadFooter(lines, width).Success);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("VA MULTUMIM"), QStringLiteral("O ZI BUNA")}));
  EXPECT_EQ(width, 24);
  EXPECT_TRUE(FDevice.FooterRequiresEmptyDay());

  FEmulator.clearLog();
  ASSERT_TRUE(FDevice.WriteFooter({QStringLiteral(" VA MULTUMIM "), QStringLiteral("O ZI BUNA")}).Success);
  EXPECT_EQ(FEmulator.executions(149), 2);  // the reads only

  FEmulator.clearLog();
  ASSERT_TRUE(FDevice.WriteFooter({QStringLiteral("VA MULTUMIM"),
                                   QStringLiteral("Mulțumim pentru cumpărături și vă mai așteptăm")})
                  .Success);
  std::vector<std::string> writes;
  for (const std::string& s : Sent())
    if (s.rfind("149 P", 0) == 0) writes.push_back(s);
  EXPECT_EQ(writes, (std::vector<std::string>{"149 P47,Multumim pentru cumparat"}));

  // After a receipt of the day the register refuses.
  State([](DaisyDeviceState& s) { s.receiptsSinceZ = 1; });
  const TFiscalOperationResult refused = FDevice.WriteFooter({QStringLiteral("ALTUL")});
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.ErrorMessage,
            QStringLiteral("Casa de marcat permite schimbarea textului de subsol doar după raportul Z, "
                           "înainte de primul bon al zilei. Emiteți raportul Z și încercați din nou."));
}

TEST_F(DaisyDeviceTest, TheCapabilities) {
  IFiscalDevice* device = &FDevice;
  EXPECT_NE(dynamic_cast<IFiscalLogo*>(device), nullptr);
  EXPECT_NE(dynamic_cast<IFiscalLogoPrinting*>(device), nullptr);
  EXPECT_NE(dynamic_cast<IFiscalFooter*>(device), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
