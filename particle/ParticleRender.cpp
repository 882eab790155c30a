/*
 * Reads a generator's drawing settings from the stream in stored order, redirecting the texture
 * path as soon as it is read. Success is judged only after the last field, so a failed load can
 * leave a mix of old and new settings.
 */
#include "particle/ParticleRender.h"

#include <string>

#include "particle/ParticleUtil.h"

ParticleRender::ParticleRender()
    : m_nSourceBlend(0),
      m_nDestBlend(0),
      m_bReserved(true),
      m_nColumns(1),
      m_nRows(1),
      m_nTicksPerCell(1),
      m_bRepeatU(false),
      m_bRepeatV(false),
      m_fScrollU(0.0f),
      m_fScrollV(0.0f),
      m_fScrollSpeedU(0.0f),
      m_fScrollSpeedV(0.0f),
      m_bLoopCells(true),
      m_fTextureSpin(0.0f),
      m_fTextureAngle(0.0f) {}

void ParticleRender::RewriteTexturePath(particle::CONSTANT_Utf8& path) {
  int slash = path.IndexOf('/');
  if (slash < 0) return;
  std::string rewritten = "particles/textures/";
  // Copies what follows the first slash: in "a/b/c.png" it is at 1 of 9 characters, so 7 are kept,
  // "b/c.png". The result is built apart because path is still the source here.
  rewritten.append(path.Data() + slash + 1, static_cast<size_t>(path.Length() - slash - 1));
  path.Set(rewritten.data(), static_cast<int32_t>(rewritten.size()));
}

bool ParticleRender::Load(particle::InputStream& stream) {
  m_strTexture.Read4HeadUTF(stream);
  RewriteTexturePath(m_strTexture);
  // The blend values are read as ints, unlike the shorts below, and only their low 16 bits are
  // kept.
  m_nSourceBlend = static_cast<int16_t>(stream.ReadInt());
  m_nDestBlend = static_cast<int16_t>(stream.ReadInt());
  m_bReserved = stream.ReadBoolean();
  m_nColumns = stream.ReadShort();
  m_nRows = stream.ReadShort();
  m_nTicksPerCell = stream.ReadShort();
  m_bRepeatU = stream.ReadBoolean();
  m_bRepeatV = stream.ReadBoolean();
  m_fScrollU = ParticleUtil::ReadFloat(stream);
  m_fScrollV = ParticleUtil::ReadFloat(stream);
  m_fScrollSpeedU = ParticleUtil::ReadFloat(stream);
  m_fScrollSpeedV = ParticleUtil::ReadFloat(stream);
  m_bLoopCells = stream.ReadBoolean();
  m_fTextureSpin = ParticleUtil::ReadFloat(stream);
  m_fTextureAngle = ParticleUtil::ReadFloat(stream);
  return !stream.Failed();
}
