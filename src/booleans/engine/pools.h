#pragma once
// Pooled storage of the boolean engine: a free-list block pool, a record pool that keeps
// its live records on a list (newest first), and short vectors whose first N elements
// live in one slot of a pool dedicated to their instantiation.
// Single-threaded by design: the pools are unguarded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Free-list pool of fixed-size slots carved from blocks that double in size.
template <size_t SlotSize, size_t Align>
class CorkBlockPoolRaw {
public:
    static constexpr size_t kSlot =
        ((SlotSize < sizeof(void*) ? sizeof(void*) : SlotSize) + Align - 1) / Align * Align;

    explicit CorkBlockPoolRaw(int firstCount = 10) { addBlock(firstCount < 2 ? 2 : firstCount); }
    ~CorkBlockPoolRaw() {
        Block* b = blocks_;
        while (b) {
            Block* older = b->older;
            ::operator delete(b->storage, std::align_val_t(Align));
            delete b;
            b = older;
        }
    }
    CorkBlockPoolRaw(const CorkBlockPoolRaw&) = delete;
    CorkBlockPoolRaw& operator=(const CorkBlockPoolRaw&) = delete;

    void* allocate() {
        if (!freeList_) addBlock(blocks_->count * 2);
        void* slot = freeList_;
        freeList_ = nextOf(slot);
        return slot;
    }
    void release(void* slot) {
        setNext(slot, freeList_);
        freeList_ = slot;
    }
    // Every slot of every block back on the free list; blocks kept, objects not destroyed.
    void reset() {
        freeList_ = nullptr;
        for (Block* b = blocks_; b; b = b->older) linkBlock(b, freeList_);
    }

    // Introspection for tests and benches.
    std::vector<int> blockCounts() const {
        std::vector<int> out;
        for (Block* b = blocks_; b; b = b->older) out.insert(out.begin(), b->count);
        return out;
    }
    int freeCount() const {
        int n = 0;
        for (void* s = freeList_; s; s = nextOf(s)) ++n;
        return n;
    }

private:
    struct Block {
        unsigned char* storage;
        int32_t count;
        Block* older;
    };
    static void* nextOf(void* slot) {
        void* n;
        std::memcpy(&n, slot, sizeof n);
        return n;
    }
    static void setNext(void* slot, void* next) { std::memcpy(slot, &next, sizeof next); }
    void linkBlock(Block* b, void* tail) {
        for (int i = 0; i + 1 < b->count; ++i) setNext(b->storage + i * kSlot, b->storage + (i + 1) * kSlot);
        setNext(b->storage + (b->count - 1) * kSlot, tail);
        freeList_ = b->storage;
    }
    void addBlock(int count) {
        Block* b = new Block;
        b->storage = static_cast<unsigned char*>(::operator new(count * kSlot, std::align_val_t(Align)));
        b->count = count;
        b->older = blocks_;
        blocks_ = b;
        linkBlock(b, freeList_);
    }

    Block* blocks_ = nullptr;
    void* freeList_ = nullptr;
};

// Block pool whose slots hold one T each.
template <class T>
class CorkBlockPool : public CorkBlockPoolRaw<sizeof(T), alignof(T) < alignof(void*) ? alignof(void*) : alignof(T)> {
public:
    using CorkBlockPoolRaw<sizeof(T), alignof(T) < alignof(void*) ? alignof(void*) : alignof(T)>::CorkBlockPoolRaw;
    T* allocateT() { return static_cast<T*>(this->allocate()); }
};

// Record pool: a block pool that also keeps every live record on a list, newest first.
// A slot holds the record followed by two links (towards older, towards newer).
template <class T>
class CorkRecordPool {
    struct Links {
        unsigned char* nextLive;  // towards older records
        unsigned char* prevLive;  // towards newer records
    };
    static constexpr size_t kAlign = alignof(T) < alignof(Links) ? alignof(Links) : alignof(T);
    static constexpr size_t kLinkOffset = (sizeof(T) + alignof(Links) - 1) / alignof(Links) * alignof(Links);
    using Raw = CorkBlockPoolRaw<kLinkOffset + sizeof(Links), kAlign>;

public:
    explicit CorkRecordPool(int firstCount = 10) : raw_(firstCount) {}
    ~CorkRecordPool() { destroyLive(); }
    CorkRecordPool(const CorkRecordPool&) = delete;
    CorkRecordPool& operator=(const CorkRecordPool&) = delete;

    // A record of type U (T or a class derived from T of no larger size), zeroed first.
    template <class U = T, class... Args>
    U* allocate(Args&&... args) {
        static_assert(sizeof(U) <= sizeof(T) || std::is_same_v<U, T>, "record too large for its pool");
        unsigned char* slot = static_cast<unsigned char*>(raw_.allocate());
        std::memset(slot, 0, sizeof(T));
        Links* l = links(slot);
        l->nextLive = head_;
        l->prevLive = nullptr;
        if (head_) links(head_)->prevLive = slot;
        head_ = slot;
        ++liveCount_;
        return ::new (slot) U(std::forward<Args>(args)...);
    }

    void free(T* record) {
        unsigned char* slot = reinterpret_cast<unsigned char*>(record);
        record->~T();
        --liveCount_;
        Links* l = links(slot);
        if (l->nextLive) links(l->nextLive)->prevLive = l->prevLive;
        if (l->prevLive) links(l->prevLive)->nextLive = l->nextLive;
        else head_ = l->nextLive;
        raw_.release(slot);
    }

