/*
 * Keeps action rows as packed bytes in large blocks, a first-in, first-out queue that can also be
 * read by index. push() copies a row's figures, text lengths and texts to the end of the last
 * block and records its address; row() rebuilds a full row from there, and popFront() drops the
 * oldest. Blocks never move, so recorded addresses hold until the block's last row leaves. One
 * emptied block of standard size is kept for reuse. Nothing here locks, so callers must keep
 * concurrent use apart.
 */
#include "RVSAppAgent/core/RVSActionRowStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rvs {

namespace {

// About five hundred rows of a short URL: sixteen pages made present at once.
constexpr size_t kBlockBytes = 64 * 1024;

// A row's figures as stored, followed by the lengths of its texts and the texts.
struct PackedFigures {
    // Copied in and out with memcpy because a row can begin at any byte offset, where direct
    // access could be misaligned. The member order must match the initialiser in push().
    double tm_pnt_send, tm_dur_end, tm_dur_dns, tm_dur_cnnct, tm_dur_firstP, tm_dur_ssl;
    int32_t httpMethodNumber, libClassId, statusCode, errCode, sendSize, receiveSize, contentLength;
    bool useContentLength;
};
// Each text's length plus one; 0 for none.
using PackedLengths = std::array<uint32_t, 5>;
constexpr size_t kHeadBytes = sizeof(PackedFigures) + sizeof(PackedLengths);

template <class Row>
auto rowTexts(Row& row) {
    // This order is the storage order of the texts: push() writes by it and row() reads by it, so
    // callers that pass their own RowTexts must follow it.
    return std::array{&row.url, &row.urlParams, &row.ip, &row.appData, &row.contentType};
}

_priv_RVSHTTPTransaction::RowTexts textsOf(const RVSActionRow& row) {
    _priv_RVSHTTPTransaction::RowTexts texts;
    const auto kept = rowTexts(row);
    // Points into the row without copying, so the result is good only while the row lives.
    for (size_t i = 0; i < kept.size(); ++i) texts[i] = *kept[i] ? &**kept[i] : nullptr;
    return texts;
}

PackedFigures figuresAt(const char* at) {
    PackedFigures f;
    std::memcpy(&f, at, sizeof f);
    return f;
}

}  // namespace

RVSActionRowStore::~RVSActionRowStore() { clear(); }

RVSActionRowStore::Block RVSActionRowStore::allocate(size_t atLeast) {
    // A row larger than the standard size gets a block of exactly its own size.
    const size_t capacity = std::max(kBlockBytes, atLeast);
    void* base = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (base != MAP_FAILED) return Block{static_cast<char*>(base), capacity, 0, 0, true};
    base = std::malloc(capacity);
    if (!base) throw std::bad_alloc();
    // The mapped flag tells release() whether munmap or free must take the block back.
    return Block{static_cast<char*>(base), capacity, 0, 0, false};
}

void RVSActionRowStore::release(const Block& block) {
    if (!block.base) return;
    if (block.mapped) ::munmap(block.base, block.capacity);
    else std::free(block.base);
}

RVSActionRowStore::Block& RVSActionRowStore::roomFor(size_t bytes) {
    // Only the last block is considered, which keeps rows in order across blocks. With 136 bytes
    // left, a 200-byte row opens another block and the 136 stay unused.
    if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().used >= bytes) return blocks_.back();
    if (spare_.base && spare_.capacity >= bytes) {
        blocks_.push_back(spare_);
        // Emptied because the block now belongs to blocks_; two owners would release it twice.
        spare_ = Block{nullptr, 0, 0, 0, false};
    } else {
        blocks_.push_back(allocate(bytes));
    }
    return blocks_.back();
}

void RVSActionRowStore::push(uint64_t seq, const RVSActionRow& row) { push(seq, row, textsOf(row)); }

