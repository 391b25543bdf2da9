// BaseViewModel: the base of every view model: the rows it offers its screen,
// the request it started last, and the tag of its newest request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/RequestGeneration.h"
#include "platform/foundation/NSError.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSObject.h"

// The protocol "BaseViewModelDelegate": three optional fetch messages, each
// taking one block that receives the error (nullopt on success):
// "getDataFromNetCompleteHandle:", "refreshDataCompletionHandle:",
// "getMoreDataCompletionHandle:". A view model registers the ones it has.
Protocol* BaseViewModelDelegateProtocol();

class BaseViewModel : public NSObject {
    QV_OBJECT(BaseViewModel)
public:
    using Rows = std::vector<std::shared_ptr<NSObject>>;
    using CompletionHandler = std::function<void(const std::optional<NSError>& error)>;

    // Created empty on first read; the same array on every later read.
    const std::shared_ptr<Rows>& dataArr();
    void setDataArr(std::shared_ptr<Rows> rows) { dataArr_ = std::move(rows); }
    const std::shared_ptr<NSURLSessionDataTask>& dataTask() const { return dataTask_; }
    void setDataTask(std::shared_ptr<NSURLSessionDataTask> task) { dataTask_ = std::move(task); }

    // Act on dataTask; nothing when there is none.
    void cancelTask();
    void suspendTask();
    void resumeTask();

    // Fetches tag their request here and apply a reply only while its tag is current.
    RequestGeneration requestGeneration;

private:
    std::shared_ptr<Rows> dataArr_;
    std::shared_ptr<NSURLSessionDataTask> dataTask_;
};
