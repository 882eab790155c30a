/*
 * Exercises the chunked pool of fixed-size items, and the typed wrapper over it, through the
 * public calls, with most blocks coming from a logging allocator. The fixture installs that
 * allocator and an assert hook, so a test can compare the exact request sizes, force a failure at
 * a chosen call, and read which programming errors were reported. Both callbacks are plain
 * functions that reach the running test through globals, which SetUp must fill before a pool is
 * created. TearDown runs after the pools local to a test body are destroyed, so a block still live
 * there counts as a leak.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dovidiviza/CPoolIncMem.h"
#include "dovidiviza/CPoolUnSafeObj.h"
#include "dovidiviza/SliAssert.h"

using sli::CPoolIncMem;
using sli::PERRCODE;
using sli::SysMemAlloc;

namespace {

// An allocator that records every block and can be told to fail from a given call on.
struct AllocLog {
  std::vector<size_t> sizes;  // in call order
  std::set<void*> live;
  int failFrom = -1;          // index of the first call to fail, -1 never
  uint32_t lastUser = 0;
};
AllocLog* g_pLog = nullptr;

void* RecordingAlloc(size_t n, uint32_t user) {
  g_pLog->lastUser = user;
  // The call index is the number of sizes logged so far, so clearing sizes also restarts the
  // numbering that failFrom refers to.
  const int call = static_cast<int>(g_pLog->sizes.size());
  // Logged before the failure check, so a refused request still counts as a call and its size can
  // be seen.
  g_pLog->sizes.push_back(n);
  if (g_pLog->failFrom >= 0 && call >= g_pLog->failFrom) return nullptr;
  void* p = ::operator new(n);
  std::memset(p, 0xA5, n);  // the pool must zero-fill chunks and the table itself
  g_pLog->live.insert(p);
  return p;
}
void RecordingFree(void* p, uint32_t) {
  // A fatal assertion only leaves this function, so an unknown or already freed block is reported
  // and never reaches operator delete.
  ASSERT_EQ(g_pLog->live.erase(p), 1u) << "freed a block it did not get";
  ::operator delete(p);
}

std::vector<std::string> g_vecAsserts;
// Returns normally, so the pool code carries on after a failed assertion and the tests can check
// what it does next.
void RecordAssert(const char* text) { g_vecAsserts.push_back(text); }

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The allocator callbacks have no pointer to the fixture, so they find this test's log through
    // the global.
    g_pLog = &log;
    g_vecAsserts.clear();
    oldHook = sli::SetAssertHook(RecordAssert);
    alloc.m_pAlloc = RecordingAlloc;
    alloc.m_pFree = RecordingFree;
    // An arbitrary value that must arrive unchanged in the allocator's user argument; the Create
    // test compares it with lastUser.
    alloc.m_nUser = 77;
  }
  void TearDown() override {
    sli::SetAssertHook(oldHook);
    EXPECT_TRUE(log.live.empty()) << "blocks not given back";
    g_pLog = nullptr;
  }
  AllocLog log;
  SysMemAlloc alloc;
  sli::AssertHook oldHook = nullptr;
};

const size_t kPtr = sizeof(void*);

}  // namespace

// Both counts round up to whole chunks: max 10 with 4 items per chunk gives 3 chunks and room for
// 12 items. A chunk takes item * chunk + extra bytes, so 16 * 3 + 5 = 53 in the third case.
TEST_F(PoolTest, CreateSizesTableAndInitialChunks) {
  struct Case {
    int init, max, item, chunk, extra;
    int chunks, maxChunks, maxItems;
    size_t chunkBytes;
  } cases[] = {
      {500, 50000, 56, 500, 0, 1, 100, 50000, 28000},
      {0, 10, 8, 4, 0, 0, 3, 12, 32},
      {7, 7, 16, 3, 5, 3, 3, 9, 53},
      {1, 1, 12, 1, 0, 1, 1, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Create(" << c.init << "," << c.max << "," << c.item << ","
                                    << c.chunk << "," << c.extra << ")");
    // The log outlives each pool of the loop; without this, sizes[0] would still be the table of
    // the first case.
    log.sizes.clear();
    CPoolIncMem pool;
    ASSERT_EQ(pool.Create(c.init, c.max, c.item, c.chunk, c.extra, alloc), sli::PERR_OK);
    EXPECT_EQ(pool.GetChunkCount(), c.chunks);
    EXPECT_EQ(pool.GetMaxChunkCount(), c.maxChunks);
    EXPECT_EQ(pool.m_nMaxItemCount, c.maxItems);
    EXPECT_EQ(pool.m_nItemUsed, 0);
    EXPECT_EQ(log.lastUser, 77u);
    ASSERT_EQ(log.sizes.size(), static_cast<size_t>(1 + c.chunks));
    // The first request is the table of chunk pointers, sized for the maximum number of chunks at
    // once; the initial chunks follow it.
    EXPECT_EQ(log.sizes[0], kPtr * c.maxChunks);
    for (int i = 0; i < c.chunks; ++i) EXPECT_EQ(log.sizes[1 + i], c.chunkBytes);
    for (int i = 0; i < c.chunks; ++i) {
      const unsigned char* chunk = static_cast<const unsigned char*>(pool.GetChunk(i));
      // Zero-filled apart from the free-list links at the start of each item.
      for (size_t b = 0; b < c.chunkBytes; ++b) {
        // Skips the link bytes in the item area only, so the extra area is compared in full. With
        // 8-byte pointers the 53-byte chunk skips bytes 0-7, 16-23 and 32-39 and checks the rest,
        // including 48-52.
        if (b < static_cast<size_t>(c.item) * c.chunk && b % c.item < kPtr) continue;
        ASSERT_EQ(chunk[b], 0) << "byte " << b << " of chunk " << i;
      }
    }
  }
}

TEST_F(PoolTest, GrowsChunkByChunkUntilFull) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(0, 10, 8, 4, 0, alloc), sli::PERR_OK);
  std::vector<void*> items;
  // Twelve items fit although Create asked for at most 10, because the limit is rounded up to 3
  // chunks of 4.
  for (int i = 0; i < 12; ++i) {
    // Starts at a value other than PERR_OK, so the check below proves that NewBuf stored a code on
    // success too.
    PERRCODE err = -1;
    void* p = pool.NewBuf(&err);
    ASSERT_NE(p, nullptr) << "item " << i + 1;
    EXPECT_EQ(err, sli::PERR_OK);
    EXPECT_EQ(pool.GetChunkCount(), i / 4 + 1) << "item " << i + 1;
    EXPECT_EQ(pool.GetMemoryIndex(p), i) << "items come in address order, chunk by chunk";
    items.push_back(p);
  }
  EXPECT_EQ(pool.m_nItemUsed, 12);

  PERRCODE err = -1;
  EXPECT_EQ(pool.NewBuf(&err), nullptr);
  EXPECT_EQ(err, sli::PERR_FULL);
  EXPECT_EQ(pool.NewBuf(nullptr), nullptr);
  EXPECT_EQ(pool.m_nItemUsed, 12);

  // Still usable: last freed, first reused.
  pool.FreeBuf(items[3]);
  // Item 9 is now the head of the free list with item 3 behind it, so they come back as 9, then 3,
  // and the pool is full again.
  pool.FreeBuf(items[9]);
  EXPECT_EQ(pool.NewBuf(&err), items[9]);
  EXPECT_EQ(err, sli::PERR_OK);
  EXPECT_EQ(pool.NewBuf(&err), items[3]);
  EXPECT_EQ(pool.NewBuf(&err), nullptr);
  EXPECT_EQ(err, sli::PERR_FULL);
  EXPECT_TRUE(g_vecAsserts.empty());
}

TEST_F(PoolTest, FirstNewBufBeyondInitialChunkAllocatesTheNext) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(500, 50000, 56, 500, 0, alloc), sli::PERR_OK);
  for (int i = 0; i < 500; ++i) ASSERT_NE(pool.NewBuf(nullptr), nullptr);
  EXPECT_EQ(pool.GetChunkCount(), 1);
  const size_t calls = log.sizes.size();
  void* p = pool.NewBuf(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.GetChunkCount(), 2);
  // Growth costs exactly one request, the chunk of 500 * 56 = 28000 bytes; the table already has a
  // slot for it.
  ASSERT_EQ(log.sizes.size(), calls + 1);
  EXPECT_EQ(log.sizes.back(), 28000u);
  EXPECT_EQ(pool.GetMemoryIndex(p), 500);
}

// In the overflow cases, 2147483647 items in chunks of 1000 round up to 2147484000 items, above
// the largest 32-bit int, and 65536 * 65536 bytes is 2^32.
TEST_F(PoolTest, CreateRefusesBadArguments) {
  struct Case {
    int init, max, item, chunk, extra;
    PERRCODE expect;
    const char* assertText;  // programming errors report a fixed text
  } cases[] = {
      {0, 10, 3, 4, 0, sli::PERR_INVALID_ARG, "nItemSize >= 4"},
      {0, 10, 8, 0, 0, sli::PERR_INVALID_ARG, "nChunkSize > 0"},
      {0, 10, 8, -2, 0, sli::PERR_INVALID_ARG, "nChunkSize > 0"},
      {11, 10, 8, 4, 0, sli::PERR_INVALID_ARG, nullptr},
      {0, 0, 8, 4, 0, sli::PERR_INVALID_ARG, nullptr},
      {0, 10, 8, 4, -1, sli::PERR_INVALID_ARG, nullptr},
      {-1, 10, 8, 4, 0, sli::PERR_INVALID_ARG, nullptr},
      // Sizes whose item count or chunk bytes overflow the 32-bit counters.
      {0, 2147483647, 8, 1000, 0, sli::PERR_INVALID_ARG, nullptr},
      {0, 10, 65536, 65536, 0, sli::PERR_INVALID_ARG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Create(" << c.init << "," << c.max << "," << c.item << ","
                                    << c.chunk << "," << c.extra << ")");
    g_vecAsserts.clear();
    CPoolIncMem pool;
    EXPECT_EQ(pool.Create(c.init, c.max, c.item, c.chunk, c.extra, alloc), c.expect);
    EXPECT_FALSE(pool.IsCreated());
    // The log is not cleared between cases, so it has to stay empty through the whole loop.
    EXPECT_TRUE(log.sizes.empty()) << "nothing is allocated for refused arguments";
    if (c.assertText) {
      EXPECT_EQ(g_vecAsserts, std::vector<std::string>{c.assertText});
    } else {
      EXPECT_TRUE(g_vecAsserts.empty());
    }
  }

  // An allocator without its functions set is refused like any other bad argument.
  SysMemAlloc none;
  CPoolIncMem pool;
  EXPECT_EQ(pool.Create(0, 10, 8, 4, 0, none), sli::PERR_INVALID_ARG);
}

TEST_F(PoolTest, SecondCreateIsRefusedUntilRelease) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(4, 8, 8, 4, 0, alloc), sli::PERR_OK);
  void* p = pool.NewBuf(nullptr);
  EXPECT_EQ(pool.Create(4, 8, 8, 4, 0, alloc), sli::PERR_CREATED);
  EXPECT_EQ(pool.GetMemoryIndex(p), 0) << "a refused Create leaves the pool as it was";
  // Release succeeds although p was never freed: the chunks go back whole, and pointers to their
  // items are dead from here on.
  EXPECT_TRUE(pool.Release());
  EXPECT_TRUE(log.live.empty());
  EXPECT_FALSE(pool.IsCreated());
  EXPECT_EQ(pool.m_nItemUsed, 0);
  EXPECT_EQ(pool.NewBuf(nullptr), nullptr);
  EXPECT_EQ(pool.Create(4, 8, 8, 4, 0, alloc), sli::PERR_OK);
}

// Create(8, 16, 8, 4) makes three requests, the table and two chunks, so the three cases fail at
// each of them in turn.
TEST_F(PoolTest, AllocatorFailureLeavesPoolConsistent) {
  struct Case {
    int failFrom;  // allocator call that fails first: 0 the table, 1.. the initial chunks
  } cases[] = {{0}, {1}, {2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failFrom);
    log.sizes.clear();
    log.failFrom = c.failFrom;
    CPoolIncMem pool;
    EXPECT_EQ(pool.Create(8, 16, 8, 4, 0, alloc), sli::PERR_NO_MEMORY);
    EXPECT_FALSE(pool.IsCreated());
    EXPECT_TRUE(log.live.empty()) << "everything allocated before the failure is given back";
    log.failFrom = -1;
    EXPECT_EQ(pool.Create(8, 16, 8, 4, 0, alloc), sli::PERR_OK) << "the pool can be created again";
  }

  // Growth failure: code 1, null, and the pool grows once memory is back.
  log.sizes.clear();
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(0, 8, 8, 4, 0, alloc), sli::PERR_OK);
  // Create without initial chunks used call 0 for the table, so call 1 is the first chunk,
  // requested by NewBuf.
  log.failFrom = 1;
  PERRCODE err = -1;
  EXPECT_EQ(pool.NewBuf(&err), nullptr);
  EXPECT_EQ(err, sli::PERR_NO_MEMORY);
  EXPECT_EQ(pool.GetChunkCount(), 0);
  EXPECT_EQ(pool.m_nItemUsed, 0);
  log.failFrom = -1;
  EXPECT_NE(pool.NewBuf(&err), nullptr);
  EXPECT_EQ(err, sli::PERR_OK);
}

// Each chunk holds 4 * 24 = 96 item bytes and 16 extra bytes. The address c0 + 96 is a multiple of
// the item size, so a divisibility test alone would accept it as index 4, which belongs to the
// start of c1; the lookup must also check the end of the item area.
TEST_F(PoolTest, MemoryIndexOnlyForItemStarts) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(8, 8, 24, 4, 16, alloc), sli::PERR_OK);
  const char* c0 = static_cast<const char*>(pool.GetChunk(0));
  const char* c1 = static_cast<const char*>(pool.GetChunk(1));
  int local = 0;
  struct Case {
    const void* p;
    int index;
  } cases[] = {
      {c0, 0},       {c0 + 24, 1},  {c0 + 72, 3}, {c1, 4},     {c1 + 48, 6},
      {c0 + 1, -1},  {c1 + 25, -1},                 // inside an item, not at its start
      {c0 + 96, -1}, {c1 + 100, -1},                // the extra area
      {c0 - 24, -1}, {&local, -1},  {nullptr, -1},  // outside the pool
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pool.GetMemoryIndex(c.p), c.index) << static_cast<const char*>(c.p) - c0;
    EXPECT_EQ(pool.IsInThere(c.p), c.index >= 0);
  }
}

// An index selects its chunk by division, so 5 / 3 gives chunk 1, and the extra area starts after
// 3 * 16 = 48 item bytes. Indexes 6 and 11 are below the maximum of 12, but their chunks are not
// allocated yet, so they get an error code.
TEST_F(PoolTest, ExtraAreaOfTheItemsChunk) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(6, 12, 16, 3, 8, alloc), sli::PERR_OK);  // chunks 0 and 1 of 4
  struct Case {
    int index;
    PERRCODE code;
    int chunk;
  } cases[] = {{0, 0, 0}, {2, 0, 0}, {3, 0, 1}, {5, 0, 1}, {6, 7, -1}, {11, 7, -1}, {-1, 7, -1}};
  for (const Case& c : cases) {
    void* area = nullptr;
    EXPECT_EQ(pool.GetExtMemory(c.index, &area), c.code) << c.index;
    if (c.chunk >= 0) {
      EXPECT_EQ(area, static_cast<const char*>(pool.GetChunk(c.chunk)) + 48) << c.index;
      std::memset(area, 0x5A, 8);  // the whole extra area belongs to the caller
    }
  }
  // Filling both extra areas must not have touched the free list, so the first item handed out is
  // still index 0.
  void* p = pool.NewBuf(nullptr);
  EXPECT_EQ(pool.GetMemoryIndex(p), 0);

  CPoolIncMem plain;
  ASSERT_EQ(plain.Create(3, 3, 16, 3, 0, alloc), sli::PERR_OK);
  void* area = nullptr;
  EXPECT_EQ(plain.GetExtMemory(0, &area), sli::PERR_NO_EXTRA);
}

TEST_F(PoolTest, FreeListChecks) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(4, 4, 8, 4, 0, alloc), sli::PERR_OK);
  EXPECT_TRUE(pool.CheckChainIsGood());
  void* a = pool.NewBuf(nullptr);
  void* b = pool.NewBuf(nullptr);
  void* c = pool.NewBuf(nullptr);
  void* d = pool.NewBuf(nullptr);
  EXPECT_TRUE(pool.CheckChainIsGood()) << "an empty free list is good";
  EXPECT_FALSE(pool.IsInFree(a));
  // Freed first, b becomes the tail of the list and holds a null link; d is then put in front of
  // it.
  pool.FreeBuf(b);
  pool.FreeBuf(d);
  EXPECT_TRUE(pool.IsInFree(b));
  EXPECT_TRUE(pool.IsInFree(d));
  EXPECT_FALSE(pool.IsInFree(a));
  EXPECT_FALSE(pool.IsInFree(c));
  EXPECT_TRUE(pool.CheckChainIsGood());

  // A user writing into a freed item (here: d -> b -> d) makes a cycle.
  std::memcpy(b, &d, sizeof(void*));
  EXPECT_FALSE(pool.CheckChainIsGood());
  EXPECT_FALSE(pool.IsInFree(a)) << "the check ends even on a cyclic list";
  void* null = nullptr;
  // Restores the null link that b held as the tail, which makes the list d -> b again.
  std::memcpy(b, &null, sizeof(void*));
  EXPECT_TRUE(pool.CheckChainIsGood());
}

TEST_F(PoolTest, ForEachVisitsEveryItemInOrderAndStopsOnFalse) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(5, 9, 8, 3, 0, alloc), sli::PERR_OK);  // two chunks, six items
  // One item is in use during the walks and must still be visited, so the walk cannot rely on the
  // free list.
  pool.NewBuf(nullptr);
  struct Visit {
    std::vector<int> indexes;
    std::vector<const void*> items;
    int stopAt = -1;
  };
  auto visitor = [](void* item, int index, void* user) {
    auto* v = static_cast<Visit*>(user);
    v->indexes.push_back(index);
    v->items.push_back(item);
    // The item is recorded before the stop is decided, so stopAt = 3 still lists index 3. The
    // default of -1 matches no index and lets the walk finish.
    return index != v->stopAt;
  };
  Visit all;
  EXPECT_TRUE(pool.ForEach(visitor, &all));
  EXPECT_EQ(all.indexes, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (size_t i = 0; i < all.items.size(); ++i) EXPECT_EQ(pool.GetMemoryIndex(all.items[i]), static_cast<int>(i));

  Visit some;
  some.stopAt = 3;
  EXPECT_FALSE(pool.ForEach(visitor, &some));
  EXPECT_EQ(some.indexes, (std::vector<int>{0, 1, 2, 3}));

  EXPECT_FALSE(pool.ForEach(nullptr, nullptr));
  CPoolIncMem empty;
  Visit none;
  EXPECT_FALSE(empty.ForEach(visitor, &none));
  EXPECT_TRUE(none.indexes.empty());
}

// A 4-byte item cannot hold an 8-byte link on 64-bit platforms. Distinct patterns are written to
// all ten items before any is read back, so a neighbour overwritten by a later item or link would
// show.
TEST_F(PoolTest, ItemsSmallerThanALinkDoNotOverlap) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(0, 10, 4, 5, 0, alloc), sli::PERR_OK);
  std::vector<uint32_t*> items;
  for (uint32_t i = 0; i < 10; ++i) {
    auto* p = static_cast<uint32_t*>(pool.NewBuf(nullptr));
    ASSERT_NE(p, nullptr);
    *p = 0xC0DE0000u + i;
    items.push_back(p);
  }
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(*items[i], 0xC0DE0000u + i);
  for (uint32_t* p : items) pool.FreeBuf(p);
  EXPECT_TRUE(pool.CheckChainIsGood());
  EXPECT_EQ(pool.NewBuf(nullptr), items.back());
}

TEST_F(PoolTest, ProgrammingErrorsAreReported) {
  CPoolIncMem pool;
  ASSERT_EQ(pool.Create(2, 2, 8, 2, 0, alloc), sli::PERR_OK);
  pool.FreeBuf(nullptr);
  EXPECT_EQ(g_vecAsserts, std::vector<std::string>{"pData"});
  EXPECT_EQ(pool.m_nItemUsed, 0) << "a null item changes nothing";
  void* q = pool.NewBuf(nullptr);
  void* p = pool.NewBuf(nullptr);
  pool.FreeBuf(p);
  pool.FreeBuf(q);
  g_vecAsserts.clear();
  // Two items were taken and two given back, so the count is 0 and this call takes it below zero,
  // which triggers the report.
  pool.FreeBuf(q);  // one free too many
  EXPECT_EQ(g_vecAsserts, std::vector<std::string>{"m_nItemUsed >= 0"});
}

TEST_F(PoolTest, DestructorReleasesOnlyWithAutoRelease) {
  {
    CPoolIncMem pool(true);
    ASSERT_EQ(pool.Create(4, 8, 8, 4, 0, alloc), sli::PERR_OK);
    pool.NewBuf(nullptr);
  }
  EXPECT_TRUE(log.live.empty());
  {
    CPoolIncMem pool(true);
    ASSERT_EQ(pool.Create(4, 8, 8, 4, 0, alloc), sli::PERR_OK);
    pool.Release();
    ASSERT_EQ(pool.Create(4, 8, 8, 4, 0, alloc), sli::PERR_OK);
  }
  EXPECT_TRUE(log.live.empty()) << "auto-release survives a Release and a new Create";

  // Allocated with new so that the destructor runs at a chosen point and the log can be checked on
  // both sides of it.
  auto* pool = new CPoolIncMem(false);
  ASSERT_EQ(pool->Create(4, 8, 8, 4, 0, alloc), sli::PERR_OK);
  pool->CleanUp();  // forgets the memory without freeing it
  EXPECT_FALSE(pool->IsCreated());
  // The table and the single initial chunk.
  EXPECT_EQ(log.live.size(), 2u);
  delete pool;
  EXPECT_EQ(log.live.size(), 2u);
  // Iterates over a copy because RecordingFree erases from live, which would invalidate the
  // iterator of the loop. These blocks have no owner left, so the test must free them before
  // TearDown checks.
  for (void* p : std::set<void*>(log.live)) RecordingFree(p, 0);
}

// Calls the chunk builder directly, without a pool: 12 * 4 + 6 = 54 bytes, with the last item at
// offset 36 returned as the tail.
TEST_F(PoolTest, ChunkListsItemsInAddressOrder) {
  void* tail = nullptr;
  char* chunk = static_cast<char*>(CPoolIncMem::AllowNewChunkMemory(alloc, 12, 4, 6, &tail));
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(log.sizes.back(), 54u);
  EXPECT_EQ(tail, chunk + 36);
  const char* p = chunk;
  std::vector<const char*> walk;
  while (p) {
    walk.push_back(p);
    // Copies the link out because 12-byte items do not all lie on pointer boundaries. The null
    // link of the last item ends the loop.
    std::memcpy(&p, p, sizeof(p));
  }
  EXPECT_EQ(walk, (std::vector<const char*>{chunk, chunk + 12, chunk + 24, chunk + 36}));
  RecordingFree(chunk, 0);

  log.failFrom = 0;
  EXPECT_EQ(CPoolIncMem::AllowNewChunkMemory(alloc, 12, 4, 0, &tail), nullptr);
}

namespace {
// Counts constructor calls against destructor calls, so a missed or doubled one shows up in alive.
struct Tracked {
  static int alive;
  int value = 42;
  double pad[3] = {};
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;
}  // namespace

TEST_F(PoolTest, TypedPoolConstructsAndDestroys) {
  sli::CPoolUnSafeObj<Tracked> pool(false, true);
  // One item per chunk and at most two, so the second NewBuf has to grow the pool and the third
  // finds it full.
  ASSERT_EQ(pool.Create(1, 2, 1), sli::PERR_OK);
  EXPECT_EQ(pool.Pool().GetItemSize(), static_cast<int>(sizeof(Tracked)));
  PERRCODE err = -1;
  Tracked* a = pool.NewBuf(&err);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(err, sli::PERR_OK);
  EXPECT_EQ(a->value, 42);
  a->value = 7;
  Tracked* b = pool.NewBuf(nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Tracked::alive, 2);
  EXPECT_EQ(pool.NewBuf(&err), nullptr);
  EXPECT_EQ(err, sli::PERR_FULL);
  // A refused NewBuf must not run the constructor.
  EXPECT_EQ(Tracked::alive, 2);

  EXPECT_EQ(pool.FreeBuf(a), 0);
  EXPECT_EQ(Tracked::alive, 1);
  Tracked* again = pool.NewBuf(nullptr);
  EXPECT_EQ(again, a);
  // The value 7 written before the free must be gone, which takes a new constructor call on the
  // reused memory.
  EXPECT_EQ(again->value, 42) << "a reused item holds a freshly constructed object";
  pool.FreeBuf(again);
  pool.FreeBuf(b);
  EXPECT_EQ(Tracked::alive, 0);

  EXPECT_EQ(pool.FreeBuf(nullptr), 0);
  // The list holds this one text only, so the earlier valid frees reported nothing.
  EXPECT_EQ(g_vecAsserts, std::vector<std::string>{"pData"});
}
