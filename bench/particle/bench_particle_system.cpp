// The particle system simulating and drawing 2000 live particles side by side with LOVE 11.4's
// ParticleSystem (bench/peers/love-particles, run under xvfb-run on the same Mesa software
// renderer): particles per millisecond of update alone and of update + clear + draw + finished
// frame, ours over the peer's. The two take turns in one run: twelve rounds of 50 frames of
// ours and then 50 of the peer's (which waits on a pipe meanwhile); the ratios are the medians
// of the rounds' ratios, so that a slow spell of the machine weighs on both sides alike (the
// ratios of the whole runs are reported too). The effect (love_2000_drawn.json) matches the harness: emission
// that keeps 2000 alive for 2 s each from a 40 x 20 ellipse, speed 80..120, a constant force
// 40 down, damping 0.8 (friction without its size term), three colours over life ending at
// alpha 0, one 16 x 16 radial texture, additive blending, a 640 x 960 frame. Our generators
// draw at most 1000 quads a call, so the 2000 come from two generators of 1000. No scale_x.
// Size: the peer's sizes 1 -> 3 with variation 0.5 give each particle its own line from a
// start size in 1..2 to an end size in 2..3 (mean 1.5 -> 2.5 times 16 px). We cannot give each
// particle its own slope; we take that mean line (list 1.5 -> 2.5) times a start-size spread
// (0.5 +- 0.1375 times 32 px) set so that both fill the same: fill is most of a frame under
// the software renderer. Mean quad area in 16 px squared: the peer 4.11 (measured with
// bench/particle/peer-fill), ours 4.11 over the timed frames; the plain 1 -> 3 curve with a
// 0.75..1.25 spread gave 4.27. The spread of sizes at a given age still differs.
// What else still differs:
// - Emission: ours asks for 800 a second a generator and is held at 1000 live by the cap, so
//   births follow deaths in step-sized runs; the peer emits evenly at 1000 a second.
// - Count: ours is counted after the step's deaths (about 1967), the peer's after its births
//   (about 1999); both figures are per counted particle.
// - Calls: two draw calls of 1000 quads (six vertices a quad, no index array) against the
//   peer's one.
// - Surface: ours an offscreen surfaceless EGL frame (BGRA, no depth or stencil buffer)
//   finished with glFinish, the peer's an Xvfb window finished by its present (which also
//   copies the frame to the X server); same size, same renderer and thread count.
// - Shader: both multiply colour by texel in 32-bit floats (our engine's fragment shaders ask
//   for high precision where the implementation has it; at medium precision Mesa works in
//   16-bit floats, converting around the product).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Texture2D.h"
#include "particle/Generator.h"
#include "particle/ParticleSpace.h"
#include "particle/system/ParticleSystem.h"
#include "particle/system/ParticleSystemManager.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr int kLive = 2000;
// The two sides take turns: a round is kChunk frames of ours, then kChunk of the peer's.
constexpr int kChunk = 50;
constexpr int kRounds = 12;
using Clock = std::chrono::steady_clock;

// Milliseconds of update and of update + draw, and live particles summed over the frames.
struct Chunk {
  double updateMs = 0, allMs = 0, live = 0;
  void add(const Chunk& c) { updateMs += c.updateMs, allMs += c.allMs, live += c.live; }
  double updatePerMs() const { return live / updateMs; }
  double allPerMs() const { return live / allMs; }
};

size_t live(ParticleSystem* s) {
  size_t n = 0;
  for (Generator* g : s->getGenerators())
    for (auto& space : g->m_vecParticleSpaces) n += space->m_vecParticles.size();
  return n;
}

// The peer's 16 x 16 texture: white, alpha falling linearly from the centre to 0 at radius 8.
engine::Texture2D* dotTexture() {
  std::vector<unsigned char> px(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5;
      const double a = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) / 8.0);
      unsigned char* p = &px[size_t(y * 16 + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<unsigned char>(std::lround(a * 255));
    }
  auto* t = new engine::Texture2D();
  t->initWithData(px.data(), 16, 16);
  return t;
}

