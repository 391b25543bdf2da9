// Tracing, once started, stays on for the rest of the process, and its buffer and lists
// with it: every test of this executable starts and ends with them empty, whatever ran
// before it in the process.
#include <gtest/gtest.h>

#include "TraceTestSupport.h"

namespace {

class ForgetUIRecordsAroundEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { uitrace::forgetUIRecords(); }
    void OnTestEnd(const testing::TestInfo&) override { uitrace::forgetUIRecords(); }
};

// The framework owns what is appended and deletes it at exit.
const bool gForgetUIRecordsListed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetUIRecordsAroundEachTest);
    return true;
}();

}  // namespace
