// The one internal error of the naming: a unit length it has no list for
// ends the process with status 3 and its message.  Kept apart because each
// case forks.
#include "output/canonical_unit.h"

#include <gtest/gtest.h>

TEST(canonical_unit_death, unit_length_outside_one_to_five)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char bases[] = "ACGTACGTACGT";
    for (int unit_length : {0, 6, -1}) {
        EXPECT_EXIT(canonical_unit(unit_length, 0, 12, bases, 1), ::testing::ExitedWithCode(3),
                    "^INTERNAL error\\. We handle only up to penta\n$")
            << unit_length;
    }
}
