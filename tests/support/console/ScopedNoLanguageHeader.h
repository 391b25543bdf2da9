// The shared request manager keeps the language header that the chart requests set
// for the rest of the process: a test that reads whether requests carry it starts
// without it and leaves none behind.
#pragma once

#include "app/BaseNetManager.h"
#include "platform/kits/QVHTTPSessionManager.h"

namespace qvtest {

class ScopedNoLanguageHeader {
public:
    ScopedNoLanguageHeader() { clear(); }
    ~ScopedNoLanguageHeader() { clear(); }
    ScopedNoLanguageHeader(const ScopedNoLanguageHeader&) = delete;
    ScopedNoLanguageHeader& operator=(const ScopedNoLanguageHeader&) = delete;

private:
    static void clear() {
        BaseNetManager::sharedHTTPManager()->requestSerializer()->setValue(std::nullopt, "X-Accept-Language");
    }
};

}  // namespace qvtest
