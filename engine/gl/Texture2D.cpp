#include "engine/gl/Texture2D.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "engine/Director.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Image.h"

namespace engine {

Texture2D::~Texture2D() { releaseName(); }

void Texture2D::releaseName() {
  if (m_uName) GLStateCache::getInstance()->deleteTexture(m_uName);
  m_uName = 0;
}

bool Texture2D::initWithImage(Image* image) {
  if (!image || image->isEmpty()) return false;
  return initWithData(image->getData(), image->getWidth(), image->getHeight());
}

bool Texture2D::initWithData(const void* data, int w, int h) {
  if (!Image::isValidSize(w, h)) return false;
  if (!m_uName) glGenTextures(1, &m_uName);
  if (!m_uName) return false;
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  m_uWrapS = m_uWrapT = GL_CLAMP_TO_EDGE;
  if (data) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
  } else {
    std::vector<unsigned char> zero(size_t(w) * h * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
  }
  m_nPixelsWide = w;
  m_nPixelsHigh = h;
  const float scale = Director::getInstance()->getContentScaleFactor();
  m_fContentScale = scale > 0 ? scale : 1.0f;
  return true;
}

bool Texture2D::updateSubImage(int x, int y, int w, int h, const void* data) {
  if (!m_uName || !data || w <= 0 || h <= 0 || x < 0 || y < 0 || x > m_nPixelsWide - w || y > m_nPixelsHigh - h)
    return false;
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
  return true;
}

Size Texture2D::getContentSize() const {
  return Size(float(m_nPixelsWide) / m_fContentScale, float(m_nPixelsHigh) / m_fContentScale);
}

void Texture2D::setTexParameters(unsigned int minFilter, unsigned int magFilter, unsigned int wrapS, unsigned int wrapT) {
  if (!m_uName) return;
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapT));
  m_uWrapS = wrapS;
  m_uWrapT = wrapT;
}

void Texture2D::setWrapMode(unsigned int wrapS, unsigned int wrapT) {
  if (!m_uName || (wrapS == m_uWrapS && wrapT == m_uWrapT)) return;
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapT));
  m_uWrapS = wrapS;
  m_uWrapT = wrapT;
}

void Texture2D::setAntiAliasTexParameters() {
  if (!m_uName) return;
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void Texture2D::setAliasTexParameters() {
  if (!m_uName) return;
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::bind() const { GLStateCache::getInstance()->bindTexture2D(m_uName); }

std::string Texture2D::description() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<Texture2D name=%u %d x %d>", m_uName, m_nPixelsWide, m_nPixelsHigh);
  return buf;
}

}  // namespace engine
