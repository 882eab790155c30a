#include "assets/CHttpDownloader.h"

#include <curl/curl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "engine/script/LuaEngine.h"

static_assert(FileDownloadResult::kErrorSize >= CURL_ERROR_SIZE, "libcurl's error buffer");

CHttpDownloader* CHttpDownloader::ms_pShared = nullptr;

namespace {

// The downloader's locks are recursive so that a handler running under the result lock may
// queue new requests through the same object.
void initRecursiveLock(pthread_mutex_t& lock) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lock, &attr);
  pthread_mutexattr_destroy(&attr);
}

class ScopedLock {
 public:
  explicit ScopedLock(pthread_mutex_t& lock) : m_kLock(lock) { pthread_mutex_lock(&m_kLock); }
  ~ScopedLock() { pthread_mutex_unlock(&m_kLock); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  pthread_mutex_t& m_kLock;
};

// libcurl's global state is set up once, on the main thread, before the first worker starts,
// and torn down at exit once every worker has been joined (before the TLS library's own exit
// handler runs), so no worker ever sets it up or uses it while the main thread exits.
bool g_bCurlReady = false;

std::atomic<long> g_nConnectTimeoutMs{CHttpDownloader::kConnectTimeoutMs};
std::atomic<long> g_nLowSpeedBytes{CHttpDownloader::kLowSpeedBytes};
std::atomic<long> g_nLowSpeedSeconds{CHttpDownloader::kLowSpeedSeconds};

// Every downloader not yet destroyed (main thread only); never freed, so exit handlers may
// still read it after static destructors ran.
std::vector<CHttpDownloader*>* liveDownloaders() {
  static std::vector<CHttpDownloader*>* live = new std::vector<CHttpDownloader*>();
  return live;
}

// Splits a path into its components, dropping empty ones and ".". A ".." is refused unless
// allowed, in which case it removes the component before it.
bool splitPath(const std::string& path, bool allowParent, std::vector<std::string>* parts) {
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!allowParent) return false;
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->push_back(part);
    }
    begin = end + 1;
  }
  return true;
}

// The full path of a download target, or "" when the target would not be a file inside the
// writable directory. The check is on the text: scripts name files by their stored paths.
std::string resolveTarget(const std::string& writable, const std::string& path) {
  std::vector<std::string> parts;
  if (path.empty() || !splitPath(path, false, &parts)) return "";
  if (path[0] == '/') {
    std::vector<std::string> base;
    splitPath(writable, true, &base);
    if (writable.empty() || writable[0] != '/' || parts.size() <= base.size()) return "";
    for (size_t i = 0; i < base.size(); ++i) {
      if (parts[i] != base[i]) return "";
    }
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(base.size()));
  }
  if (parts.empty()) return "";
  std::string target = writable;
  if (!target.empty() && target.back() != '/') target += '/';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) target += '/';
    target += parts[i];
  }
  return target;
}

// The real directory of a target, "" when it is not the writable directory or below it once
// symbolic links are resolved.
std::string realParentInside(const std::string& writable, const std::string& target) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
  char* realDir = realpath(dir.c_str(), nullptr);
  char* realBase = realpath(writable.c_str(), nullptr);
  std::string out;
  if (realDir && realBase) {
    std::string d = realDir;
    std::string b = realBase;
    if (d == b || (d.compare(0, b.size(), b) == 0 && (b == "/" || d[b.size()] == '/'))) out = d;
  }
  free(realDir);
  free(realBase);
  return out;
}

size_t fileWriter(char* data, size_t size, size_t count, void* sink) {
  return CHttpDownloader::write_file(data, size, count, static_cast<CHttpDownloader::FileSink*>(sink));
}

size_t bufferWriter(char* data, size_t size, size_t count, void* sink) {
  return CHttpDownloader::write_buffer(data, size, count, static_cast<CHttpDownloader::BufferSink*>(sink));
}

