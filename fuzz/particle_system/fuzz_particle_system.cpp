// Effect files and bundles from anywhere, through the manager: an effect is cached, run as a
// system for a few steps and drawn headless with a texture for every generator; a bundle is
// split into files, which must land in the split folder and nowhere else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/gl/HeadlessGLView.h"
#include "engine/gl/Texture2D.h"
#include "particle/system/ParticleSystem.h"
#include "particle/system/ParticleSystemManager.h"

namespace {

void Quiet(const char*) {}

engine::Node* g_pParent = nullptr;
engine::Texture2D* g_pTexture = nullptr;
std::string g_strSplitDir;

void RunEffect(const unsigned char* data, size_t size) {
  ParticleSystemManager* m = ParticleSystemManager::sharedParticleSystemManager();
  // One name for every input: the previous definition is replaced once its system is gone.
  if (!m->LoadData("fuzz", data, static_cast<unsigned long>(size))) return;
  ParticleSystem* s = m->AddParticlesSystem(g_pParent, 8, 8, "fuzz", 2, nullptr);
  for (int i = 0; i < s->getTextureCount() + 1; ++i)
    if (const char* t = s->getTextureName(i)) m->AddImage(t, g_pTexture);
  s->getTextureName(-1);
  for (int step = 0; step < 6; ++step) {
    s->update(1.0f / 30.0f);
    if (g_pTexture) s->visit();
  }
  s->removeFromParent();
  s->release();
  m->cleanupCache();
}

void SplitBundle(const unsigned char* data, size_t size) {
  namespace fs = std::filesystem;
  ParticleSystemManager::sharedParticleSystemManager()->splitBundle(data, static_cast<unsigned long>(size),
                                                                    g_strSplitDir);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_strSplitDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".par") != 0) abort();
    fs::remove(entry.path(), ec);
  }
  // A record named to climb out would have left something beside the folder.
  for (const auto& entry : fs::directory_iterator(fs::path(g_strSplitDir).parent_path().parent_path(), ec))
    if (entry.path().filename() != "particles") abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(Quiet);
  srand48(1);
  ParticleSystemManager::sharedParticleSystemManager();
  g_strSplitDir = (std::filesystem::temp_directory_path() / ("kivo-fuzz-split-" + std::to_string(getpid())) /
                   "particles").string() + "/";
  std::filesystem::create_directories(g_strSplitDir);
  // Drawing when a headless context can be made; the simulation runs either way.
  if (engine::HeadlessGLView* view = engine::HeadlessGLView::create(32, 32)) {
    view->retain();
    engine::Director::getInstance()->setOpenGLView(view);
    const unsigned char white[4 * 4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    g_pTexture = new engine::Texture2D();
    g_pTexture->initWithData(white, 4, 4);
  }
  g_pParent = engine::Node::create();
  g_pParent->retain();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy: the fuzzer's own buffer may sit inside a larger allocation.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  RunEffect(copy.get(), size);
  SplitBundle(copy.get(), size);
  return 0;
}
