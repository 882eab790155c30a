// A running effect costs no heap once it is warm: neither its steps nor its drawing allocate.
// This program's operator new counts while a window is open.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/particle_system/PSysFixture.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace psystest {
namespace {

// Allocations made by fn.
template <typename Fn>
size_t allocationsOf(Fn fn) {
  g_allocations = 0;
  g_counting = true;
  fn();
  g_counting = false;
  return g_allocations;
}

// "blends": four generators whose textures have paths too long for a short-string buffer.
TEST_F(PSysTest, WarmEffectStepsAndDrawsWithoutAllocating) {
  ParticleSystem* s = manager()->createWithNameLua(scene, 80, 60, "blends", 0);
  frame(1.0f / 30);  // textures loaded and cached, particles born
  ASSERT_EQ(particles(s, 0).size(), 1u);
  EXPECT_EQ(allocationsOf([&] { s->update(1.0f / 30); }), 0u) << "one step";
  EXPECT_EQ(allocationsOf([&] { s->draw(); }), 0u) << "one draw of four generators";
}

}  // namespace
}  // namespace psystest