// Lets a transfer that has stalled end when the downloader is destroyed (libcurl calls this
// about once a second even while no data moves).
int abortCheck(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

engine::LuaStack* scriptStack() {
  engine::LuaEngine* engine = engine::ScriptEngineManager::shared()->getScriptEngine();
  return engine ? engine->getLuaStack() : nullptr;
}

void releaseHandler(int& handler) {
  if (handler) {
    if (engine::LuaEngine* engine = engine::ScriptEngineManager::shared()->getScriptEngine()) {
      engine->removeScriptHandler(handler);
    }
    handler = 0;
  }
}

}  // namespace

CHttpDownloader* CHttpDownloader::sharedHttpDownloader() {
  if (!ms_pShared) ms_pShared = new CHttpDownloader();
  return ms_pShared;
}

void CHttpDownloader::purgeSharedHttpDownloader() {
  CHttpDownloader* downloader = ms_pShared;
  if (!downloader) return;
  ms_pShared = nullptr;
  if (downloader->m_nProcessDepth > 0) {
    downloader->m_bPurgePending = true;  // its process() is running below this call
    return;
  }
  downloader->destroy();
}

void CHttpDownloader::setTransferLimits(long connectTimeoutMs, long lowSpeedBytes, long lowSpeedSeconds) {
  g_nConnectTimeoutMs = connectTimeoutMs;
  g_nLowSpeedBytes = lowSpeedBytes;
  g_nLowSpeedSeconds = lowSpeedSeconds;
}

void CHttpDownloader::stopAllAtExit() {
  // The process is ending: workers must be gone before the libraries they use are torn down.
  for (CHttpDownloader* downloader : *liveDownloaders()) downloader->stopWorker();
  if (g_bCurlReady) curl_global_cleanup();  // no worker is left to use it
  g_bCurlReady = false;
}

void CHttpDownloader::stopWorker() {
  m_bStop = true;
  if (!m_bThreadStarted) return;
  sem_post(&m_kWakeUp);
  pthread_join(m_kThread, nullptr);
  m_bThreadStarted = false;
}

CHttpDownloader::CHttpDownloader() {
  static bool once = [] {
    g_bCurlReady = curl_global_init(0) == CURLE_OK;
    // Registered after libcurl's set-up, so it runs before the exit handlers that set-up added.
    atexit(&CHttpDownloader::stopAllAtExit);
    return true;
  }();
  (void)once;
  liveDownloaders()->push_back(this);
  initRecursiveLock(m_kTaskLock);
  initRecursiveLock(m_kResultLock);
  initRecursiveLock(m_kProgressLock);
  sem_init(&m_kWakeUp, 0, 0);
  scheduleProcess();
  m_bThreadStarted = pthread_create(&m_kThread, nullptr, &CHttpDownloader::threadMain, this) == 0;
}

CHttpDownloader::~CHttpDownloader() {
  stopWorker();
  std::vector<CHttpDownloader*>* live = liveDownloaders();
  live->erase(std::remove(live->begin(), live->end(), this), live->end());
  // The semaphore outlives the worker: requests may post it even when the worker never ran.
  sem_destroy(&m_kWakeUp);
  for (FileDownloadResult* result : m_listResults) delete result;
  m_listResults.clear();
  m_listProgress.clear();
  for (FileDownloadTask* task : m_listTasks) delete task;
  m_listTasks.clear();
  pthread_mutex_destroy(&m_kTaskLock);
  pthread_mutex_destroy(&m_kResultLock);
  pthread_mutex_destroy(&m_kProgressLock);
  releaseHandler(m_nResponseHandler);
  releaseHandler(m_nProgressHandler);
}

void CHttpDownloader::scheduleProcess() {
  engine::Director::getInstance()->getScheduler()->schedule(
      this, kScheduleKey, [this](float dt) { process(dt); }, 0);
}

