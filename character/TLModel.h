#pragma once
// A character figure: plays one symbol whose pictures all lie on one atlas, every picture a
// TLSprite of one sprite batch (one draw call for the whole figure). Same timing, play window,
// loops and end callbacks as the movie clip; entering a keyframe rebuilds the layer's sprites,
// skew tweens along the shorter arc, and keyframe scripts run by catching up on every keyframe
// passed since the last update, each announced first to up to two script handlers. Colour and
// opacity of the model are those of its sprites. Node type 12. Main thread only.
#include <string>
#include <vector>

#include "engine/NodeRGBA.h"
#include "engine/gl/SpriteBatchNode.h"
#include "proto/anim.pb.h"

class TLModel : public engine::SpriteBatchNode, public engine::ColorOpacity {
 public:
  using EndCallback = void (engine::Object::*)(unsigned long);

  // Null for an unknown symbol, one without frames, or one none of whose layers' first
  // keyframes holds a loadable picture. Pictures load synchronously whatever async says.
  static TLModel* createWithName(const char* name, bool async, float texCoordScale);
  TLModel(bool async, float texCoordScale);
  ~TLModel() override;

  bool initWithName(const char* name);
  // True when the model obtained a texture.
  bool initWithSymbol(const kivo::Symbol* symbol);

  void play(int start, int count, int loops, bool reverse);
  void start();  // nothing when already playing
  void stop();   // nothing when not playing
  bool getIsPlaying() const { return m_bPlaying; }
  void clear();
  void update(float dt) override;
  void updateLayer(int layer);
  void resetLayer(int layer, int keyframe);
  void updateKeyframe(int layer, int keyframe, float progress);
  void executeKeyframeScript(int layer, int keyframe);
  float getTimeLength(int rate = -1);
  void addLayerChild(int layer, engine::Node* node);
  void removeLayerChild(int layer, engine::Node* node, bool cleanup);
  void removeAllChildrenWithCleanup(bool cleanup) override;

  void setAutoClear(bool on) { m_bAutoClear = on; }
  bool getAutoClear() const { return m_bAutoClear; }
  void setFrameRate(int rate) { m_nFrameRate = rate; }
  int getFrameRate() const { return m_nFrameRate; }
  const kivo::Symbol* getSymbolInfo() const { return m_pSymbolInfo; }

  bool RegisterPlayEndCallbackHandler(int handler);
  bool RegisterPlayEndCallback(engine::Object* target, EndCallback callback, unsigned long param);
  template <typename T>
  bool RegisterPlayEndCallback(T* target, void (T::*callback)(unsigned long), unsigned long param) {
    return RegisterPlayEndCallback(static_cast<engine::Object*>(target), static_cast<EndCallback>(callback), param);
  }
  engine::Object* getPlayEndTarget() const { return m_pEndTarget; }
  // The owner's handler: not owned, never released here.
  void SetPreCallScript(int handler) { m_nPreCallHandler = handler; }
  void RegisterPreCallScript(int handler);
  void UnRegisterPreCallScript();

  void getLayerFirstNodePosition(const char* layerName, float* x, float* y);

  void setColor(const engine::Color3B& color) override;
  const engine::Color3B& getColor() const override;
  void setOpacity(uint8_t opacity) override;
  uint8_t getOpacity() const override;

  std::string getTextureName();

  // For tests and tools.
  const std::vector<engine::Node*>& getLayerNodes(int layer) const;
  int getLayerKeyframe(int layer) const;
  int getLayerScriptKeyframe(int layer) const;
  float getCurTime() const { return m_fCurTime; }
  int getLoops() const { return m_nLoops; }
  int getPreCallHandler() const { return m_nPreCallHandler; }
  int getRegisteredPreCallHandler() const { return m_nRegisteredPreCallHandler; }

  engine::Rect mcBoundingBox;

 protected:
  engine::Node* colorNode() override { return this; }

  bool m_bAsyncLoad;
  float m_fTexCoordScale;
  const kivo::Symbol* m_pSymbolInfo = nullptr;
  int m_nFrameRate = 12;
  float m_fStartTime = 0, m_fEndTime = 0, m_fCurTime = 0;
  std::vector<std::vector<engine::Node*>> m_vecLayerNodes;  // each node retained
  std::vector<int> m_vecLayerKeyframe;
  std::vector<int> m_vecLayerScriptKeyframe;
  int m_nLoops = 0;
  bool m_bReverse = false;
  bool m_bAutoClear = true;
  bool m_bPlaying = false;
  int m_nPlayEndHandler = 0;
  int m_nPreCallHandler = 0;
  int m_nRegisteredPreCallHandler = 0;
  engine::Object* m_pEndTarget = nullptr;
  EndCallback m_pEndCallback = nullptr;
  unsigned long m_uEndParam = 0;

 private:
  void appendLayerNode(int layer, engine::Node* node);
  void removeLayerNodes(int layer);
  void applyElement(engine::Node* node, const kivo::Element& e);
  mutable engine::Color3B m_tColorRead;
};

// Shortest-arc interpolation of two angles in degrees (skew tweens of models).
float TLModelAngle(float a, float b, float p);
