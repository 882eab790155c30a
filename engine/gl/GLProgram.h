#pragma once
// A linked GLSL ES 1.00 program. Attributes are bound to the shared slots
// (a_position, a_color, a_texCoord); the built-in uniforms are u_MVPMatrix (the model-view
// stack times the projection), u_texture (unit 0) and u_custom (a sprite's four floats).
#include <string>

#include "engine/Object.h"

namespace engine {

class GLProgram : public Object {
 public:
  static constexpr const char* kAttributeNamePosition = "a_position";
  static constexpr const char* kAttributeNameColor = "a_color";
  static constexpr const char* kAttributeNameTexCoord = "a_texCoord";
  static constexpr const char* kAttributeNameMergeIndex = "a_mergeIndex";  // merged draws only
  static constexpr const char* kUniformNameMVP = "u_MVPMatrix";
  static constexpr const char* kUniformNameSampler = "u_texture";
  static constexpr const char* kUniformNameCustom = "u_custom";

  // Autoreleased program, or nullptr (with the compiler's log) when it does not build.
  static GLProgram* createWithSources(const char* vertexSource, const char* fragmentSource);
  GLProgram();
  ~GLProgram() override;

  // Compiles, binds the shared attribute slots, links and looks up the built-in uniforms.
  bool initWithSources(const char* vertexSource, const char* fragmentSource);

  void use();
  // u_MVPMatrix from the current matrix stack, u_texture = 0.
  void setUniformsForBuiltins();
  void setUniformsForBuiltins(const float mvp[16]);
  // u_custom, when the program declares it.
  void setCustomUniform(const float values[4]);

  unsigned int getProgram() const { return m_uProgram; }
  int getUniformLocation(const char* name) const;
  int getCustomUniformLocation() const { return m_nUniformCustom; }
  void setUniform1i(int location, int v);
  void setUniform1f(int location, float v);
  void setUniform4f(int location, float a, float b, float c, float d);
  void setUniformMatrix4fv(int location, const float* m);
  const std::string& getLog() const { return m_strLog; }
  const std::string& getVertexSource() const { return m_strVertexSource; }
  const std::string& getFragmentSource() const { return m_strFragmentSource; }

  // After a lost context: links the kept sources again in the current context, in place, so
  // nodes holding the program keep drawing with it (uniform locations are looked up again;
  // uniforms set once by their owner must be set again by it, from a GLResources listener).
  bool recreate();
  static void recreateAll();  // every live program

 private:
  unsigned int compile(unsigned int type, const char* source);
  unsigned int m_uProgram = 0;
  int m_nUniformMVP = -1;
  int m_nUniformSampler = -1;
  bool m_bSamplerSet = false;  // the sampler uniform holds unit 0 (a program keeps its uniforms)
  int m_nUniformCustom = -1;
  std::string m_strLog;
  std::string m_strVertexSource, m_strFragmentSource;
};

}  // namespace engine
