/*
 * Tests a websocket client with blocking calls against real loopback peers, from the TLS handshake
 * to the close. The fixture starts an echo peer, writes its certificate to a temporary file and
 * passes that file to connect as the only accepted authority. Connect, send and receive report
 * trouble through a result, never an exception, and a time-out has to be recognisable by its error
 * text. The last test works without the fixture and uses listeners that never complete a
 * handshake.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <string>

#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "support/loopback_http_server.h"

namespace vantrel {
namespace blocking_websocket_test {

using test::LoopbackHttpServer;

// A WSS echo peer whose certificate the client pins.
class BlockingWebSocketTest : public ::testing::Test {
 protected:
  // Echoes text with a prefix, so a reply cannot be confused with the message sent. Two words
  // trigger special behaviour: "bye" sends one last frame and closes, "bytes" answers with a
  // binary frame.
  void SetUp() override {
    ASSERT_TRUE(peer.listening());
    ASSERT_TRUE(dir.isValid());
    peer.set_socket_handler("/echo/", [](QWebSocket* socket) {
      // Passing the socket as context ends the connection when the socket is destroyed, so the
      // captured pointer is not used after that.
      QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString& text) {
        if (text == "bye") {
          // The frame has to go out before the close, because the close test expects to read it
          // after the peer has left.
          socket->sendTextMessage("last words");
          socket->close(QWebSocketProtocol::CloseCodeNormal, "done");
          return;
        }
        if (text == "bytes") {
          // The explicit length of 3 keeps the frame independent of any terminator. The first
          // byte, 0xff, can never occur in valid UTF-8.
          socket->sendBinaryMessage(QByteArray("\xff{}", 3));
          return;
        }
        socket->sendTextMessage("echo:" + text);
      });
    });
    ca_file = write_pem("ca.pem", peer.certificate_pem());
  }

  // The file object goes out of scope on return, which flushes and closes it, so the client can
  // read the full certificate by the path returned.
  std::string write_pem(const QString& name, const std::string& pem) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(pem.data(), static_cast<qint64>(pem.size()));
    return path.toStdString();
  }

  std::string echo_url() const { return "wss://127.0.0.1:" + std::to_string(peer.port()) + "/echo/"; }

  Result<std::shared_ptr<BlockingWebSocket>> open(const std::string& ca, double timeout_s = 5) const {
    return BlockingWebSocket::connect(echo_url(), WebSocketConnectOptions{timeout_s, ca});
  }

  // The peer picks its port when it starts, so the url has to be built from port() and cannot be a
  // constant.
  LoopbackHttpServer peer{LoopbackHttpServer::Options{true, 0}};
  QTemporaryDir dir;
  std::string ca_file;
};

TEST_F(BlockingWebSocketTest, SendsAndReceivesOverPinnedTls) {
  const auto socket = open(ca_file);
  ASSERT_TRUE(socket.ok) << socket.error;
  EXPECT_TRUE(socket.data->is_open());
  ASSERT_TRUE(socket.data->send_text("hello").ok);
  const Result<WebSocketFrame> frame = socket.data->receive(5);
  ASSERT_TRUE(frame.ok) << frame.error;
  EXPECT_EQ(frame.data.data, "echo:hello");
  EXPECT_FALSE(frame.data.binary);
}

// Converting the payload to text on the way would replace the 0xff byte and change the length.
TEST_F(BlockingWebSocketTest, BinaryFramesKeepTheirBytes) {
  const auto socket = open(ca_file);
  ASSERT_TRUE(socket.ok) << socket.error;
  ASSERT_TRUE(socket.data->send_text("bytes").ok);
  const Result<WebSocketFrame> frame = socket.data->receive(5);
  ASSERT_TRUE(frame.ok) << frame.error;
  EXPECT_TRUE(frame.data.binary);
  EXPECT_EQ(frame.data.data, std::string("\xff{}", 3));
}

TEST_F(BlockingWebSocketTest, CertificateOfAnotherCaIsRefused) {
  // A second peer supplies a valid certificate that did not sign the one the client will meet.
  LoopbackHttpServer other{LoopbackHttpServer::Options{true, 0}};
  const auto socket = open(write_pem("other.pem", other.certificate_pem()));
  ASSERT_FALSE(socket.ok);
  EXPECT_FALSE(socket.error.empty());
  // The connection fails during the TLS handshake, so the echo handler never gets a socket.
  EXPECT_EQ(peer.socket_count("/echo/"), 0);
}

// An empty CA path means the system's own certificate store, which does not know the peer's
// certificate.
TEST_F(BlockingWebSocketTest, SystemTrustRefusesTheThrowawayCertificate) {
  EXPECT_FALSE(open("").ok);
}

TEST_F(BlockingWebSocketTest, MissingCaFileFailsBeforeConnecting) {
  const auto socket = open(dir.filePath("absent.pem").toStdString());
  ASSERT_FALSE(socket.ok);
  // The message names the file, so the cause can be told from a network failure.
  EXPECT_NE(socket.error.find("absent.pem"), std::string::npos);
}

TEST_F(BlockingWebSocketTest, ReadTimeOutIsASocketTimeout) {
  const auto socket = open(ca_file);
  ASSERT_TRUE(socket.ok) << socket.error;
  // Nothing was sent, so the peer stays silent and the 50 ms run out. A time-out must leave the
  // connection usable, since callers poll with short waits.
  const Result<WebSocketFrame> frame = socket.data->receive(0.05);
  ASSERT_FALSE(frame.ok);
  EXPECT_TRUE(broker_gateway_socket::_is_socket_timeout(frame.error));
  EXPECT_TRUE(socket.data->is_open());
}

// Frames that arrived before the close are handed out first. Only then does receive fail, and with
// an error that is not a time-out, so a polling caller knows to stop waiting.
TEST_F(BlockingWebSocketTest, PeerCloseDeliversPendingFramesThenFails) {
  const auto socket = open(ca_file);
  ASSERT_TRUE(socket.ok) << socket.error;
  ASSERT_TRUE(socket.data->send_text("bye").ok);
  const Result<WebSocketFrame> last = socket.data->receive(5);
  ASSERT_TRUE(last.ok) << last.error;
  EXPECT_EQ(last.data.data, "last words");
  const Result<WebSocketFrame> after = socket.data->receive(5);
  ASSERT_FALSE(after.ok);
  EXPECT_FALSE(broker_gateway_socket::_is_socket_timeout(after.error)) << after.error;
  EXPECT_FALSE(socket.data->is_open());
  EXPECT_FALSE(socket.data->send_text("again").ok);
}

TEST_F(BlockingWebSocketTest, LocalCloseWakesAPendingReceive) {
  const auto socket = open(ca_file);
  ASSERT_TRUE(socket.ok) << socket.error;
  // The thread holds its own reference, so the socket outlives whichever side finishes first.
  std::shared_ptr<BlockingWebSocket> shared = socket.data;
  std::thread closer([shared] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shared->close();
  });
  const auto started = std::chrono::steady_clock::now();
  // The wait is set to 10 seconds and the close comes after about 50 ms. Returning within 5
  // seconds proves that the close woke the call and not the time-out.
  const Result<WebSocketFrame> frame = shared->receive(10);
  closer.join();
  EXPECT_FALSE(frame.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  shared->close();  // twice is harmless
  EXPECT_FALSE(shared->is_open());
}

TEST(BlockingWebSocketConnect, FailuresAreResults) {
  // A listener that accepts and never answers the handshake.
  QTcpServer silent;
  // The system completes the TCP connection for a listening socket by itself, so the client gets
  // connected and then waits for an upgrade reply that never comes.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const std::string silent_url = "ws://127.0.0.1:" + std::to_string(silent.serverPort()) + "/";
  // Listening once and closing again yields a port number on which nothing answers, so the
  // connection is refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const std::string refused_url = "ws://127.0.0.1:" + std::to_string(closed.serverPort()) + "/";
  closed.close();

  struct Case {
    std::string url;
    bool timed_out;
  };
  // Only the silent listener counts as a time-out; a refused port, a wrong scheme and a malformed
  // url are plain errors.
  for (const Case& c : {Case{silent_url, true}, Case{refused_url, false}, Case{"http://127.0.0.1:1/", false},
                        Case{"not a url", false}}) {
    const auto started = std::chrono::steady_clock::now();
    const auto socket = BlockingWebSocket::connect(c.url, WebSocketConnectOptions{0.3, ""});
    EXPECT_FALSE(socket.ok) << c.url;
    EXPECT_FALSE(socket.error.empty()) << c.url;
    EXPECT_EQ(broker_gateway_socket::_is_socket_timeout(socket.error), c.timed_out)
        << c.url << ": " << socket.error;
    // Allows well over the 0.3 second limit for slow machines, but still catches a connect that
    // ignores its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.url;
  }
}

}  // namespace blocking_websocket_test
}  // namespace vantrel
