#pragma once
// Reference-counted base of every engine object. An object starts with one reference owned
// by its creator; autorelease() hands that reference to the current pool, which the director
// drains once per frame.
#include <cstdint>
#include <string>

namespace engine {

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void retain();
  void release();            // deletes the object when the count reaches zero
  Object* autorelease();     // adds to the current autorelease pool; returns this
  unsigned int retainCount() const { return m_uReference; }

  // Per-frame work of an object scheduled for updates (Scheduler::scheduleUpdateForTarget).
  virtual void update(float dt) {}

  // Node type code shared with the animation data (999 unless a class sets it).
  int32_t getNodeType() const { return m_nNodeType; }
  const std::string& getInstanceName() const { return m_strInstanceName; }
  void setInstanceName(const std::string& name) { m_strInstanceName = name; }

  // Unique id of this object for the lifetime of the process (script proxies key on it).
  unsigned int getObjectId() const { return m_uID; }

  // Called by the script support when a tracked script proxy of this object exists;
  // the destructor then invalidates that proxy.
  void setScriptTracked(bool tracked) { m_bScriptTracked = tracked; }
  bool isScriptTracked() const { return m_bScriptTracked; }

  using DestroyHook = void (*)(Object*);
  // One process-wide hook told of every tracked object's destruction (script support).
  static void setDestroyHook(DestroyHook hook);

 protected:
  void setNodeType(int32_t type) { m_nNodeType = type; }

 private:
  unsigned int m_uReference = 1;
  unsigned int m_uID;
  int32_t m_nNodeType = 999;
  bool m_bScriptTracked = false;
  std::string m_strInstanceName;
};

// Objects whose release is deferred to the end of the frame. Pools nest: the innermost
// one created on the main thread receives autoreleased objects.
class AutoreleasePool {
 public:
  AutoreleasePool();   // pushes itself as the current pool
  ~AutoreleasePool();  // drains, then pops itself
  void addObject(Object* obj);
  void drain();        // releases every object once, in order of arrival
  size_t size() const;
  bool contains(const Object* obj) const;

  // The current pool (a process-wide default pool exists from first use).
  static AutoreleasePool* current();

 private:
  struct Impl;
  Impl* m_pImpl;
};

// Retain/release helpers for members.
template <typename T>
inline void safeRelease(T*& p) {
  if (p) {
    p->release();
    p = nullptr;
  }
}
template <typename T>
inline void safeRetain(T* p) {
  if (p) p->retain();
}

}  // namespace engine
