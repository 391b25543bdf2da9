// Tags each request a screen or view model starts, so that only the newest
// request's reply is applied while every completion still runs its tail
// (end refreshing, hide the overlay).
#pragma once

#include <atomic>
#include <cstdint>

class RequestGeneration {
public:
    using Tag = uint64_t;
    // The tag of a new request; every earlier tag is stale from now on.
    Tag next() { return ++current_; }
    bool isCurrent(Tag tag) const { return tag == current_.load(); }
    // Makes every tag handed out so far stale (a screen going away).
    void invalidate() { ++current_; }

private:
    std::atomic<Tag> current_{0};
};
