/*
 * Checks a store that queues action rows in blocks of memory. Rows go in at the back with a
 * sequence number, are read by their position from the front, and leave from the front. The tests
 * compare each row read with the one pushed, field by field, then cover draining, refilling and
 * clearing, and finally measure that a dropped spare block lowers the process's resident memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSActionRowStore.h"
#include "tests/support/Sanitizers.h"

using rvs::RVSActionRow;
using rvs::RVSActionRowStore;

namespace rowstoretest {
namespace {

// The row depends on n alone, so a test can rebuild the expected row from a counter instead of
// keeping a copy. Both time values are exact in a double for the numbers used here, so equality
// holds.
RVSActionRow numberedRow(int n) {
    RVSActionRow row;
    row.url = "http://127.0.0.1:8080/ping?n=" + std::to_string(n);
    row.tm_pnt_send = 1.7e12 + n;
    row.tm_dur_end = n + 0.25;
    row.statusCode = 200;
    row.sendSize = n;
    return row;
}

// Every field, compared exactly (NaN equal to NaN).
void expectSameRow(const RVSActionRow& got, const RVSActionRow& want) {
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.urlParams, want.urlParams);
    EXPECT_EQ(got.ip, want.ip);
    EXPECT_EQ(got.appData, want.appData);
    EXPECT_EQ(got.contentType, want.contentType);
    // Both arrays list the fields in the same order, so the index printed on a failure names the
    // field: 0 is tm_pnt_send, 5 is tm_dur_ssl.
    const double gotTimes[] = {got.tm_pnt_send, got.tm_dur_end, got.tm_dur_dns, got.tm_dur_cnnct, got.tm_dur_firstP, got.tm_dur_ssl};
    const double wantTimes[] = {want.tm_pnt_send, want.tm_dur_end,    want.tm_dur_dns,
                                want.tm_dur_cnnct, want.tm_dur_firstP, want.tm_dur_ssl};
    for (size_t i = 0; i < std::size(gotTimes); ++i) {
        // NaN is unequal even to itself, so a plain equality check would fail on a correctly kept
        // NaN.
        if (std::isnan(wantTimes[i])) {
            EXPECT_TRUE(std::isnan(gotTimes[i])) << i;
        } else {
            EXPECT_EQ(gotTimes[i], wantTimes[i]) << i;
        }
    }
    EXPECT_EQ(got.httpMethodNumber, want.httpMethodNumber);
    EXPECT_EQ(got.libClassId, want.libClassId);
    EXPECT_EQ(got.statusCode, want.statusCode);
    EXPECT_EQ(got.errCode, want.errCode);
    EXPECT_EQ(got.sendSize, want.sendSize);
    EXPECT_EQ(got.receiveSize, want.receiveSize);
    EXPECT_EQ(got.contentLength, want.contentLength);
    EXPECT_EQ(got.useContentLength, want.useContentLength);
}

// Resident anonymous memory in kB: "RssAnon:    1234 kB" gives 1234, as stol skips the blanks and
// stops at the unit. Without such a line the result is -1.
long rssAnonKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

}  // namespace

TEST(ActionRowStore, RowsComeBackExactlyAsKept) {
    std::vector<RVSActionRow> rows(4);
    rows[0] = numberedRow(1);  // texts absent but the URL
    rows[1].url = "";          // empty texts stay empty, not absent
    rows[1].urlParams = "";
    rows[1].ip = "";
    rows[1].appData = "";
    rows[1].contentType = "";
    rows[2].url = "https://例え.jp/路径?token=***";
    rows[2].urlParams = "{\"a\":1}";
    rows[2].ip = "10.0.0.1";
    // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
    // the text would end at "a".
    rows[2].appData = std::string("a\0b", 3);
    rows[2].contentType = "application/json";
    rows[2].tm_pnt_send = -1.0;
    rows[2].tm_dur_end = std::numeric_limits<double>::quiet_NaN();
    rows[2].tm_dur_dns = 1e300;
    rows[2].tm_dur_cnnct = -0.0;
    rows[2].tm_dur_firstP = 12.5;
    rows[2].tm_dur_ssl = 3.75;
    rows[2].httpMethodNumber = 7;
    rows[2].libClassId = 1;
    rows[2].statusCode = 404;
    rows[2].errCode = 404;
    rows[2].sendSize = std::numeric_limits<int32_t>::max();
    rows[2].receiveSize = std::numeric_limits<int32_t>::min();
    rows[2].contentLength = 17;
    rows[2].useContentLength = true;
    rows[3] = numberedRow(3);
    rows[3].urlParams = std::string(300 * 1024, 'p');  // larger than a block

    RVSActionRowStore store;
    // Sequence numbers start at 100 so that they differ from the positions.
    for (size_t i = 0; i < rows.size(); ++i) store.push(100 + i, rows[i]);
    ASSERT_EQ(store.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.seq(i), 100 + i);
        expectSameRow(store.row(i), rows[i]);
    }
    EXPECT_EQ(store.sendTime(2), -1.0);

    // The row is addressed by position 2, not by its sequence number 102, and its other fields
    // must stay as they were.
    store.setCodes(2, 200, 0);
    rows[2].statusCode = 200;
    rows[2].errCode = 0;
    expectSameRow(store.row(2), rows[2]);
}

TEST(ActionRowStore, RowsLeaveInOrderAcrossBlocksAndTheStoreFillsAgain) {
    RVSActionRowStore store;
    // The store should hold rows first to next - 1, so each pop must be matched by a step of
    // first.
    int next = 0, first = 0;
    auto fill = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) store.push(static_cast<uint64_t>(next), numberedRow(next));
    };
    auto expectFront = [&] {
        ASSERT_FALSE(store.empty());
        EXPECT_EQ(store.seq(0), static_cast<uint64_t>(first));
        expectSameRow(store.row(0), numberedRow(first));
        expectSameRow(store.row(store.size() - 1), numberedRow(next - 1));
    };
    fill(5000);  // several blocks
    for (int i = 0; i < 2600; ++i, ++first) store.popFront();
    expectFront();
    fill(3000);  // into the emptied blocks' room
    EXPECT_EQ(store.size(), static_cast<size_t>(next - first));
    expectFront();
    // 5600 rows have now left, so the front is row 5600, from the second fill, and 2400 remain.
    for (int i = 0; i < 3000; ++i, ++first) store.popFront();
    expectFront();
    while (!store.empty()) store.popFront(), ++first;
    EXPECT_EQ(first, next);
    fill(10);
    expectFront();
    store.clear();
    EXPECT_TRUE(store.empty());
    // clear() removed ten rows without counting them, so first catches up here.
    first = next;
    fill(3);
    expectFront();
}

TEST(ActionRowStore, TheEmptiedBlockKeptForTheNextRowsGivesItsPagesBackWhenDropped) {
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "the sanitizer's shadow memory moves the resident figure";
    RVSActionRowStore store;
    store.push(1, numberedRow(1));
    store.popFront();  // kept, its sixty-four kilobytes present
    const long before = rssAnonKb();
    store.dropSpare();
    // Of the block's 64 kB at least 60 must go, which leaves 4 kB of slack. A reading of -1 on
    // both sides fails the check.
    EXPECT_LE(rssAnonKb(), before - 60);
    store.push(2, numberedRow(2));
    ASSERT_EQ(store.size(), 1u);
    expectSameRow(store.row(0), numberedRow(2));
}

}  // namespace rowstoretest