void CHttpDownloader::unscheduleProcess() {
  engine::Director::getInstance()->getScheduler()->unschedule(this, kScheduleKey);
}

void CHttpDownloader::destroy() {
  unscheduleProcess();
  release();
}

void CHttpDownloader::queueTask(FileDownloadTask* task) {
  ScopedLock lock(m_kTaskLock);
  m_listTasks.push_back(task);
  sem_post(&m_kWakeUp);
}

void CHttpDownloader::getContent(const char* url, int id) {
  FileDownloadTask* task = new FileDownloadTask();
  task->m_strUrl = url ? url : "";
  task->m_nId = id;
  queueTask(task);
}

void CHttpDownloader::saveToFile(const char* url, const char* path, int id) {
  FileDownloadTask* task = new FileDownloadTask();
  task->m_strUrl = url ? url : "";
  task->m_strPath = path ? path : "";
  task->m_strWritable = engine::FileUtils::getInstance()->getWritablePath();
  task->m_strTarget = resolveTarget(task->m_strWritable, task->m_strPath);
  task->m_nId = id;
  task->m_bToFile = true;
  queueTask(task);
}

void CHttpDownloader::register_callback(int handler) {
  if (handler == m_nResponseHandler) return;
  releaseHandler(m_nResponseHandler);
  m_nResponseHandler = handler;
}

void CHttpDownloader::register_progress_callback(int handler) {
  if (handler == m_nProgressHandler) return;
  releaseHandler(m_nProgressHandler);
  m_nProgressHandler = handler;
}

void CHttpDownloader::process(float dt) {
  ++m_nProcessDepth;
  process_response();
  process_progress();
  --m_nProcessDepth;
  if (m_nProcessDepth == 0 && m_bPurgePending) destroy();  // last: this object is gone after it
}

void CHttpDownloader::process_response() {
  // The lock stays held while handlers run; a handler may queue requests (task lock inside
  // result lock), which the worker never takes the other way round.
  ScopedLock lock(m_kResultLock);
  while (!m_listResults.empty()) {
    FileDownloadResult* result = m_listResults.front();
    m_listResults.pop_front();
    engine::LuaStack* stack = m_nResponseHandler ? scriptStack() : nullptr;
    if (stack) {
      stack->pushInt(result->m_nId);
      stack->pushInt(result->m_nCode);
      if (!result->m_vecData.empty()) {
        int length = static_cast<int>(result->m_vecData.size());
        stack->pushString(result->m_vecData.data(), length);
        stack->pushInt(length);
        stack->executeFunctionByHandler(m_nResponseHandler, 4);
      } else {
        stack->pushString(result->m_szError);
        stack->executeFunctionByHandler(m_nResponseHandler, 3);
      }
    }
    delete result;
  }
}

void CHttpDownloader::process_progress() {
  int64_t bytes = 0;
  {
    ScopedLock lock(m_kProgressLock);
    for (int32_t count : m_listProgress) bytes += count;
    m_listProgress.clear();
  }
  if (bytes <= 0 || !m_nProgressHandler) return;
  if (engine::LuaStack* stack = scriptStack()) {
    lua_pushnumber(stack->getLuaState(), static_cast<lua_Number>(bytes));
    stack->executeFunctionByHandler(m_nProgressHandler, 1);
  }
}

size_t CHttpDownloader::write_file(void* data, size_t size, size_t count, FileSink* sink) {
  if (sink->m_pOwner->m_bStop) return 0;
  size_t written = fwrite(data, size, count, sink->m_pFile);
  if (written != 0) {
    ScopedLock lock(sink->m_pOwner->m_kProgressLock);
    sink->m_pOwner->m_listProgress.push_back(static_cast<int32_t>(written * size));
  }
  return written;
}

