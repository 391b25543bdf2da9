// The network alarm replies as the mapper fills them (renamed keys, absent
// members), and the reason model's cut texts.
#include <gtest/gtest.h>

#include "app/QVNWAlarmModels.h"
#include "platform/kits/JsonModel.h"
#include "platform/ui/UIScreen.h"

namespace {

using platform::modelFromJSON;
using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

TEST(NetworkAlarmModels, RenamedKeysFillTheirMembersAndOtherSpellingsAreNotRead) {
    auto list = modelFromJSON<QVNWAlarmListModel>(
        R"({"status":200,"data":{"sustainAlarm":[{"alarm_id":5,"alarmId":9,"itemseq":"7"}]}})");
    ASSERT_TRUE(list && list->data);
    ASSERT_EQ(list->data->sustainAlarm.size(), 1u);
    EXPECT_EQ(list->data->sustainAlarm[0]->alarmId, 5);
    EXPECT_EQ(list->data->sustainAlarm[0]->itemseq, 7);
    EXPECT_TRUE(list->data->clearAlarm.empty());

    auto detail = modelFromJSON<QVNWAlarmDetailModel>(
        R"({"status":200,"data":{"timeList":[{"id":3,"aval_percent":"99.5","datapoint_error":"2",
            "datapoint_total":"40","errorPercent":"5","canNext":"1","avalPercent":"x"}],
            "reason":{"gName":"a,b","errorTypes":"DNS","groupBy":"无"}}})");
    ASSERT_TRUE(detail && detail->data && detail->data->reason);
    ASSERT_EQ(detail->data->timeList.size(), 1u);
    const auto& entry = *detail->data->timeList[0];
    EXPECT_EQ(entry.ID, 3);
    EXPECT_EQ(entry.avalPercent, "99.5");
    EXPECT_EQ(entry.datapointError, "2");
    EXPECT_EQ(entry.datapointTotal, "40");
    EXPECT_EQ(entry.errorPercent, "5");
    EXPECT_EQ(detail->data->isPerf, "") << "absent: a performance alarm";
    EXPECT_EQ(detail->data->reason->errorTypes(), "DNS");
    EXPECT_FALSE(detail->data->reason->isShowMoreText());
}

TEST(NetworkAlarmModels, ReasonTextsAreCutOnceAndCommasBecomeFullWidth) {
    ScopedDeviceProfile screen(DeviceProfile::forScreenHeight(667));
    QVNWAlarmDetailDataReasonModel reason;
    reason.setGName("北京,上海,广州");
    EXPECT_EQ(reason.gName(), "北京，上海，广州");
    EXPECT_EQ(reason.gName(), "北京，上海，广州") << "a second read gives the same text";

    // 5051 Chinese characters are 10102 units: cut to 5048 of them (10096 units) and "...".
    std::string longText;
    for (int i = 0; i < 5051; ++i) longText += "网";
    reason.setErrorTypes(longText);
    std::string cut;
    for (int i = 0; i < 5048; ++i) cut += "网";
    cut += "...";
    EXPECT_EQ(reason.errorTypes(), cut);
    EXPECT_EQ(reason.errorTypes(), cut);

    std::string fits(10100, 'a');
    reason.setGName(fits);
    EXPECT_EQ(reason.gName(), fits);
}

}  // namespace
