#pragma once
// A GL texture holding RGBA8 pixels; image row 0 is texture coordinate t = 0.
//
// A lost context. On a phone the GL context goes away in the background and the host gives a
// new, empty one; GLResources::contextRecreated() then rebuilds every live texture in place (same
// object, new GL name, same size, filters and wrapping) from the first of:
//   1. its rebuild call-back (setRebuildCallback): called with the texture already holding a
//      fresh, transparent GL texture of its size; it refills it (updateSubImage, initWithData);
//   2. the pixels the texture keeps: a texture made from pixels (initWithData, initWithImage)
//      keeps a copy of them unless it has a call-back or a source file, and every sub-image
//      upload updates that copy, so a texture another subsystem fills piece by piece (a glyph
//      page made blank and filled by updateSubImage) comes back with everything uploaded;
//   3. the file it was loaded from (setSourceFile; the texture cache sets it for file loads,
//      and such a texture keeps no copy). A sub-image upload into a file texture first takes a
//      copy of the file's pixels, which from then on is what the texture is rebuilt from.
// Subsystems that would rather not pay for the kept copy of a large texture they can redraw
// set a call-back.
//
// Held-back sub-image uploads. A texture filled by many small uploads (a glyph page) may hold
// them back (setDeferredSubImageUploads): each one then only updates the kept copy and widens a
// few changed rectangles, and the changed rectangles go to GL in one call each the next time the
// texture's GL name is asked for (getName, bind: every drawing path asks for it before it binds
// the texture) or flushSubImageUploads() is called. Only a texture that keeps its pixels and is
// stored at its own size holds uploads back; any other uploads at once as before.
//
// Repeat wrapping. ES2 devices without GL_OES_texture_npot sample a texture whose sides are
// not powers of two as black when it repeats. Such a device is detected once per context;
// there, a texture asked to repeat is stored rescaled to the next powers of two (its size in
// pixels and points, and so every texture coordinate, stays that of the picture), or, when it
// has no pixels to rescale (a call-back texture), it clamps instead and says so in the log.
#include <functional>
#include <string>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Object.h"

namespace engine {

class Image;

class Texture2D : public Object {
 public:
  using RebuildCallback = std::function<void(Texture2D*)>;

  Texture2D();
  ~Texture2D() override;

  // Uploads the image; the content size is its size in points (pixels / content scale).
  bool initWithImage(Image* image);
  // w x h RGBA8 pixels, top row first; data may be null for transparent black.
  bool initWithData(const void* data, int pixelsWide, int pixelsHigh);
  // Replaces a w x h block at (x, y) (pixels, from the top-left); false when outside.
  bool updateSubImage(int x, int y, int w, int h, const void* data);
  // The same written in place: the kept copy's texel (x, y), for the caller to write the block
  // into (rows getPixelsWide() * 4 bytes apart), then subImageWritten with the same block sends
  // it, or holds it back, as updateSubImage would. Null, and nothing to call, when the texture
  // keeps no copy, is stored rescaled or the block is outside: use updateSubImage then.
  unsigned char* subImageInPlace(int x, int y, int w, int h);
  void subImageWritten(int x, int y, int w, int h);

  // Sends held-back sub-image uploads first, so the texture is never drawn stale.
  unsigned int getName() const {
    if (!m_vecPending.empty()) flushSubImageUploads();
    return m_uName;
  }
  int getPixelsWide() const { return m_nPixelsWide; }
  int getPixelsHigh() const { return m_nPixelsHigh; }
  Size getContentSize() const;        // points
  Size getContentSizeInPixels() const { return Size(float(m_nPixelsWide), float(m_nPixelsHigh)); }
  bool hasPixels() const { return m_nPixelsWide > 0 && m_nPixelsHigh > 0; }

  // GL_LINEAR / GL_NEAREST filters and GL_CLAMP_TO_EDGE / GL_REPEAT / GL_MIRRORED_REPEAT wraps.
  void setTexParameters(unsigned int minFilter, unsigned int magFilter, unsigned int wrapS, unsigned int wrapT);
  void setWrapMode(unsigned int wrapS, unsigned int wrapT);
  void setAntiAliasTexParameters();  // linear
  void setAliasTexParameters();      // nearest
  // The wrapping in effect (clamped when the device cannot repeat this texture).
  unsigned int getWrapS() const { return m_uWrapS; }
  unsigned int getWrapT() const { return m_uWrapT; }
  // Pixels of the GL texture: the picture's, or the powers of two it was rescaled to.
  int getStoredPixelsWide() const { return m_nStoredWide; }
  int getStoredPixelsHigh() const { return m_nStoredHigh; }

  void bind() const;  // on unit 0, through the state cache
  std::string description() const;

  // Rebuilding after a lost context (see the top of this file).
  void setRebuildCallback(RebuildCallback callback);  // drops the kept copy
  void setSourceFile(const std::string& fullPath);    // drops the kept copy
  const std::string& getSourceFile() const { return m_strSourceFile; }
  bool keepsPixels() const { return !m_vecKept.empty(); }
  // A new GL texture in the current context from the texture's source; the old name is not
  // deleted (it died with its context). False, leaving a transparent texture, without a source.
  bool recreate();
  static void recreateAll();
  static size_t getLiveCount();

  // Held-back sub-image uploads (see the top of this file). Turning it off sends them.
  void setDeferredSubImageUploads(bool deferred);
  bool getDeferredSubImageUploads() const { return m_bDeferUploads; }
  bool hasPendingSubImageUploads() const { return !m_vecPending.empty(); }
  void flushSubImageUploads() const;
  // Whether GL can read a rectangle out of wider rows (GL_EXT_unpack_subimage), so a held-back
  // rectangle goes straight from the kept copy; without it its rows are packed first. Detected
  // per context like the repeat support; 1 yes, 0 no, -1 detect.
  static bool canUnpackRowLength();
  static void forceUnpackRowLength(int supported);

  // Whether textures whose sides are not powers of two can repeat. Detected from the current
  // context's extensions on first use and again after a context change; a host (or a test)
  // may force it: 1 yes, 0 no, -1 detect.
  static bool canRepeatNonPowerOfTwo();
  static void forceNonPowerOfTwoRepeat(int supported);
  static void contextChanged();  // forget the detection

 private:
  void releaseName();
  void upload(const unsigned char* pixels);  // the whole texture, rescaled when stored so
  void applyParameters();
  bool loadPixelsFromSource(std::vector<unsigned char>& out) const;
  bool needsPowerOfTwoStorage() const;
  bool updateStorageForWrap();
  void holdBack(int x, int y, int w, int h);

  struct PendingRect {
    int x0, y0, x1, y1;  // texels, end exclusive
  };
  static constexpr size_t kMaxPending = 8;

  unsigned int m_uName = 0;
  int m_nPixelsWide = 0;
  int m_nPixelsHigh = 0;
  int m_nStoredWide = 0;
  int m_nStoredHigh = 0;
  float m_fContentScale = 1.0f;
  unsigned int m_uMinFilter = 0, m_uMagFilter = 0;
  unsigned int m_uWrapS = 0, m_uWrapT = 0;
  unsigned int m_uAskedWrapS = 0, m_uAskedWrapT = 0;
  std::vector<unsigned char> m_vecKept;
  std::string m_strSourceFile;
  RebuildCallback m_fnRebuild;
  bool m_bDeferUploads = false;
  mutable std::vector<PendingRect> m_vecPending;  // changed since the last upload, kept copy only
};

}  // namespace engine
