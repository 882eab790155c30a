#pragma once
// Shader programs by name. The built-in ones are made on first use (a context must be current).
#include <map>
#include <string>

#include "engine/gl/GLProgram.h"

namespace engine {

// Built-in program keys.
constexpr const char* kShader_PositionTextureColor = "ShaderPositionTextureColor";
constexpr const char* kShader_PositionColor = "ShaderPositionColor";
// Textured and coloured, plus the sprite's four custom floats (u_custom) added to the colour
// where the texture is opaque.
constexpr const char* kShader_PositionTextureColorCustom = "ShaderPositionTextureColorCustom";
// A dimming veil with a window cut into it: transparent inside the rectangle u_custom
// (x, y, w, h in texture coordinates, origin at the top-left), elsewhere the texture over
// black at 60 %. The veil does not follow the sprite's colour and opacity: the mask's owner
// sets those from script floats truncated to bytes, which leaves them at 0 or 1.
constexpr const char* kShader_PositionTextureMaskLayer = "position_texture_mask_layer";

// kShader_PositionTextureColor for merged batch draws (QuadMerger): each vertex picks one of
// the matrices u_MVPMatrices and samples unit 0 (u_texture) or 1 (u_texture1), giving what
// the plain program gives for the same vertex, matrix and texture.
constexpr const char* kShader_PositionTextureColorMerged = "ShaderPositionTextureColorMerged";
// The same for merged draws over one texture (unit 0 only: sampling costs less).
constexpr const char* kShader_PositionTextureColorMerged1 = "ShaderPositionTextureColorMerged1";

class ShaderCache {
 public:
  static ShaderCache* getInstance();

  // The program under key (built-in programs are built when first asked for); nullptr if none.
  GLProgram* programForKey(const std::string& key);
  void addProgram(GLProgram* program, const std::string& key);  // retains; replaces
  void removeProgram(const std::string& key);
  // Whether program was built from the sources of the built-in program key (whoever made
  // it), so that code may stand in for it with an equivalent program.
  static bool isBuiltin(const GLProgram* program, const char* key);
  // Drops every program (their GL objects die with the context they were made in).
  void purge();

 private:
  ShaderCache() = default;
  GLProgram* buildBuiltin(const std::string& key);
  std::map<std::string, GLProgram*> m_mapPrograms;
};

}  // namespace engine
