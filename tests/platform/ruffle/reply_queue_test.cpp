// The replies channel's server side: what each request gets, that no request can take a reply
// from another, and that only the newest block is served.
#include "platform/ruffle/reply_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace velmora::ruffle {
namespace {

// Requests are told apart by address; these stand for them.
const char kMovie = 0, kOther = 0, kForger = 0;
const ReplyQueue::Token movie = &kMovie, other = &kOther, forger = &kForger;

std::map<ReplyQueue::Token, std::string> Bodies(const std::vector<ReplyQueue::Answer>& answers) {
  std::map<ReplyQueue::Token, std::string> bodies;
  for (const auto& a : answers) bodies[a.request] = a.body;
  return bodies;
}

using Map = std::map<ReplyQueue::Token, std::string>;

TEST(ReplyQueue, ARequestIsHeldUntilAReplyComesAndGetsWhatItHasNotSeen) {
  ReplyQueue q(256, 32);
  const std::string id = q.NewInstance();
  EXPECT_TRUE(q.Ask(movie, id, 0, true).empty());  // held
  EXPECT_EQ(Bodies(q.Add("res_str=yes")), (Map{{movie, "1:res_str=yes"}}));
  q.Add("screen_mode=1");
  q.Add("result_str=3^1-5%3B");
  EXPECT_EQ(Bodies(q.Ask(movie, id, 1, false)),
            (Map{{movie, "3:screen_mode=1&result_str=3^1-5%3B"}}));
  EXPECT_TRUE(q.Ask(movie, id, 3, false).empty());
  EXPECT_EQ(q.Latest(), 3);
}

TEST(ReplyQueue, InstancesAreFreshWordsThatFitInAQuery) {
  ReplyQueue q(256, 32);
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = q.NewInstance();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(ReplyQueue, WhatAnotherAsksTakesNothingFromTheMovie) {
  ReplyQueue q(256, 32);
  const std::string id = q.NewInstance();
  q.Ask(movie, id, 0, true);
  q.Add("a=1");
  q.Add("b=2");
  // Without the movie's name a request ends at once, first or not; nothing is held for it.
  for (const char* name : {"", "0000000000000000", "fuzz"})
    for (bool first : {false, true})
      EXPECT_EQ(Bodies(q.Ask(forger, name, 0, first)), (Map{{forger, ReplyQueue::kEnd}}));
  EXPECT_EQ(Bodies(q.Ask(movie, id, 0, false))[movie], "2:a=1&b=2");
  EXPECT_EQ(Bodies(q.Ask(movie, id, 1, false))[movie], "2:b=2");
  EXPECT_TRUE(q.Ask(movie, id, 2, false).empty());
  EXPECT_EQ(Bodies(q.Add("c=3")), (Map{{movie, "3:c=3"}}));
}

// A movie that replaces level 0, or the same movie loaded again, ends every older block: at
// once when its request is held, and when it asks next otherwise.
TEST(ReplyQueue, TheNewestStartEndsEveryOlderBlock) {
  ReplyQueue q(256, 32);
  const std::string first = q.NewInstance(), second = q.NewInstance();
  EXPECT_TRUE(q.Ask(other, first, 0, true).empty());
  EXPECT_EQ(Bodies(q.Ask(movie, second, 0, true)), (Map{{other, ReplyQueue::kEnd}}));
  EXPECT_EQ(Bodies(q.Ask(other, first, 0, false)), (Map{{other, ReplyQueue::kEnd}}));
  EXPECT_EQ(Bodies(q.Add("b=2")), (Map{{movie, "1:b=2"}}));
  // However many starts come after, one block is served, and each reply once.
  EXPECT_TRUE(q.Ask(movie, second, 1, false).empty());
  ReplyQueue::Token holder = movie, newcomer = other;
  std::string latest = second;
  for (int round = 0; round < 100; ++round) {
    const std::string next = q.NewInstance();
    const std::string reply = "n=" + std::to_string(round);
    EXPECT_EQ(Bodies(q.Ask(newcomer, next, round + 1, true)), (Map{{holder, ReplyQueue::kEnd}}));
    EXPECT_EQ(Bodies(q.Ask(holder, latest, round + 1, false)), (Map{{holder, ReplyQueue::kEnd}}));
    EXPECT_EQ(Bodies(q.Add(reply)), (Map{{newcomer, std::to_string(round + 2) + ":" + reply}}));
    EXPECT_TRUE(q.Ask(newcomer, next, round + 2, false).empty());
    std::swap(holder, newcomer);
    latest = next;
  }
  // Once the player has another movie, no block asks on.
  EXPECT_EQ(Bodies(q.EndAll()), (Map{{holder, ReplyQueue::kEnd}}));
  EXPECT_EQ(Bodies(q.Ask(holder, latest, 101, false)), (Map{{holder, ReplyQueue::kEnd}}));
}

TEST(ReplyQueue, BeyondTheHeldRequestsTheOldestAsksAgain) {
  ReplyQueue q(256, 2);
  const std::string id = q.NewInstance();
  const char k[3] = {};
  EXPECT_TRUE(q.Ask(&k[0], id, 0, true).empty());
  EXPECT_TRUE(q.Ask(&k[1], id, 0, false).empty());
  EXPECT_EQ(Bodies(q.Ask(&k[2], id, 0, false)), (Map{{&k[0], "0:"}}));
  EXPECT_EQ(Bodies(q.EndAll()), (Map{{&k[1], ReplyQueue::kEnd}, {&k[2], ReplyQueue::kEnd}}));
  EXPECT_TRUE(q.EndAll().empty());
}

TEST(ReplyQueue, OnlyTheLatestRepliesAreKeptAndNumberingGoesOn) {
  ReplyQueue q(2, 32);
  const std::string id = q.NewInstance();
  for (const char* r : {"a=1", "b=2", "c=3"}) q.Add(r);
  EXPECT_EQ(Bodies(q.Ask(movie, id, 0, true))[movie], "3:b=2&c=3");
  q.ClearReplies();
  EXPECT_TRUE(q.Ask(movie, id, 3, false).empty());
  EXPECT_EQ(Bodies(q.Add("d=4"))[movie], "4:d=4");
}

// The query as the block sends it, and what a malformed one comes to: a refusal, never a guess.
TEST(VarsQuery, TakesTheBlocksOwnQueryAndRefusesAnythingElse) {
  struct Case {
    const char* query;
    std::optional<VarsQuery> parsed;
  };
  const Case cases[] = {
      {"after=0&first=1&id=abc", VarsQuery{0, true, "abc"}},
      {"id=abc&after=12", VarsQuery{12, false, "abc"}},
      {"after=7&first=0&id=", VarsQuery{7, false, ""}},
      {"after=123456789012345678", VarsQuery{123456789012345678, false, ""}},
      // Percent-encoded parts, and the last of a name given twice.
      {"%61fter=%35&id=a%62c", VarsQuery{5, false, "abc"}},
      {"after=1&after=2", VarsQuery{2, false, ""}},
      {"after=1&", VarsQuery{1, false, ""}},
      {"", std::nullopt},
      {"first=1&id=abc", std::nullopt},
      {"after=", std::nullopt},
      {"after=-1", std::nullopt},
      {"after=1x", std::nullopt},
      {"after=+1", std::nullopt},
      {"after=1234567890123456789", std::nullopt},
      {"after=1&&id=abc", std::nullopt},
      {"after=1&first", std::nullopt},
      {"after=1&id=%zz", std::nullopt},
      {"after=1&id=%4", std::nullopt},
      {"after=1&id=a%00b", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseVarsQuery(c.query);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.query;
    if (!parsed) continue;
    EXPECT_EQ(parsed->after, c.parsed->after) << c.query;
    EXPECT_EQ(parsed->first, c.parsed->first) << c.query;
    EXPECT_EQ(parsed->instance, c.parsed->instance) << c.query;
  }
}

}  // namespace
}  // namespace velmora::ruffle
