// Where the shared values a record reads from the wire live: its nested records, the holders of
// its lists and maps, and its short byte values. A chunk of thousands of notes reads several such
// values per note; taken one by one from the heap, among the freed pieces of the chunk read before,
// they cost more than the decoding itself. Here they are cut from blocks the reading thread takes
// EDAMReadPoolBlockSize bytes at a time, one after the other.
//
// Each value keeps its own count of owners and is destroyed when its last owner goes, exactly as
// one made by std::make_shared; only its memory is pooled. A block goes back to the heap once
// every value cut from it was destroyed and its thread moved on to another block: a value that
// outlives its neighbours keeps at most one block of memory, never the neighbours themselves.
//
// Threads: each thread cuts from its own current block, kept until the thread ends (at most one
// block a thread). A value may be handed to and destroyed on any thread. A value larger than a
// quarter of a block comes from the heap as usual.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

inline constexpr std::size_t EDAMReadPoolBlockSize = 64 * 1024;

namespace edam_detail {

// Room for `bytes` bytes aligned for any scalar type, from the calling thread's current block.
// Throws std::bad_alloc when the heap has no block to give.
void *edamPoolAllocate(std::size_t bytes);
// Gives back what edamPoolAllocate(bytes) returned, on any thread; `bytes` as given then.
void edamPoolDeallocate(void *memory, std::size_t bytes) noexcept;

// How many blocks the pool holds on all threads: current ones and those some value still uses.
std::size_t edamPoolBlocksHeld() noexcept;

// A standard allocator over the pool, for std::allocate_shared.
template <class T> struct EDAMReadPoolAllocator {
    using value_type = T;

    EDAMReadPoolAllocator() = default;
    template <class U> EDAMReadPoolAllocator(const EDAMReadPoolAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "the pool aligns for scalar types only");
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T *>(edamPoolAllocate(n * sizeof(T)));
    }
    void deallocate(T *memory, std::size_t n) noexcept { edamPoolDeallocate(memory, n * sizeof(T)); }

    template <class U> bool operator==(const EDAMReadPoolAllocator<U> &) const noexcept { return true; }
};

// A T made of `arguments` (value-initialised without), owned as std::make_shared's would be,
// its memory from the pool.
template <class T, class... Arguments> std::shared_ptr<T> edamPoolShared(Arguments &&...arguments)
{
    return std::allocate_shared<T>(EDAMReadPoolAllocator<T>(), std::forward<Arguments>(arguments)...);
}

} // namespace edam_detail
