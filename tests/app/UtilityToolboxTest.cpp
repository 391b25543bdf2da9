// The utility toolbox: text helpers, digests, pattern checks, the JSON pass,
// screen-size picks, the on-screen check, corner views and model archives.
#include <gtest/gtest.h>

#include <limits>

#include "app/BaseModel.h"
#include "app/CornerViews.h"
#include "app/IPhoneSizeTool.h"
#include "app/StringToolbox.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {

class ArchivedModel : public BaseModel {
public:
    QV_JSON_DECLARE(ArchivedModel)
    int64_t ID = 0;
    std::string name;
};
QV_JSON_DEFINE(ArchivedModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(name))

TEST(StringToolbox, TextHelpersCountUnitsAndNeverReadOutsideTheText) {
    using namespace NSString_Utilities;
    EXPECT_TRUE(isBlank(" \n\t"));
    EXPECT_FALSE(isValid("(null)"));
    EXPECT_TRUE(isValid(" x "));
    EXPECT_EQ(removeWhiteSpacesFromString("  a b \n"), "a b");
    EXPECT_EQ(countNumberOfWords("  one two\tthree "), 3);
    EXPECT_FALSE(containsString("abc", ""));
    EXPECT_EQ(replaceCharcter("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(removeSubString("abcabc", "bc"), "aabc");
    EXPECT_EQ(getSubstringFrom("监控abc", 1, 3), "控a");
    EXPECT_EQ(getSubstringFrom("abc", 2, 9), "") << "a range past the end gives nothing";
    EXPECT_EQ(getSubstringFrom("abc", -1, 2), "");
    EXPECT_TRUE(containsOnlyNumbersAndLetters("abc123"));
    EXPECT_FALSE(containsOnlyNumbers(""));
    EXPECT_EQ(getArray("a  b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(getStringFromArray(getArray("a  b")), "a  b");
    EXPECT_EQ(getStringFromData("\xff"), std::nullopt);
    EXPECT_TRUE(isValidUrl("https://example.com:8443/x?y=1"));
    EXPECT_FALSE(isValidUrl("ftp://example.com"));
}

TEST(StringToolbox, DigestsAndBase64OfTheUtf8Bytes) {
    EXPECT_EQ(NSString_security::stringByMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(NSString_security::stringBySHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(NSString_Digest::do16MD5("abc"), "3cd24fb0d6963f7d");
    EXPECT_EQ(NSString_Digest::doBase64("监控"), "55uR5o6n");
    EXPECT_EQ(NSString_Digest::decodeBase64("55uR5o6n"), "监控");
    EXPECT_EQ(NSString_Digest::decodeBase64("not base64!"), std::nullopt);
}

TEST(CheckTool, WholeTextPatterns) {
    using namespace NSObject_checkTool;
    const std::tuple<bool (*)(std::string_view), const char*, bool> table[] = {
        {checkForEmail, "a.b@example.com", true},  {checkForEmail, "a@b", false},
        {checkForMobilePhoneNo, "13800138000", true}, {checkForMobilePhoneNo, "1380013800", false},
        {checkForPhoneNo, "010-12345678", true},   {checkForPhoneNo, "12345678", false},
        {checkForIdCard, "11010519491231002X", true}, {checkForIdCard, "110105194912310", true},
        {checkForIdCard, "1101051949123100", false}, {checkForLowerCase, "abc", true},
        {checkForUpperCase, "aBC", false},         {checkForSpecialChar, "plain text", true},
        {checkForSpecialChar, "a&b", false},       {checkForNumber, "123", true},
        {checkForNumber, "12a", false},
    };
    for (const auto& [check, text, expected] : table) EXPECT_EQ(check(text), expected) << text;
    EXPECT_TRUE(checkForPasswordWithShortest(6, 8, "abc123"));
    EXPECT_FALSE(checkForPasswordWithShortest(6, 8, "abc12"));
    EXPECT_FALSE(checkForPasswordWithShortest(8, 6, "abc1234"));
    EXPECT_TRUE(checkForNumberWithLength(4, "1234"));
    EXPECT_FALSE(checkForNumberWithLength(4, "123"));
    EXPECT_FALSE(baseCheckForRegEx("(", "x")) << "a bad pattern matches nothing";
}

TEST(ToJson, TheDictionaryComesBackEqualOrNotAtAll) {
    platform::PlistDictionary d{{"a", int64_t(1)}, {"b", platform::PlistArray{"x", true}}, {"c", "中文"}};
    EXPECT_EQ(NSDictionary_ToJson::toJson(d), d);
    EXPECT_EQ(NSDictionary_ToJson::toJson({{"n", std::numeric_limits<double>::infinity()}}), std::nullopt);
}

TEST(IPhoneSizeTool, PicksByTheMainScreen) {
    const std::pair<double, int> table[] = {{480, 0}, {568, 1}, {667, 2}, {736, 3}, {812, 3}};
    for (const auto& [height, version] : table) {
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(height));
        EXPECT_EQ(IPhoneSizeTool::tureVersion(), version) << height;
        EXPECT_EQ(IPhoneSizeTool::FloatWithiPhone6p(4, 3, 2, 1), version + 1);
        EXPECT_TRUE(IPhoneSizeTool::equel(version));
    }
}

TEST(ScreenDisplay, OnlyAShownViewInsideTheScreenCounts) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    auto inside = UIView::make<UIView>(CGRectMake(10, 10, 50, 50));
    auto outside = UIView::make<UIView>(CGRectMake(5000, 10, 50, 50));
    auto empty = UIView::make<UIView>(CGRectMake(10, 10, 0, 50));
    for (const auto& v : {inside, outside, empty}) window->addSubview(v);
    EXPECT_TRUE(UIView_UIScreenDisplay::isDisplayedInScreen(inside));
    EXPECT_FALSE(UIView_UIScreenDisplay::isDisplayedInScreen(outside));
    EXPECT_FALSE(UIView_UIScreenDisplay::isDisplayedInScreen(empty));
    inside->setHidden(true);
    EXPECT_FALSE(UIView_UIScreenDisplay::isDisplayedInScreen(inside));
    EXPECT_FALSE(UIView_UIScreenDisplay::isDisplayedInScreen(UIView::make<UIView>(CGRectMake(0, 0, 9, 9))));
    EXPECT_FALSE(UIView_UIScreenDisplay::isDisplayedInScreen(nullptr));
}

TEST(CornerViews, LayerLooksAndAnImageThatFillsItsFrame) {
    auto corner = std::make_shared<CornerView>();
    corner->setBorderWidth(2);
    corner->setBorderWidth(-1);
    corner->setCornerRadius(0);
    EXPECT_EQ(corner->layer()->borderWidth, 2) << "a negative width is ignored";
    EXPECT_FALSE(corner->layer()->masksToBounds);
    corner->setCornerRadius(4);
    EXPECT_TRUE(corner->layer()->masksToBounds);

    auto framed = QVImageView::initWithFrame(CGRectMake(0, 0, 80, 40));
    EXPECT_EQ(framed->imageView()->superview(), framed);
    framed->layoutIfNeeded();
    EXPECT_EQ(framed->imageView()->frame(), CGRectMake(0, 0, 80, 40));
    EXPECT_EQ(framed->imageView()->contentMode(), UIViewContentModeScaleAspectFill);
    framed->setFrame(CGRectMake(0, 0, 20, 30));
    framed->layoutIfNeeded();
    EXPECT_EQ(framed->imageView()->frame(), CGRectMake(0, 0, 20, 30));
    EXPECT_TRUE(framed->clipsToBounds());
}

TEST(BaseModel, SubclassesArchiveTheirMembersWithNoCodeOfTheirOwn) {
    ArchivedModel model;
    model.ID = 9;
    model.name = "首页";
    std::string archive = BaseModel::encodeWithCoder(model);
    EXPECT_NE(archive.find("\"ID\""), std::string::npos) << "members under their own names: " << archive;
    auto back = BaseModel::initWithCoder<ArchivedModel>(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ID, 9);
    EXPECT_EQ(back->name, "首页");
    std::string error;
    EXPECT_FALSE(BaseModel::initWithCoder<ArchivedModel>("not an archive", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
