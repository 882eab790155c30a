// A running effect costs no heap once it is warm: neither its steps nor its drawing allocate.
// This program's operator new counts while a window is open.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "tests/particle_system/PSysFixture.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

void* allocate(size_t n, size_t alignment = 0) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  if (alignment <= alignof(std::max_align_t)) return malloc(n);
  return aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}
void* allocateOrThrow(size_t n, size_t alignment = 0) {
  if (void* p = allocate(n, alignment)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every form, so that no block is taken by one allocator and given back to another.
void* operator new(size_t n) { return allocateOrThrow(n); }
void* operator new[](size_t n) { return allocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(n, size_t(a)); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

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
