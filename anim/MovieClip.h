#pragma once
// The timeline player: plays one symbol of the animation data as a tree of engine nodes.
//
// Every layer keeps the nodes of its current keyframe, paired by index with the keyframe's
// elements (a nested symbol or picture that cannot be made is an empty node, so the pairing
// holds whatever is missing). Entering a keyframe reuses the layer's nodes by index, appending
// or removing at the end, unless reset-keyframe is on; a motion keyframe tweens its nodes
// toward the next keyframe. Keyframe scripts run when their keyframe is entered. The end of
// play goes to a native call-back or, when none is set, to a script handler.
//
// Node type 1. Main thread only. The symbol belongs to the loader; the clip owns its layer
// arrays and holds a reference to every node in them and to every replacement node.
#include <map>
#include <string>
#include <vector>

#include "engine/NodeRGBA.h"
#include "proto/anim.pb.h"

namespace engine {
class Array;
}

// A native end-of-play call-back: a member of the target taking one unsigned long.
typedef void (engine::Object::*SEL_MovieClipPlayEnd)(unsigned long);

class MovieClip : public engine::NodeRGBA {
 public:
  explicit MovieClip(bool asyncLoad = false);
  ~MovieClip() override;

  // An autoreleased clip showing the first keyframe of every layer, or null when the loader
  // has no such symbol.
  static MovieClip* createWithName(const char* name, bool asyncLoad = false);
  bool initWithName(const char* name);
  bool initWithSymbol(const kivo::Symbol* symbol);

  // Plays from frame start through frame start + count (count < 0, or past the end: through
  // the last frame), loops further times (negative: forever); count 0 only shows the start
  // frame. A playing clip only takes a positive loop count.
  void play(int start, int count, int loops = 0, bool reverse = false);
  void start();
  void pause();
  void clear();

  void update(float dt) override;
  void updateLayer(int layer);
  void resetLayer(int layer, int keyframe);
  void updateKeyframe(int layer, int keyframe, float progress);

  float getTimeLength(int frameRate = -1) const;

  void addLayerChild(int layer, engine::Node* node);
  void removeLayerChild(int layer, engine::Node* node, bool cleanup);

  void setAutoClear(bool on) { m_bAutoClear = on; }
  bool getAutoClear() const { return m_bAutoClear; }
  void setResetKeyframe(bool on) { m_bResetKeyframe = on; }
  bool getResetKeyframe() const { return m_bResetKeyframe; }
  void setFrameRate(int rate) { m_nFrameRate = rate; }
  int getFrameRate() const { return m_nFrameRate; }
  const kivo::Symbol* getSymbolInfo() const { return m_pSymbolInfo; }

  // The handler is owned from here; a native call-back set before is dropped.
  bool RegisterPlayEndCallbackHandler(int handler);
  // Not retained: the target must outlive the clip or register another call-back.
  bool RegisterPlayEndCallback(engine::Object* target, SEL_MovieClipPlayEnd selector, unsigned long param);
  template <typename T>
  bool RegisterPlayEndCallback(T* target, void (T::*selector)(unsigned long), unsigned long param) {
    return RegisterPlayEndCallback(static_cast<engine::Object*>(target), static_cast<SEL_MovieClipPlayEnd>(selector),
                                   param);
  }

  void replaceSprite(const char* libName, const char* frameName);
  void replaceNode(const char* libName, engine::Node* node);
  void resetNode(engine::Node* node);

  void removeAllChildrenWithCleanup(bool cleanup) override;

  // The colour and opacity setters of the animation players: a sprite (2), TTF label (4) or
  // colour layer (8) takes the value itself, any other node hands it to each of its children.
  static void setNodeOpacityRecursive(engine::Node* node, uint8_t opacity);
  static void setNodeColorRecursive(engine::Node* node, const engine::Color3B& color);

  // For tests and tools.
  bool isPlaying() const { return m_bPlaying; }
  int getLoops() const { return m_nLoops; }
  bool isReverse() const { return m_bReverse; }
  float getCurTime() const { return m_fCurTime; }
  float getStartTime() const { return m_fStartTime; }
  float getEndTime() const { return m_fEndTime; }
  int getLayerCount() const { return static_cast<int>(m_vecLayerNodes.size()); }
  engine::Array* getLayerNodes(int layer) const;
  int getLayerKeyframe(int layer) const;

  engine::Rect mcBoundingBox;

 protected:
  engine::Node* obtainNode(const kivo::Element& element);
  engine::Node* buildNode(const kivo::Element& element);
  engine::Node* buildTextNode(const kivo::Element& element);
  void applyElement(const kivo::Element& element, engine::Node* node);
  // Empties the layer; its nodes leave the clip with cleanup, or whatever parent they have now.
  void removeLayerNodes(int layer, bool fromAnyParent = false);
  void runKeyframeScript(const std::string& script);
  void callPlayEnd();
  void saveNodeState(engine::Node* node);
  bool validLayer(int layer) const { return layer >= 0 && layer < static_cast<int>(m_vecLayerNodes.size()); }

 public:
  // The player's state, open to tools and tests as the label classes' is; change it through
  // the operations above.
  bool m_bAsyncLoad = false;
  std::map<std::string, std::string> m_mapReplaceSprite;
  std::map<std::string, engine::Node*> m_mapReplaceNode;
  const kivo::Symbol* m_pSymbolInfo = nullptr;
  int m_nFrameRate = 12;
  float m_fStartTime = 0;
  float m_fEndTime = 0;
  float m_fCurTime = 0;
  std::vector<engine::Array*> m_vecLayerNodes;
  std::vector<int> m_vecLayerKeyframe;
  int m_nLoops = 0;
  bool m_bReverse = false;
  bool m_bAutoClear = true;
  bool m_bPlaying = false;
  bool m_bResetKeyframe = false;
  uint8_t m_cNodeOpacity = 255;
  float m_fNodeRotation = 0;
  engine::Color3B m_tNodeColor = engine::Color3B(255, 255, 255);
  float m_fNodeScaleX = 1;
  float m_fNodeScaleY = 1;
  float m_fNodeSkewX = 0;
  float m_fNodeSkewY = 0;
  int m_nPlayEndHandler = 0;
  engine::Object* m_pPlayEndTarget = nullptr;
  SEL_MovieClipPlayEnd m_pfnPlayEndSelector = nullptr;
  unsigned long m_uPlayEndParam = 0;
};
