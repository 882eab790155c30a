/*
 * Hands out equal-sized items from zero-filled chunks, threading the free ones into a list through
 * their own first bytes. Create fixes the geometry, allocates a table with room for the maximum
 * number of chunks and links the initial ones. After that NewBuf pops the list head and turns to
 * NewBufSlow when the list is empty, which adds one chunk. An item's index comes from its chunk's
 * place in the table, a numbering that GetMemoryIndex, GetExtMemory and ForEach share. Release
 * frees through the stored allocator and resets the state, so Create can run again.
 */
#include "dovidiviza/CPoolIncMem.h"

#include <cstring>
#include <limits>
#include <new>

#include "dovidiviza/SliAssert.h"

namespace sli {

namespace {

// A link is pointer-sized: smaller items are widened so that a free item can hold one.
inline int ItemStride(int nItemSize) {
  // With 8-byte pointers an item size of 4 becomes a stride of 8, and GetItemSize then reports 8.
  return nItemSize < static_cast<int>(sizeof(void*)) ? static_cast<int>(sizeof(void*)) : nItemSize;
}

constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

}  // namespace

CPoolIncMem::CPoolIncMem(bool bAutoRelease) : m_bAutoRelease(bAutoRelease) {}

CPoolIncMem::~CPoolIncMem() {
  // With the flag off the owner must call Release before destruction, since the chunk table
  // pointer goes away with the object.
  if (m_bAutoRelease) Release();
}

// The nothrow form yields null on failure, which Create and NewBufSlow report as PERR_NO_MEMORY.
void* CPoolIncMem::SysAlowMem(size_t nSize, uint32_t) { return ::operator new(nSize, std::nothrow); }

void CPoolIncMem::SysFreeMem(void* pMem, uint32_t) { ::operator delete(pMem); }

SysMemAlloc CPoolIncMem::SystemAllocator() {
  SysMemAlloc a;
  a.m_pAlloc = &SysAlowMem;
  a.m_pFree = &SysFreeMem;
  a.m_nUser = 0;
  return a;
}

PERRCODE CPoolIncMem::Create(int nInitItems, int nMaxItems, int nItemSize, int nChunkSize,
                             int nExtraSize, const SysMemAlloc& allocator) {
  if (!SLI_CHECK(nItemSize >= 4)) return PERR_INVALID_ARG;
  if (!SLI_CHECK(nChunkSize > 0)) return PERR_INVALID_ARG;
  if (nMaxItems < nInitItems || nMaxItems <= 0 || nExtraSize < 0 || nInitItems < 0)
    return PERR_INVALID_ARG;
  if (!allocator.m_pAlloc || !allocator.m_pFree) return PERR_INVALID_ARG;
  // Going on with a live table would overwrite its pointer and leak the chunks; Release has to
  // come first.
  if (m_ppChunks) return PERR_CREATED;

  const int nStride = ItemStride(nItemSize);
  // Rounds up to whole chunks, so the pool may hold more than asked: at most 10 items in chunks of
  // 4 gives 3 chunks and a real maximum of 12.
  const int64_t nMaxChunks = (static_cast<int64_t>(nMaxItems) + nChunkSize - 1) / nChunkSize;
  const int64_t nInitChunks = (static_cast<int64_t>(nInitItems) + nChunkSize - 1) / nChunkSize;
  // Sizes that do not fit the 32-bit counters would wrap: refuse them.
  if (nMaxChunks * nChunkSize > kIntMax ||
      static_cast<int64_t>(nStride) * nChunkSize + nExtraSize > kIntMax)
    return PERR_INVALID_ARG;

  m_Allocator = allocator;
  m_nItemSize = nStride;
  m_nChunkSize = nChunkSize;
  m_nExtraSize = nExtraSize;
  m_nMaxChunkCount = static_cast<int>(nMaxChunks);
  m_nMaxItemCount = static_cast<int>(nMaxChunks * nChunkSize);
  m_nChunkCount = 0;
  m_nItemUsed = 0;
  m_pFreeHead = nullptr;

  const size_t nTableBytes = sizeof(void*) * static_cast<size_t>(m_nMaxChunkCount);
  m_ppChunks = static_cast<void**>(m_Allocator.m_pAlloc(nTableBytes, m_Allocator.m_nUser));
  if (!m_ppChunks) {
    CleanUp();
    return PERR_NO_MEMORY;
  }
  std::memset(m_ppChunks, 0, nTableBytes);

  // Chunks are appended at the end of the free list so that it runs through chunk 0 in
  // address order, then chunk 1, and so on.
  void* pTail = nullptr;
  for (int64_t i = 0; i < nInitChunks; ++i) {
    void* pLast = nullptr;
    void* pChunk = AllowNewChunkMemory(m_Allocator, m_nItemSize, m_nChunkSize, m_nExtraSize, &pLast);
    if (!pChunk) {
      // Frees the chunks gathered so far and the table, leaving the pool uncreated so that Create
      // may be tried again.
      Release();
      return PERR_NO_MEMORY;
    }
    m_ppChunks[m_nChunkCount++] = pChunk;
    if (pTail) {
      SetLink(pTail, pChunk);
    } else {
      m_pFreeHead = pChunk;
    }
    pTail = pLast;
  }
  return PERR_OK;
}

void* CPoolIncMem::AllowNewChunkMemory(const SysMemAlloc& allocator, int nItemSize, int nChunkSize,
                                       int nExtraSize, void** ppTail) {
  // Direct callers bypass the widening done in Create. A stride below a pointer's size is refused
  // because a link would run into the next item.
  if (!allocator.m_pAlloc || nItemSize < static_cast<int>(sizeof(void*)) || nChunkSize <= 0 ||
      nExtraSize < 0)
    return nullptr;
  const size_t nBytes =
      static_cast<size_t>(nItemSize) * static_cast<size_t>(nChunkSize) + static_cast<size_t>(nExtraSize);
  char* pChunk = static_cast<char*>(allocator.m_pAlloc(nBytes, allocator.m_nUser));
  if (!pChunk) return nullptr;
  std::memset(pChunk, 0, nBytes);
  for (int i = 0; i + 1 < nChunkSize; ++i)
    SetLink(pChunk + static_cast<size_t>(i) * nItemSize, pChunk + static_cast<size_t>(i + 1) * nItemSize);
  // The last link is already null from the zero fill.
  if (ppTail) *ppTail = pChunk + static_cast<size_t>(nChunkSize - 1) * nItemSize;
  return pChunk;
}

// Replaces the list head outright, so it may run only when the free list is empty; items still
// linked there would be lost.
bool CPoolIncMem::AddChunk() {
  void* pChunk = AllowNewChunkMemory(m_Allocator, m_nItemSize, m_nChunkSize, m_nExtraSize, nullptr);
  if (!pChunk) return false;
  m_ppChunks[m_nChunkCount++] = pChunk;
  m_pFreeHead = pChunk;
  return true;
}

void* CPoolIncMem::NewBufSlow(PERRCODE* pErr) {
  if (pErr) *pErr = PERR_OK;
  if (!m_pFreeHead) {
    if (m_nChunkCount >= m_nMaxChunkCount) {
      if (pErr) *pErr = PERR_FULL;
      return nullptr;
    }
    if (!AddChunk()) {
      if (pErr) *pErr = PERR_NO_MEMORY;
      return nullptr;
    }
  }
  // The head is set by now, so NewBuf takes its fast path and cannot come back here.
  return NewBuf(pErr);
}

// Frees the chunks even while items are in use, so pointers handed out earlier become invalid, and
// no item destructor runs. A second call finds a null table and frees nothing.
bool CPoolIncMem::Release() {
  if (m_ppChunks) {
    for (int i = 0; i < m_nChunkCount; ++i)
      if (m_ppChunks[i]) m_Allocator.m_pFree(m_ppChunks[i], m_Allocator.m_nUser);
    m_Allocator.m_pFree(m_ppChunks, m_Allocator.m_nUser);
  }
  CleanUp();
  return true;
}

// Forgets the memory without freeing it; on a created pool, call Release instead.
void CPoolIncMem::CleanUp() {
  // The auto-release flag is how the pool was constructed, not part of its contents: a pool
  // released and created again still cleans up after itself.
  m_nItemUsed = 0;
  m_nMaxItemCount = 0;
  m_nItemSize = 0;
  m_nMaxChunkCount = 0;
  m_nChunkCount = 0;
  m_nChunkSize = 0;
  m_nExtraSize = 0;
  m_ppChunks = nullptr;
  m_pFreeHead = nullptr;
  m_Allocator = SysMemAlloc();
}

int CPoolIncMem::GetMemoryIndex(const void* pData) const {
  if (!m_ppChunks || !pData) return -1;
  const uintptr_t p = reinterpret_cast<uintptr_t>(pData);
  const uintptr_t nSpan = static_cast<uintptr_t>(m_nItemSize) * static_cast<uintptr_t>(m_nChunkSize);
  for (int i = 0; i < m_nChunkCount; ++i) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_ppChunks[i]);
    // The span covers the items only, so an address in a chunk's extra area gives -1.
    if (!start || p < start || p - start >= nSpan) continue;
    const uintptr_t off = p - start;
    // A pointer into the middle of an item is refused. With stride 8 and 4 items per chunk, 16
    // bytes into chunk 1 gives 16 / 8 + 4 * 1 = 6.
    if (off % static_cast<uintptr_t>(m_nItemSize) != 0) return -1;
    return static_cast<int>(off / static_cast<uintptr_t>(m_nItemSize)) + m_nChunkSize * i;
  }
  return -1;
}

