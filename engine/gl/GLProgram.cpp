/*
 * Builds GLSL programs from pairs of sources and feeds their uniforms. A successful
 * initWithSources() stores the linked program, its sources and its uniform locations together, so
 * recreate() can link the same sources again in a new context while the object keeps its address.
 * Uniform writes go through use() first, because glUniform calls act on whichever program is
 * current. Each object stands in a shared set from constructor to destructor, and recreateAll()
 * walks that set.
 */
#include "engine/gl/GLProgram.h"

#include <GLES2/gl2.h>

#include <unordered_set>
#include <vector>

#include "engine/Log.h"
#include "engine/MatrixStack.h"
#include "engine/gl/GLStateCache.h"

namespace engine {

namespace {
// The set is allocated once and never freed, so a program destroyed during static destruction can
// still erase itself from it.
std::unordered_set<GLProgram*>& livePrograms() {
  static std::unordered_set<GLProgram*>* set = new std::unordered_set<GLProgram*>();
  return *set;
}
}  // namespace

GLProgram::GLProgram() { livePrograms().insert(this); }

GLProgram* GLProgram::createWithSources(const char* vs, const char* fs) {
  GLProgram* p = new GLProgram();
  if (!p->initWithSources(vs, fs)) {
    log("GLProgram: %s", p->getLog().c_str());
    delete p;
    return nullptr;
  }
  p->autorelease();
  return p;
}

GLProgram::~GLProgram() {
  livePrograms().erase(this);
  if (m_uProgram) glDeleteProgram(m_uProgram);
}

// Clearing the id is also what lets initWithSources() run, since it refuses an object that already
// has a program. An object that never linked has no kept source and returns false.
bool GLProgram::recreate() {
  m_uProgram = 0;  // died with the old context
  if (m_strVertexSource.empty()) return false;
  // Copies, because initWithSources() assigns the members these pointers would otherwise point
  // into.
  const std::string vs = m_strVertexSource, fs = m_strFragmentSource;
  m_strLog.clear();
  if (!initWithSources(vs.c_str(), fs.c_str())) {
    log("GLProgram: rebuilding failed: %s", m_strLog.c_str());
    return false;
  }
  return true;
}

void GLProgram::recreateAll() {
  std::vector<GLProgram*> all(livePrograms().begin(), livePrograms().end());
  for (GLProgram* p : all) p->recreate();
}

// Returns 0 on failure and appends the compiler's message to m_strLog under the shader's kind.
unsigned int GLProgram::compile(unsigned int type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[1024] = {0};
    glGetShaderInfoLog(shader, sizeof buf - 1, nullptr, buf);
    m_strLog += (type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ");
    m_strLog += buf;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Both shaders are compiled before either result is checked, so the log can report errors from
// both. Failure leaves m_uProgram at 0, and the object can be initialised again.
bool GLProgram::initWithSources(const char* vs, const char* fs) {
  if (m_uProgram || !vs || !fs) return false;
  GLuint v = compile(GL_VERTEX_SHADER, vs);
  GLuint f = compile(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return false;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, v);
  glAttachShader(prog, f);
  // Attribute locations take effect at the next link, so these calls must come before
  // glLinkProgram.
  glBindAttribLocation(prog, kVertexAttrib_Position, kAttributeNamePosition);
  glBindAttribLocation(prog, kVertexAttrib_Color, kAttributeNameColor);
  glBindAttribLocation(prog, kVertexAttrib_TexCoords, kAttributeNameTexCoord);
  glBindAttribLocation(prog, kVertexAttrib_MergeIndex, kAttributeNameMergeIndex);
  glLinkProgram(prog);
  // The shaders are still attached, so GL only marks them here and frees them together with the
  // program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[1024] = {0};
    glGetProgramInfoLog(prog, sizeof buf - 1, nullptr, buf);
    m_strLog += "link: ";
    m_strLog += buf;
    glDeleteProgram(prog);
    return false;
  }
  m_uProgram = prog;
  m_strVertexSource = vs;
  m_strFragmentSource = fs;
  m_nUniformMVP = glGetUniformLocation(prog, kUniformNameMVP);
  m_nUniformSampler = glGetUniformLocation(prog, kUniformNameSampler);
  // After recreate() the flag may still be true from the old program, whose uniform values are
  // gone.
  m_bSamplerSet = false;
  m_nUniformCustom = glGetUniformLocation(prog, kUniformNameCustom);
  return true;
}

void GLProgram::use() { GLStateCache::getInstance()->useProgram(m_uProgram); }

void GLProgram::setUniformsForBuiltins() {
  float mvp[16];
  MatrixStack::current()->getMVP(mvp);
  setUniformsForBuiltins(mvp);
}

void GLProgram::setUniformsForBuiltins(const float mvp[16]) {
  use();
  if (m_nUniformMVP >= 0) glUniformMatrix4fv(m_nUniformMVP, 1, GL_FALSE, mvp);
  if (m_nUniformSampler >= 0 && !m_bSamplerSet) {
    glUniform1i(m_nUniformSampler, 0);
    m_bSamplerSet = true;
  }
}

void GLProgram::setCustomUniform(const float values[4]) {
  if (m_nUniformCustom < 0) return;
  use();
  glUniform4f(m_nUniformCustom, values[0], values[1], values[2], values[3]);
}

int GLProgram::getUniformLocation(const char* name) const {
  return m_uProgram ? glGetUniformLocation(m_uProgram, name) : -1;
}

void GLProgram::setUniform1i(int location, int v) {
  use();
  // Keeps the flag honest when a caller writes the sampler directly: writing 1 clears it, so the
  // next setUniformsForBuiltins() puts unit 0 back, while writing 0 makes that call skip the
  // write.
  if (location == m_nUniformSampler) m_bSamplerSet = v == 0;
  if (location >= 0) glUniform1i(location, v);
}
void GLProgram::setUniform1f(int location, float v) {
  use();
  if (location >= 0) glUniform1f(location, v);
}
void GLProgram::setUniform4f(int location, float a, float b, float c, float d) {
  use();
  if (location >= 0) glUniform4f(location, a, b, c, d);
}
void GLProgram::setUniformMatrix4fv(int location, const float* m) {
  use();
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

}  // namespace engine
