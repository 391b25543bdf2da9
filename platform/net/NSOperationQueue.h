// NSOperationQueue: blocks run on a dispatch queue, serial when at most one
// operation may run; the main queue runs them on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/runtime/NSObject.h"

class NSOperationQueue : public NSObject {
    QV_OBJECT(NSOperationQueue)
public:
    NSOperationQueue() = default;
    static std::shared_ptr<NSOperationQueue> mainQueue();
    // The queue whose block the caller runs in; nullptr elsewhere.
    static std::shared_ptr<NSOperationQueue> currentQueue();

    // -1 (the default): as many as the system likes. Takes effect before the first block.
    void setMaxConcurrentOperationCount(long count);
    long maxConcurrentOperationCount() const;
    void setName(std::string name);
    std::string name() const;
    void addOperationWithBlock(std::function<void()> block) {
        msgSend(this, QV_SEL("addOperationWithBlock:"), std::move(block));
    }
    // What addOperationWithBlock does, without the message: for the platform's own
    // deliveries, which nothing watches.
    void enqueue(std::function<void()> block);
    // The dispatch queue the blocks run on.
    dispatch_queue_t underlyingQueue() { return queue(); }
    // Makes the queue the thread's current one for the scope: for a delivery that reaches
    // underlyingQueue() in one block of its own, which keeps this queue alive while it runs.
    class RunningScope {
    public:
        explicit RunningScope(NSOperationQueue* queue);
        ~RunningScope();
        RunningScope(const RunningScope&) = delete;
        RunningScope& operator=(const RunningScope&) = delete;

    private:
        NSOperationQueue* outer_;
    };
    bool isMainQueue() const { return isMain_; }

protected:
    void addOperationWithBlockImpl(std::function<void()> block);
    static std::shared_ptr<NSOperationQueue> mainQueueImpl(Class self);

private:
    // Made at the first block and never replaced: read without the lock once made.
    const dispatch_queue_t& queue();

    mutable std::mutex mutex_;  // guards the fields below
    long maxConcurrent_ = -1;
    std::string name_;
    dispatch_queue_t queue_;
    std::atomic<bool> queueMade_{false};  // queue_ is set for good
    bool isMain_ = false;
};