PERRCODE CPoolIncMem::GetExtMemory(int nItemIndex, void** ppArea) const {
  // This test also protects the division below: an uncreated pool has an extra size of 0 and a
  // chunk size of 0. The area belongs to the chunk, not the item, so with 4 items per chunk
  // indices 4 to 7 get the same address.
  if (m_nExtraSize <= 0) return PERR_NO_EXTRA;
  if (nItemIndex < 0) return PERR_BAD_INDEX;
  const int nChunk = nItemIndex / m_nChunkSize;
  if (nChunk >= m_nChunkCount || !m_ppChunks[nChunk]) return PERR_BAD_INDEX;
  if (ppArea)
    *ppArea = static_cast<char*>(m_ppChunks[nChunk]) +
              static_cast<size_t>(m_nChunkSize) * static_cast<size_t>(m_nItemSize);
  return PERR_OK;
}

bool CPoolIncMem::IsInFree(const void* pData) const {
  // Bounded by the item count so that a corrupted (cyclic) list cannot hang the check.
  int64_t nSteps = 0;
  for (const void* p = m_pFreeHead; p && nSteps <= m_nMaxItemCount; p = LinkOf(p), ++nSteps)
    if (p == pData) return true;
  return false;
}

// The fast pointer takes two links for each one of the slow pointer, so they can meet only on a
// cycle. It proves that the list ends, not that its items belong to this pool.
bool CPoolIncMem::CheckChainIsGood() const {
  const void* pSlow = m_pFreeHead;
  const void* pFast = m_pFreeHead;
  while (pFast) {
    pFast = LinkOf(pFast);
    if (!pFast) return true;
    pFast = LinkOf(pFast);
    pSlow = LinkOf(pSlow);
    if (pFast == pSlow) return false;
  }
  return true;
}

// Visits free items as well as used ones, and a free item holds a link in its first bytes. False
// means a stopped walk, a null function or an uncreated pool.
bool CPoolIncMem::ForEach(ForEachFunc func, void* pUserData) const {
  if (!m_ppChunks || !func) return false;
  for (int c = 0; c < m_nChunkCount; ++c) {
    char* pChunk = static_cast<char*>(m_ppChunks[c]);
    if (!pChunk) continue;
    for (int i = 0; i < m_nChunkSize; ++i) {
      if (!func(pChunk + static_cast<size_t>(i) * m_nItemSize, c * m_nChunkSize + i, pUserData))
        return false;
    }
  }
  return true;
}

}  // namespace sli
