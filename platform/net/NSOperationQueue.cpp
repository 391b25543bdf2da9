/*
 * Passes blocks to a dispatch queue that is created when first needed, and tracks per thread which
 * operation queue is running. A block added by message ends up in enqueue, which wraps it in a
 * RunningScope so that currentQueue can answer from inside it. Name and concurrency count are read
 * once, when the dispatch queue is made.
 */
#include "platform/net/NSOperationQueue.h"

namespace {
thread_local NSOperationQueue* tlsCurrentQueue = nullptr;
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueueImpl(Class) {
    static const std::shared_ptr<NSOperationQueue> main = [] {
        auto q = std::make_shared<NSOperationQueue>();
        q->isMain_ = true;
        q->maxConcurrent_ = 1;
        q->name_ = "NSOperationQueue Main Queue";
        q->queue_ = dispatch_get_main_queue();
        // Marks the queue as made, so queue() returns the main dispatch queue and never creates
        // one.
        q->queueMade_.store(true, std::memory_order_release);
        return q;
    }();
    return main;
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
    return msgSend<std::shared_ptr<NSOperationQueue>>(staticClass(), QV_SEL("mainQueue"));
}

std::shared_ptr<NSOperationQueue> NSOperationQueue::currentQueue() {
    if (tlsCurrentQueue) return std::static_pointer_cast<NSOperationQueue>(tlsCurrentQueue->self());
    return nullptr;
}

void NSOperationQueue::setMaxConcurrentOperationCount(long count) {
    std::lock_guard lock(mutex_);
    maxConcurrent_ = count;
}

long NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void NSOperationQueue::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string NSOperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

const dispatch_queue_t& NSOperationQueue::queue() {
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished queue_.
    if (queueMade_.load(std::memory_order_acquire)) return queue_;
    std::lock_guard lock(mutex_);
    // Checked again under the lock, as another thread may have made the queue while this one
    // waited.
    if (!queue_) {
        queue_ = dispatch_queue_create(name_.empty() ? "NSOperationQueue" : name_,
                                       maxConcurrent_ == 1 ? DISPATCH_QUEUE_SERIAL : DISPATCH_QUEUE_CONCURRENT);
        queueMade_.store(true, std::memory_order_release);
    }
    return queue_;
}

void NSOperationQueue::addOperationWithBlockImpl(std::function<void()> block) { enqueue(std::move(block)); }

// Remembers the previous queue so that nested scopes unwind to it rather than to null.
NSOperationQueue::RunningScope::RunningScope(NSOperationQueue* queue) : outer_(tlsCurrentQueue) {
    tlsCurrentQueue = queue;
}

NSOperationQueue::RunningScope::~RunningScope() { tlsCurrentQueue = outer_; }

void NSOperationQueue::enqueue(std::function<void()> block) {
    // Calling an empty std::function would throw later, on the dispatch thread.
    if (!block) return;
    // The captured pointer keeps this object alive until the block has run, even if the caller
    // drops its last reference.
    auto self = std::static_pointer_cast<NSOperationQueue>(this->self());
    dispatch_async(queue(), [self, block = std::move(block)] {
        RunningScope scope(self.get());
        block();
    });
}

QV_REGISTER_CLASS(NSOperationQueue, NSObject,
    QV_CLASS_METHOD("mainQueue", mainQueueImpl),
    QV_METHOD("addOperationWithBlock:", addOperationWithBlockImpl))
