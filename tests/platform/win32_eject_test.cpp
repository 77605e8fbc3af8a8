/*
 * Tests two eject helpers. EjectVolumeAccess must give a nonzero access mask only for removable
 * and CD-ROM drives. LockDismountEject is driven through injected callbacks that each append a
 * letter, so the exact order and count of steps can be compared as a string.
 */
#include "platform/eject.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

TEST(EjectVolumeAccess, OnlyRemovableAndCdRomDrivesAreOpened)
{
    struct Case {
        unsigned type;
        unsigned long access;
    };
    // Removable drives need read and write, CD-ROMs read only, and every other type maps to 0.
    const Case cases[] = {
        {DRIVE_REMOVABLE, GENERIC_READ | GENERIC_WRITE},
        {DRIVE_CDROM, GENERIC_READ},
        {DRIVE_FIXED, 0},
        {DRIVE_REMOTE, 0},
        {DRIVE_RAMDISK, 0},
        {DRIVE_NO_ROOT_DIR, 0},
        {DRIVE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EjectVolumeAccess(c.type), c.access) << c.type;
}

// Which steps ran, in order: L lock try, P pause, D dismount, A allow removal, E eject.
TEST(LockDismountEject, RetriesTheLockThenRunsEachStepOnlyAfterTheLastSucceeded)
{
    struct Case {
        int lockSucceedsAt;  // try number (1-based) whose lock succeeds; 0: never
        bool dismount, allow, eject;
        const char* steps;
        bool result;
    };
    // With lockSucceedsAt 3, tries 1 and 2 fail and each is followed by a pause, giving "LPLP",
    // and the third try's L leads on to DAE. The busy case shows that the last failed try is
    // followed by a pause too, and that nothing after the lock runs.
    const Case cases[] = {
        {1, true, true, true, "LDAE", true},
        {3, true, true, true, "LPLPLDAE", true},
        {20, true, true, true, "LPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLDAE", true},
        {0, true, true, true, "LPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLPLP", false},  // busy: 20 tries, 10 s
        {1, false, true, true, "LD", false},
        {1, true, false, true, "LDA", false},
        {1, true, true, false, "LDAE", false},
    };
    for (const Case& c : cases) {
        std::string steps;
        int tries = 0;
        // The lock callback succeeds only on try number lockSucceedsAt; with 0, ++tries never
        // equals it, so the lock always fails.
        const bool result = LockDismountEject(
            [&] { steps += 'L'; return ++tries == c.lockSucceedsAt; },
            [&] { steps += 'D'; return c.dismount; },
            [&] { steps += 'A'; return c.allow; },
            [&] { steps += 'E'; return c.eject; },
            [&] { steps += 'P'; });
        // The whole sequence is compared, so a missing step, an extra retry or a step run after a
        // failure all fail here.
        EXPECT_EQ(steps, c.steps) << c.lockSucceedsAt;
        EXPECT_EQ(result, c.result) << c.steps;
    }
}
