// The Datecs device's parameters, receipt layout, footer, logo and the
// state of its link to the tax authority, against the emulator.
#include <cmath>

#include "app/devices/datecs/datecs_error_codes.h"
#include "app/foundation/fiscal_logoconverter.h"
#include "tests/devices/datecs/datecs_device_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using datecstest::FrameText;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;

using datecstest::Cmds;
using datecstest::Commands;

// The parameter writes among the frames: [name, where, value] with a value.
Cmds Writes(const std::vector<testsupport::DatecsFrame>& frames) {
  Cmds out;
  for (const auto& f : frames)
    if (f.cmd == 255 && !f.params.value(2).isEmpty()) out.emplace_back(f.cmd, f.params);
  return out;
}

class DatecsParamsTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    device_ = Connected(DatecsTransport::Serial);
  }
  void SetParam(const QString& name, const QString& value) {
    emu_.withDevice([&](auto& d) { d.state().parameters[name] = value; });
  }
  void SetFooter(const QStringList& lines) {
    emu_.withDevice([&](auto& d) {
      for (int i = 0; i < 10; ++i) d.state().indexedParameters[{QStringLiteral("Footer"), i}] = lines.value(i);
    });
  }
  QString Footer(int i) {
    return emu_.withDevice([&](auto& d) { return d.state().indexedParameters[{QStringLiteral("Footer"), i}]; });
  }

  std::shared_ptr<TDatecsFiscalDevice> device_;
};

// ---- parameters ---------------------------------------------------------------------

TEST_F(DatecsParamsTest, ReadTakesTheLastDataFieldThatIsNotBlank) {
  struct Case {
    QStringList fields;
    QString value;
  };
  const Case cases[] = {
      {{"12"}, QStringLiteral("12")},
      {{"5", " 7 ", "  ", ""}, QStringLiteral("7")},
      {{"  ", ""}, QString()},
      {{}, QString()},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) { d.queueReply(255, DatecsReply::Ok(c.fields)); });
    QString value = QStringLiteral("stale");
    const TFiscalOperationResult r = device_->ReadParamText(QStringLiteral("PrintColumns"), value);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(value, c.value);
  }
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 4u);
  for (const auto& f : frames) EXPECT_EQ(f.params, (QStringList{"PrintColumns", "", ""}));
}

TEST_F(DatecsParamsTest, ValueThatIsNotANumber) {
  SetParam(QStringLiteral("PrnQuality"), QStringLiteral("abc"));
  int value = 7;
  const TFiscalOperationResult r = device_->ReadLayoutParam(QStringLiteral("PrnQuality"), value);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(r.ErrorCode, QString());
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Răspuns invalid la citirea parametrului PrnQuality: \"abc\"."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("CMD 255 PrnQuality"));
  EXPECT_EQ(r.RawResponse, FrameText(Frames().at(0).answer.chopped(1)));

  SetParam(QStringLiteral("PrnQuality"), QStringLiteral(" 14 "));
  EXPECT_TRUE(device_->ReadLayoutParam(QStringLiteral("PrnQuality"), value).Success);
  EXPECT_EQ(value, 14);
}

