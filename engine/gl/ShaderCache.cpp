/*
 * Keeps the GLSL sources of the built-in programs and hands out programs by key. programForKey()
 * looks in m_mapPrograms first; on a miss buildBuiltin() takes a source pair from
 * BuiltinSources(), builds the program and stores it. The map holds one reference per entry, given
 * back when the entry is replaced, removed or purged. isBuiltin() uses the same source table
 * without touching the map.
 */
#include "engine/gl/ShaderCache.h"

namespace engine {

namespace {

// Fragment shaders compute in full precision where the implementation offers it: colour
// times texel then rounds once, to the frame's 8 bits, instead of through 16-bit floats.
#define KIVO_FRAGMENT_PRECISION \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n"

// Shared by the plain, custom and mask-layer programs, so its varyings must keep the names and
// types their fragment shaders declare.
const char* kVertexPositionTextureColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
}
)";

const char* kFragmentPositionTextureColor = KIVO_FRAGMENT_PRECISION R"(
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// The matrix array's size is QuadMerger::kMaxMatrices.
const char* kVertexPositionTextureColorMerged = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
attribute vec2 a_mergeIndex;
uniform mat4 u_MVPMatrices[32];
varying vec4 v_color;
varying vec2 v_texCoord;
varying float v_unit;
void main() {
  gl_Position = u_MVPMatrices[int(a_mergeIndex.x)] * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
  v_unit = a_mergeIndex.y;
}
)";

// v_unit is interpolated like any varying: it stays at 0 or 1 while a triangle's vertices carry
// the same unit, and comparing with 0.5 absorbs rounding.
const char* kFragmentPositionTextureColorMerged = KIVO_FRAGMENT_PRECISION R"(
varying vec4 v_color;
varying vec2 v_texCoord;
varying float v_unit;
uniform sampler2D u_texture;
uniform sampler2D u_texture1;
void main() {
  vec4 t = v_unit < 0.5 ? texture2D(u_texture, v_texCoord) : texture2D(u_texture1, v_texCoord);
  gl_FragColor = v_color * t;
}
)";

const char* kVertexPositionColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying vec4 v_color;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
}
)";

const char* kFragmentPositionColor = KIVO_FRAGMENT_PRECISION R"(
varying vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

// The addition is scaled by c.a, so clear texels stay clear: with c.a 0.5 and u_custom.r 0.4, red
// rises by 0.2.
const char* kFragmentCustom = KIVO_FRAGMENT_PRECISION R"(
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 u_custom;
void main() {
  vec4 c = v_color * texture2D(u_texture, v_texCoord);
  gl_FragColor = vec4(clamp(c.rgb + u_custom.rgb * c.a, 0.0, 1.0), clamp(c.a + u_custom.a * c.a, 0.0, 1.0));
}
)";

// Dividing by a makes up for blending by source alpha, which multiplies by it again. With c.a 0.5,
// a is 0.8 and the colour factor 0.625, and 0.8 * 0.625 gives back 0.5. For c.a from 0 to 1, a is
// at least 0.6, so the divisor is not zero.
const char* kFragmentMaskLayer = KIVO_FRAGMENT_PRECISION R"(
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 u_custom;
void main() {
  vec4 c = v_color * texture2D(u_texture, v_texCoord);
  bool inside = v_texCoord.x >= u_custom.x && v_texCoord.x <= u_custom.x + u_custom.z &&
                v_texCoord.y >= u_custom.y && v_texCoord.y <= u_custom.y + u_custom.w;
  // The texture over a fixed black veil, in straight alpha for the sprite's blending.
  float a = c.a + 0.6 * (1.0 - c.a);
  gl_FragColor = inside ? vec4(0.0) : vec4(c.rgb * (c.a / a), a);
}
)";

}  // namespace

ShaderCache* ShaderCache::getInstance() {
  static ShaderCache* instance = new ShaderCache();
  return instance;
}

namespace {

bool BuiltinSources(const std::string& key, const char** vs, const char** fs) {
  if (key == kShader_PositionTextureColor) {
    *vs = kVertexPositionTextureColor;
    *fs = kFragmentPositionTextureColor;
  } else if (key == kShader_PositionColor) {
    *vs = kVertexPositionColor;
    *fs = kFragmentPositionColor;
  } else if (key == kShader_PositionTextureColorCustom) {
    *vs = kVertexPositionTextureColor;
    *fs = kFragmentCustom;
  } else if (key == kShader_PositionTextureMaskLayer) {
    *vs = kVertexPositionTextureColor;
    *fs = kFragmentMaskLayer;
  } else if (key == kShader_PositionTextureColorMerged) {
    *vs = kVertexPositionTextureColorMerged;
    *fs = kFragmentPositionTextureColorMerged;
  } else if (key == kShader_PositionTextureColorMerged1) {
    *vs = kVertexPositionTextureColorMerged;
    *fs = kFragmentPositionTextureColor;  // the unit attribute is not needed with one unit
  } else {
    // *vs and *fs stay as the caller set them.
    return false;
  }
  return true;
}

}  // namespace

bool ShaderCache::isBuiltin(const GLProgram* program, const char* key) {
  const char* vs = nullptr;
  const char* fs = nullptr;
  // key is tested before the call because making a std::string from a null pointer is undefined.
  if (!program || !key || !BuiltinSources(key, &vs, &fs)) return false;
  return program->getVertexSource() == vs && program->getFragmentSource() == fs;
}

// Overwrites the map entry without releasing an older one, so the key must be absent;
// programForKey() calls it only after a failed lookup.
GLProgram* ShaderCache::buildBuiltin(const std::string& key) {
  const char* vs = nullptr;
  const char* fs = nullptr;
  if (!BuiltinSources(key, &vs, &fs)) return nullptr;
  GLProgram* p = new GLProgram();
  // A failed build leaves no entry, so the next request for the key tries again.
  if (!p->initWithSources(vs, fs)) {
    delete p;
    return nullptr;
  }
  m_mapPrograms[key] = p;  // the cache owns the creator's reference
  return p;
}

// A program put under a built-in key by addProgram() wins over the built-in one. The pointer is
// lent, not retained for the caller.
GLProgram* ShaderCache::programForKey(const std::string& key) {
  auto it = m_mapPrograms.find(key);
  if (it != m_mapPrograms.end()) return it->second;
  return buildBuiltin(key);
}

void ShaderCache::addProgram(GLProgram* program, const std::string& key) {
  if (!program) return;
  // Retained before the old entry is released, so adding the same program under its key again
  // cannot free it.
  program->retain();
  auto it = m_mapPrograms.find(key);
  if (it != m_mapPrograms.end()) {
    it->second->release();
    it->second = program;
  } else {
    m_mapPrograms[key] = program;
  }
}

void ShaderCache::removeProgram(const std::string& key) {
  auto it = m_mapPrograms.find(key);
  if (it == m_mapPrograms.end()) return;
  it->second->release();
  m_mapPrograms.erase(it);
}

// Built-in programs are built again when next asked for; added ones must be added again.
void ShaderCache::purge() {
  for (auto& kv : m_mapPrograms) kv.second->release();
  m_mapPrograms.clear();
}

}  // namespace engine
