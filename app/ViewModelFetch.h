// How a view model runs one request: it keeps the task, tags the request with
// a generation and applies only the newest request's reply, while every
// completion still runs (screens end refreshing and hide overlays in it). A reply
// to a request sent before a sign-out completes as superseded too, so that no
// screen of the ended session shows its failure over the sign-in screen.
#pragma once

#include <memory>
#include <optional>

#include "app/BaseNetManager.h"
#include "app/BaseViewModel.h"
#include "app/SessionGeneration.h"

namespace ViewModelFetch {

// A reply to a request that a newer one of the same view model replaced: it
// completes as cancelled, which the error display shows nothing for.
NSError superseded();
// A reply that is JSON but no object: nothing in it can be read.
NSError notAnObject();
// A reply whose status says the service did not do what was asked.
inline constexpr const char* kStatusErrorDomain = "QVReplyStatusErrorDomain";
NSError failedStatus(int64_t status);

// `start(completion)` sends the request and returns its task. For the newest
// request's reply object, `apply(vm, reply)` updates the view model and answers
// the error to report (nullopt for none). The completion then gets, in this
// order of precedence: superseded() after a sign-out, the transport error,
// superseded(), notAnObject(), or apply's answer. A view model released before the
// reply is left alone, but its completion still runs.
template <class M, class VM, class Start, class Apply>
void run(VM& vm, Start&& start, Apply apply, BaseViewModel::CompletionHandler completion) {
    auto tag = vm.requestGeneration.next();
    const SessionGeneration::Tag session = SessionGeneration::current();
    std::weak_ptr<VM> weak = std::static_pointer_cast<VM>(vm.self());
    vm.setDataTask(start([weak, tag, session, apply = std::move(apply), completion = std::move(completion)](
                             const std::shared_ptr<M>& reply, const std::optional<NSError>& error) {
        if (!SessionGeneration::stillCurrent(session)) {
            if (completion) completion(superseded());
            return;
        }
        std::optional<NSError> outcome = error;
        auto strong = weak.lock();
        if (!outcome && strong) {
            if (!strong->requestGeneration.isCurrent(tag)) outcome = superseded();
            else if (!reply) outcome = notAnObject();
            else outcome = apply(*strong, *reply);
        }
        if (completion) completion(outcome);
    }));
}

}  // namespace ViewModelFetch