// Our side: the effect on a headless 640 x 960 frame, warmed up to 2000 live.
class Ours {
 public:
  bool start(std::string& error) {
    static engine::HeadlessGLView* view = [] {
      engine::HeadlessGLView* v = engine::HeadlessGLView::create(640, 960);
      if (v) {
        v->retain();
        engine::Director::getInstance()->setOpenGLView(v);
      }
      return v;
    }();
    if (!view) return error = "no headless GL context", false;
    engine::Director* director = engine::Director::getInstance();
    engine::Scene* scene = engine::Scene::create();
    director->runWithScene(scene);
    director->setClearColor(engine::Color4F(0, 0, 0, 1));

    ParticleSystemManager* m = ParticleSystemManager::sharedParticleSystemManager();
    std::ifstream in(BENCH_DRAWN_EFFECT, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (!m->LoadData("love_2000_drawn", bytes.data(), bytes.size())) return error = "the effect did not load", false;
    engine::Texture2D* dot = dotTexture();
    m->AddImage("particles/textures/dot.png", dot);
    dot->release();
    srand48(1);

    s_ = m->createWithNameLua(scene, 320, 480, "love_2000_drawn", 0);
    s_->unscheduleUpdate();  // stepped by hand below
    int warm = 0;
    while (live(s_) < size_t(kLive) && warm < 1000) s_->update(kDt), ++warm;
    for (int i = 0; i < 90; ++i) s_->update(kDt);  // into the steady state of births and deaths
    for (int i = 0; i < 10; ++i) director->mainLoop(0);
    glFinish();
    // Counted after each step, as the peer counts: the step's deaths (1/60 of the particles,
    // replaced by the next step's births) are already gone, so the count sits near 1967.
    if (live(s_) < kLive * 0.97)
      return error = "fewer than 2000 live particles (" + std::to_string(live(s_)) + ", warm-up " +
                     std::to_string(warm) + " steps)",
             false;
    return true;
  }

  Chunk frames(int k) {
    engine::Director* director = engine::Director::getInstance();
    Chunk c;
    for (int i = 0; i < k; ++i) {
      const auto t0 = Clock::now();
      s_->update(kDt);
      const auto t1 = Clock::now();
      director->mainLoop(0);  // clear, draw, present
      glFinish();             // the headless present only flushes: wait for the finished frame
      const auto t2 = Clock::now();
      c.updateMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
      c.allMs += std::chrono::duration<double, std::milli>(t2 - t0).count();
      c.live += double(live(s_));
    }
    return c;
  }

  void stop() { engine::Director::getInstance()->reset(); }

 private:
  ParticleSystem* s_ = nullptr;
};

// The peer's side: the harness under xvfb-run in its serving mode, asked for chunks of frames
// through a pipe and answering with their times; it waits on the pipe while we run ours.
class Peer {
 public:
  ~Peer() { stop(); }

  bool start(std::string& error) {
    signal(SIGPIPE, SIG_IGN);  // a peer that died is an error, not the end of the benchmark
    if (!benchsupport::onPath("love") || !benchsupport::onPath("xvfb-run"))
      return error = "skipped: love or xvfb-run missing (Debian packages love, xvfb): no peer figures", false;
    int toPeer[2], fromPeer[2];
    if (pipe(toPeer) != 0) return error = "no pipe for the peer", false;
    if (pipe(fromPeer) != 0) {
      close(toPeer[0]), close(toPeer[1]);
      return error = "no pipe for the peer", false;
    }
    const std::string harness = std::string(KIVO_SOURCE_DIR) + "/bench/peers/love-particles";
    const std::string live = std::to_string(kLive);
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1024x1024x24", "love", harness, live, "0",
                                     "serve"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, toPeer[1]);
    posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
    const int rc = posix_spawnp(&pid_, "xvfb-run", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toPeer[0]);
    close(fromPeer[1]);
    if (rc != 0) {
      close(toPeer[1]), close(fromPeer[0]);
      pid_ = -1;
      return error = "cannot run love", false;
    }
    to_ = fdopen(toPeer[1], "w");
    from_ = fdopen(fromPeer[0], "r");
    char line[512];
    while (fgets(line, sizeof line, from_)) {
      if (strstr(line, "renderer")) fprintf(stderr, "%s", line);
      if (strstr(line, "love particles: ready")) return true;
    }
    return error = "love did not start", false;
  }

