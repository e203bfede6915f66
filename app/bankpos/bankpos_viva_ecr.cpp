#include "app/bankpos/bankpos_viva_ecr.h"

#include "app/bankpos/bankpos_viva.h"
#include "app/foundation/u_com_helpers.h"
#include "platform/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point ADeadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// "Socket Error # 10061 - Connection refused".
QString SocketErrorText(int ACode) {
  QString text = QStringLiteral("Socket Error # %1").arg(ACode);
  const QString words = TrimLow(QString::fromStdString(platform::WinsockErrorWords(ACode)));
  if (!words.isEmpty()) text += QStringLiteral(" - ") + words;
  return text;
}

// One TCP connection to the terminal, closed when the object goes.
class TEcrConnection {
 public:
  TEcrConnection() = default;
  ~TEcrConnection() { Close(); }
  TEcrConnection(const TEcrConnection&) = delete;
  TEcrConnection& operator=(const TEcrConnection&) = delete;

  // Raises EBankPosError with the failure's words.
  void Connect(const QString& AHost, int APort, int ATimeoutMs) {
    std::vector<sockaddr_in> addresses;
    const int resolved =
        platform::ResolveIPv4(AHost.toUtf8().constData(), std::to_string(APort), addresses);
    if (resolved != 0) throw EBankPosError(SocketErrorText(resolved));
    const auto deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
    int code = platform::kWsaEtimedout;
    for (const sockaddr_in& address : addresses) {
      code = TryConnect(address, MsLeft(deadline));
      if (code == 0) return;
    }
    throw EBankPosError(SocketErrorText(code));
  }

  void Write(const QByteArray& AData) {
    qsizetype done = 0;
    while (done < AData.size()) {
      const long n = platform::SendSome(FFd, reinterpret_cast<const std::uint8_t*>(AData.constData()) + done,
                                        static_cast<std::size_t>(AData.size() - done));
      if (n <= 0) throw EBankPosError(SocketErrorText(platform::LastSocketError()));
      done += n;
    }
  }

  // Exactly ACount bytes within ATimeoutMs, or EBankPosError.
  QByteArray Read(int ACount, std::uint32_t ATimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ATimeoutMs);
    QByteArray data;
    while (data.size() < ACount) {
      switch (platform::WaitReadable(FFd, MsLeft(deadline))) {
        case platform::WaitResult::TimedOut:
          throw EBankPosError(QStringLiteral("Read timed out."));
        case platform::WaitResult::Failed:
          throw EBankPosError(SocketErrorText(platform::LastSocketError()));
        case platform::WaitResult::Ready:
          break;
      }
      std::uint8_t buffer[4096];
      const std::size_t want = std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(ACount - data.size()));
      const long n = platform::ReceiveSome(FFd, buffer, want);
      if (n == 0) throw EBankPosError(QStringLiteral("Connection Closed Gracefully."));
      if (n < 0) throw EBankPosError(SocketErrorText(platform::LastSocketError()));
      data.append(reinterpret_cast<const char*>(buffer), n);
    }
    return data;
  }

  void Close() noexcept {
    if (FFd < 0) return;
    platform::ShutdownSocket(FFd);
    platform::CloseSocket(FFd);
    FFd = -1;
  }

 private:
  int TryConnect(const sockaddr_in& AAddress, int ATimeoutMs) {
    const int fd = platform::TcpSocket();
    if (fd < 0) return platform::LastSocketError();
    int code = 0;
    if (!platform::SetNonBlocking(fd, true)) {
      code = platform::LastSocketError();
    } else if (const int rc = platform::ConnectSocket(fd, AAddress); rc != 0) {
      if (rc != platform::kWsaEwouldblock) {
        code = rc;
      } else {
        switch (platform::WaitWritable(fd, ATimeoutMs)) {
          case platform::WaitResult::TimedOut:
            code = platform::kWsaEtimedout;
            break;
          case platform::WaitResult::Failed:
            code = platform::LastSocketError();
            break;
          case platform::WaitResult::Ready:
            code = platform::PendingSocketError(fd);
            break;
        }
      }
    }
    if (code == 0 && !platform::SetNonBlocking(fd, false)) code = platform::LastSocketError();
    if (code != 0) {
      platform::CloseSocket(fd);
      return code;
    }
    platform::SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    FFd = fd;
    return 0;
  }

  int FFd = -1;
};

// Four characters of a length: optional blanks, an optional sign, digits.
bool ParseLength(const QString& AText, int& ALength) {
  const QString text = AText.trimmed();
  bool ok = false;
  ALength = text.toInt(&ok, 10);
  return ok && ALength >= 0;
}

QString ReadVivaEcrMessage(TEcrConnection& AConnection, std::uint32_t ATimeoutMs) {
  QString length;
  try {
    length = BytesToText(AConnection.Read(4, ATimeoutMs));
  } catch (const EBankPosError& e) {
    throw EBankPosError(Text("ReadMessage Error: Reading message length: ") + e.Message());
  }
  int count = 0;
  if (!ParseLength(length, count))
    throw EBankPosError(Text("ReadMessage: Lenght not integer: ") + length);
  try {
    return length + BytesToText(AConnection.Read(count, ATimeoutMs));
  } catch (const EBankPosError& e) {
    throw EBankPosError(Text("ReadMessage Error: ") + e.Message());
  }
}

