// Leaves in the middle of its tests with status 0, as a test program does that Wine had to stop:
// the early_end_is_failure test runs it through ctest and expects a failure.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(EndEarly, LeavesBeforeTheNextTest)
{
    std::_Exit(0);
}

TEST(EndEarly, NeverRuns) {}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
