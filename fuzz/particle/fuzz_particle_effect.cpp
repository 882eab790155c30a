// Effect data from anywhere: the effect and bundle readers must refuse or accept it without
// reading outside the buffer, and an accepted effect must run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "particle/ParticleLog.h"
#include "particle/Generator.h"
#include "particle/ParticleSpace.h"
#include "particle/ParticleSystemData.h"
#include "particle/ParticleUtil.h"

namespace {
void Quiet(const char*) {}

void RunBriefly(const ParticleSystemData& effect) {
  std::vector<std::unique_ptr<Generator>> generators;
  for (const auto& gd : effect.m_vecGenerators) {
    generators.emplace_back(new Generator(gd.get()));
    generators.back()->CreateParticleSpaces();
  }
  for (int step = 0; step < 8; ++step)
    for (auto& g : generators) g->OnUpdate(1.0f / 30.0f);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  particle::setLogSink(Quiet);
  srand48(1);
  ParticleSpace::Init();
  ParticleUtil::InitUtil();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy: the fuzzer's own buffer may sit inside a larger allocation.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  const int32_t length = static_cast<int32_t>(size);
  {
    particle::InputStream in(size ? copy.get() : nullptr, length, particle::ENDIAN_BIG);
    ParticleSystemData effect;
    if (effect.LoadFromStream(in)) RunBriefly(effect);
  }
  {
    particle::InputStream in(size ? copy.get() : nullptr, length, particle::ENDIAN_BIG);
    std::vector<std::unique_ptr<ParticleSystemData>> effects;
    ParticleSystemData::LoadBundle(in, effects);
  }
  return 0;
}
