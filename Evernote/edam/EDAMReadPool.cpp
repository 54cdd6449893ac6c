#include "EDAMReadPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace edam_detail {

namespace {

// Blocks are aligned to their size, so the block of any value cut from one is its address with
// the low bits cleared.
constexpr std::size_t kBlockMask = ~(EDAMReadPoolBlockSize - 1);
constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kLargest = EDAMReadPoolBlockSize / 4;

struct BlockHeader {
    // The values cut from the block and not yet given back, plus one while it is a thread's
    // current block.
    std::atomic<uint32_t> live{1};
};

constexpr std::size_t kHeaderRoom = (sizeof(BlockHeader) + kAlign - 1) / kAlign * kAlign;
static_assert((EDAMReadPoolBlockSize & (EDAMReadPoolBlockSize - 1)) == 0, "a block's size is a power of two");

std::atomic<std::size_t> g_blocksHeld{0};

void release(BlockHeader *block) noexcept
{
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~BlockHeader();
        std::free(block);
        g_blocksHeld.fetch_sub(1, std::memory_order_relaxed);
    }
}

struct CurrentBlock {
    BlockHeader *block = nullptr;
    std::size_t used = 0;

    ~CurrentBlock()
    {
        if (block)
            release(block);
    }
};

thread_local CurrentBlock t_current;

} // namespace

void *edamPoolAllocate(std::size_t bytes)
{
    if (bytes > kLargest)
        return ::operator new(bytes);
    // Never empty: a value at a block's very end would name the next block.
    const std::size_t room = bytes ? (bytes + kAlign - 1) / kAlign * kAlign : kAlign;
    CurrentBlock &current = t_current;
    if (!current.block || current.used + room > EDAMReadPoolBlockSize) {
        void *memory = std::aligned_alloc(EDAMReadPoolBlockSize, EDAMReadPoolBlockSize);
        if (!memory)
            throw std::bad_alloc();
        g_blocksHeld.fetch_add(1, std::memory_order_relaxed);
        if (current.block)
            release(current.block);
        current.block = new (memory) BlockHeader;
        current.used = kHeaderRoom;
    }
    // Only this thread adds to the count, and only while its own hold keeps it above zero.
    current.block->live.fetch_add(1, std::memory_order_relaxed);
    void *value = reinterpret_cast<char *>(current.block) + current.used;
    current.used += room;
    return value;
}

std::size_t edamPoolBlocksHeld() noexcept { return g_blocksHeld.load(std::memory_order_relaxed); }

void edamPoolDeallocate(void *memory, std::size_t bytes) noexcept
{
    if (bytes > kLargest) {
        ::operator delete(memory);
        return;
    }
    release(reinterpret_cast<BlockHeader *>(reinterpret_cast<std::uintptr_t>(memory) & kBlockMask));
}

} // namespace edam_detail
