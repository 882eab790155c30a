#pragma once
// Downloads URLs one at a time on a worker thread (libcurl, easy interface), into memory or
// into files below the writable directory, and reports results and file progress to two
// script handlers once per frame on the main thread. Every call here is main-thread only
// except the write call-backs, which libcurl calls on the worker.
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "engine/Object.h"

// One queued request. The texts are kept whole: a cut URL would fetch another resource and
// a cut path would write another file.
struct FileDownloadTask {
  std::string m_strUrl;
  std::string m_strPath;    // the target as given; empty for a download into memory
  std::string m_strTarget;  // its full path, empty when it would leave the writable directory
  std::string m_strWritable;  // the writable directory when the request was made
  int32_t m_nId = 0;
  bool m_bToFile = false;
};

// One finished request, queued by the worker for the main thread.
struct FileDownloadResult {
  static constexpr size_t kErrorSize = 256;  // libcurl's error buffer size

  int32_t m_nId = 0;
  int32_t m_nCode = 0;  // libcurl's result code, -1 when the target file could not be opened
  char m_szError[kErrorSize] = {};
  std::vector<char> m_vecData;  // the body of a download into memory
};

class CHttpDownloader : public engine::Object {
 public:
  static CHttpDownloader* sharedHttpDownloader();
  // Destroys the singleton: its transfer in progress is cut short (removing a partly written
  // file), queued requests and undelivered results are dropped, no handler is called, and the
  // main thread waits for the worker to end. Called from inside one of its handlers,
  // the slot is cleared at once, so sharedHttpDownloader() already gives a fresh downloader,
  // and the old one is destroyed when its current process step ends.
  static void purgeSharedHttpDownloader();

  void getContent(const char* url, int id);
  // A relative path is taken below the writable directory; an absolute one must lie inside
  // it, and so must its directory once symbolic links are followed. Any other target fails
  // with -1 "open file failed <path>" and nothing is written. The body goes to a temporary
  // file beside the target, renamed over it only when the transfer succeeded: a failed
  // download leaves the file it was to replace as it was.
  void saveToFile(const char* url, const char* path, int id);

  // Handler references, owned from here on; a previous one is released first.
  void register_callback(int handler);
  void register_progress_callback(int handler);

  // The per-frame step, scheduled on the engine's scheduler: results, then progress.
  void process(float dt);

  // Where the write call-backs put a download's bytes.
  struct FileSink {
    FILE* m_pFile;
    CHttpDownloader* m_pOwner;
  };
  struct BufferSink {
    FileDownloadResult* m_pResult;
    CHttpDownloader* m_pOwner;
  };
  // libcurl write call-backs (worker thread). A short count makes libcurl abort the transfer,
  // which they use when the downloader is being destroyed or memory content exceeds its cap.
  static size_t write_file(void* data, size_t size, size_t count, FileSink* sink);
  static size_t write_buffer(void* data, size_t size, size_t count, BufferSink* sink);

  // Largest body a download into memory may hold; a larger one fails with libcurl's write
  // error and no bytes.
  static constexpr size_t kMaxContentSize = 64u * 1024 * 1024;

  // A transfer that cannot connect within the connect time-out, or that moves fewer than
  // the low-speed limit's bytes a second for its whole time, ends with libcurl's time-out
  // code and text, and the queue moves on.
  static constexpr long kConnectTimeoutMs = 30000;
  static constexpr long kLowSpeedBytes = 1;
  static constexpr long kLowSpeedSeconds = 60;
  // Applies to transfers started afterwards, by any downloader (tests shorten them).
  static void setTransferLimits(long connectTimeoutMs, long lowSpeedBytes, long lowSpeedSeconds);

  // The key of process() on the engine's scheduler.
  static constexpr const char* kScheduleKey = "CHttpDownloader::process";

  CHttpDownloader(const CHttpDownloader&) = delete;
  CHttpDownloader& operator=(const CHttpDownloader&) = delete;

 private:
  CHttpDownloader();
  ~CHttpDownloader() override;

  void queueTask(FileDownloadTask* task);
  void process_response();
  void process_progress();
  void scheduleProcess();
  void unscheduleProcess();
  void destroy();  // unschedules and drops the last reference

  // Ends and joins the worker; its transfer in progress is cut short. Idempotent.
  void stopWorker();
  static void stopAllAtExit();

  static void* threadMain(void* self);
  void run();
  void perform(void* curl, FileDownloadTask* task, FileDownloadResult* result);
  void performToFile(void* curl, FileDownloadTask* task, FileDownloadResult* result);

  int m_nResponseHandler = 0;
  int m_nProgressHandler = 0;

  std::deque<FileDownloadTask*> m_listTasks;
  pthread_mutex_t m_kTaskLock;
  std::deque<FileDownloadResult*> m_listResults;
  pthread_mutex_t m_kResultLock;
  std::deque<int32_t> m_listProgress;
  pthread_mutex_t m_kProgressLock;

  sem_t m_kWakeUp;
  std::atomic<bool> m_bStop{false};
  pthread_t m_kThread;
  bool m_bThreadStarted = false;

  // Main thread only: depth of running process() steps and a purge waiting for them.
  int m_nProcessDepth = 0;
  bool m_bPurgePending = false;

  static CHttpDownloader* ms_pShared;
};
