// Entry of every test executable.
#include <gtest/gtest.h>

#include "tests/support/RealWait.h"

int main(int argc, char** argv) {
    // Before any thread starts: it sets the environment every later wait reads.
    qvtest::measureWaitScale();
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork a process of their own; "threadsafe" re-executes the
    // binary so that threads of the parent do not leak into the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
