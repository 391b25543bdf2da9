// Registration helper of the UI kit: a message whose body is a virtual member, so
// that a C++ override in a subclass is what the message runs (and what an
// exchanged implementation reaches through its "rvs_" name).
#pragma once

#include "platform/runtime/Message.h"

#define QV_VIRTUAL_METHOD(selector, body)                                                   \
    ::platform::rt::instanceMethod<Self, decltype(&Self::body)>(                            \
        selector, [](Self* qv_self, auto&&... qv_args) -> decltype(auto) {                  \
            return qv_self->body(std::forward<decltype(qv_args)>(qv_args)...);              \
        })
