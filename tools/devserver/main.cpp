// kivo-devserver: a small game server on 127.0.0.1 speaking the client's frame protocol
// (a 12-byte big-endian header: length including the header, id, code; then the content).
// echo mode returns every frame to its sender; broadcast mode relays every frame to all
// other connected clients. Bounded: it stops after --max-seconds and drops any client that
// sends a malformed length or falls too far behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Also the smallest valid length, because the length field counts the header: a frame without
// content announces 12.
const size_t kHeader = 12;

// maxPending bounds the unsent bytes held for one client and has no option on the command line. A
// maxSeconds of 0 means no time limit.
struct Options {
  int port = 0;
  bool broadcast = false;
  double maxSeconds = 0;
  size_t maxClients = 32;
  size_t maxFrame = 16u * 1024u * 1024u;
  size_t maxPending = 64u * 1024u * 1024u;
  bool quiet = false;
};

// A connection and its buffers: in holds received bytes that do not yet make a whole frame, and
// out from outPos on is still to be sent. An fd of -1 marks a dropped client that reap() has yet
// to delete.
struct Client {
  int fd;
  int id;
  std::string in;
  std::string out;
  size_t outPos = 0;
};

// Setting a flag of this type is among the few things a signal handler may do; run() looks at it
// before each poll.
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

void usage(FILE* f) {
  fprintf(f,
          "usage: kivo-devserver [options]\n"
          "  A loopback server (127.0.0.1 only) speaking the game frame protocol.\n"
          "  --port N          port to listen on (default 0: any free port)\n"
          "  --mode echo       send every frame back to its sender (default)\n"
          "  --mode broadcast  relay every frame to every other connected client\n"
          "  --max-seconds S   stop after S seconds (default 0: until SIGINT or SIGTERM)\n"
          "  --max-clients N   refuse connections beyond N clients (1 to 100000, default 32)\n"
          "  --max-frame B     drop a client announcing a frame above B bytes (12 to 4294967295,\n"
          "                    default 16777216)\n"
          "  --quiet           log nothing but the listening line\n"
          "  --help            this text\n"
          "On start it prints \"listening on 127.0.0.1:PORT\" on standard output.\n"
          "A client sending a length below 12 or above --max-frame is disconnected.\n");
}

// Takes fractions, so "--max-seconds 1.5" works. A null s, meaning the option was the last
// argument, is simply not a number.
bool parseNumber(const char* s, double* out) {
  if (!s) return false;
  char* end = nullptr;
  errno = 0;
  double v = strtod(s, &end);
  if (errno || end == s || *end || v < 0) return false;
  *out = v;
  return true;
}

// The range tests are part of the branch conditions, so a missing, malformed or out-of-range value
// falls through to the last else and is refused like an unknown option.
bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    double n = 0;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      exit(0);
    } else if (a == "--quiet") {
      o->quiet = true;
      continue;
    } else if (a == "--mode" && v) {
      if (strcmp(v, "echo") == 0)
        o->broadcast = false;
      else if (strcmp(v, "broadcast") == 0)
        o->broadcast = true;
      else
        return false;
    } else if (a == "--port" && parseNumber(v, &n) && n <= 65535) {
      o->port = static_cast<int>(n);
    } else if (a == "--max-seconds" && parseNumber(v, &n)) {
      o->maxSeconds = n;
    } else if (a == "--max-clients" && parseNumber(v, &n) && n >= 1 && n <= 100000) {
      o->maxClients = static_cast<size_t>(n);
    } else if (a == "--max-frame" && parseNumber(v, &n) && n >= kHeader && n <= 4294967295.0) {
      o->maxFrame = static_cast<size_t>(n);
    } else {
      return false;
    }
    // Steps over the value just used; --quiet takes none and avoids this with continue.
    ++i;
  }
  return true;
}

