#pragma once
// Merges consecutive sprite-batch draws into one draw call. While a merge scope is open, a
// batch that draws with the built-in textured program hands its quads here instead of
// drawing. Quads over up to kMaxTextures textures and kMaxMatrices model-view-projection
// matrices go out together: each vertex names its matrix and its texture unit, and the
// merged program applies that matrix and samples that unit exactly as the batch's own draw
// would have, so pixels and drawing order stay those of the separate draws. A batch draw
// costs the software renderer most when the texture changes between draws (the whole
// fragment state is copied again); merged draws keep their textures bound on separate units.
// A merged call over two textures samples both for every pixel; when its quads overlap little
// it goes out instead as a few layers of one texture each (a quad is put in the first layer of
// its texture after every layer holding an earlier quad whose window box meets its own, so
// overlapping quads keep their order and every pixel stays what the separate draws give).
//
// Whoever opens a scope must keep everything else from drawing while quads wait: it calls
// suspend() (which flushes) before visiting anything that may draw another way, and
// resume() after. Sprite and atlas draws flush the waiting quads themselves.
#include <cstddef>
#include <vector>

#include "engine/gl/Quad.h"

namespace engine {

class GLProgram;
class Texture2D;

class QuadMerger {
 public:
  static constexpr int kMaxTextures = 2;
  static constexpr int kMaxMatrices = 32;
  // Layers are planned for calls of at most this many quads (the plan compares quad pairs).
  static constexpr size_t kMaxLayeredQuads = 512;
  // Pixels sampled twice that cost about one more call on the software renderer: layers are
  // drawn when the call covers more than this many pixels per layer past the first.
  static constexpr double kLayerCallPixels = 4000;

  // Merging on (the default) or off (every batch draws alone, for comparisons).
  static void setEnabled(bool on);
  static bool isEnabled();
  // Layers of one texture for two-texture calls on (the default) or off (one call sampling both).
  static void setLayersEnabled(bool on);
  // The merger while merging is on and a scope is open and not suspended, else nullptr.
  static QuadMerger* active();
  // Scopes nest; the outermost end() flushes, unless the caller knows that the next thing
  // drawn opens a scope again (keepWaiting), so that the quads of both go out together.
  static void begin();
  static void end(bool keepWaiting = false);
  // Flushes, then turns merging off until the matching resume().
  static void suspend();
  static void resume();
  // Draws whatever waits (nothing when no scope ever opened).
  static void flushActive();

  // Takes quads in the current model-view space of a batch drawn with program and blend
  // over texture; false when they cannot be merged (the caller draws them itself, and
  // what was waiting has been drawn already).
  bool submit(GLProgram* program, const BlendFunc& blend, Texture2D* texture, const V3F_C4B_T2F_Quad* quads,
              size_t count);
  void flush();

  size_t getWaitingQuads() const { return m_vecVertices.size() / 4; }

 private:
  QuadMerger() = default;
  static QuadMerger* instance();
  bool programsReady();
  int textureSlot(unsigned int name);
  int matrixSlot(const float mvp[16]);
  // The layers the waiting quads go out in, or 0 for one call sampling both textures.
  int planLayers();
  void drawLayers(int layers, unsigned int sampler);
  void setPointers(const V3F_C4B_T2F* vertices, const float* indices);

  std::vector<V3F_C4B_T2F> m_vecVertices;
  std::vector<float> m_vecIndices;  // per vertex: matrix slot, texture unit
  float m_fMatrices[kMaxMatrices][16] = {};
  int m_nMatrices = 0;
  unsigned int m_uTextures[kMaxTextures] = {};  // GL names by unit; 0 = unit unused
  BlendFunc m_sBlend = kBlendFuncAlpha;
  bool m_bEnabled = true;
  bool m_bLayers = true;
  // Layer planning: per quad its window box (x0, y0, x1, y1) and layer; the quads by layer.
  std::vector<float> m_vecBoxes;
  std::vector<int> m_vecLayers;
  std::vector<float> m_vecLayerBoxes;  // per layer: the box around its quads
  std::vector<int> m_vecLayerHead, m_vecNextInLayer;  // per layer its newest quad; per quad the one before
  std::vector<size_t> m_vecLayerStart, m_vecLayerFill;
  std::vector<V3F_C4B_T2F> m_vecSorted;
  std::vector<float> m_vecSortedIndices;
  int m_nDepth = 0;
  int m_nSuspended = 0;
  // A merged program's uniform locations, for the program object and context they were
  // looked up in (one program samples two units, the other one).
  struct ProgramState {
    unsigned int program = 0;
    unsigned int generation = 0;
    int matrices = -1;
    int samplers[kMaxTextures] = {-1, -1};
  };
  ProgramState m_sPrograms[2];
  // Whether both merged programs built, for the context generation it was found in (a
  // driver that cannot build them gets separate draws).
  bool m_bReady = false;
  unsigned int m_uReadyGeneration = ~0u;
};

}  // namespace engine
