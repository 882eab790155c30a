#pragma once
// Drawing settings of one generator as stored in the effect (shared by every instance).
#include <cstdint>

#include "particle/util/CONSTANT_Utf8.h"
#include "particle/util/InputStream.h"

class ParticleRender {
 public:
  ParticleRender();

  // Reads the record and rewrites the texture path into the texture folder.
  bool Load(particle::InputStream& stream);
  // "a/b/c.png" -> "particles/textures/b/c.png"; a path without "/" is kept.
  static void RewriteTexturePath(particle::CONSTANT_Utf8& path);

  particle::CONSTANT_Utf8 m_strTexture;
  int16_t m_nSourceBlend;
  int16_t m_nDestBlend;
  bool m_bReserved;
  int16_t m_nColumns;
  int16_t m_nRows;
  int16_t m_nTicksPerCell;
  bool m_bRepeatU;
  bool m_bRepeatV;
  float m_fScrollU;
  float m_fScrollV;
  float m_fScrollSpeedU;
  float m_fScrollSpeedV;
  bool m_bLoopCells;
  float m_fTextureSpin;
  float m_fTextureAngle;
};
