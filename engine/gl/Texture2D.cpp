/*
 * Holds one RGBA GL texture and whatever is needed to fill it again after the context is lost: a
 * copy of the pixels, a source file or a call-back. The picture's size and the stored size are
 * tracked apart, because a repeating texture may have to be stored in powers of two. Sub-image
 * changes go into the kept copy first and can be held back as rectangles, which a flush later
 * sends from that copy. Wrapping is likewise kept as asked and as in effect. GL calls and the
 * shared statics belong to the main thread.
 */
#include "engine/gl/Texture2D.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Image.h"

namespace engine {

namespace {

// Every live texture (main thread only), for rebuilding after a lost context.
std::unordered_set<Texture2D*>& liveTextures() {
  // Created on first use and never destroyed, so a texture that dies during static teardown can
  // still take itself out.
  static std::unordered_set<Texture2D*>* set = new std::unordered_set<Texture2D*>();
  return *set;
}

// For both forced values 0 means no and 1 means yes, and either one overrides detection. The
// detected values are a cache of the current context's answer.
int g_nForcedNPOTRepeat = -1;  // -1 detect
int g_nDetectedNPOTRepeat = -1;  // -1 not yet asked
int g_nForcedRowLength = -1;     // -1 detect
int g_nDetectedRowLength = -1;   // -1 not yet asked

// Matches whole names only: the hit must begin at the start of the list or after a space and end
// at a space or the terminator. A longer name that merely contains this one doesn't count.
bool hasExtension(const char* list, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

// A power of two has a single bit set, so clearing the lowest bit leaves zero: 64 & 63 is 0, while
// 48 & 47 is 32.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
// A power of two is returned as it is: 100 gives 128 and 128 gives 128. The bound on p keeps the
// shift from overflowing an int.
int nextPowerOfTwo(int v) {
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}
bool isRepeat(unsigned int wrap) { return wrap == GL_REPEAT || wrap == GL_MIRRORED_REPEAT; }

// Nearest-neighbour rescale of RGBA8 pixels, each texel taking the source texel under its centre.
void rescale(const unsigned char* src, int sw, int sh, std::vector<unsigned char>& dst, int dw, int dh) {
  dst.resize(size_t(dw) * dh * 4);
  for (int y = 0; y < dh; ++y) {
    // Doubling both sides keeps the half-texel centre in whole numbers. From 3 rows to 4 the
    // sources are 0, 1, 1 and 2. The result stays below sh, and the 64-bit product can't overflow
    // for int sizes.
    const int sy = int(((long long)y * 2 + 1) * sh / (2LL * dh));
    for (int x = 0; x < dw; ++x) {
      const int sx = int(((long long)x * 2 + 1) * sw / (2LL * dw));
      std::memcpy(&dst[(size_t(y) * dw + x) * 4], &src[(size_t(sy) * sw + sx) * 4], 4);
    }
  }
}

}  // namespace

Texture2D::Texture2D() { liveTextures().insert(this); }

Texture2D::~Texture2D() {
  liveTextures().erase(this);
  releaseName();
}

size_t Texture2D::getLiveCount() { return liveTextures().size(); }

void Texture2D::releaseName() {
  if (m_uName) GLStateCache::getInstance()->deleteTexture(m_uName);
  // Zero marks the texture as having no GL object, and initWithData generates a new name when it
  // finds that.
  m_uName = 0;
}

bool Texture2D::canRepeatNonPowerOfTwo() {
  // A forced answer comes first, then the remembered one. Without a context the guess is yes and
  // isn't stored, so the real answer is still looked up later.
  if (g_nForcedNPOTRepeat >= 0) return g_nForcedNPOTRepeat != 0;
  if (g_nDetectedNPOTRepeat < 0) {
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ext) return true;  // no context yet: ask again when there is one
    g_nDetectedNPOTRepeat = std::strstr(ext, "GL_OES_texture_npot") || std::strstr(ext, "GL_ARB_texture_non_power_of_two")
                                ? 1
                                : 0;
    if (!g_nDetectedNPOTRepeat) log("Texture2D: no GL_OES_texture_npot; repeating textures are stored in powers of two");
  }
  return g_nDetectedNPOTRepeat != 0;
}

void Texture2D::forceNonPowerOfTwoRepeat(int supported) { g_nForcedNPOTRepeat = supported < 0 ? -1 : (supported ? 1 : 0); }

bool Texture2D::canUnpackRowLength() {
  // The guess without a context is no here, because the flush can then pack the rows itself, which
  // needs no extension.
  if (g_nForcedRowLength >= 0) return g_nForcedRowLength != 0;
  if (g_nDetectedRowLength < 0) {
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ext) return false;  // no context yet: ask again when there is one
    g_nDetectedRowLength = hasExtension(ext, "GL_EXT_unpack_subimage") ? 1 : 0;
  }
  return g_nDetectedRowLength != 0;
}