  bool frames(int k, Chunk& c, std::string& error) {
    fprintf(to_, "%d\n", k);
    fflush(to_);
    char line[512];
    while (fgets(line, sizeof line, from_)) {
      int n = 0;
      double u = 0, a = 0, l = 0;
      if (sscanf(line, "love particles chunk: %d %lf %lf %lf", &n, &u, &a, &l) == 4 && n == k) {
        c = Chunk{u * 1e3, a * 1e3, l};
        return true;
      }
    }
    return error = "love printed no figures", false;
  }

  void stop() {
    if (to_) fprintf(to_, "quit\n"), fclose(to_), to_ = nullptr;
    if (from_) {
      char line[512];
      while (fgets(line, sizeof line, from_)) {
      }
      fclose(from_), from_ = nullptr;
    }
    if (pid_ > 0) waitpid(pid_, nullptr, 0), pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

void BM_SystemVersusLove(benchmark::State& state) {
  engine::setLogHook([](const char*) {});
  // The same software renderer settings as the peer's run.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("LP_NUM_THREADS", "4", 0);
  Chunk ours, peer;
  std::vector<double> updateRatios, drawRatios;
  std::string error;
  for (auto _ : state) {
    Ours side;
    Peer other;
    if (!side.start(error)) break;
    // Without the peer ours still runs, so that its figures are there.
    const bool withPeer = other.start(error);
    for (int r = 0; r < kRounds; ++r) {
      const Chunk c = side.frames(kChunk);
      ours.add(c);
      if (!withPeer) continue;
      Chunk p;
      if (!other.frames(kChunk, p, error)) break;
      peer.add(p);
      updateRatios.push_back(c.updatePerMs() / p.updatePerMs());
      drawRatios.push_back(c.allPerMs() / p.allPerMs());
    }
    side.stop();
    other.stop();
    std::printf("ours particles update: %.1f particles/ms, update+draw: %.1f particles/ms, live_avg=%.0f\n",
                ours.updatePerMs(), ours.allPerMs(), ours.live / (kRounds * kChunk));
    if (!error.empty()) break;
    std::printf("love particles update: %.1f particles/ms, update+draw: %.1f particles/ms, live_avg=%.0f\n",
                peer.updatePerMs(), peer.allPerMs(), peer.live / (kRounds * kChunk));
    std::printf("rounds of %d frames each side, ours over love:", kChunk);
    for (size_t i = 0; i < updateRatios.size(); ++i) std::printf(" %.3f/%.3f", updateRatios[i], drawRatios[i]);
    std::printf(" (update/update+draw)\n");
  }
  if (ours.live > 0) {
    state.counters["ours_update_ppms"] = ours.updatePerMs();
    state.counters["ours_draw_ppms"] = ours.allPerMs();
    state.counters["ours_live_avg"] = ours.live / (kRounds * kChunk);
  }
  if (!error.empty()) {
    std::printf("%s\n", error.c_str());
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["love_update_ppms"] = peer.updatePerMs();
  state.counters["love_draw_ppms"] = peer.allPerMs();
  state.counters["love_live_avg"] = peer.live / (kRounds * kChunk);
  // Medians of the rounds' ratios: each round's two sides ran within a second of each other.
  state.counters["update_ratio"] = benchsupport::median(updateRatios);
  state.counters["draw_ratio"] = benchsupport::median(drawRatios);
  state.counters["update_ratio_whole"] = ours.updatePerMs() / peer.updatePerMs();
  state.counters["draw_ratio_whole"] = ours.allPerMs() / peer.allPerMs();
}
BENCHMARK(BM_SystemVersusLove)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
