/*
 * Runs the real devserver binary in a child process and talks to it over loopback, both through
 * CNetSender and through raw sockets. Each test starts its own server, learns the port from the
 * line the server prints, and then connects to it. Replies and notifications land in the shared
 * seen() list only while the test drains the dispatcher, so the tests send first, drain until a
 * count is reached, and then compare order and content. Command-line checks bypass this and look
 * only at the exit status of the process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>

#include "NetTestSupport.h"
#include "net/CNetSender.h"

using namespace nettest;

namespace {

// The devserver as a child process on an ephemeral port.
class DevServer {
 public:
  // On any failure the port stays 0, which callers must test before connecting; a constructor
  // cannot use a fatal gtest assertion.
  explicit DevServer(const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      // The child's standard output becomes the pipe, so the parent can read the port that the
      // system picked for "--port 0".
      dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      execl(KIVO_DEVSERVER, KIVO_DEVSERVER, "--port", "0", "--mode", mode, "--max-seconds", "60", "--quiet",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char ch;
    pollfd p{fds[0], POLLIN, 0};
    // Reading single bytes stops exactly at the newline. The wait limit applies to each byte, and
    // a child that exits early ends the loop because read returns 0.
    while (line.find('\n') == std::string::npos && poll(&p, 1, kWaitMs) > 0 && read(fds[0], &ch, 1) == 1)
      line += ch;
    ::close(fds[0]);
    size_t colon = line.rfind(':');
    if (line.rfind("listening on 127.0.0.1:", 0) == 0 && colon != std::string::npos)
      m_port = unsigned(std::stoul(line.substr(colon + 1)));
  }
  ~DevServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      // Waiting after the signal reaps the child, so no zombie is left behind.
      waitpid(m_pid, &status, 0);
    }
  }
  unsigned port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  unsigned m_port = 0;
};

class DevServerTest : public ReceiverFixture {
 protected:
  void SetUp() override {
    ReceiverFixture::SetUp();
    recordErrors();
    recordHook();
  }
  std::unique_ptr<CNetSender> connected(unsigned port) {
    auto s = std::make_unique<CNetSender>();
    // Counting from the current size lets a second client wait for its own notification instead of
    // being satisfied by the first one's.
    size_t before = seenCodes().size();
    s->Connect("127.0.0.1", port);
    EXPECT_TRUE(drainUntil([&] { return seenCodes().size() > before; }));
    EXPECT_TRUE(s->SocketValid());
    return s;
  }
};

// Builds a payload that can be recomputed from the index alone. Lengths run from 0 to 699: index 0
// gives an empty body, 1 gives 37 bytes, and 19 gives 703 % 700 = 3.
std::string body(unsigned i) {
  std::string b((i * 37) % 700, '\0');
  for (size_t k = 0; k < b.size(); ++k) b[k] = char(i + k);
  return b;
}

TEST_F(DevServerTest, EchoReturnsEveryFrameOnceAndInOrder) {
  DevServer server("echo");
  ASSERT_NE(server.port(), 0u);
  auto client = connected(server.port());
  const unsigned n = 2000;
  for (unsigned i = 0; i < n; ++i) {
    std::string b = body(i);
    client->NewNetMsgAndSend(i + 1, b.data(), int(b.size()));
  }
  client->NewNetMsgAndSend(99999, nullptr, 20000);
  // The total is one connect notification, 2000 numbered frames and the final frame of 20000 zero
  // bytes: 2002 entries.
  ASSERT_TRUE(drainUntil([&] { return seen().size() >= n + 2; }, 20000));
  ASSERT_EQ(seen().size(), n + 2);
  EXPECT_EQ(seen()[0].code, 14u);
  for (unsigned i = 0; i < n; ++i) {
    const Seen& s = seen()[i + 1];
    ASSERT_EQ(s.id, i + 1);
    ASSERT_EQ(s.content, body(i)) << i;
  }
  EXPECT_EQ(seen().back().content, std::string(20000, '\0'));
}

TEST_F(DevServerTest, BroadcastReachesTheOtherClientsOnly) {
  DevServer server("broadcast");
  ASSERT_NE(server.port(), 0u);
  auto a = connected(server.port());
  auto b = connected(server.port());
  // Dropping the two connect notifications makes the list index equal the message id below.
  seen().clear();
  for (unsigned i = 0; i < 300; ++i) a->NewNetMsgAndSend(i, "from a", 6);
  ASSERT_TRUE(drainUntil([] { return seen().size() >= 300; }));
  b->NewNetMsgAndSend(1000, "from b", 6);  // goes to a; its arrival shows nothing else is pending
  ASSERT_TRUE(drainUntil([] { return seen().size() >= 301; }));
  ASSERT_EQ(seen().size(), 301u);
  for (unsigned i = 0; i < 300; ++i) ASSERT_EQ(seen()[i].id, i);
  EXPECT_EQ(seen()[300].content, "from b");
}

TEST(DevServerOptions, OutOfRangeOptionsAreRefused) {
  const std::vector<std::vector<const char*>> cases = {
      {"--port", "70000"},      {"--port", "-1"},        {"--mode", "chat"},
      {"--max-clients", "0"},   {"--max-clients", "1e30"}, {"--max-frame", "11"},
      {"--max-frame", "1e30"},  {"--max-seconds", "x"},  {"--port"},
  };
  for (const auto& args : cases) {
    pid_t pid = fork();
    if (pid == 0) {
      // Bounded, should a case be accepted after all.
      std::vector<const char*> argv = {KIVO_DEVSERVER, "--port", "0", "--max-seconds", "3"};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(nullptr);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execv(KIVO_DEVSERVER, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Status 2 is the refusal. A failed exec would give 127, and a signal would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST_F(DevServerTest, MalformedLengthsGetTheClientDropped) {
  DevServer server("echo");
  // The length counts the 12 header bytes, so 0 and 11 are too small; 0x80000000 is negative when
  // read as a signed 32-bit number.
  for (uint32_t len : {0u, 11u, 0x80000000u}) {
    seen().clear();
    Peer raw([&] {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(server.port()));
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
      return fd;
    }());
    raw.send(be32(len) + be32(1) + be32(0));
    EXPECT_TRUE(raw.waitClosed()) << len;
  }
  auto healthy = connected(server.port());  // the server survived them
  healthy->NewNetMsgAndSend(5, "ok", 2);
  ASSERT_TRUE(drainUntil([] { return seen().size() >= 2; }));
  EXPECT_EQ(seen()[1].content, "ok");
}

}  // namespace