void Texture2D::forceUnpackRowLength(int supported) { g_nForcedRowLength = supported < 0 ? -1 : (supported ? 1 : 0); }

void Texture2D::contextChanged() {
  // Only the detected answers are forgotten; forced ones hold across contexts.
  g_nDetectedNPOTRepeat = -1;
  g_nDetectedRowLength = -1;
}

bool Texture2D::initWithImage(Image* image) {
  if (!image || image->isEmpty()) return false;
  return initWithData(image->getData(), image->getWidth(), image->getHeight());
}

// Fills or refills the texture from tightly packed RGBA rows; null data gives a transparent
// picture. An existing GL name is reused and filters already chosen survive, but the wrapping goes
// back to clamping.
bool Texture2D::initWithData(const void* data, int w, int h) {
  if (!Image::isValidSize(w, h)) return false;
  if (!m_uName) glGenTextures(1, &m_uName);
  if (!m_uName) return false;
  m_nPixelsWide = w;
  m_nPixelsHigh = h;
  if (m_uMinFilter == 0) m_uMinFilter = m_uMagFilter = GL_LINEAR;
  m_uWrapS = m_uWrapT = m_uAskedWrapS = m_uAskedWrapT = GL_CLAMP_TO_EDGE;
  const size_t bytes = size_t(w) * h * 4;
  // With neither a call-back nor a source file, a copy of the pixels is the only thing a lost
  // context could be rebuilt from.
  const bool keep = !m_fnRebuild && m_strSourceFile.empty();
  std::vector<unsigned char> zero;
  const unsigned char* pixels = static_cast<const unsigned char*>(data);
  if (keep) {
    if (pixels)
      m_vecKept.assign(pixels, pixels + bytes);
    else
      m_vecKept.assign(bytes, 0);
    pixels = m_vecKept.data();
  } else {
    m_vecKept.clear();
    m_vecKept.shrink_to_fit();
    if (!pixels) {
      // Zeros are sent because glTexImage2D with a null pointer would leave the contents
      // undefined.
      zero.assign(bytes, 0);
      pixels = zero.data();
    }
  }
  // Both sizes are set before the upload, which compares them to decide whether to rescale.
  m_nStoredWide = w;
  m_nStoredHigh = h;
  upload(pixels);
  applyParameters();
  const float scale = Director::getInstance()->getContentScaleFactor();
  // Fixed at this moment: a later change of the director's scale doesn't alter this texture's size
  // in points. The fallback to 1 keeps getContentSize from dividing by zero.
  m_fContentScale = scale > 0 ? scale : 1.0f;
  return true;
}

