/*
 * Pins down how the engine's pools hand out, reuse and count slots, and when a ShortVec keeps its
 * items in a pool slot or elsewhere. A ShortVec type reaches its pool through a static call, so
 * those tests compare with a count taken beforehand. The other pools are local to a test and have
 * exact expected numbers.
 */
#include <gtest/gtest.h>

#include "booleans/engine/pools.h"

namespace {

// Owns a ShortVec itself, so copying or clearing these records has inner storage to deal with.
struct Rec {
    int value = 0;
    ShortVec<int, 2> list;
};

TEST(BlockPool, BlocksDoubleAndSlotsAreReusedLastInFirstOut) {
    CorkBlockPool<double> pool(10);
    EXPECT_EQ(pool.blockCounts(), (std::vector<int>{10}));
    std::vector<void*> got;
    for (int i = 0; i < 10; ++i) got.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCounts(), (std::vector<int>{10}));
    got.push_back(pool.allocate());  // the 11th allocation grows the pool
    EXPECT_EQ(pool.blockCounts(), (std::vector<int>{10, 20}));
    // Nineteen of these fill the block of 20; the last, the 31st in all, adds the block of 40.
    for (int i = 0; i < 20; ++i) got.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCounts(), (std::vector<int>{10, 20, 40}));

    void* slot = got[5];
    pool.release(slot);
    EXPECT_EQ(pool.allocate(), slot);
    pool.reset();
    // All 10 + 20 + 40 slots are free again though 31 were still handed out, so reset keeps the
    // blocks.
    EXPECT_EQ(pool.freeCount(), 70);
}

TEST(ShortVec, StorageFollowsCapacity) {
    using V = ShortVec<uint32_t, 2>;
    const int freeBefore = V::pool().freeCount();
    {
        V v;
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(v.capacity(), 2u);
        EXPECT_EQ(V::pool().freeCount(), freeBefore - 1);
        struct Step {
            uint32_t push;
            uint32_t capacity;
            int pooled;  // slots held from the pool
        };
        // Capacity doubles when full. The third push outgrows the two-item slot, which goes back
        // to the pool at once.
        const Step steps[] = {{1, 2, 1}, {2, 2, 1}, {3, 4, 0}, {4, 4, 0}, {5, 8, 0}};
        for (const Step& s : steps) {
            v.push_back(s.push * 10);
            EXPECT_EQ(v.capacity(), s.capacity) << s.push;
            EXPECT_EQ(V::pool().freeCount(), freeBefore - s.pooled) << s.push;
        }
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v[i], (i + 1) * 10);
    }
    EXPECT_EQ(V::pool().freeCount(), freeBefore);
}

TEST(ShortVec, AcquireStorageTable) {
    using V = ShortVec<int, 4>;
    struct Case {
        uint32_t n;
        uint32_t capacity;
        bool pooled;
    };
    // Unlike push_back, this does not round up: 5 items get room for exactly 5, while 0 still
    // takes a whole slot.
    const Case cases[] = {{0, 4, true}, {4, 4, true}, {5, 5, false}, {9, 9, false}};
    for (const Case& c : cases) {
        const int before = V::pool().freeCount();
        int* p = nullptr;
        uint32_t cap = 0;
        V::acquireStorage(c.n, p, cap);
        EXPECT_EQ(cap, c.capacity) << c.n;
        EXPECT_EQ(V::pool().freeCount(), before - (c.pooled ? 1 : 0)) << c.n;
        V::releaseStorage(p, cap);
        EXPECT_EQ(V::pool().freeCount(), before) << c.n;
    }
}

TEST(ShortVec, ResizeEraseAndCopy) {
    ShortVec<int, 8> v;
    for (int x : {1, 2, 3}) v.push_back(x);
    int* storage = v.data();
    v.resize(1);
    EXPECT_EQ(v.capacity(), 8u);
    EXPECT_EQ(v.data(), storage);
    // Items 1 to 3 reappear where 2 and 3 were stored before, so growing must zero them.
    v.resize(4);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[3], 0);

    ShortVec<int, 8> w;
    for (int x : {7, 8, 9}) w.push_back(x);
    w.erase(42);
    EXPECT_EQ(std::vector<int>(w.begin(), w.end()), (std::vector<int>{7, 8, 9}));
    // The argument is a value, not an index. The last item fills the gap, so erase does not keep
    // the order.
    w.erase(7);
    EXPECT_EQ(std::vector<int>(w.begin(), w.end()), (std::vector<int>{9, 8}));

    // Records with their own short vectors are copied deeply.
    ShortVec<Rec, 2> recs;
    Rec r;
    r.list.push_back(5);
    for (int i = 0; i < 3; ++i) recs.push_back(r);
    ShortVec<Rec, 2> copy(recs);
    copy[0].list.push_back(6);
    EXPECT_EQ(recs[0].list.size(), 1u);
    EXPECT_EQ(copy[0].list.size(), 2u);
    EXPECT_EQ(copy[2].list[0], 5);
}

TEST(RecordPool, WalksNewestFirstAndClearsKeepingBlocks) {
    CorkRecordPool<Rec> pool(10);
    Rec* a = pool.allocate();
    Rec* b = pool.allocate();
    Rec* c = pool.allocate();
    a->value = 1;
    b->value = 2;
    c->value = 3;
    auto walk = [&] {
        std::vector<int> seen;
        pool.forEach([&](Rec* r) { seen.push_back(r->value); });
        return seen;
    };
    EXPECT_EQ(walk(), (std::vector<int>{3, 2, 1}));
    pool.free(b);
    EXPECT_EQ(walk(), (std::vector<int>{3, 1}));
    EXPECT_EQ(pool.liveCount(), 2);
    pool.free(c);
    pool.free(a);
    EXPECT_TRUE(walk().empty());

    // 25 records take the first 10 slots and 15 of the next 20, so clear must leave 30 free.
    for (int i = 0; i < 25; ++i) pool.allocate()->list.push_back(i);
    EXPECT_EQ(pool.blockCounts(), (std::vector<int>{10, 20}));
    pool.clear();
    EXPECT_EQ(pool.liveCount(), 0);
    EXPECT_EQ(pool.freeCount(), 30);
    EXPECT_TRUE(walk().empty());
}

TEST(RecordPool, FreshRecordsAreZeroed) {
    CorkRecordPool<Rec> pool(10);
    Rec* r = pool.allocate();
    r->value = 99;
    pool.free(r);
    // The same slot comes back, so a leftover 99 would show here.
    Rec* again = pool.allocate();
    EXPECT_EQ(again, r);
    EXPECT_EQ(again->value, 0);
    EXPECT_EQ(again->list.size(), 0u);
}

}  // namespace
