/*
 * Replaces the global allocation operators of the whole test program, so that a test can measure
 * how much a piece of code allocates. It also turns effect fixtures into running generators and
 * captures the engine's log lines. Counting is off until an AllocationWindow opens, and the log
 * sink is in place only while a QuietLog lives. Both rest on process-wide state, so one of each at
 * a time is the rule.
 */
#include "ParticleTestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>

#include <unistd.h>

#include <gtest/gtest.h>

#include "particle/ParticleLog.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_count{0};
std::atomic<size_t> g_bytes{0};

void* Allocate(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(n, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would look like exhaustion, so one byte is requested; the
  // count still records 0.
  void* p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

std::mutex g_logMutex;
std::string g_lastLog;
void Hook(const char* line) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_lastLog = line;
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
// Memory from Allocate comes from malloc, so each form of delete must end in free.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace ptest {

std::vector<unsigned char> ReadFixture(const std::string& file) {
  std::ifstream in(std::string(PARTICLE_FIXTURES) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string TempPath(const std::string& name) {
  return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

void Running::Step(int steps) {
  for (int i = 0; i < steps; ++i)
    for (auto& g : generators) g->OnUpdate(kStep);
}

size_t Running::Live() const {
  size_t n = 0;
  for (const auto& g : generators)
    for (const auto& s : g->m_vecParticleSpaces) n += s->m_vecParticles.size();
  return n;
}

std::unique_ptr<Running> Launch(const std::string& stem) {
  std::vector<unsigned char> bytes = ReadFixture(stem + ".par");
  std::unique_ptr<Running> r(new Running());
  r->data.reset(new ParticleSystemData());
  particle::InputStream in(bytes.data(), static_cast<int32_t>(bytes.size()), particle::ENDIAN_BIG);
  EXPECT_TRUE(r->data->LoadFromStream(in)) << stem << ": " << in.Error();
  for (const auto& gd : r->data->m_vecGenerators) {
    // Generators get raw pointers to definitions owned by r->data. Running declares data first, so
    // the generators are destroyed before it.
    r->generators.emplace_back(new Generator(gd.get()));
    r->generators.back()->CreateParticleSpaces();
  }
  return r;
}

// Opening a window zeroes the totals, so a nested one would wipe the outer counts. Counting starts
// last, after both resets.
AllocationWindow::AllocationWindow() {
  g_count = 0;
  g_bytes = 0;
  g_counting = true;
}
AllocationWindow::~AllocationWindow() { g_counting = false; }
size_t AllocationWindow::Count() const { return g_count; }
size_t AllocationWindow::Bytes() const { return g_bytes; }

QuietLog::QuietLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_lastLog.clear();
  particle::setLogSink(Hook);
}
QuietLog::~QuietLog() { particle::setLogSink(nullptr); }
std::string QuietLog::Last() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_lastLog;
}

}  // namespace ptest