// Takes the whole picture at its own size, m_nPixelsWide by m_nPixelsHigh, even when it is stored
// at another. The name must exist and the stored size must already be set.
void Texture2D::upload(const unsigned char* pixels) {
  m_vecPending.clear();  // the whole texture goes now
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (m_nStoredWide != m_nPixelsWide || m_nStoredHigh != m_nPixelsHigh) {
    std::vector<unsigned char> scaled;
    rescale(pixels, m_nPixelsWide, m_nPixelsHigh, scaled, m_nStoredWide, m_nStoredHigh);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_nStoredWide, m_nStoredHigh, 0, GL_RGBA, GL_UNSIGNED_BYTE, scaled.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_nPixelsWide, m_nPixelsHigh, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
}

void Texture2D::applyParameters() {
  if (!m_uName) return;
  // Parameters belong to the texture object that is bound, so the bind has to come first.
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(m_uMinFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(m_uMagFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(m_uWrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(m_uWrapT));
}

bool Texture2D::loadPixelsFromSource(std::vector<unsigned char>& out) const {
  // The kept copy is preferred because it includes changes made in place, which the file doesn't
  // have.
  if (!m_vecKept.empty()) {
    out = m_vecKept;
    return true;
  }
  if (m_strSourceFile.empty()) return false;
  Image image;
  // A file whose dimensions have changed is refused, since callers read the result as
  // m_nPixelsWide by m_nPixelsHigh pixels.
  if (!image.initWithImageFile(m_strSourceFile) || image.getWidth() != m_nPixelsWide ||
      image.getHeight() != m_nPixelsHigh)
    return false;
  out.assign(image.getData(), image.getData() + image.getDataLen());
  return true;
}

bool Texture2D::updateSubImage(int x, int y, int w, int h, const void* data) {
  // Comparing x with the width minus w, instead of adding x and w, avoids overflow for large
  // arguments.
  if (!m_uName || !data || w <= 0 || h <= 0 || x < 0 || y < 0 || x > m_nPixelsWide - w || y > m_nPixelsHigh - h)
    return false;
  // A file texture changed by hand can no longer be rebuilt from its file alone.
  if (m_vecKept.empty() && !m_fnRebuild && !m_strSourceFile.empty()) {
    // Fetches the file's picture before the change is patched into it. From then on the kept copy
    // is not empty, so later rebuilds use it instead of the file.
    if (!loadPixelsFromSource(m_vecKept))
      log("Texture2D: %s changed in place and cannot be rebuilt from its file", m_strSourceFile.c_str());
  }
  const unsigned char* src = static_cast<const unsigned char*>(data);
  if (!m_vecKept.empty()) {
    // The copy is patched before any upload, because the rescaled and the deferred paths send from
    // it and not from the caller's data.
    for (int row = 0; row < h; ++row)
      std::memcpy(&m_vecKept[(size_t(y + row) * m_nPixelsWide + x) * 4], src + size_t(row) * w * 4, size_t(w) * 4);
  }
  if (m_nStoredWide != m_nPixelsWide || m_nStoredHigh != m_nPixelsHigh) {
    // Stored rescaled: the block lands on other texels, so upload the whole picture again.
    if (!m_vecKept.empty()) upload(m_vecKept.data());
    return true;
  }
  // Holding back requires the kept copy: only the rectangle is remembered, and the caller's buffer
  // isn't read again after the return.
  if (m_bDeferUploads && !m_vecKept.empty()) {
    holdBack(x, y, w, h);
    return true;
  }
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
  return true;
}

// Gives direct access to the kept pixels of a block. Rows lie m_nPixelsWide * 4 bytes apart, not w
// * 4, and the pointer holds only until the copy is replaced or dropped. Nothing reaches GL until
// subImageWritten is called with the same block. Returns nullptr when there is no copy, when the
// texture is stored rescaled, or when the block is out of bounds.
unsigned char* Texture2D::subImageInPlace(int x, int y, int w, int h) {
  if (!m_uName || m_vecKept.empty() || m_nStoredWide != m_nPixelsWide || m_nStoredHigh != m_nPixelsHigh || w <= 0 ||
      h <= 0 || x < 0 || y < 0 || x > m_nPixelsWide - w || y > m_nPixelsHigh - h)
    return nullptr;
  return &m_vecKept[(size_t(y) * m_nPixelsWide + x) * 4];
}

void Texture2D::subImageWritten(int x, int y, int w, int h) {
  // Called only for its checks, so a block that could not have been written in place is ignored.
  if (!subImageInPlace(x, y, w, h)) return;
  holdBack(x, y, w, h);
  if (!m_bDeferUploads) flushSubImageUploads();
}

// The next glyph along a row lands beside the last rectangle, in rows it shares: the two become
// one. Anything else starts a rectangle of its own; when there are too many, those go now.
void Texture2D::holdBack(int x, int y, int w, int h) {
  const PendingRect r{x, y, x + w, y + h};
  if (!m_vecPending.empty()) {
    PendingRect& last = m_vecPending.back();
    // Rows must truly overlap, while columns may just touch. After (0, 0)-(10, 12), a block at
    // (10, 2)-(18, 10) merges into (0, 0)-(18, 12). The union can take in texels that nobody
    // wrote, which go up unchanged from the kept copy.
    if (r.y0 < last.y1 && last.y0 < r.y1 && r.x0 <= last.x1 && last.x0 <= r.x1) {
      last.x0 = std::min(last.x0, r.x0);
      last.y0 = std::min(last.y0, r.y0);
      last.x1 = std::max(last.x1, r.x1);
      last.y1 = std::max(last.y1, r.y1);
      return;
    }
    // Flushing at the limit keeps the list within the kMaxPending entries that deferring reserves.
    if (m_vecPending.size() >= kMaxPending) flushSubImageUploads();
  }
  m_vecPending.push_back(r);
}

void Texture2D::setDeferredSubImageUploads(bool deferred) {
  // Sent before the mode changes, so that no rectangle is left waiting for a flush that nobody
  // expects any more.
  if (!deferred) flushSubImageUploads();
  m_bDeferUploads = deferred;
  if (deferred) m_vecPending.reserve(kMaxPending);
}

// Each held-back rectangle in one call, read from the kept copy (which has every upload).
void Texture2D::flushSubImageUploads() const {
  if (m_vecPending.empty()) return;
  if (!m_uName || m_vecKept.empty() || m_nStoredWide != m_nPixelsWide || m_nStoredHigh != m_nPixelsHigh) {
    m_vecPending.clear();  // nothing to send to, or already sent whole
    return;
  }
  GLStateCache::getInstance()->bindTexture2D(m_uName);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool rowLength = canUnpackRowLength();
  // With a row length set, GL steps through the kept copy by full picture rows and reads a narrow
  // block straight out of it.
  if (rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, m_nPixelsWide);
  static std::vector<unsigned char>* packed = new std::vector<unsigned char>();  // main thread only
  for (const PendingRect& r : m_vecPending) {
    const int w = r.x1 - r.x0, h = r.y1 - r.y0;
    const unsigned char* first = &m_vecKept[(size_t(r.y0) * m_nPixelsWide + r.x0) * 4];
    // Without the extension GL expects the rows back to back. A block as wide as the picture
    // already lies that way; a narrower one is copied into the scratch buffer first.
    if (!rowLength && w != m_nPixelsWide) {
      packed->resize(size_t(w) * h * 4);
      for (int row = 0; row < h; ++row)
        std::memcpy(&(*packed)[size_t(row) * w * 4], first + size_t(row) * m_nPixelsWide * 4, size_t(w) * 4);
      first = packed->data();
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, first);
  }
  // The setting outlives this call. Left in place, it would make later uploads of tightly packed
  // rows read with the wrong stride.
  if (rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, 0);
  m_vecPending.clear();
}

Size Texture2D::getContentSize() const {
  // Pixels to points: a picture 200 wide made at scale 2 measures 100.
  return Size(float(m_nPixelsWide) / m_fContentScale, float(m_nPixelsHigh) / m_fContentScale);
}

bool Texture2D::needsPowerOfTwoStorage() const {
  // Goes by the asked wrapping, not the one in effect, so a texture that had to fall back to
  // clamping is judged again when the device changes.
  if (!isRepeat(m_uAskedWrapS) && !isRepeat(m_uAskedWrapT)) return false;
  if (isPowerOfTwo(m_nPixelsWide) && isPowerOfTwo(m_nPixelsHigh)) return false;
  return !canRepeatNonPowerOfTwo();
}

// Makes the stored size fit the asked wrapping and sets the wrapping in effect.
bool Texture2D::updateStorageForWrap() {
  m_uWrapS = m_uAskedWrapS;
  m_uWrapT = m_uAskedWrapT;
  const bool pot = needsPowerOfTwoStorage();
  // Where powers of two are needed, 100 x 60 is stored as 128 x 64; once clamping is asked for
  // again, it goes back to 100 x 60.
  const int wantW = pot ? nextPowerOfTwo(m_nPixelsWide) : m_nPixelsWide;
  const int wantH = pot ? nextPowerOfTwo(m_nPixelsHigh) : m_nPixelsHigh;
  if (wantW == m_nStoredWide && wantH == m_nStoredHigh) return true;
  std::vector<unsigned char> pixels;
  // With a call-back the pixels can't be fetched here, so there is nothing to rescale. The stored
  // size stays, and the wrapping in effect becomes clamping while the asked one is remembered.
  if (m_fnRebuild || !loadPixelsFromSource(pixels)) {
    log("Texture2D: a %d x %d texture cannot repeat on this device; it clamps", m_nPixelsWide, m_nPixelsHigh);
    m_uWrapS = m_uWrapT = GL_CLAMP_TO_EDGE;
    return false;
  }
  if (pot && m_vecKept.empty()) m_vecKept = pixels;  // sub-image uploads need the picture
  // Set just before the upload, which rescales to these dimensions.
  m_nStoredWide = wantW;
  m_nStoredHigh = wantH;
  upload(pixels.data());
  return true;
}

void Texture2D::setTexParameters(unsigned int minFilter, unsigned int magFilter, unsigned int wrapS, unsigned int wrapT) {
  if (!m_uName) return;
  m_uMinFilter = minFilter;
  m_uMagFilter = magFilter;
  m_uAskedWrapS = wrapS;
  m_uAskedWrapT = wrapT;
  // Must run before the parameters are applied, since it decides which wrapping is in effect.
  updateStorageForWrap();
  applyParameters();
}

void Texture2D::setWrapMode(unsigned int wrapS, unsigned int wrapT) {
  // Compared with what was asked, so a texture that fell back to clamping doesn't try and log
  // again each time the same mode is set.
  if (!m_uName || (wrapS == m_uAskedWrapS && wrapT == m_uAskedWrapT)) return;
  m_uAskedWrapS = wrapS;
  m_uAskedWrapT = wrapT;
  updateStorageForWrap();
  applyParameters();
}

void Texture2D::setAntiAliasTexParameters() {
  if (!m_uName) return;
  // Only the filters change, so the stored size needs no second look.
  m_uMinFilter = m_uMagFilter = GL_LINEAR;
  applyParameters();
}

void Texture2D::setAliasTexParameters() {
  if (!m_uName) return;
  m_uMinFilter = m_uMagFilter = GL_NEAREST;
  applyParameters();
}

void Texture2D::bind() const { GLStateCache::getInstance()->bindTexture2D(getName()); }

std::string Texture2D::description() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<Texture2D name=%u %d x %d>", m_uName, m_nPixelsWide, m_nPixelsHigh);
  return buf;
}

void Texture2D::setRebuildCallback(RebuildCallback callback) {
  flushSubImageUploads();  // they are read from the copy about to go
  m_fnRebuild = std::move(callback);
  // A texture stored rescaled holds on to its copy, because any change to part of it uploads the
  // whole picture again from there.
  if (m_fnRebuild && m_nStoredWide == m_nPixelsWide && m_nStoredHigh == m_nPixelsHigh) {
    m_vecKept.clear();
    m_vecKept.shrink_to_fit();
  }
}

void Texture2D::setSourceFile(const std::string& fullPath) {
  flushSubImageUploads();
  m_strSourceFile = fullPath;
  // Pixels can be read again from the file, so the copy goes. The texture should still show that
  // file's picture at this point: changes made in place earlier would be missing after a rebuild.
  if (!fullPath.empty() && m_nStoredWide == m_nPixelsWide && m_nStoredHigh == m_nPixelsHigh) {
    m_vecKept.clear();
    m_vecKept.shrink_to_fit();
  }
}

bool Texture2D::recreate() {
  // Cleared without deleting, since the new context may already use the same number for another
  // texture.
  m_uName = 0;  // died with the old context
  m_vecPending.clear();  // the rebuild sends the kept copy whole
  if (!hasPixels()) return true;
  glGenTextures(1, &m_uName);
  if (!m_uName) return false;
  // The device may differ: check again whether repeating needs powers of two.
  const bool pot = needsPowerOfTwoStorage();
  // Worked out from the picture's size, not from the old stored size, so a texture can gain or
  // lose its rescaling on the new device.
  m_nStoredWide = pot ? nextPowerOfTwo(m_nPixelsWide) : m_nPixelsWide;
  m_nStoredHigh = pot ? nextPowerOfTwo(m_nPixelsHigh) : m_nPixelsHigh;
  m_uWrapS = m_uAskedWrapS;
  m_uWrapT = m_uAskedWrapT;
  bool ok = true;
  std::vector<unsigned char> pixels;
  if (m_fnRebuild) {
    m_nStoredWide = m_nPixelsWide;  // the call-back refills the picture's own size
    m_nStoredHigh = m_nPixelsHigh;
    if (pot) m_uWrapS = m_uWrapT = GL_CLAMP_TO_EDGE;
    std::vector<unsigned char> zero(size_t(m_nPixelsWide) * m_nPixelsHigh * 4, 0);
    // Gives the texture storage at its full size before the call-back runs, so the call-back can
    // fill it piece by piece.
    upload(zero.data());
    applyParameters();
    RebuildCallback callback = m_fnRebuild;  // it may replace itself
    callback(this);
    return true;
  }
  // The kept copy comes before the file, as it carries any changes made in place.
  if (!m_vecKept.empty()) {
    upload(m_vecKept.data());
  } else if (loadPixelsFromSource(pixels)) {
    upload(pixels.data());
  } else {
    log("Texture2D: %s cannot be rebuilt; it stays transparent",
        m_strSourceFile.empty() ? description().c_str() : m_strSourceFile.c_str());
    std::vector<unsigned char> zero(size_t(m_nStoredWide) * m_nStoredHigh * 4, 0);
    m_nStoredWide = m_nPixelsWide;
    m_nStoredHigh = m_nPixelsHigh;
    zero.resize(size_t(m_nPixelsWide) * m_nPixelsHigh * 4);
    upload(zero.data());
    ok = false;
  }
  applyParameters();
  return ok;
}

void Texture2D::recreateAll() {
  // Comes before the rebuilds, so that the first texture to ask about an extension queries the new
  // context.
  contextChanged();
  // Copy first: a rebuild call-back may make or drop textures.
  std::vector<Texture2D*> all(liveTextures().begin(), liveTextures().end());
  // The extra reference keeps each texture alive until all are rebuilt, even if a call-back drops
  // it. Releasing in a separate pass means none is destroyed midway. Textures that a call-back
  // creates aren't in this list, and need no rebuild, as they belong to the new context.
  for (Texture2D* t : all) t->retain();
  for (Texture2D* t : all) t->recreate();
  for (Texture2D* t : all) t->release();
}

}  // namespace engine