size_t CHttpDownloader::write_buffer(void* data, size_t size, size_t count, BufferSink* sink) {
  if (sink->m_pOwner->m_bStop) return 0;
  FileDownloadResult* result = sink->m_pResult;
  size_t bytes = size * count;
  if (bytes > kMaxContentSize - result->m_vecData.size()) return 0;
  const char* begin = static_cast<const char*>(data);
  result->m_vecData.insert(result->m_vecData.end(), begin, begin + bytes);
  return bytes;
}

void* CHttpDownloader::threadMain(void* self) {
  static_cast<CHttpDownloader*>(self)->run();
  return nullptr;
}

void CHttpDownloader::run() {
  if (!g_bCurlReady) return;  // no download is ever made
  if (CURL* curl = curl_easy_init()) {
    for (;;) {
      if (sem_wait(&m_kWakeUp) != 0) {
        if (errno == EINTR) continue;  // a signal handler ran; the wake-up is still owed
        break;
      }
      if (m_bStop) break;
      FileDownloadTask* task = nullptr;
      {
        ScopedLock lock(m_kTaskLock);
        if (!m_listTasks.empty()) {
          task = m_listTasks.front();
          m_listTasks.pop_front();
        }
      }
      if (!task) continue;
      FileDownloadResult* result = new FileDownloadResult();
      result->m_nId = task->m_nId;
      perform(curl, task, result);
      delete task;
      ScopedLock lock(m_kResultLock);
      m_listResults.push_back(result);
    }
    curl_easy_cleanup(curl);
  }
}

void CHttpDownloader::perform(void* handle, FileDownloadTask* task, FileDownloadResult* result) {
  CURL* curl = static_cast<CURL*>(handle);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, result->m_szError);
  curl_easy_setopt(curl, CURLOPT_URL, task->m_strUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abortCheck);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_bStop);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, g_nConnectTimeoutMs.load());
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, g_nLowSpeedBytes.load());
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, g_nLowSpeedSeconds.load());
  if (task->m_bToFile) {
    performToFile(curl, task, result);
  } else {
    BufferSink sink{result, this};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &bufferWriter);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    result->m_nCode = curl_easy_perform(curl);
    // Over the cap (or cut short by destruction): the bytes so far are of no use.
    if (result->m_nCode == CURLE_WRITE_ERROR) std::vector<char>().swap(result->m_vecData);
  }
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
}

void CHttpDownloader::performToFile(void* handle, FileDownloadTask* task, FileDownloadResult* result) {
  CURL* curl = static_cast<CURL*>(handle);
  auto openFailed = [&] {
    result->m_nCode = -1;
    snprintf(result->m_szError, sizeof(result->m_szError), "open file failed %s", task->m_strPath.c_str());
  };
  // The directory is checked as it really is, so a link inside the writable directory cannot
  // take the file elsewhere; the file's own name is replaced, never followed, by the rename.
  std::string dir = task->m_strTarget.empty() ? "" : realParentInside(task->m_strWritable, task->m_strTarget);
  if (dir.empty()) return openFailed();
  size_t slash = task->m_strTarget.rfind('/');
  if (slash == std::string::npos) return openFailed();
  std::string target = (dir == "/" ? "" : dir) + task->m_strTarget.substr(slash);
  std::string temp = target + ".download-XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) return openFailed();
  struct stat old;
  fchmod(fd, stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : 0644);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    remove(temp.c_str());
    return openFailed();
  }
  FileSink sink{file, this};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &fileWriter);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  result->m_nCode = curl_easy_perform(curl);
  // Data still buffered may fail to reach the disk only now: that is a failed write too.
  if (fclose(file) != 0 && result->m_nCode == CURLE_OK) {
    result->m_nCode = CURLE_WRITE_ERROR;
    snprintf(result->m_szError, sizeof(result->m_szError), "%s", curl_easy_strerror(CURLE_WRITE_ERROR));
  }
  if (result->m_nCode != CURLE_OK) {
    remove(temp.c_str());  // the file it was to replace stays as it was
    return;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    remove(temp.c_str());
    openFailed();
  }
}
