// Drawing 2000 sprites headless, three ways in alternation within one run:
//  - a sprite batch node (one draw call),
//  - the same sprites drawn one call each,
//  - a plain GL loop writing the same quads into an array and drawing them in one call.
// Counters: "batch_over_raw" (batch cost over the plain loop) and "alone_over_batch".
// A second benchmark keeps a batch of 1000 sprites that never change and measures what a frame
// costs it: "static_update_over_transform" is the batch's quad update over a plain loop
// transforming the same 1000 quads, "static_frame_over_raw" a whole drawn frame of the batch
// over the plain loop's drawn frame; one sprite in a hundred moving gives the "moving_" pair.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/MatrixStack.h"
#include "engine/Node.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"

using namespace engine;

namespace {

constexpr int kSprites = 2000;
using Clock = std::chrono::steady_clock;

struct Setup {
  HeadlessGLView* view;
  Texture2D* tex;
  SpriteBatchNode* batch;
  Node* loose;
  std::vector<Point> positions;
};

Setup& setup() {
  static Setup* s = [] {
    auto* st = new Setup();
    st->view = HeadlessGLView::create(256, 256);
    st->view->retain();
    Director::getInstance()->setOpenGLView(st->view);
    std::vector<unsigned char> px(8 * 8 * 4, 255);
    st->tex = new Texture2D();
    st->tex->initWithData(px.data(), 8, 8);
    st->batch = SpriteBatchNode::createWithTexture(st->tex, kSprites);
    st->batch->retain();
    st->loose = Node::create();
    st->loose->retain();
    for (int i = 0; i < kSprites; ++i) {
      Point p(float(i % 50) * 5, float(i / 50) * 6);
      st->positions.push_back(p);
      for (Node* parent : {static_cast<Node*>(st->batch), st->loose}) {
        Sprite* s = Sprite::createWithTexture(st->tex);
        s->setPosition(p);
        s->setRotation(float(i));
        parent->addChild(s);
      }
    }
    MatrixStack::current()->setProjectionOrtho(0, 256, 0, 256, -1, 1);
    return st;
  }();
  return *s;
}

double drawNode(Node* n) {
  const auto t0 = Clock::now();
  glClear(GL_COLOR_BUFFER_BIT);
  n->visit();
  glFinish();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The quads of n sprites at positions rotated by their index, as the batch would write them.
void transformQuads(const std::vector<Point>& positions, int n, std::vector<V3F_C4B_T2F_Quad>& quads) {
  for (int i = 0; i < n; ++i) {
    const float a = -float(i) * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    const Point& p = positions[size_t(i)];
    auto put = [&](V3F_C4B_T2F& v, float x, float y, float u, float t) {
      x -= 4;
      y -= 4;
      v.vertices = {p.x + c * x - s * y, p.y + s * x + c * y, 0};
      v.colors = Color4B(255, 255, 255, 255);
      v.texCoords = {u, t};
    };
    put(quads[size_t(i)].tl, 0, 8, 0, 0);
    put(quads[size_t(i)].bl, 0, 0, 0, 1);
    put(quads[size_t(i)].tr, 8, 8, 1, 0);
    put(quads[size_t(i)].br, 8, 0, 1, 1);
  }
}

// What the batch amounts to, written directly: transform, fill, one draw call.
double drawRaw(Setup& st, int n = kSprites) {
  static std::vector<V3F_C4B_T2F_Quad> quads(kSprites);
  static std::vector<GLushort> indices = [] {
    std::vector<GLushort> v(size_t(kSprites) * 6);
    for (int i = 0; i < kSprites; ++i) {
      const GLushort b = GLushort(i * 4);
      const GLushort q[6] = {b, GLushort(b + 1), GLushort(b + 2), GLushort(b + 3), GLushort(b + 2), GLushort(b + 1)};
      for (int k = 0; k < 6; ++k) v[size_t(i) * 6 + k] = q[k];
    }
    return v;
  }();
  const auto t0 = Clock::now();
  glClear(GL_COLOR_BUFFER_BIT);
  transformQuads(st.positions, n, quads);
  GLProgram* prog = ShaderCache::getInstance()->programForKey(kShader_PositionTextureColor);
  prog->setUniformsForBuiltins();
  GLStateCache* gl = GLStateCache::getInstance();
  gl->blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl->bindTexture2D(st.tex->getName());
  gl->enableVertexAttribs(kVertexAttribFlag_PosColorTex);
  const char* base = reinterpret_cast<const char*>(quads.data());
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  glVertexAttribPointer(kVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, vertices));
  glVertexAttribPointer(kVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(V3F_C4B_T2F, colors));
  glVertexAttribPointer(kVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(V3F_C4B_T2F, texCoords));
  glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, indices.data());
  glFinish();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_SpriteDrawing(benchmark::State& state) {
  Setup& st = setup();
  double batch = 0, alone = 0, raw = 0;
  for (auto _ : state) {
    batch += drawNode(st.batch);
    alone += drawNode(st.loose);
    raw += drawRaw(st);
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
  state.counters["batch_over_raw"] = batch / raw;
  state.counters["alone_over_batch"] = alone / batch;
}
BENCHMARK(BM_SpriteDrawing)->Unit(benchmark::kMillisecond);

constexpr int kStatic = 1000;

// A batch of kStatic sprites laid out as the first kStatic of setup(); `moving` of them (spread
// evenly) are nudged every frame.
SpriteBatchNode* staticBatch() {
  static SpriteBatchNode* b = [] {
    Setup& st = setup();
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(st.tex, kStatic);
    batch->retain();
    for (int i = 0; i < kStatic; ++i) {
      Sprite* s = Sprite::createWithTexture(st.tex);
      s->setPosition(st.positions[size_t(i)]);
      s->setRotation(float(i));
      batch->addChild(s);
    }
    return batch;
  }();
  return b;
}

void runStatic(benchmark::State& state, int moving) {
  Setup& st = setup();
  SpriteBatchNode* batch = staticBatch();
  std::vector<V3F_C4B_T2F_Quad> quads(kStatic);
  double update = 0, transform = 0, frame = 0, raw = 0;
  int tick = 0;
  for (auto _ : state) {
    ++tick;
    for (int k = 0; k < moving; ++k) {
      Node* s = batch->getChildren()[size_t(k * (kStatic / moving))];
      s->setPositionX(s->getPositionX() + ((tick & 1) ? 0.5f : -0.5f));
    }
    auto t0 = Clock::now();
    batch->updateQuads();
    update += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    transformQuads(st.positions, kStatic, quads);
    benchmark::DoNotOptimize(quads.data());
    transform += std::chrono::duration<double>(Clock::now() - t0).count();
    frame += drawNode(batch);
    raw += drawRaw(st, kStatic);
  }
  const std::string prefix = moving ? "moving_" : "static_";
  state.counters[prefix + "update_over_transform"] = update / transform;
  state.counters[prefix + "frame_over_raw"] = frame / raw;
}

void BM_StaticBatch(benchmark::State& state) { runStatic(state, 0); }
void BM_MostlyStaticBatch(benchmark::State& state) { runStatic(state, kStatic / 100); }
BENCHMARK(BM_StaticBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostlyStaticBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
