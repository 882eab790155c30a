/*
 * Loads a generator definition from one stream in fixed order: name, world-space flag, spaces,
 * behaviour, particle behaviour, render record, modifiers. Spaces and modifiers are kept only once
 * their own loading succeeds, and the final check of the stream decides the result.
 */
#include "particle/GeneratorData.h"

GeneratorData::GeneratorData()
    : m_bWorldSpace(false),
      m_pBehaviour(new GeneratorBehaviour()),
      m_pParticleBehaviour(new ParticleBehaviour()),
      m_pRender(new ParticleRender()) {}

bool GeneratorData::Load(particle::InputStream& stream) {
  m_strName.Read4HeadUTF(stream);
  m_bWorldSpace = stream.ReadBoolean();
  int16_t spaces = stream.ReadShort();
  for (int i = 0; i < spaces && !stream.Failed(); ++i) {
    int kind = stream.ReadByte();
    std::unique_ptr<GeneratorSpace> space(GeneratorSpace::Create(kind));
    if (!space) continue;  // an unknown kind has no record we could read
    if (!space->LoadSpace(stream)) break;
    // Set up before the behaviour record is read: the set-up sees the default duration.
    if (!space->InitGeneratorSpace(*m_pBehaviour, &stream)) break;
    m_vecSpaces.push_back(std::move(space));
  }
  // Only here does the record replace the constructor's duration of 2. On a first load, a line
  // space with period 1.5 has therefore already been given a path lasting 3.
  m_pBehaviour->Load(stream);
  m_pParticleBehaviour->Load(stream);
  m_pRender->Load(stream);
  int16_t modifiers = stream.ReadShort();
  for (int i = 0; i < modifiers && !stream.Failed(); ++i) {
    int type = stream.ReadByte();
    if (stream.Failed()) break;
    // A type other than 0 or 1 consumes just its byte.
    if (type == 0) {
      std::unique_ptr<GenericForce> force(new GenericForce());
      if (force->Load(stream)) m_vecModifiers.push_back(std::move(force));
    } else if (type == 1) {
      std::unique_ptr<AirFriction> friction(new AirFriction());
      if (friction->Load(stream)) m_vecModifiers.push_back(std::move(friction));
    }
  }
  m_pBehaviour->SetResolution(30);
  m_pParticleBehaviour->SetResolution(30);
  return !stream.Failed();
}
