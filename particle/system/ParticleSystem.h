#pragma once
// A running effect: an engine node that steps the effect's generators at a fixed 30 Hz,
// draws each generator's particles in one call, tells its listener and its script handler
// when the effect ends and removes itself on the next frame.
#include <climits>
#include <vector>

#include "engine/Node.h"
#include "particle/util/CONSTANT_Utf8.h"

namespace engine {
class GLProgram;
}
class Generator;
class ParticleSystemData;

class ParticleSystem : public engine::Node {
 public:
  // A native observer of one system, not owned by it.
  class PSListener {
   public:
    virtual void OnPlayStart() {}
    virtual void OnPlayEnd(ParticleSystem* system) {}

   protected:
    ~PSListener() = default;
  };

  // The simulation step: effects run at 30 steps a second whatever the frame rate.
  static constexpr float kStep = 1.0f / 30.0f;
  static constexpr float kDefaultTimeLength = 2.0f;

  ParticleSystem();
  ~ParticleSystem() override;

  // Drops the current definition and loads the effect "particles/<name>.par" (cached).
  void Init(const char* name);

  // The emitter inside the node (not the node's own position and scale).
  void SetPosition(float x, float y);
  void GetPosition(float* x, float* y) const;
  void SetScale(float sx, float sy);

  float getTimeLength() const { return m_fTimeLength; }

  // Handler references (owned from here; released when replaced and by the destructor).
  void registerPlayEndCallbackHandler(int handler);
  void unregisterPlayEndCallbackHandler();
  void callPlayEndCallbackHandler();

  int getTextureCount() const;
  // The rewritten texture path of generator i, null when i is out of range.
  const char* getTextureName(int i) const;

  void SetListener(PSListener* listener) { m_pListener = listener; }
  PSListener* GetListener() const { return m_pListener; }

  // Back to time 0; generators that do not loop start over.
  void ReBroadcast();
  // Starts again from scratch with the effect name (emitter, loop and handler are kept).
  void Reset(const char* name);

  void update(float dt) override;
  void draw() override;

  // Read-only views for tools and tests.
  bool isPlaying() const { return m_bPlaying; }
  bool getLoop() const { return m_bLoop; }
  void setLoop(bool loop) { m_bLoop = loop; }
  int getRepeatCount() const { return m_nRepeatCount; }
  void setRepeatCount(int count) { m_nRepeatCount = count; }
  float getTime() const { return m_fTime; }
  const particle::CONSTANT_Utf8& getName() const { return m_strName; }
  const ParticleSystemData* getData() const { return m_pData; }
  const std::vector<Generator*>& getGenerators() const { return m_vecGenerators; }
  int getPlayEndHandler() const { return m_nPlayEndHandler; }
  float getAnchorX() const { return m_fAnchorX; }
  float getAnchorY() const { return m_fAnchorY; }

  static engine::GLProgram* shader;
  static bool shaderInitialized;

 private:
  void DeleteGenerators();
  void ReleaseData();
  static void ReleaseHandler(int handler);

  float m_fEmitterX = 0.0f;
  float m_fEmitterY = 0.0f;
  float m_fEmitterScaleX = 1.0f;
  float m_fEmitterScaleY = 1.0f;
  PSListener* m_pListener = nullptr;
  std::vector<Generator*> m_vecGenerators;  // owned
  particle::CONSTANT_Utf8 m_strName;
  bool m_bLoop = true;
  float m_fTime = 0.0f;
  float m_fTimeLength = kDefaultTimeLength;
  bool m_bPlaying = true;
  float m_fStepAccumulator = 0.0f;
  float m_fAnchorX = 0.0f;
  float m_fAnchorY = 0.0f;
  int m_nRepeatCount = INT_MAX;
  int m_nPlayEndHandler = 0;
  ParticleSystemData* m_pData = nullptr;  // counted: m_nReferenceCount
};
