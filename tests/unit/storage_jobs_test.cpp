#include <gtest/gtest.h>

#include "app/jobs.h"
#include "app/patterns.h"

namespace {

using namespace std::chrono_literals;

TEST(Jobs, StoredAsGivenAndReadManyTimes) {
    auto id = app::addJob(std::string("{\"a\": 1.50}"), std::vector<std::string>{"cards", "board"});
    EXPECT_TRUE(RE2::FullMatch(id, app::patterns().id));
    for (int i = 0; i < 2; i++) {
        auto j = app::getJob(id);
        ASSERT_TRUE(j);
        EXPECT_EQ(j->data, "{\"a\": 1.50}");
        EXPECT_EQ(j->parts, (std::vector<std::string>{"cards", "board"}));
    }
    auto bare = app::addJob(std::nullopt, std::nullopt);
    auto j = app::getJob(bare);
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->data);
    EXPECT_FALSE(j->parts);
    EXPECT_FALSE(app::getJob(""));
    EXPECT_FALSE(app::getJob("00000000000000000000"));
}

TEST(Jobs, PrunedOnlyByALaterJobPastTwoHours) {
    auto t0 = app::JobClock::now() + 100h;  // later than every job other tests made
    auto old = app::addJob(std::string("1"), std::nullopt, t0);
    auto exact = app::addJob(std::string("2"), std::nullopt, t0 + 1s);

    // Time passes, but nothing is removed until a job is made.
    EXPECT_TRUE(app::getJob(old));

    // At t0 + 2h + 1s the first job is 1 s past the limit; the second is exactly at it.
    app::addJob(std::string("3"), std::nullopt, t0 + 2h + 1s);
    EXPECT_FALSE(app::getJob(old));
    EXPECT_TRUE(app::getJob(exact));

    app::addJob(std::string("4"), std::nullopt, t0 + 2h + 2s);
    EXPECT_FALSE(app::getJob(exact));
}

}  // namespace
