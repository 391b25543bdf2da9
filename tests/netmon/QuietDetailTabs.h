// A detail container's first tab loads as the container opens; tests that open one
// for something else answer those loads with empty data, so that no failure toast
// covers the screen.
#pragma once

#include <string>

#include "tools/fake-service/FakeService.h"

namespace qvtest {

inline void answerDetailTabsQuietly(qvfake::FakeService& service) {
    for (const char* path :
         {"summaryPage.do", "summaryFile.do", "summaryPing.do", "summaryStream.do", "summaryPageSeq.do", "charts.do"}) {
        service.setReply(qvfake::Host::Netmon, "POST", std::string("/netClient/") + path,
                         qvfake::Reply::json({{"status", 200}, {"data", nlohmann::json::object()}}));
    }
    // A transaction's first tab lists its pages: none.
    service.setReply(qvfake::Host::Netmon, "POST", "/netClient/taskPageSeqList.do",
                     qvfake::Reply::json({{"status", 200}, {"data", {{"pageSeq", nlohmann::json::array()}}}}));
}

}  // namespace qvtest
