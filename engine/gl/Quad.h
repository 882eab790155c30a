#pragma once
// Vertex layouts shared by sprites, atlases and the colour layer.
#include "engine/Geometry.h"

namespace engine {

struct Vertex3F {
  float x = 0, y = 0, z = 0;
};
struct Tex2F {
  float u = 0, v = 0;
};
// One vertex: position, colour, texture coordinates (24 bytes, interleaved for GL).
struct V3F_C4B_T2F {
  Vertex3F vertices;
  Color4B colors;
  Tex2F texCoords;
};
// The four corners of a quad, drawn as the strip tl, bl, tr, br.
struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F tl, bl, tr, br;
};

struct BlendFunc {
  unsigned int src;
  unsigned int dst;
};
// Straight (non-premultiplied) alpha: GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
constexpr BlendFunc kBlendFuncAlpha = {0x0302, 0x0303};

}  // namespace engine
