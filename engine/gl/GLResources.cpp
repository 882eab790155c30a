/*
 * Runs the rebuild after a context loss and keeps the listeners that take part in it. The order
 * matters: cached state is dropped first, then programs and textures are rebuilt, and listeners
 * come last so they can use both.
 */
#include "engine/gl/GLResources.h"

#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/gl/GLProgram.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Texture2D.h"

namespace engine {

namespace {
struct Listener {
  unsigned int id;
  std::function<void()> rebuild;
};
std::vector<Listener>& listeners() {
  static std::vector<Listener>* list = new std::vector<Listener>();
  return *list;
}
unsigned int g_uNextId = 1;
unsigned int g_uGeneration = 0;
}  // namespace

void GLResources::contextRecreated() {
  // Raised first, so a listener calling getGeneration() already sees the new count.
  ++g_uGeneration;
  GLStateCache::getInstance()->invalidate();
  Texture2D::contextChanged();
  GLProgram::recreateAll();
  Texture2D::recreateAll();
  // The rebuilds may have recorded bindings of their own, so listeners start from an unknown
  // state.
  GLStateCache::getInstance()->invalidate();
  // A listener may add or remove listeners: walk a copy, skipping those removed meanwhile.
  std::vector<Listener> snapshot = listeners();
  // With listeners 1, 2 and 3, if 1 removes 2 and adds 4, then 1 and 3 run and 4 waits for the
  // next context.
  for (const Listener& l : snapshot) {
    bool present = false;
    for (const Listener& now : listeners()) present = present || now.id == l.id;
    if (present && l.rebuild) l.rebuild();
  }
  log("GL context recreated (%u)", g_uGeneration);
}

unsigned int GLResources::addListener(std::function<void()> rebuild) {
  const unsigned int id = g_uNextId++;
  listeners().push_back(Listener{id, std::move(rebuild)});
  return id;
}

void GLResources::removeListener(unsigned int id) {
  auto& list = listeners();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id == id) {
      list.erase(it);
      return;
    }
  }
}

unsigned int GLResources::getGeneration() { return g_uGeneration; }

}  // namespace engine
