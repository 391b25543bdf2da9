// The transaction list's rows until an upload takes them: each row packed into a few
// hundred bytes, one after another, in blocks whose pages are made present when the block
// is mapped. A first write to a fresh page costs tens of microseconds on some virtual
// machines, more than recording the request, and rows kept as separate heap objects wrote
// to a fresh page every dozen requests. Rows leave in the order they came (or all at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"

namespace rvs {

class RVSActionRowStore {
public:
    RVSActionRowStore() = default;
    ~RVSActionRowStore();
    RVSActionRowStore(const RVSActionRowStore&) = delete;
    RVSActionRowStore& operator=(const RVSActionRowStore&) = delete;

    void push(uint64_t seq, const RVSActionRow& row);
    // The same for a row whose texts are kept elsewhere: those of `figures` are not read.
    void push(uint64_t seq, const RVSActionRow& figures, const _priv_RVSHTTPTransaction::RowTexts& texts);
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    uint64_t seq(size_t i) const { return rows_[i].seq; }
    RVSActionRow row(size_t i) const;
    double sendTime(size_t i) const;
    // Changes the kept row's status and error code in place.
    void setCodes(size_t i, int32_t statusCode, int32_t errCode);
    void popFront();
    // Gives every block back.
    void clear();
    // Gives the kept emptied block back, so that its pages do not stay resident while the
    // store waits; the rows stay. The next block is mapped afresh.
    void dropSpare();

private:
    struct Block {
        char* base;
        size_t capacity;
        size_t used = 0;
        size_t rows = 0;  // rows written here and not yet popped
        bool mapped;      // from mmap, else from the heap
    };
    struct Ref {
        uint64_t seq;
        char* at;
    };
    static Block allocate(size_t atLeast);
    static void release(const Block& block);
    // A block with room for `bytes` at the back.
    Block& roomFor(size_t bytes);

    std::deque<Block> blocks_;
    std::deque<Ref> rows_;
    // The last emptied block, kept for the next rows: uploads empty the store regularly.
    Block spare_{nullptr, 0, 0, 0, false};
};

}  // namespace rvs