// The bytes 00 00 01 02 give 258. Going through unsigned char matters where char is signed: a byte
// of 80 or more would otherwise spread its sign into the upper bits.
uint32_t readBE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Serves all clients from one thread around poll(). A client can be dropped deep inside a loop
// over clients, so drop() only closes and marks it, and reap() deletes the marked ones at the end
// of the round; until then pointers to them stay valid.
class Server {
 public:
  explicit Server(const Options& o) : m_opt(o) {}

  bool listenOn() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0) return false;
    int one = 1;
    // Lets the server take the same port again right after a stop, while old connections still
    // linger in TIME_WAIT.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(m_opt.port));
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
    if (listen(m_listen, 16) != 0) return false;
    socklen_t len = sizeof(addr);
    // With port 0 the system picks the port, and this is how the number to print is learned.
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    // acceptClients() calls accept until it fails, which would block on a blocking socket.
    setNonBlocking(m_listen);
    printf("listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
    // Output to a pipe is buffered in blocks, so without this a script waiting for the line would
    // not see it.
    fflush(stdout);
    return true;
  }

  void run() {
    auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
      // A signal that lands between the test of g_stop and the poll does not interrupt it; the 200
      // ms limit keeps the delay short.
      int timeout = 200;
      if (m_opt.maxSeconds > 0) {
        double left = m_opt.maxSeconds -
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0) break;
        // Rounded up so the wait does not end early and spin: 0.0504 s left gives 51 ms.
        if (left * 1000 < timeout) timeout = static_cast<int>(left * 1000) + 1;
      }
      std::vector<pollfd> fds;
      fds.push_back(pollfd{m_listen, POLLIN, 0});
      for (auto& c : m_clients) {
        short ev = POLLIN;
        // Asked for only while bytes wait. A socket is nearly always writable, so asking every
        // time would make poll return at once, over and over.
        if (c->outPos < c->out.size()) ev |= POLLOUT;
        fds.push_back(pollfd{c->fd, ev, 0});
      }
      int n = poll(fds.data(), fds.size(), timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Indexes of fds[i + 1] match m_clients[i] as it was when polled.
      std::vector<Client*> polled;
      // acceptClients() may grow m_clients, and the new clients have no entry in fds; this copy
      // keeps the two lists in step.
      for (auto& c : m_clients) polled.push_back(c.get());
      if (fds[0].revents & POLLIN) acceptClients();
      for (size_t i = 0; i < polled.size(); ++i) {
        Client* c = polled[i];
        // A client handled earlier in this round may have dropped this one by relaying a frame to
        // it.
        if (!alive(c)) continue;
        short re = fds[i + 1].revents;
        // Hang-ups and errors go the same way, since recv then returns the end or the error and
        // readFrom() drops the client.
        if (re & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
        if (alive(c) && (re & POLLOUT)) flush(c);
      }
      reap();
    }
    for (auto& c : m_clients) close(c->fd);
    close(m_listen);
    note("stopped");
  }

 private:
  void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (m_opt.quiet) return;
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "kivo-devserver: ");
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, "\n");
    va_end(ap);
  }

  bool alive(Client* c) const { return c->fd >= 0; }

  void drop(Client* c, const char* why) {
    if (c->fd < 0) return;
    note("client %d: %s", c->id, why);
    close(c->fd);
    c->fd = -1;
  }

  // Moves the living clients to a new list; the dropped ones are destroyed with the old list on
  // return.
  void reap() {
    std::vector<std::unique_ptr<Client>> keep;
    for (auto& c : m_clients)
      if (c->fd >= 0) keep.push_back(std::move(c));
    m_clients.swap(keep);
  }

  void acceptClients() {
    for (;;) {
      int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) return;
      if (m_clients.size() >= m_opt.maxClients) {
        // Accepting and closing takes the connection out of the queue; left there, it would keep
        // waking poll.
        close(fd);
        note("refused a client: %zu connected", m_clients.size());
        continue;
      }
      setNonBlocking(fd);
      int one = 1;
      // Sends small frames at once instead of holding them back to be joined with later ones.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      auto c = std::make_unique<Client>();
      c->fd = fd;
      c->id = ++m_nextId;
      note("client %d connected", c->id);
      m_clients.push_back(std::move(c));
    }
  }

  // Reads until the socket has no more to give. Nothing is dropped on EAGAIN or EINTR; poll
  // reports the client again when there is more.
  void readFrom(Client* c) {
    char buf[65536];
    for (;;) {
      ssize_t r = recv(c->fd, buf, sizeof(buf), 0);
      if (r > 0) {
        c->in.append(buf, static_cast<size_t>(r));
        if (!frames(c)) return;
        continue;
      }
      if (r == 0) {
        drop(c, "closed");
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        drop(c, strerror(errno));
      }
      return;
    }
  }

  // Hands on every complete frame; false when the client was dropped.
  bool frames(Client* c) {
    size_t pos = 0;
    // The length field alone is enough to go on, so a bad length is refused before the rest of the
    // header is in.
    while (c->in.size() - pos >= 4) {
      uint32_t len = readBE32(c->in.data() + pos);
      // The lower bound also guarantees that pos advances, and the upper one limits how much an
      // unfinished frame can gather in c->in.
      if (len < kHeader || len > m_opt.maxFrame) {
        drop(c, "bad frame length");
        return false;
      }
      // The rest waits for the next recv. With 30 bytes holding a frame of 12 and part of one of
      // 20, the first is handed on, 18 bytes are too few, and they stay after the erase.
      if (c->in.size() - pos < len) break;
      const char* frame = c->in.data() + pos;
      if (m_opt.broadcast) {
        for (auto& other : m_clients)
          if (other.get() != c && alive(other.get())) queue(other.get(), frame, len);
      } else {
        queue(c, frame, len);
      }
      pos += len;
      // In echo mode queue() may have dropped the sender itself.
      if (!alive(c)) return false;
    }
    c->in.erase(0, pos);
    return true;
  }

  // Tries to send straight away; what the socket does not take stays in c->out until run() sees it
  // writable. The limit counts unsent bytes only, and the new frame with them.
  void queue(Client* c, const char* data, size_t len) {
    if (c->out.size() - c->outPos + len > m_opt.maxPending) {
      drop(c, "too far behind");
      return;
    }
    c->out.append(data, len);
    flush(c);
  }

  void flush(Client* c) {
    while (alive(c) && c->outPos < c->out.size()) {
      // With MSG_NOSIGNAL a peer that has gone gives an error here rather than a SIGPIPE.
      ssize_t w = send(c->fd, c->out.data() + c->outPos, c->out.size() - c->outPos, MSG_NOSIGNAL);
      if (w > 0) {
        c->outPos += static_cast<size_t>(w);
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else {
        drop(c, "send failed");
      }
    }
    // Sent bytes are only skipped by outPos. They are removed when everything is out or when more
    // than 1 MiB of them has piled up, so the remainder is not moved after every small send.
    if (c->outPos == c->out.size()) {
      c->out.clear();
      c->outPos = 0;
    } else if (c->outPos > (1u << 20)) {
      c->out.erase(0, c->outPos);
      c->outPos = 0;
    }
  }

  Options m_opt;
  int m_listen = -1;
  int m_nextId = 0;
  std::vector<std::unique_ptr<Client>> m_clients;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parseArgs(argc, argv, &opt)) {
    usage(stderr);
    return 2;
  }
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  signal(SIGPIPE, SIG_IGN);
  Server server(opt);
  if (!server.listenOn()) {
    // errno is still that of the call that made listenOn() return false.
    fprintf(stderr, "kivo-devserver: cannot listen on 127.0.0.1:%d: %s\n", opt.port, strerror(errno));
    return 1;
  }
  server.run();
  return 0;
}