TEST_F(DatecsParamsTest, WritesAndTheirRefusal) {
  TFiscalOperationResult r = device_->WriteLayoutParam(QStringLiteral("LogoPrint"), 1);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(Commands(Frames()), (Cmds{{255, {"LogoPrint", "", "1"}}}));
  emu_.withDevice([](auto& d) {
    EXPECT_EQ(d.state().parameters["LogoPrint"], QStringLiteral("1"));
    d.queueReply(255, QStringLiteral("LogoPrint"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  r = device_->WriteLayoutParam(QStringLiteral("LogoPrint"), 0);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-101004"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Parametrul LogoPrint: Datecs Error Code (-101004): Eroare logica "
                                           ":Introducere gresita. Parametri incorecti"));
}

// ---- receipt layout -----------------------------------------------------------------

TEST_F(DatecsParamsTest, LayoutIsReadInOrder) {
  SetParam(QStringLiteral("PrnQuality"), QStringLiteral("13"));
  SetParam(QStringLiteral("EmptyLineAfterTotal"), QStringLiteral("1"));
  SetParam(QStringLiteral("Bold_payments"), QStringLiteral("2"));  // only 1 is on
  SetParam(QStringLiteral("ItemsCount"), QStringLiteral("1"));
  SetParam(QStringLiteral("LogoPrint"), QStringLiteral("1"));
  TFiscalReceiptLayout layout;
  TFiscalOperationResult r = device_->ReadReceiptLayout(layout);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(layout.PrintQuality, 13);
  EXPECT_TRUE(layout.EmptyLineAfterTotal);
  EXPECT_FALSE(layout.DoubleHeightTotal);
  EXPECT_FALSE(layout.BoldPayments);
  EXPECT_TRUE(layout.ItemsCount);
  EXPECT_TRUE(layout.LogoPrint);
  const QStringList order = {"PrnQuality", "EmptyLineAfterTotal", "DblHeigh_totalinreg", "Bold_payments",
                             "ItemsCount", "LogoPrint"};
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frames[i].params, (QStringList{order[i], "", ""}));

  // A failure ends the reading; what was read stays.
  emu_.withDevice([](auto& d) {
    d.queueReply(255, QStringLiteral("Bold_payments"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  r = device_->ReadReceiptLayout(layout);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-101004"));
  EXPECT_EQ(layout.PrintQuality, 13);
  EXPECT_TRUE(layout.EmptyLineAfterTotal);
  EXPECT_FALSE(layout.ItemsCount);  // never read
  EXPECT_FALSE(layout.LogoPrint);
}

TEST_F(DatecsParamsTest, LayoutWriteClampsTheQualityAndUpdatesOnlyOnAChange) {
  TFiscalReceiptLayout layout;
  layout.PrintQuality = 25;
  layout.DoubleHeightTotal = true;
  layout.LogoPrint = true;
  TFiscalOperationResult r = device_->WriteReceiptLayout(layout);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(Frames()), (Cmds{{255, {"PrnQuality", "", ""}},
                                      {255, {"PrnQuality", "", "20"}},
                                      {255, {"EmptyLineAfterTotal", "", "0"}},
                                      {255, {"DblHeigh_totalinreg", "", "1"}},
                                      {255, {"Bold_payments", "", "0"}},
                                      {255, {"ItemsCount", "", "0"}},
                                      {255, {"LogoPrint", "", "1"}},
                                      {202, {"UPDATE"}}}));
  EXPECT_EQ(r.RawRequest, FrameText(Frames().at(6).raw));  // the last write's result
  EXPECT_EQ(Sleeps(), std::vector<std::uint32_t>{6500});
  emu_.withDevice([](auto& d) { EXPECT_EQ(d.state().updates, 1); });

  // The same quality again: no "UPDATE", no pause.
  ClearRecords();
  layout.PrintQuality = 20;
  EXPECT_TRUE(device_->WriteReceiptLayout(layout).Success);
  EXPECT_EQ(Frames().size(), 7u);
  EXPECT_EQ(Sleeps().size(), 1u);

  // Below the range: 0. An "UPDATE" the device refuses leaves the result as
  // the last write's, and no pause.
  ClearRecords();
  layout.PrintQuality = -3;
  emu_.withDevice([](auto& d) { d.queueReply(202, DatecsReply::Error(QStringLiteral("-101004"))); });
  r = device_->WriteReceiptLayout(layout);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(Frames().at(1).params, (QStringList{"PrnQuality", "", "0"}));
  EXPECT_EQ(Frames().at(7).params, QStringList{"UPDATE"});
  EXPECT_EQ(Sleeps().size(), 1u);

  // A refused write ends the operation.
  ClearRecords();
  emu_.withDevice([](auto& d) {
    d.queueReply(255, QStringLiteral("Bold_payments"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  r = device_->WriteReceiptLayout(layout);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.startsWith(QStringLiteral("Parametrul Bold_payments: "))) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Writes(Frames()).size(), 4u);  // quality, two flags, the refused one
}

// ---- footer -------------------------------------------------------------------------

TEST_F(DatecsParamsTest, FooterRead) {
  SetFooter({"Multumim!", "  Revenim  \r", "", "Linia 4"});
  QStringList lines;
  int width = 0;
  TFiscalOperationResult r = device_->ReadFooter(lines, width);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(width, 42);
  EXPECT_EQ(lines, (QStringList{"Multumim!", "  Revenim", "", "Linia 4", "", "", "", "", "", ""}));
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 11u);
  EXPECT_EQ(frames[0].params, (QStringList{"PrintColumns", "", ""}));
  EXPECT_EQ(frames[10].params, (QStringList{"Footer", "9", ""}));

  // A failure at one index keeps the lines before it.
  emu_.withDevice([](auto& d) {
    d.queueReply(255, QStringLiteral("Footer"), DatecsReply::Ok({QStringLiteral("a")}));
    d.queueReply(255, QStringLiteral("Footer"), DatecsReply::Ok({QStringLiteral("b")}));
    d.queueReply(255, QStringLiteral("Footer"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  r = device_->ReadFooter(lines, width);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(lines, (QStringList{"a", "b"}));
  EXPECT_EQ(width, 42);
}

TEST_F(DatecsParamsTest, FooterWriteSendsOnlyTheLinesThatChange) {
  SetFooter({"Multumim!", "Revenim", "www.exemplu.ro", "Linia 4"});
  ClearRecords();
  TFiscalOperationResult r =
      device_->WriteFooter({"Multumim!", " Revenim ", "www.exemplu.ro", "Linia patru", "", "", "", "", "", ""});
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Writes(Frames()), (Cmds{{255, {"Footer", "3", "Linia patru"}}}));
  EXPECT_EQ(Footer(3), QStringLiteral("Linia patru"));

  // Lines beyond the list are emptied; an empty line goes as one blank.
  ClearRecords();
  r = device_->WriteFooter({"Multumim!", ""});
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(Writes(Frames()), (Cmds{{255, {"Footer", "1", " "}}, {255, {"Footer", "2", " "}},
                                    {255, {"Footer", "3", " "}}}));
}

TEST_F(DatecsParamsTest, FooterLinesAreFoldedAndCutToTheWidth) {
  SetParam(QStringLiteral("PrintColumns"), QStringLiteral("10"));
  SetFooter({});
  ClearRecords();
  const TFiscalOperationResult r = device_->WriteFooter({QStringLiteral("  Mulțumim și Vă așteptăm  "),
                                                         QStringLiteral("ÎNTÂLNIRE")});
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(Writes(Frames()), (Cmds{{255, {"Footer", "0", "Multumim s"}}, {255, {"Footer", "1", "INTALNIRE"}}}));
}

TEST_F(DatecsParamsTest, FooterWriteRefused) {
  SetFooter({"x", "x", "x", "d"});
  // The ten reads answered from the store, then the first write refused.
  emu_.withDevice([](auto& d) {
    for (int i = 0; i < 10; ++i)
      d.queueReply(255, QStringLiteral("Footer"), DatecsReply::Ok({i < 3 ? QStringLiteral("x") : i == 3 ? QStringLiteral("d") : QString()}));
    d.queueReply(255, QStringLiteral("Footer"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  const TFiscalOperationResult r = device_->WriteFooter({"x", "x", "x", "Nou"});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Rândul 4: Datecs Error Code (-101004): Eroare logica :Introducere "
                                           "gresita. Parametri incorecti"));
  EXPECT_EQ(Writes(Frames()), (Cmds{{255, {"Footer", "3", "Nou"}}}));
  EXPECT_EQ(Footer(3), QStringLiteral("d"));
}

TEST_F(DatecsParamsTest, FooterWriteNeedsTheRead) {
  emu_.withDevice([](auto& d) {
    d.queueReply(255, QStringLiteral("PrintColumns"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  EXPECT_FALSE(device_->WriteFooter({"x"}).Success);
  EXPECT_EQ(Frames().size(), 2u);  // the width read and its error text
}

// ---- logo ---------------------------------------------------------------------------

TFiscalLogo PatternLogo() {
  TFiscalLogo logo = TFiscalLogo::Blank(384, 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 384; ++x) logo.Pixels[static_cast<std::size_t>(y * 384 + x)] = (x * 7 + y * 3) % 5 == 0;
  return logo;
}

QByteArray Bmp(const TFiscalLogo& logo) {
  std::vector<uint8_t> bytes;
  LogoToBmpBytes(logo, bytes);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST(DatecsLogoText, PiecesAndProgress) {
  const QStringList pieces = SplitDatecsLogoText(QString(1441, QLatin1Char('A')));
  ASSERT_EQ(pieces.size(), 21);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pieces[i].size(), 72);
  EXPECT_EQ(pieces[20].size(), 1);
  EXPECT_TRUE(SplitDatecsLogoText(QString()).isEmpty());
  EXPECT_EQ(SplitDatecsLogoText(QString(144, QLatin1Char('B'))).size(), 2);

  std::vector<int> progress;
  for (int k = 1; k <= 21; ++k) progress.push_back(DatecsLogoProgress(k, 21));
  EXPECT_EQ(progress, (std::vector<int>{5, 9, 14, 18, 23, 27, 32, 36, 41, 45, 50, 54, 59, 63, 68, 72, 77, 81, 86, 90,
                                        95}));
  // Halves go to the even neighbour: 47.5, 9.5, 28.5.
  EXPECT_EQ(DatecsLogoProgress(1, 2), 48);
  EXPECT_EQ(DatecsLogoProgress(1, 10), 10);
  EXPECT_EQ(DatecsLogoProgress(3, 10), 28);
  EXPECT_EQ(DatecsLogoProgress(1, 0), 0);
}

TEST_F(DatecsParamsTest, LogoSizeWithoutTheDevice) {
  TDatecsFiscalDevice unconnected(Seams());
  int width = 0;
  int height = 0;
  const TFiscalOperationResult r = unconnected.GetLogoSize(width, height);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(width, 384);
  EXPECT_EQ(height, 96);
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetLogoSize"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("384x96"));
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsParamsTest, LogoUpload) {
  const TFiscalLogo logo = PatternLogo();
  const QByteArray text = Bmp(logo).toBase64();
  ASSERT_EQ(text.size(), 6228);
  std::vector<int> progress;
  const TFiscalOperationResult r = device_->UploadLogo(logo, [&](int p) { progress.push_back(p); });
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 1u + 87 + 1 + 1 + 1);
  EXPECT_EQ(frames[0].params, QStringList{"START"});
  for (int k = 1; k <= 87; ++k) {
    EXPECT_EQ(frames[k].cmd, 202);
    EXPECT_EQ(frames[k].params, QStringList{QString::fromLatin1(text.mid((k - 1) * 72, 72))});
  }
  EXPECT_EQ(frames[88].params, QStringList{"STOPP"});
  EXPECT_EQ(Commands({frames[89]}), (Cmds{{255, {"LogoPrint", "", "1"}}}));
  EXPECT_EQ(frames[90].params, QStringList{"UPDATE"});
  EXPECT_EQ(r.RawRequest, FrameText(frames[89].raw));  // the result of the LogoPrint write
  emu_.withDevice([&](auto& d) {
    EXPECT_EQ(d.state().logoBitmap, Bmp(logo));
    EXPECT_EQ(d.state().logoPieces, 87);
    EXPECT_EQ(d.state().parameters["LogoPrint"], QStringLiteral("1"));
  });
  EXPECT_EQ(Sleeps(), std::vector<std::uint32_t>{6500});

  ASSERT_EQ(progress.size(), 88u);
  for (int k = 1; k <= 87; ++k) {
    EXPECT_EQ(progress[k - 1], DatecsLogoProgress(k, 87));
    EXPECT_LE(std::abs(progress[k - 1] - k * 95.0 / 87), 0.5);
  }
  EXPECT_EQ(progress[86], 95);
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(DatecsParamsTest, LogoStoppRefusedThenStop) {
  emu_.withDevice([](auto& d) { d.queueReply(202, QStringLiteral("STOPP"), DatecsReply::Error(QStringLiteral("-101004"))); });
  const TFiscalLogo logo = PatternLogo();
  const TFiscalOperationResult r = device_->UploadLogo(logo, {});
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  std::vector<QString> ends;
  for (const auto& f : Frames())
    if (f.cmd == 202 && (f.params.value(0) == "STOPP" || f.params.value(0) == "STOP")) ends.push_back(f.params[0]);
  EXPECT_EQ(ends, (std::vector<QString>{"STOPP", "STOP"}));
  emu_.withDevice([&](auto& d) { EXPECT_EQ(d.state().logoBitmap, Bmp(logo)); });
}

TEST_F(DatecsParamsTest, LogoPieceRefused) {
  const TFiscalLogo logo = PatternLogo();
  const QString third = QString::fromLatin1(Bmp(logo).toBase64().mid(144, 72));
  emu_.withDevice([&](auto& d) { d.queueReply(202, third, DatecsReply::Error(QStringLiteral("-101004"))); });
  std::vector<int> progress;
  const TFiscalOperationResult r = device_->UploadLogo(logo, [&](int p) { progress.push_back(p); });
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Bucata 3 din 87: Datecs Error Code (-101004): Eroare logica :Introducere "
                                           "gresita. Parametri incorecti"));
  EXPECT_EQ(progress, (std::vector<int>{1, 2}));
  for (const auto& f : Frames()) EXPECT_NE(f.params.value(0), QStringLiteral("STOPP"));
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(DatecsParamsTest, LogoWithoutStartSendsNoPieces) {
  emu_.withDevice([](auto& d) { d.queueReply(202, QStringLiteral("START"), DatecsReply::Error(QStringLiteral("-101004"))); });
  bool called = false;
  const TFiscalOperationResult r = device_->UploadLogo(PatternLogo(), [&](int) { called = true; });
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(Commands(Frames()), (Cmds{{202, {"START"}}, {100, {"-101004"}}}));
  EXPECT_FALSE(called);
}

TEST_F(DatecsParamsTest, FailingProgressReceiverDoesNotStopTheUpload) {
  const TFiscalOperationResult r =
      device_->UploadLogo(PatternLogo(), [](int) { throw std::runtime_error("window closed"); });
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  emu_.withDevice([](auto& d) { EXPECT_EQ(d.state().logoUploads, 1); });
}

// ---- the device's link to the tax authority -----------------------------------------

TEST_F(DatecsParamsTest, AnafTransmission) {
  SetParam(QStringLiteral("LastConnectionZrepNum"), QStringLiteral("810"));
  SetParam(QStringLiteral("LastConnectionState"), QStringLiteral("Transmis"));
  SetParam(QStringLiteral("LastConnectionErrorCode"), QStringLiteral("-110800"));
  TFiscalAnafTransmission info;
  TFiscalOperationResult r = device_->ReadAnafTransmission(info);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(info.LastAttempt, QString());  // "00-00-00 …": never
  EXPECT_EQ(info.LastSentZ, 810);
  EXPECT_EQ(info.State, QStringLiteral("Transmis"));
  EXPECT_EQ(info.ErrorCode, QStringLiteral("-110800"));
  EXPECT_FALSE(DatecsErrorText(-110800).isEmpty());
  EXPECT_EQ(info.ErrorText, DatecsErrorText(-110800));
  EXPECT_EQ(info.LastZ, 812);  // from the last-receipt read
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetLastReceiptAndZNumber"));

  SetParam(QStringLiteral("LastConnectionDate"), QStringLiteral("12-03-24 10:15:00"));
  SetParam(QStringLiteral("LastConnectionErrorCode"), QStringLiteral("0"));
  r = device_->ReadAnafTransmission(info);
  EXPECT_EQ(info.LastAttempt, QStringLiteral("12-03-24 10:15:00"));
  EXPECT_EQ(info.ErrorCode, QStringLiteral("0"));
  EXPECT_EQ(info.ErrorText, QString());

  // A failed read ends it.
  emu_.withDevice([](auto& d) {
    d.queueReply(255, QStringLiteral("LastConnectionState"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  r = device_->ReadAnafTransmission(info);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(info.LastSentZ, 810);
  EXPECT_EQ(info.State, QString());
  EXPECT_EQ(info.LastZ, 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
