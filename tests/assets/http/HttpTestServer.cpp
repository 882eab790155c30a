/*
 * Answers HTTP requests with bodies that are whole, cut short, stalled or slow, chosen by the
 * request path. One thread accepts, and each connection gets a thread that runs serve, closes its
 * socket and reports its end. The lock guards the counters, the recorded targets, the registered
 * files and the thread list; waiting tests are woken through the condition variable. The
 * destructor writes a byte to a pipe that each poll also watches, so it can join the threads even
 * while answers are stalled.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return; without it SIGPIPE could end the test process.
bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

// The length is what is announced, not what is sent: the cut and stall answers pass n and then
// send n / 2 bytes.
std::string header(int status, size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") +
         "\r\nContent-Length: " + std::to_string(length) +
         "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
}

constexpr size_t kTrickleChunk = 16384;

// On a match, rest gets what follows the prefix, so /status/404 gives 404. Without a match, rest
// is left alone.
bool startsWith(const std::string& s, const char* prefix, std::string* rest) {
  size_t n = strlen(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  *rest = s.substr(n);
  return true;
}

}  // namespace

HttpTestServer::HttpTestServer() {
  m_nListen = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_nListen, 64) != 0) {
    abort();
  }
  // Binding to port 0 lets the system choose, so the real port has to be read back. The accept
  // thread starts last, when the port and the pipe are ready for it.
  socklen_t len = sizeof(addr);
  getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &len);
  m_nPort = ntohs(addr.sin_port);
  if (pipe(m_nWake) != 0) abort();
  m_kAcceptThread = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  char byte = 1;
  (void)!write(m_nWake[1], &byte, 1);  // never read: stays readable for every waiter
  m_kAcceptThread.join();
  std::vector<std::thread> connections;
  {
    // The threads are moved out under the lock but joined without it, because each one takes the
    // lock to report its end and would otherwise deadlock with this join. The accept thread is
    // already joined, so no new ones appear.
    std::lock_guard<std::mutex> lock(m_kLock);
    connections.swap(m_vecConnections);
  }
  for (std::thread& t : connections) t.join();
  close(m_nListen);
  close(m_nWake[0]);
  close(m_nWake[1]);
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
}

void HttpTestServer::addFile(const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_kLock);
  m_mapFiles[name] = bytes;
}

bool HttpTestServer::waitForStalledBody(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_kLock);
  if (!m_kChanged.wait_for(lock, timeout, [this] { return m_nStalled > 0; })) return false;
  // Takes one started body off the count, so a second wait needs another body to start.
  --m_nStalled;
  return true;
}

bool HttpTestServer::waitForIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_kLock);
  return m_kChanged.wait_for(lock, timeout, [this] { return m_nActive == 0; });
}

std::vector<std::string> HttpTestServer::targets() {
  std::lock_guard<std::mutex> lock(m_kLock);
  return m_vecTargets;
}

// The system picks a free port, and closing the socket at once leaves nobody listening there, so a
// connect is refused.
int HttpTestServer::closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

void HttpTestServer::acceptLoop() {
  // Signals sent by tests are meant for other threads; connection threads inherit this.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    pollfd fds[2] = {{m_nListen, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept(m_nListen, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_kLock);
    // Counted before the thread exists, so waitForIdle cannot see zero between the accept and the
    // thread's start. The thread closes its socket before it lowers the count, so idle also means
    // closed.
    ++m_nActive;
    m_vecConnections.emplace_back([this, fd] {
      serve(fd);
      close(fd);
      std::lock_guard<std::mutex> done(m_kLock);
      --m_nActive;
      m_kChanged.notify_all();
    });
  }
}

// True means stop: the client closed, the connection failed or the server is shutting down. False
// means the time ran out or the client sent more bytes, which are read and dropped.
bool HttpTestServer::waitForClientGone(int fd, int ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return false;
  if (fds[1].revents) return true;
  char buf[256];
  return recv(fd, buf, sizeof(buf), MSG_DONTWAIT) <= 0;
}

void HttpTestServer::serve(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (request.size() > 65536) return;
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  size_t sp1 = request.find(' ');
  size_t sp2 = request.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  // For "GET /text/abc HTTP/1.1" the spaces are at 3 and 13, so this takes 13 - 3 - 1 = 9
  // characters from index 4: /text/abc.
  std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard<std::mutex> lock(m_kLock);
    m_vecTargets.push_back(target);
  }

  std::string arg;
  if (startsWith(target, "/status/", &arg)) {
    sendAll(fd, header(atoi(arg.c_str()), 6) + "status");
  } else if (startsWith(target, "/bytes/", &arg)) {
    size_t n = strtoul(arg.c_str(), nullptr, 10);
    if (!sendAll(fd, header(200, n))) return;
    std::string chunk;
    for (size_t sent = 0; sent < n; sent += chunk.size()) {
      // The last piece is shorter: 70000 bytes go out as 65536 and then 4464. The pattern is
      // indexed by the position in the whole body, so it runs on across pieces.
      chunk.assign(std::min<size_t>(65536, n - sent), '\0');
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern(sent + i);
      if (!sendAll(fd, chunk)) return;
    }
  } else if (startsWith(target, "/zeros/", &arg)) {
    size_t n = strtoul(arg.c_str(), nullptr, 10);
    if (!sendAll(fd, header(200, n))) return;
    static const std::string zeros(65536, '\0');
    for (size_t sent = 0; sent < n; sent += zeros.size()) {
      if (!sendAll(fd, zeros.data(), std::min(zeros.size(), n - sent))) return;
    }
  } else if (startsWith(target, "/text/", &arg)) {
    sendAll(fd, header(200, arg.size()) + arg);
  } else if (startsWith(target, "/echo/", &arg)) {
    sendAll(fd, header(200, target.size()) + target);
  } else if (startsWith(target, "/cut/", &arg)) {
    size_t n = strtoul(arg.c_str(), nullptr, 10);
    sendAll(fd, header(200, n) + std::string(n / 2, 'c'));
  } else if (startsWith(target, "/stall/", &arg)) {
    size_t n = strtoul(arg.c_str(), nullptr, 10);
    if (!sendAll(fd, header(200, n) + std::string(n / 2, 's'))) return;
    {
      std::lock_guard<std::mutex> lock(m_kLock);
      ++m_nStalled;
      m_kChanged.notify_all();
    }
    // A false result here means the client sent something and is still there, so the wait starts
    // again.
    while (!waitForClientGone(fd, -1)) {
    }
  } else if (startsWith(target, "/trickle/", &arg)) {
    size_t n = strtoul(arg.c_str(), nullptr, 10);
    if (!sendAll(fd, header(200, n))) return;
    bool told = false;
    for (size_t sent = 0; sent < n; sent += kTrickleChunk) {
      std::string chunk(std::min(kTrickleChunk, n - sent), '\0');
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern(sent + i);
      if (!sendAll(fd, chunk)) return;
      // Reported once, after the first piece, so one trickle answer satisfies one
      // waitForStalledBody call.
      if (!told) {
        std::lock_guard<std::mutex> lock(m_kLock);
        ++m_nStalled;
        m_kChanged.notify_all();
        told = true;
      }
      // Also serves as the 2 ms pause between pieces, ending early when the client goes.
      if (waitForClientGone(fd, 2)) return;
    }
  } else if (startsWith(target, "/file/", &arg)) {
    std::string body;
    bool found;
    {
      std::lock_guard<std::mutex> lock(m_kLock);
      auto it = m_mapFiles.find(arg);
      found = it != m_mapFiles.end();
      // Copied under the lock, so that the slow send below does not hold up other connections.
      if (found) body = it->second;
    }
    if (found) {
      sendAll(fd, header(200, body.size())) && sendAll(fd, body);
    } else {
      sendAll(fd, header(404, 6) + "status");
    }
  } else {
    sendAll(fd, header(404, 6) + "status");
  }
  // Ends the outgoing stream while the socket can still be read, so the client sees the end of the
  // body and can close first.
  shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes.
  waitForClientGone(fd, 2000);
}
