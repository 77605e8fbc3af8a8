/*
 * Tests of CResultHandOver as these tests use it. Start hands out a ticket with a cancel flag and
 * a generation number. Both a later Start and Cancel set the earlier ticket's flag. Post stores a
 * result under a generation and may be called from another thread. Take returns the stored result
 * once, and sets bCurrent to say whether its generation is still the running search.
 */
#include "ui/CResultHandOver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

// A result counts only for the search that is current when it is taken; every other one is
// handed back as stale, so that a panel never shows hits of a search it has moved past.
TEST(ResultHandOver, OnlyTheLatestSearchIsCurrent)
{
    CResultHandOver<std::string> handOver;
    EXPECT_FALSE(handOver.IsRunning());
    const auto first = handOver.Start();
    const auto second = handOver.Start();
    EXPECT_TRUE(first.cancel->load()) << "a new search cancels the running one";
    EXPECT_FALSE(second.cancel->load());
    EXPECT_NE(first.nGeneration, second.nGeneration);

    bool bCurrent = true;
    // The thread is joined before Take, so the posted result is already stored and Take needs no
    // waiting.
    std::thread([&] { handOver.Post(first.nGeneration, "old"); }).join();
    std::optional<std::string> result = handOver.Take(&bCurrent);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "old");
    EXPECT_FALSE(bCurrent);
    // Only a current result ends the running search, as the next block shows.
    EXPECT_TRUE(handOver.IsRunning()) << "a stale result does not end the current search";

    std::thread([&] { handOver.Post(second.nGeneration, "new"); }).join();
    result = handOver.Take(&bCurrent);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "new");
    EXPECT_TRUE(bCurrent);
    EXPECT_FALSE(handOver.IsRunning());
    EXPECT_FALSE(handOver.Take(&bCurrent)) << "a result is taken once";
}

TEST(ResultHandOver, CancelMakesTheRunningSearchStaleAndALaterPostReplacesAnEarlierOne)
{
    CResultHandOver<std::string> handOver;
    const auto ticket = handOver.Start();
    // Two posts under one generation with no Take between them: only the later one is kept.
    handOver.Post(ticket.nGeneration, "first");
    handOver.Post(ticket.nGeneration, "second");
    bool bCurrent = false;
    std::optional<std::string> result = handOver.Take(&bCurrent);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "second");
    EXPECT_TRUE(bCurrent);

    const auto cancelled = handOver.Start();
    // Cancel without a new Start leaves no current generation, so a later post from the cancelled
    // ticket still comes back, but marked stale.
    handOver.Cancel();
    EXPECT_TRUE(cancelled.cancel->load());
    EXPECT_FALSE(handOver.IsRunning());
    handOver.Post(cancelled.nGeneration, "late");
    result = handOver.Take(&bCurrent);
    ASSERT_TRUE(result);
    EXPECT_FALSE(bCurrent);
}
