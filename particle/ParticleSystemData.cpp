/*
 * Decodes effect definitions from a byte stream. LoadBundle reads a count and has LoadFromStream
 * fill a new object per record; that reads the header fields and then lets each GeneratorData
 * consume its own part. They all advance the same stream, so the order of the reads is the record
 * layout and can't be changed on its own.
 */
#include "particle/ParticleSystemData.h"

#include "particle/ParticleLog.h"
#include "particle/ParticleUtil.h"

ParticleSystemData::ParticleSystemData()
    : m_nReferenceCount(0),
      m_fAnchorX(0.0f),
      m_fAnchorY(0.0f),
      m_nReserved(0),
      m_fReserved(0.0f),
      m_bLoop(true),
      m_bLoaded(false) {}

bool ParticleSystemData::LoadFromStream(particle::InputStream& stream, const char* name) {
  m_vecGenerators.clear();
  // Cleared before any read, so a failed reload of a loaded definition reports not loaded.
  m_bLoaded = false;
  if (name)
    m_strName.Set(name);
  else
    m_strName.Read4HeadUTF(stream);
  m_nReserved = static_cast<int32_t>(stream.ReadInt());
  m_fAnchorX = ParticleUtil::ReadFloat(stream);
  m_fAnchorY = ParticleUtil::ReadFloat(stream);
  m_fReserved = ParticleUtil::ReadFloat(stream);
  m_bLoop = stream.ReadBoolean();
  // Signed: a zero or negative count skips the loop and gives an effect without generators.
  int16_t count = stream.ReadShort();
  // One generator at a time: each consumes its bytes, so a count larger than the data
  // stops at the first short record instead of reserving for it.
  for (int i = 0; i < count && !stream.Failed(); ++i) {
    std::unique_ptr<GeneratorData> generator(new GeneratorData());
    if (!generator->Load(stream)) break;
    // Appended only after its load succeeded; on a break the unique_ptr frees the partly read one.
    m_vecGenerators.push_back(std::move(generator));
  }
  if (stream.Failed()) {
    particle::log("particle effect \"%s\" is malformed: %s", m_strName.Data(),
                stream.Error()[0] ? stream.Error() : "InputStream read without data");
    m_vecGenerators.clear();
    return false;
  }
  m_bLoaded = true;
  return true;
}

bool ParticleSystemData::LoadBundle(particle::InputStream& stream,
                                    std::vector<std::unique_ptr<ParticleSystemData>>& effects) {
  effects.clear();
  int16_t count = stream.ReadShort();
  if (stream.Failed()) {
    particle::log("particle bundle is malformed: %s", stream.Error());
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<ParticleSystemData> effect(new ParticleSystemData());
    if (!effect->LoadFromStream(stream)) {
      effects.clear();
      return false;
    }
    effects.push_back(std::move(effect));
  }
  return true;
}
