#pragma once
// The shared definition of one generator, loaded once per effect.
#include <memory>
#include <vector>

#include "particle/GeneratorBehaviour.h"
#include "particle/GeneratorSpace.h"
#include "particle/Modifier.h"
#include "particle/ParticleBehaviour.h"
#include "particle/ParticleRender.h"
#include "particle/util/CONSTANT_Utf8.h"
#include "particle/util/InputStream.h"

class GeneratorData {
 public:
  GeneratorData();

  // Reads the generator record. False on a format error; the definition is then unusable.
  bool Load(particle::InputStream& stream);

  particle::CONSTANT_Utf8 m_strName;
  bool m_bWorldSpace;
  std::vector<std::unique_ptr<GeneratorSpace>> m_vecSpaces;
  std::unique_ptr<GeneratorBehaviour> m_pBehaviour;
  std::unique_ptr<ParticleBehaviour> m_pParticleBehaviour;
  std::unique_ptr<ParticleRender> m_pRender;
  std::vector<std::unique_ptr<Modifier>> m_vecModifiers;
};
