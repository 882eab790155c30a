#pragma once
// Remembers the GL state the engine sets most often so redundant calls are skipped, and
// counts draw calls per frame. Drawing code sets program, blending, texture and attributes
// through it; code that calls GL for those directly calls invalidate() afterwards.
#include <cstddef>
#include <cstdint>

namespace engine {

// Vertex attribute slots shared by every program.
enum VertexAttrib : unsigned int {
  kVertexAttrib_Position = 0,
  kVertexAttrib_Color = 1,
  kVertexAttrib_TexCoords = 2,
  kVertexAttrib_MergeIndex = 3,  // merged draws: matrix slot and texture unit (QuadMerger)
};
enum VertexAttribFlag : unsigned int {
  kVertexAttribFlag_None = 0,
  kVertexAttribFlag_Position = 1u << kVertexAttrib_Position,
  kVertexAttribFlag_Color = 1u << kVertexAttrib_Color,
  kVertexAttribFlag_TexCoords = 1u << kVertexAttrib_TexCoords,
  kVertexAttribFlag_PosColorTex = kVertexAttribFlag_Position | kVertexAttribFlag_Color | kVertexAttribFlag_TexCoords,
  kVertexAttribFlag_MergeIndex = 1u << kVertexAttrib_MergeIndex,
};

class GLStateCache {
 public:
  static GLStateCache* getInstance();

  void useProgram(unsigned int program);
  void blendFunc(unsigned int src, unsigned int dst);  // enables blending unless (ONE, ZERO)
  void bindTexture2D(unsigned int texture);            // texture unit 0
  // Texture unit 0 or 1 (GL's active unit is left at 0).
  void bindTexture2D(unsigned int texture, unsigned int unit);
  void deleteTexture(unsigned int texture);            // forgets it when bound
  void enableVertexAttribs(unsigned int flags);        // exactly these attributes enabled

  // Forget everything (a new context, or code that changed GL state behind the cache).
  void invalidate();
  // Sets GL's blending back to the function the cache last set, for drawing code that set
  // its own with GL directly (nothing when the cache knows none: its next blendFunc sets it).
  void restoreBlendFunc();

  // Counts draw calls, and the vertices they sent: once kFlushVertices have been sent since
  // the last flush, the frame so far goes to the renderer (glFlush), so that it works on it
  // while the rest of the frame is built instead of after (a software renderer starts on a
  // frame only when it is flushed).
  void addDrawCalls(unsigned int n = 1, size_t vertices = 0) {
    m_uDrawCalls += n;
    m_uQueuedVertices += vertices;
    if (m_uQueuedVertices >= kFlushVertices) flushQueued();
  }
  // Measured on the software renderer: 600 quads a flush gain most in a crowd of characters.
  static constexpr size_t kFlushVertices = 2400;
  unsigned int getDrawCalls() const { return m_uDrawCalls; }  // since the last frame ended
  unsigned int getLastFrameDrawCalls() const { return m_uLastFrameDrawCalls; }
  void endFrame();  // views call this as they present a frame

  unsigned int getBoundTexture() const { return m_uTexture[0]; }
  // What the cache knows to be bound on unit 0 or 1 (0 when it does not know).
  unsigned int getBoundTexture(unsigned int unit) const {
    return unit < kUnits && m_bTextureKnown[unit] ? m_uTexture[unit] : 0;
  }
  unsigned int getBlendSrc() const { return m_uBlendSrc; }
  unsigned int getBlendDst() const { return m_uBlendDst; }

 private:
  GLStateCache() { invalidate(); }
  unsigned int m_uProgram;
  unsigned int m_uBlendSrc, m_uBlendDst;
  static constexpr unsigned int kUnits = 2;
  unsigned int m_uTexture[kUnits];
  unsigned int m_uAttribs;
  bool m_bBlendKnown, m_bProgramKnown, m_bAttribsKnown;
  bool m_bTextureKnown[kUnits];
  unsigned int m_uDrawCalls = 0;
  size_t m_uQueuedVertices = 0;
  void flushQueued();
  unsigned int m_uLastFrameDrawCalls = 0;
};

}  // namespace engine
