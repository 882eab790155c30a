#pragma once
// The definition of one effect: the effect record that heads an effect file, and bundles of
// such records. Plain data; the running system keeps one per effect name.
#include <cstdint>
#include <memory>
#include <vector>

#include "particle/GeneratorData.h"
#include "particle/util/CONSTANT_Utf8.h"
#include "particle/util/InputStream.h"

class ParticleSystemData {
 public:
  ParticleSystemData();

  // Reads one effect record. With a name the record carries none and the name is taken from
  // the caller. On a format error the stream's diagnostic is logged, the definition is left
  // without generators and false is returned: a partly read effect is never used.
  bool LoadFromStream(particle::InputStream& stream, const char* name = nullptr);
  bool IsLoaded() const { return m_bLoaded; }

  // A bundle: a signed 16-bit count, then that many effect records. All or nothing.
  static bool LoadBundle(particle::InputStream& stream,
                         std::vector<std::unique_ptr<ParticleSystemData>>& effects);

  int32_t m_nReferenceCount;
  float m_fAnchorX;
  float m_fAnchorY;
  particle::CONSTANT_Utf8 m_strName;
  int32_t m_nReserved;
  float m_fReserved;
  bool m_bLoop;
  std::vector<std::unique_ptr<GeneratorData>> m_vecGenerators;

 private:
  bool m_bLoaded;
};
