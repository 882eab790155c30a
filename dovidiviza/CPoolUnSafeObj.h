#pragma once
// Objects of one type constructed in, and destroyed out of, the items of one pool.
// Not thread-safe (hence the name): one thread per pool.
#include <new>

#include "dovidiviza/CPoolIncMem.h"

namespace sli {

template <typename T>
class CPoolUnSafeObj {
 public:
  // bReserved has no effect; bAutoRelease is the pool's auto-release flag.
  CPoolUnSafeObj(bool bReserved, bool bAutoRelease) : m_Pool(bAutoRelease) { (void)bReserved; }

  PERRCODE Create(int nInitItems, int nMaxItems, int nChunkSize) {
    return m_Pool.Create(nInitItems, nMaxItems, static_cast<int>(sizeof(T)), nChunkSize, 0,
                         CPoolIncMem::SystemAllocator());
  }

  // A default-constructed T in a fresh item, or null (pErr says why).
  T* NewBuf(PERRCODE* pErr = nullptr) {
    PERRCODE err = PERR_OK;
    void* p = m_Pool.NewBuf(&err);
    if (pErr) *pErr = err;
    if (!p || err != PERR_OK) return nullptr;
    return new (p) T();
  }

  int FreeBuf(T* pObj) {
    if (pObj) pObj->~T();
    m_Pool.FreeBuf(pObj);
    return 0;
  }

  CPoolIncMem& Pool() { return m_Pool; }
  const CPoolIncMem& Pool() const { return m_Pool; }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "chunks from the system allocator are aligned for ordinary types only");
  CPoolIncMem m_Pool;
};

}  // namespace sli
