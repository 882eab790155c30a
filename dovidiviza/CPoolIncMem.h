#pragma once
// A pool of equal-sized items carved from large zero-filled chunks and handed out from an
// intrusive free list. It grows one chunk at a time up to a fixed chunk table and gives
// memory back only when the whole pool is released. Not thread-safe: one thread per pool.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dovidiviza/SliAssert.h"

namespace sli {

using PERRCODE = int32_t;

enum : PERRCODE {
  PERR_OK = 0,
  PERR_NO_MEMORY = 1,     // the allocator returned nothing
  PERR_FULL = 2,          // every chunk allocated and no item free
  PERR_INVALID_ARG = 3,   // bad Create arguments
  PERR_CREATED = 6,       // Create on a created pool
  PERR_BAD_INDEX = 7,     // item index outside the allocated chunks
  PERR_NO_EXTRA = 9,      // the pool has no extra area
};

// Where a pool takes its chunks and its chunk table from.
struct SysMemAlloc {
  using AllocFunc = void* (*)(size_t nSize, uint32_t nUser);
  using FreeFunc = void (*)(void* pMem, uint32_t nUser);

  AllocFunc m_pAlloc = nullptr;
  FreeFunc m_pFree = nullptr;
  uint32_t m_nUser = 0;
};

class CPoolIncMem {
 public:
  // Called for every item; returning false stops the walk.
  using ForEachFunc = bool (*)(void* pItem, int nIndex, void* pUserData);

  explicit CPoolIncMem(bool bAutoRelease = true);
  ~CPoolIncMem();
  CPoolIncMem(const CPoolIncMem&) = delete;
  CPoolIncMem& operator=(const CPoolIncMem&) = delete;

  // The system allocator pair (global operator new / delete; the user value is unused).
  static void* SysAlowMem(size_t nSize, uint32_t nUser);
  static void SysFreeMem(void* pMem, uint32_t nUser);
  static SysMemAlloc SystemAllocator();

  PERRCODE Create(int nInitItems, int nMaxItems, int nItemSize, int nChunkSize, int nExtraSize,
                  const SysMemAlloc& allocator);

  // Constant time; a new chunk is allocated only when no item is free.
  void* NewBuf(PERRCODE* pErr = nullptr) {
    if (!m_pFreeHead) return NewBufSlow(pErr);
    if (pErr) *pErr = PERR_OK;
    void* pItem = m_pFreeHead;
    m_pFreeHead = LinkOf(pItem);
    ++m_nItemUsed;
    SLI_CHECK(m_nItemUsed <= m_nMaxItemCount);
    return pItem;
  }
  // Last freed, first reused.
  void FreeBuf(void* pData) {
    if (!SLI_CHECK(pData)) return;
    SetLink(pData, m_pFreeHead);
    m_pFreeHead = pData;
    --m_nItemUsed;
    SLI_CHECK(m_nItemUsed >= 0);
  }

  bool Release();
  void CleanUp();

  int GetMemoryIndex(const void* pData) const;
  bool IsInThere(const void* pData) const { return GetMemoryIndex(pData) >= 0; }
  PERRCODE GetExtMemory(int nItemIndex, void** ppArea) const;
  bool IsInFree(const void* pData) const;
  bool CheckChainIsGood() const;
  bool ForEach(ForEachFunc func, void* pUserData) const;

  // Allocates one zero-filled chunk of nItemSize * nChunkSize + nExtraSize bytes and links its
  // items in address order, the last link null. *ppTail (when given) receives the location of
  // the last item's link (links sit at the start of an item and may be unaligned: read and
  // write them with memcpy). Returns the chunk or null.
  static void* AllowNewChunkMemory(const SysMemAlloc& allocator, int nItemSize, int nChunkSize,
                                   int nExtraSize, void** ppTail);

  bool IsCreated() const { return m_ppChunks != nullptr; }
  int GetItemSize() const { return m_nItemSize; }
  int GetChunkSize() const { return m_nChunkSize; }
  int GetChunkCount() const { return m_nChunkCount; }
  int GetMaxChunkCount() const { return m_nMaxChunkCount; }
  int GetExtraSize() const { return m_nExtraSize; }
  const void* GetChunk(int nChunk) const {
    return (nChunk >= 0 && nChunk < m_nChunkCount) ? m_ppChunks[nChunk] : nullptr;
  }

  int m_nItemUsed = 0;
  int m_nMaxItemCount = 0;

 private:
  // Free items carry the next free item's address in their first bytes. Items need not be
  // pointer-aligned (any item size from 4 up is allowed), so links go through memcpy.
  static void* LinkOf(const void* pItem) {
    void* next;
    std::memcpy(&next, pItem, sizeof(next));
    return next;
  }
  static void SetLink(void* pItem, void* pNext) { std::memcpy(pItem, &pNext, sizeof(pNext)); }

  void* NewBufSlow(PERRCODE* pErr);
  bool AddChunk();  // allocates chunk m_nChunkCount and puts its items on the free list

  int m_nItemSize = 0;
  int m_nMaxChunkCount = 0;
  int m_nChunkCount = 0;
  int m_nChunkSize = 0;
  int m_nExtraSize = 0;
  void** m_ppChunks = nullptr;
  void* m_pFreeHead = nullptr;
  bool m_bAutoRelease = false;
  SysMemAlloc m_Allocator;
};

}  // namespace sli
