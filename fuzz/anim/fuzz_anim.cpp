// Animation files from anywhere, through the loader: an index, a frame list and one
// animation file, read as the runtime reads them. Nothing may crash, and every symbol the
// loader hands out must be readable to the last element.
//
// Input: two little-endian 16-bit lengths, then that many bytes of index, that many of frame
// list, and the rest is the animation file "anim/a.anim".
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "anim/loader/MCLoader.h"
#include "engine/Log.h"
#include "fuzz/support/FuzzPackage.h"

namespace {

// Symbols resolved per input: enough for every seed, few enough to stay quick.
constexpr int kMaxSymbols = 64;

const char* const kFiles[] = {"anim/index", "anim/frames", "anim/a.anim"};
std::string g_paths[3];

void quiet(const char*) {}
void writeFile(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

// A loader of this input alone: it frees what it decoded when it goes.
class InputLoader : public MCLoader {};

volatile int64_t g_sink;

void walk(const kivo::Symbol& symbol) {
  int64_t sum = symbol.framecount() + symbol.framerate() + symbol.name().size();
  for (const kivo::Layer& layer : symbol.layers())
    for (const kivo::Keyframe& key : layer.keyframes()) {
      sum += key.startframe() + key.duration() + key.script().size() + key.ismotion();
      for (const kivo::Element& e : key.elements())
        sum += e.type() + e.alpha() + e.fontsize() + e.libname().size() + e.text().size() +
               int64_t(e.position().x() + e.boundingbox().w() + e.scalevalue().y() + e.skew().x()) + e.color().b();
    }
  for (const kivo::Animation& path : symbol.anis())
    for (const kivo::AnimationKeyframe& key : path.keyframes()) sum += key.startframe() + int64_t(key.position().y());
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(quiet);
  const std::string pkg = fuzzsupport::usePackageIn(fuzzsupport::makeTempDir("anim"));
  // One manifest serves every input: each input rewrites the three stored files.
  fuzzsupport::Manifest manifest;
  for (int i = 0; i < 3; ++i) g_paths[i] = manifest.add(pkg, kFiles[i], 0);
  manifest.load(pkg);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  size_t n[3];
  n[0] = std::min<size_t>(data[0] | data[1] << 8, size - 4);
  n[1] = std::min<size_t>(data[2] | data[3] << 8, size - 4 - n[0]);
  n[2] = size - 4 - n[0] - n[1];
  const char* p = reinterpret_cast<const char*>(data) + 4;
  for (int i = 0; i < 3; ++i) {
    writeFile(g_paths[i], p, n[i]);
    p += n[i];
  }

  InputLoader loader;
  loader.loadIndexFile("anim/index", "anim/frames");
  kivo::AnimIndex index;
  decodeAnimFile("anim/index", &index);
  int asked = 0;
  for (const kivo::AnimIndexItem& item : index.anims())
    for (const std::string& name : item.symbols()) {
      if (++asked > kMaxSymbols) break;
      if (const kivo::Symbol* symbol = loader.getSymbol(name.c_str())) walk(*symbol);
      loader.getSymbol(name.c_str());  // the cached answer
    }
  // Frame names lead to atlas names by index, which may point anywhere.
  if (const kivo::FrameList* frames = loader.getFrameList()) {
    int looked = 0;
    for (const kivo::Frame& frame : frames->frames()) {
      if (++looked > kMaxSymbols) break;
      g_sink = int64_t(loader.getFrameTexture(frame.name().c_str()).size());
    }
  }
  return 0;
}
