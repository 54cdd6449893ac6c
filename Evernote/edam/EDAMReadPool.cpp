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

// While a block is a thread's current one, its count starts at kCurrentHold and the values cut
// from it are counted by the thread alone, without a locked instruction each; a value given back
// meanwhile, on any thread, takes one off the count, which the hold keeps above zero. When the
// thread moves on it swaps the hold for the number of values it cut, and the count is then the
// values not yet given back.
constexpr uint32_t kCurrentHold = uint32_t(1) << 31;

struct BlockHeader {
    std::atomic<uint32_t> live{kCurrentHold};
};

constexpr std::size_t kHeaderRoom = (sizeof(BlockHeader) + kAlign - 1) / kAlign * kAlign;
static_assert((EDAMReadPoolBlockSize & (EDAMReadPoolBlockSize - 1)) == 0, "a block's size is a power of two");

std::atomic<std::size_t> g_blocksHeld{0};

// Takes `count` off the block's count, and frees the block when none is left.
void release(BlockHeader *block, uint32_t count) noexcept
{
    if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        block->~BlockHeader();
        std::free(block);
        g_blocksHeld.fetch_sub(1, std::memory_order_relaxed);
    }
}

struct CurrentBlock {
    BlockHeader *block = nullptr;
    std::size_t used = 0;
    // The values cut from the block so far (fewer than a block's bytes, so far below the hold).
    uint32_t cut = 0;

    // Gives up the thread's hold on its block.
    void retire() noexcept
    {
        if (block)
            release(block, kCurrentHold - cut);
        block = nullptr;
    }

    ~CurrentBlock() { retire(); }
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
        current.retire();
        current.block = new (memory) BlockHeader;
        current.used = kHeaderRoom;
        current.cut = 0;
    }
    ++current.cut;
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
    release(reinterpret_cast<BlockHeader *>(reinterpret_cast<std::uintptr_t>(memory) & kBlockMask), 1);
}

} // namespace edam_detail