void RVSActionRowStore::push(uint64_t seq, const RVSActionRow& row, const _priv_RVSHTTPTransaction::RowTexts& texts) {
    const PackedFigures figures{row.tm_pnt_send,      row.tm_dur_end,  row.tm_dur_dns, row.tm_dur_cnnct,
                                row.tm_dur_firstP,    row.tm_dur_ssl,  row.httpMethodNumber,
                                row.libClassId,       row.statusCode,  row.errCode,    row.sendSize,
                                row.receiveSize,      row.contentLength, row.useContentLength};
    PackedLengths lengths{};
    size_t bytes = kHeadBytes;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i]) continue;
        // An absent text is stored as 0, an empty one as 1 and "ab" as 3, so row() can tell absent
        // from empty.
        lengths[i] = static_cast<uint32_t>(texts[i]->size() + 1);
        bytes += texts[i]->size();
    }
    Block& block = roomFor(bytes);
    char* at = block.base + block.used;
    std::memcpy(at, &figures, sizeof figures);
    std::memcpy(at + sizeof figures, lengths.data(), sizeof lengths);
    char* text = at + kHeadBytes;
    for (const std::string* value : texts) {
        if (!value) continue;
        std::memcpy(text, value->data(), value->size());
        text += value->size();
    }
    rows_.push_back(Ref{seq, at});
    // Counted only after the reference is stored: if that throws, the bytes just written remain
    // free for the next row.
    block.used += bytes;
    ++block.rows;
}

RVSActionRow RVSActionRowStore::row(size_t i) const {
    const char* at = rows_[i].at;
    const PackedFigures f = figuresAt(at);
    PackedLengths lengths;
    std::memcpy(lengths.data(), at + sizeof f, sizeof lengths);
    RVSActionRow row;
    row.tm_pnt_send = f.tm_pnt_send;
    row.tm_dur_end = f.tm_dur_end;
    row.tm_dur_dns = f.tm_dur_dns;
    row.tm_dur_cnnct = f.tm_dur_cnnct;
    row.tm_dur_firstP = f.tm_dur_firstP;
    row.tm_dur_ssl = f.tm_dur_ssl;
    row.httpMethodNumber = f.httpMethodNumber;
    row.libClassId = f.libClassId;
    row.statusCode = f.statusCode;
    row.errCode = f.errCode;
    row.sendSize = f.sendSize;
    row.receiveSize = f.receiveSize;
    row.contentLength = f.contentLength;
    row.useContentLength = f.useContentLength;
    const char* text = at + kHeadBytes;
    const auto texts = rowTexts(row);
    for (size_t k = 0; k < texts.size(); ++k) {
        if (lengths[k] == 0) continue;
        texts[k]->emplace(text, lengths[k] - 1);
        text += lengths[k] - 1;
    }
    return row;
}

double RVSActionRowStore::sendTime(size_t i) const { return figuresAt(rows_[i].at).tm_pnt_send; }

// Overwrites the two codes in place; they have fixed offsets, so neither the lengths nor the texts
// move.
void RVSActionRowStore::setCodes(size_t i, int32_t statusCode, int32_t errCode) {
    char* at = rows_[i].at;
    std::memcpy(at + offsetof(PackedFigures, statusCode), &statusCode, sizeof statusCode);
    std::memcpy(at + offsetof(PackedFigures, errCode), &errCode, sizeof errCode);
}

// The store must not be empty. A block is given up only when its last row leaves.
void RVSActionRowStore::popFront() {
    rows_.pop_front();
    Block& front = blocks_.front();
    if (--front.rows > 0) return;
    // Rows leave in order: an emptied front block holds nothing more.
    Block emptied = front;
    // Ends the life of the front reference, hence the copy taken before it.
    blocks_.pop_front();
    // At most one spare is kept, and only of standard size, so an outsized row's block goes back
    // to the system.
    if (spare_.base || emptied.capacity != kBlockBytes) {
        release(emptied);
        return;
    }
    emptied.used = 0;
    spare_ = emptied;
}

void RVSActionRowStore::clear() {
    rows_.clear();
    for (const Block& block : blocks_) release(block);
    blocks_.clear();
    dropSpare();
}

void RVSActionRowStore::dropSpare() {
    release(spare_);
    // Resetting the entry keeps a later call, or the destructor, from releasing the same block
    // again.
    spare_ = Block{nullptr, 0, 0, 0, false};
}

}  // namespace rvs