    // Newest record first. The action may free the record it is given.
    template <class F>
    void forEach(F&& f) {
        for (unsigned char* s = head_; s;) {
            unsigned char* next = links(s)->nextLive;
            f(reinterpret_cast<T*>(s));
            s = next;
        }
    }

    void clear() {
        destroyLive();
        raw_.reset();
    }

    int32_t liveCount() const { return liveCount_; }
    int freeCount() const { return raw_.freeCount(); }
    std::vector<int> blockCounts() const { return raw_.blockCounts(); }

private:
    static Links* links(unsigned char* slot) { return reinterpret_cast<Links*>(slot + kLinkOffset); }
    void destroyLive() {
        for (unsigned char* s = head_; s; s = links(s)->nextLive) reinterpret_cast<T*>(s)->~T();
        head_ = nullptr;
        liveCount_ = 0;
    }

    Raw raw_;
    int32_t liveCount_ = 0;
    unsigned char* head_ = nullptr;
};

// Growable array whose storage for up to N elements is one slot of the instantiation's own
// pool; larger arrays live on the heap with exactly `capacity` elements.
template <class T, uint32_t N>
class ShortVec {
    struct alignas(T) Slot {
        unsigned char bytes[sizeof(T) * N];
    };

public:
    using Pool = CorkBlockPool<Slot>;
    static Pool& pool() {
        static Pool p(10);
        return p;
    }

    ShortVec() { acquireStorage(0, data_, capacity_); }
    ShortVec(const ShortVec& o) : size_(o.size_) {
        acquireStorage(o.size_, data_, capacity_);
        for (uint32_t i = 0; i < size_; ++i) ::new (data_ + i) T(o.data_[i]);
    }
    // Moving takes the storage over; the source is left empty on a fresh slot.
    ShortVec(ShortVec&& o) noexcept : size_(o.size_), capacity_(o.capacity_), data_(o.data_) {
        o.size_ = 0;
        o.capacity_ = 0;
        o.data_ = nullptr;
    }
    ShortVec& operator=(ShortVec&& o) noexcept {
        swap(o);
        return *this;
    }
    ShortVec& operator=(const ShortVec& o) {
        if (this != &o) {
            ShortVec tmp(o);
            swap(tmp);
        }
        return *this;
    }
    ~ShortVec() {
        destroyRange(0, size_);
        releaseStorage(data_, capacity_);
    }
    void swap(ShortVec& o) noexcept {
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        std::swap(data_, o.data_);
    }

    static void acquireStorage(uint32_t n, T*& ptr, uint32_t& cap) {
        if (n > N) {
            ptr = static_cast<T*>(::operator new(sizeof(T) * n, std::align_val_t(alignof(T) < alignof(void*) ? alignof(void*) : alignof(T))));
            cap = n;
        } else {
            ptr = reinterpret_cast<T*>(pool().allocateT());
            cap = N;
        }
    }
    static void releaseStorage(T* ptr, uint32_t cap) {
        if (cap > N) ::operator delete(ptr, std::align_val_t(alignof(T) < alignof(void*) ? alignof(void*) : alignof(T)));
        else if (ptr) pool().release(ptr);
    }

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](uint32_t i) { return data_[i]; }
    const T& operator[](uint32_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }

    void resize(uint32_t n) {
        reserveFor(n);
        if (n < size_) destroyRange(n, size_);
        else
            for (uint32_t i = size_; i < n; ++i) ::new (data_ + i) T();
        size_ = n;
    }
    void push_back(T&& v) {
        if (size_ + 1 > capacity_) {
            T moved(std::move(v));
            reserveFor(size_ + 1);
            ::new (data_ + size_) T(std::move(moved));
        } else {
            ::new (data_ + size_) T(std::move(v));
        }
        ++size_;
    }
    void push_back(const T& v) {
        if (size_ + 1 > capacity_) {
            T copy(v);  // v may live in the storage about to move
            reserveFor(size_ + 1);
            ::new (data_ + size_) T(std::move(copy));
        } else {
            ::new (data_ + size_) T(v);
        }
        ++size_;
    }
    // Removes the first element equal to v by moving the last element into its place.
    void erase(const T& v) {
        for (uint32_t i = 0; i < size_; ++i) {
            if (data_[i] == v) {
                if (i + 1 != size_) std::swap(data_[i], data_[size_ - 1]);
                resize(size_ - 1);
                return;
            }
        }
    }
    void clear() { resize(0); }

private:
    void reserveFor(uint32_t n) {
        if (capacity_ >= n) return;
        uint32_t want = capacity_ * 2 > n ? capacity_ * 2 : n;
        T* ptr;
        uint32_t cap;
        acquireStorage(want, ptr, cap);
        if constexpr (std::is_nothrow_move_constructible_v<T>)
            for (uint32_t i = 0; i < size_; ++i) ::new (ptr + i) T(std::move(data_[i]));
        else
            for (uint32_t i = 0; i < size_; ++i) ::new (ptr + i) T(data_[i]);
        destroyRange(0, size_);
        releaseStorage(data_, capacity_);
        data_ = ptr;
        capacity_ = cap;
    }
    void destroyRange(uint32_t from, uint32_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (uint32_t i = from; i < to; ++i) data_[i].~T();
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    T* data_ = nullptr;
};
