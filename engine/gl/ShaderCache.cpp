#include "engine/gl/ShaderCache.h"

namespace engine {

namespace {

const char* kVertexPositionTextureColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
}
)";

const char* kFragmentPositionTextureColor = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

const char* kVertexPositionColor = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
}
)";

const char* kFragmentPositionColor = R"(
precision mediump float;
varying lowp vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

const char* kFragmentCustom = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 u_custom;
void main() {
  vec4 c = v_color * texture2D(u_texture, v_texCoord);
  gl_FragColor = vec4(clamp(c.rgb + u_custom.rgb * c.a, 0.0, 1.0), clamp(c.a + u_custom.a * c.a, 0.0, 1.0));
}
)";

const char* kFragmentMaskLayer = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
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

GLProgram* ShaderCache::buildBuiltin(const std::string& key) {
  const char* vs = nullptr;
  const char* fs = nullptr;
  if (key == kShader_PositionTextureColor) {
    vs = kVertexPositionTextureColor;
    fs = kFragmentPositionTextureColor;
  } else if (key == kShader_PositionColor) {
    vs = kVertexPositionColor;
    fs = kFragmentPositionColor;
  } else if (key == kShader_PositionTextureColorCustom) {
    vs = kVertexPositionTextureColor;
    fs = kFragmentCustom;
  } else if (key == kShader_PositionTextureMaskLayer) {
    vs = kVertexPositionTextureColor;
    fs = kFragmentMaskLayer;
  } else {
    return nullptr;
  }
  GLProgram* p = new GLProgram();
  if (!p->initWithSources(vs, fs)) {
    delete p;
    return nullptr;
  }
  m_mapPrograms[key] = p;  // the cache owns the creator's reference
  return p;
}

GLProgram* ShaderCache::programForKey(const std::string& key) {
  auto it = m_mapPrograms.find(key);
  if (it != m_mapPrograms.end()) return it->second;
  return buildBuiltin(key);
}

void ShaderCache::addProgram(GLProgram* program, const std::string& key) {
  if (!program) return;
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

void ShaderCache::purge() {
  for (auto& kv : m_mapPrograms) kv.second->release();
  m_mapPrograms.clear();
}

}  // namespace engine
