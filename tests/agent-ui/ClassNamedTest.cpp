#include <gtest/gtest.h>

#include "RVSAppAgent/ui/RVSClassNamed.h"
#include "platform/runtime/NSObject.h"

namespace classnamed_test {

TEST(ClassNamed, ANameMissingAtFirstFindsItsClassOnceTheClassIsRegistered) {
    const rvs::RVSClassNamed named("ClassNamedTestLateClass");
    EXPECT_EQ(named.get(), nullptr);
    EXPECT_EQ(named.get(), nullptr);
    Class late = objc_allocateClassPair(NSObject::staticClass(), "ClassNamedTestLateClass", 0);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(named.get(), nullptr) << "a pair not yet registered is no class";
    objc_registerClassPair(late);
    EXPECT_EQ(named.get(), late);
    EXPECT_EQ(named.get(), late);
}

}  // namespace classnamed_test
