#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a port chosen by the system), one thread per
// connection, every answer closing its connection. Paths:
//   /status/<n>        status n, body "status"
//   /bytes/<n>         200, n bytes of pattern(i) (zeros included)
//   /zeros/<n>         200, n zero bytes
//   /text/<s>          200, the text s
//   /echo/...          200, the request target itself
//   /cut/<n>           announces n bytes, sends the first half, closes
//   /stall/<n>         announces n bytes, sends the first half, then waits for the client to go
// The server thread blocks every signal, and so do its connection threads.
//   /trickle/<n>       200, n bytes of pattern(i) in 16 KB pieces 2 ms apart, until the client goes
//   /file/<name>       200, the bytes of a file registered with addFile
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();

  int port() const { return m_nPort; }
  std::string url(const std::string& path) const;

  void addFile(const std::string& name, const std::string& bytes);

  // Byte i of a /bytes/ body.
  static char pattern(size_t i) { return static_cast<char>((i * 31 + 7) % 251); }

  // Waits until the body of a /stall/ or /trickle/ answer has started (true) or the time
  // is up (false).
  bool waitForStalledBody(std::chrono::milliseconds timeout);
  // Waits until every connection has ended.
  bool waitForIdle(std::chrono::milliseconds timeout);

  // Request targets in order of arrival.
  std::vector<std::string> targets();

  // A port on 127.0.0.1 that nothing listens on.
  static int closedPort();

 private:
  void acceptLoop();
  void serve(int fd);
  bool waitForClientGone(int fd, int ms);

  int m_nListen = -1;
  int m_nPort = 0;
  int m_nWake[2] = {-1, -1};  // written at shutdown: wakes accept and stalled answers
  std::thread m_kAcceptThread;

  std::mutex m_kLock;
  std::condition_variable m_kChanged;
  std::vector<std::thread> m_vecConnections;
  std::vector<std::string> m_vecTargets;
  std::map<std::string, std::string> m_mapFiles;
  int m_nActive = 0;
  int m_nStalled = 0;
};