QString Field(const QStringList& AFields, int AIndex) {
  return AIndex < AFields.size() ? AFields.at(AIndex) : QString();
}

}  // namespace

QString VivaEcrAmount(std::int64_t AAmount) {
  return QString::number(AAmount / 100) + QLatin1Char('.') + ZeroPad(2, AAmount % 100);
}

QString BuildVivaEcrSale(const QString& AStoreId, bool ADemo, std::int64_t AAmount) {
  const QString body = QStringLiteral("|000001|200|00||") + VivaEcrAmount(AAmount) +
                       QStringLiteral("|0000|||||") + VivaEcrAmount(VivaIsvAmount(AAmount)) +
                       QLatin1Char('|') + VivaIsvClientId(ADemo) + QLatin1Char('|') +
                       VivaIsvClientSecret(ADemo) + QLatin1Char('|') + AStoreId;
  return ZeroPad(4, body.size()) + body;
}

const QStringList& VivaEcrFieldNames() {
  static const QStringList names = {
      "msgLength", "seqTxnId", "msgTypeResp", "msgCodeResp", "respCodeResp", "respMessageResp",
      "cardTypeResp", "accNumberResp", "refNumResp", "authCodeResp", "batchNumResp", "amountResp",
      "msgOptResp", "tipAmountResp", "foreignAmountResp", "foreignCurrencyCode",
      "exchangeRageInclMarkupResp", "dccMarkcupPercentage", "dccExchangeDateOfRateResp", "eftTidResp",
      "orderCode", "shortOrderCode", "MerchantReceiptPAN", "CardholderReceiptPAN",
      "CardholderReceiptText", "TransactionReceiptAcquirerZone", "CardholderName",
      "CardExpirationDate", "CardholderNameExpirationDateFlags", "transactionId",
      "transactionDateTime", "transactionType", "Reserved_1", "Reserved_2", "Reserved_3",
      "Reserved_4", "aadeTransactionId", "paidAmount", "transactionDateTime"};
  return names;
}

QString VivaEcrFieldsText(const QStringList& AFields) {
  QStringList lines;
  const QStringList& names = VivaEcrFieldNames();
  for (int i = 0; i < names.size(); ++i) {
    QString value = Field(AFields, i);
    if (names[i].contains(QLatin1String("PAN")) || names[i] == QLatin1String("accNumberResp"))
      value = MaskCardNumbers(value);
    lines << names[i] + QLatin1Char(':') + value;
  }
  return TrimLow(lines.join(QLatin1Char('\n')));
}

TVivaEcrDevice::TVivaEcrDevice(const TBankPosTerminalConfig& AConfig,
                               std::shared_ptr<IBankPosChannel> AChannel)
    : TBankPosDevice(AConfig, std::move(AChannel)) {}

void TVivaEcrDevice::SafeLog(const QString& AText) const {
  QString text = AText;
  if (!FSecret.isEmpty()) text.replace(FSecret, QStringLiteral("***"));
  Log(text, 0);
}

bool TVivaEcrDevice::DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  const bool demo = Config().Param(QStringLiteral("Demo")) == QLatin1String("1");
  const QString missing = VivaMissingCredentialsText(demo);
  if (!missing.isEmpty()) {
    AResult.ErrorMessage = missing;
    return false;
  }
  FSecret = VivaIsvClientSecret(demo);

  const QString host = Config().Param(QStringLiteral("TerminalIP"));
  const int port = Config().ParamInt(QStringLiteral("TerminalPort"), 8080);
  TEcrConnection connection;
  try {
    connection.Connect(host, port, static_cast<int>(FConnectTimeoutMs));
  } catch (const EBankPosError& e) {
    throw EBankPosError(Text("Nu mă pot conecta la terminalul Viva %1:%2: %3")
                            .arg(host, QString::number(port), e.Message()));
  }

  SafeLog(QStringLiteral("<< ") + ReadVivaEcrMessage(connection, FGreetingTimeoutMs));
  const QString message = BuildVivaEcrSale(Config().Param(QStringLiteral("StoreID")), demo, AAmount);
  SafeLog(QStringLiteral(">> ") + message);
  connection.Write(AsciiBytes(message));
  AResult.SaleSent = true;

  const QStringList fields = ReadVivaEcrMessage(connection, FReplyTimeoutMs).split(QLatin1Char('|'));
  connection.Close();
  AResult.FinalAnswer = !Field(fields, 4).isEmpty();
  AResult.TextOutput = VivaEcrFieldsText(fields);
  QString shown = AResult.TextOutput;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
  shown.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  SafeLog(QStringLiteral("<< ") + shown);

  AResult.ResponseCode = Field(fields, 4);
  AResult.CardNumber = MaskCardNumbers(Field(fields, 7));
  AResult.RRN = Field(fields, 8);
  AResult.AuthCode = Field(fields, 9);
  AResult.TerminalId = Field(fields, 19);
  if (AResult.ResponseCode == QLatin1String("00")) return true;
  AResult.ErrorMessage = Field(fields, 5);
  return false;
}
