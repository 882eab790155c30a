#pragma once
// Shared helpers of the particle tests: fixtures, stepping, allocation counting.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "particle/Generator.h"
#include "particle/ParticleSystemData.h"

namespace ptest {

constexpr float kStep = 1.0f / 30.0f;

std::vector<unsigned char> ReadFixture(const std::string& file);
// A scratch file name of this test process.
std::string TempPath(const std::string& name);

// A loaded effect with one running generator per definition, as the system runs it.
struct Running {
  std::unique_ptr<ParticleSystemData> data;
  std::vector<std::unique_ptr<Generator>> generators;
  void Step(int steps = 1);
  size_t Live() const;
};
std::unique_ptr<Running> Launch(const std::string& fixtureStem);

// Heap use between Begin and End, counted by the test program's operator new.
struct AllocationWindow {
  AllocationWindow();
  ~AllocationWindow();
  size_t Count() const;
  size_t Bytes() const;
};

// Swallows the particle engine's log lines (and keeps the last) while alive.
struct QuietLog {
  QuietLog();
  ~QuietLog();
  static std::string Last();
};

}  // namespace ptest
