/*
 * Checks that a lookup by name gives null while the class is unregistered and finds it from the
 * first call after registration, so an early miss must not stick.
 */
#include <gtest/gtest.h>

#include <string>

#include "RVSAppAgent/ui/RVSClassNamed.h"
#include "platform/runtime/NSObject.h"

namespace classnamed_test {

TEST(ClassNamed, ANameMissingAtFirstFindsItsClassOnceTheClassIsRegistered) {
    static int made = 0;  // a name of its own each time the test runs in this process
    const std::string name = "ClassNamedTestLateClass" + std::to_string(++made);
    const rvs::RVSClassNamed named(name.c_str());
    EXPECT_EQ(named.get(), nullptr);
    // Asked again, since a miss remembered by the first call would otherwise go unnoticed.
    EXPECT_EQ(named.get(), nullptr);
    Class late = objc_allocateClassPair(NSObject::staticClass(), name.c_str(), 0);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(named.get(), nullptr) << "a pair not yet registered is no class";
    objc_registerClassPair(late);
    EXPECT_EQ(named.get(), late);
    EXPECT_EQ(named.get(), late);
}

}  // namespace classnamed_test
