// The replies channel's server side: what each request gets, and that no request can take a
// reply from another.
#include "platform/gtk/reply_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velmora::gtk {
namespace {

// Requests are told apart by address; these stand for them.
const char kMovie = 0, kOther = 0, kForger = 0;
const ReplyQueue::Token movie = &kMovie, other = &kOther, forger = &kForger;

std::map<ReplyQueue::Token, std::string> Bodies(const std::vector<ReplyQueue::Answer>& answers) {
  std::map<ReplyQueue::Token, std::string> bodies;
  for (const auto& a : answers) bodies[a.request] = a.body;
  return bodies;
}

TEST(ReplyQueue, ARequestIsHeldUntilAReplyComesAndGetsWhatItHasNotSeen) {
  ReplyQueue q(256, 32);
  EXPECT_TRUE(q.Ask(movie, 0, true).empty());  // held
  EXPECT_EQ(Bodies(q.Add("res_str=yes")),
            (std::map<ReplyQueue::Token, std::string>{{movie, "1:res_str=yes"}}));
  // Two replies while the movie had no request open: both at once, in order.
  EXPECT_TRUE(q.Add("screen_mode=1").empty());
  EXPECT_TRUE(q.Add("result_str=3^1-5%3B").empty());
  EXPECT_EQ(
      Bodies(q.Ask(movie, 1, false)),
      (std::map<ReplyQueue::Token, std::string>{{movie, "3:screen_mode=1&result_str=3^1-5%3B"}}));
  EXPECT_TRUE(q.Ask(movie, 3, false).empty());
  EXPECT_EQ(q.Latest(), 3);
}

TEST(ReplyQueue, WhatAnotherAsksTakesNothingFromTheMovie) {
  ReplyQueue q(256, 32);
  q.Add("a=1");
  q.Add("b=2");
  // Sequence numbers of its own, old and new, again and again: answered, or held, and that is
  // all.
  for (long after : {0L, 1L, 2L, 100000L, 0L}) q.Ask(forger, after, false);
  EXPECT_EQ(Bodies(q.Ask(movie, 0, false))[movie], "2:a=1&b=2");
  EXPECT_EQ(Bodies(q.Ask(movie, 1, false))[movie], "2:b=2");
  // A forged reply has no way in: only Add makes one.
  EXPECT_EQ(Bodies(q.Add("c=3"))[movie], "");
  EXPECT_EQ(Bodies(q.Ask(movie, 2, false))[movie], "3:c=3");
}

TEST(ReplyQueue, AMovieJustStartedWakesTheOthersWithNothingNew) {
  ReplyQueue q(256, 32);
  q.Add("a=1");
  EXPECT_TRUE(q.Ask(other, 1, false).empty());
  // The woken request keeps its place in the numbering: it misses nothing.
  EXPECT_EQ(Bodies(q.Ask(movie, 1, true)),
            (std::map<ReplyQueue::Token, std::string>{{other, "1:"}}));
  EXPECT_EQ(Bodies(q.Add("b=2")), (std::map<ReplyQueue::Token, std::string>{{movie, "2:b=2"}}));
  EXPECT_EQ(Bodies(q.Ask(other, 1, false))[other], "2:b=2");
}

TEST(ReplyQueue, BeyondTheHeldRequestsTheOldestAsksAgain) {
  ReplyQueue q(256, 2);
  const char k[3] = {};
  EXPECT_TRUE(q.Ask(&k[0], 0, false).empty());
  EXPECT_TRUE(q.Ask(&k[1], 0, false).empty());
  EXPECT_EQ(Bodies(q.Ask(&k[2], 0, false)),
            (std::map<ReplyQueue::Token, std::string>{{&k[0], "0:"}}));
  EXPECT_EQ(Bodies(q.ReleaseAll()),
            (std::map<ReplyQueue::Token, std::string>{{&k[1], "0:"}, {&k[2], "0:"}}));
  EXPECT_TRUE(q.ReleaseAll().empty());
}

TEST(ReplyQueue, OnlyTheLatestRepliesAreKeptAndNumberingGoesOn) {
  ReplyQueue q(2, 32);
  for (const char* r : {"a=1", "b=2", "c=3"}) q.Add(r);
  EXPECT_EQ(Bodies(q.Ask(movie, 0, false))[movie], "3:b=2&c=3");
  q.ClearReplies();
  EXPECT_TRUE(q.Ask(movie, 3, false).empty());
  EXPECT_EQ(Bodies(q.Add("d=4"))[movie], "4:d=4");
}

}  // namespace
}  // namespace velmora::gtk
