// Animation files from anywhere, played: every symbol of the input (up to a few) becomes a
// clip that is played forward, backward, looping and with reset-keyframe, with ordinary,
// negative, zero and huge frame times. Nested symbols resolve against a fixed package (the
// movie clip tests' symbols, among them ones that contain themselves) and against nothing.
// Nothing may crash or hang, and every layer must hold exactly one node per element of the
// keyframe it shows.
//
// Input: one animation file (a kivo.Anim).
#include <cstdint>
#include <fstream>
#include <string>

#include "UI/text/TLFontTex.h"
#include "anim/MovieClip.h"
#include "anim/loader/MCLoader.h"
#include "engine/Array.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/gl/HeadlessGLView.h"
#include "fuzz/support/FuzzPackage.h"

namespace {

constexpr int kMaxSymbols = 8;

void quiet(const char*) {}
std::string readAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every layer shows one node per element of its current keyframe (up to the clip's cap).
void checkPairing(MovieClip* clip) {
  const kivo::Symbol* s = clip->getSymbolInfo();
  for (int i = 0; i < clip->getLayerCount(); ++i) {
    const int k = clip->getLayerKeyframe(i);
    if (k < 0) continue;
    const int elements = s->layers(i).keyframes(k).elements_size();
    const int expected = elements > 4096 ? 4096 : elements;
    if (int(clip->getLayerNodes(i)->count()) != expected) std::abort();
  }
}

void exercise(const kivo::Symbol& symbol, uint8_t salt) {
  MovieClip* clip = new MovieClip(false);
  clip->initWithSymbol(&symbol);
  if (clip->getFrameRate() <= 0 || clip->getFrameRate() > 1000) clip->setFrameRate(1 + salt % 60);
  const int frames = symbol.framecount();
  static const float kSteps[] = {0.0f, 1.0f / 60, 0.5f, -0.25f, 3.0f, 1e4f, 1e30f};
  for (int round = 0; round < 3; ++round) {
    clip->pause();
    clip->setResetKeyframe(round == 2);
    const int start = frames > 0 ? (salt * (round + 1)) % frames : 0;
    clip->play(start, round == 1 ? 3 : -1, round == 0 ? 2 : 0, round == 1);
    for (float dt : kSteps) {
      clip->update(dt);
      checkPairing(clip);
    }
  }
  clip->removeAllChildrenWithCleanup(true);
  clip->release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(quiet);
  const std::string pkg = fuzzsupport::usePackageIn(fuzzsupport::makeTempDir("movieclip"));
  fuzzsupport::Manifest manifest;
  const std::pair<const char*, std::string> files[] = {{"anim/index", readAll(MC_FUZZ_INDEX)},
                                                       {"anim/clips.anim", readAll(MC_FUZZ_CLIPS)}};
  for (const auto& [url, content] : files)
    std::ofstream(manifest.add(pkg, url, int(content.size())), std::ios::binary) << content;
  manifest.load(pkg);
  engine::HeadlessGLView* view = engine::HeadlessGLView::create(64, 64);
  if (!view) std::abort();
  view->retain();
  engine::Director::getInstance()->setOpenGLView(view);
  TLFontTex::setFontName(KIVO_TEST_FONT);
  // Decoded once and kept by the loader: the memory of a run does not grow with the inputs.
  MCLoader::sharedMCLoader()->loadIndexFile("anim/index", "anim/none");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  kivo::Anim anim;
  decodeAnimBytes(data, static_cast<unsigned long>(size), &anim);
  int done = 0;
  for (const kivo::Symbol& symbol : anim.symbols()) {
    if (++done > kMaxSymbols) break;
    exercise(symbol, size ? data[size / 2] : 0);
  }
  engine::AutoreleasePool::current()->drain();
  return 0;
}
