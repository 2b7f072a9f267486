/*
 * Tests the meeting detector. classify maps a reported bundle id onto the meeting app and browser
 * tables by case-insensitive prefix. Tracker turns a sequence of polls, each a list of ids, into
 * Started and Ended events. Scripted runs are lists of Poll values that run feeds to Tracker::step
 * one at a time, checking each result against the expected event. The last test fixes the key
 * order of MeetingPayload's JSON.
 */
#include "mic_monitor/detect.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

namespace {

using mic_monitor::MeetingPayload;
using mic_monitor::detect::classify;
using mic_monitor::detect::DetectedApp;
using mic_monitor::detect::DetectedKind;
using mic_monitor::detect::Ended;
using mic_monitor::detect::Started;
using mic_monitor::detect::Tracker;
using mic_monitor::detect::TrackerEvent;

TEST(Classify, MatchesPrefixesWithoutRegardToCaseAndKeepsTheReportedId) {
  struct Case {
    std::string bundle_id;
    std::optional<DetectedApp> expected;
  };
  // The returned DetectedApp keeps the id exactly as reported, case included. An id that is
  // shorter than a prefix does not match.
  const Case cases[] = {
      {"us.zoom.xos", DetectedApp{"us.zoom.xos", "Zoom", DetectedKind::App}},
      {"US.Zoom.XOS", DetectedApp{"US.Zoom.XOS", "Zoom", DetectedKind::App}},
      {"us.zoom", std::nullopt},
      {"com.google.Chrome.helper",
       DetectedApp{"com.google.Chrome.helper", "Google Chrome", DetectedKind::Browser}},
      {"com.microsoft.teams2",
       DetectedApp{"com.microsoft.teams2", "Microsoft Teams", DetectedKind::App}},
      {"com.cisco.webexmeetingsapp",
       DetectedApp{"com.cisco.webexmeetingsapp", "Webex", DetectedKind::App}},
      {"com.apple.avconferenced",
       DetectedApp{"com.apple.avconferenced", "FaceTime", DetectedKind::App}},
      {"com.apple.Safari", DetectedApp{"com.apple.Safari", "Safari", DetectedKind::Browser}},
      {"org.mozilla.firefox", DetectedApp{"org.mozilla.firefox", "Firefox", DetectedKind::Browser}},
      {"com.vivaldi.Vivaldi", DetectedApp{"com.vivaldi.Vivaldi", "Vivaldi", DetectedKind::Browser}},
      // Only ASCII letters change case: the Kelvin sign stays as it is and matches nothing.
      {"com.s\u212Aype.skype", std::nullopt},
      {"org.chromium.Chromium", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.bundle_id), c.expected) << c.bundle_id;
}

TEST(Classify, EveryTableRowMatchesItsOwnPrefixWithItsKind) {
  // Feeds each row's own prefix back through classify, so every row must be reachable and must
  // give its own name and kind.
  for (const auto& row : mic_monitor::detect::MEETING_APPS) {
    const auto app = classify(std::string(row.prefix));
    ASSERT_TRUE(app) << row.prefix;
    EXPECT_EQ(app->app_name, row.display_name);
    EXPECT_EQ(app->kind, DetectedKind::App);
  }
  for (const auto& row : mic_monitor::detect::MEETING_BROWSERS) {
    const auto app = classify(std::string(row.prefix));
    ASSERT_TRUE(app) << row.prefix;
    EXPECT_EQ(app->app_name, row.display_name);
    EXPECT_EQ(app->kind, DetectedKind::Browser);
  }
}

// One poll of a scripted run: what was polled, and what the step must answer.
struct Poll {
  // The constructors are implicit, so brace lists such as {kZoom, zoom(1)} and {kNone, kEnded} in
  // the cases build a Poll.
  Poll(std::vector<std::string> ids) : ids(std::move(ids)) {}
  Poll(std::vector<std::string> ids, MeetingPayload started)
      : ids(std::move(ids)), started(std::move(started)) {}
  Poll(std::vector<std::string> ids, bool ended) : ids(std::move(ids)), ended(ended) {}

  std::vector<std::string> ids;
  std::optional<MeetingPayload> started;  // a Started event with this payload
  // With neither started nor ended set, the step must return no event.
  bool ended = false;
};

// Names the bool passed to the ended constructor so the cases read as intended.
constexpr bool kEnded = true;

void run(const std::vector<Poll>& polls, Tracker& tracker) {
  // Counts polls from 1 for the failure messages.
  int n = 0;
  for (const auto& poll : polls) {
    ++n;
    const std::optional<TrackerEvent> event = tracker.step(poll.ids);
    if (poll.started) {
      // An ASSERT inside a void helper returns only from run, so the rest of that case's polls are
      // skipped.
      ASSERT_TRUE(event && std::holds_alternative<Started>(*event)) << "poll " << n;
      EXPECT_EQ(std::get<Started>(*event).payload, *poll.started) << "poll " << n;
    } else if (poll.ended) {
      ASSERT_TRUE(event && std::holds_alternative<Ended>(*event)) << "poll " << n;
    } else {
      EXPECT_FALSE(event) << "poll " << n;
    }
  }
}

const std::vector<std::string> kNone;
const std::vector<std::string> kZoom{"us.zoom.xos"};
const std::vector<std::string> kChrome{"com.google.Chrome"};

MeetingPayload zoom(std::uint64_t id) {
  return {id, "Zoom", "us.zoom.xos", DetectedKind::App};
}

TEST(Tracker, FollowsEveryRowOfItsStateTable) {
  struct Case {
    const char* name;
    std::vector<Poll> polls;
  };
  // Each case name is a row of the tracker's table. Two consecutive polls with a meeting candidate
  // start a meeting, two consecutive empty polls end it, and one poll of the other kind resets
  // that count. Ids that match no table count as empty, an app beats a browser in the same poll,
  // and the session id rises by one for each meeting started.
  const Case cases[] = {
      {"idle, none: nothing", {{kNone}, {kNone}, {kNone}}},
      {"idle, some once: pending only", {{kZoom}, {kNone}, {kZoom}, {kNone}}},
      {"idle, some twice: started", {{kZoom}, {kZoom, zoom(1)}}},
      {"non-candidates count as none",
       {{std::vector<std::string>{"org.example.recorder"}},
        {std::vector<std::string>{"org.example.recorder"}}}},
      {"active, some: continues", {{kZoom}, {kZoom, zoom(1)}, {kZoom}, {kZoom}}},
      {"active, one empty poll: continues",
       {{kZoom}, {kZoom, zoom(1)}, {kNone}, {kZoom}, {kNone}, {kZoom}}},
      {"active, none twice: ended", {{kZoom}, {kZoom, zoom(1)}, {kNone}, {kNone, kEnded}}},
      {"active, another app keeps it alive",
       {{kZoom}, {kZoom, zoom(1)}, {kChrome}, {kChrome}, {kNone}, {kNone, kEnded}}},
      {"an app wins over a browser listed first",
       {{kChrome}, {std::vector<std::string>{"com.google.Chrome", "us.zoom.xos"}, zoom(1)}}},
      {"only a browser: kind browser",
       {{std::vector<std::string>{"com.apple.Safari"}},
        {std::vector<std::string>{"com.apple.Safari"},
         MeetingPayload{1, "Safari", "com.apple.Safari", DetectedKind::Browser}}}},
      {"three meetings: ids 1, 2, 3",
       {{kZoom},
        {kZoom, zoom(1)},
        {kNone},
        {kNone, kEnded},
        {kZoom},
        {kZoom, zoom(2)},
        {kNone},
        {kNone, kEnded},
        {kZoom},
        {kZoom, zoom(3)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tracker for each case makes session ids start at 1.
    Tracker tracker;
    run(c.polls, tracker);
  }
}

TEST(Tracker, KeepsItsFlagsAsTheTableSays) {
  Tracker tracker;
  EXPECT_FALSE(tracker.active());
  // next_session_id reads 0 before any meeting and 1 once the first one has started.
  EXPECT_EQ(tracker.next_session_id(), 0u);
  (void)tracker.step(kZoom);
  EXPECT_TRUE(tracker.pending_start());
  (void)tracker.step(kNone);
  EXPECT_FALSE(tracker.pending_start());
  (void)tracker.step(kChrome);
  (void)tracker.step(kZoom);
  // The meeting is named after the poll that starts it.
  EXPECT_EQ(tracker.active(), std::optional<std::string>("us.zoom.xos"));
  // A candidate poll of a different app still completes the start, so pending_start is cleared and
  // the meeting is active.
  EXPECT_FALSE(tracker.pending_start());
  EXPECT_EQ(tracker.next_session_id(), 1u);
  (void)tracker.step(kNone);
  // One empty poll while active sets pending_stop and a candidate poll clears it. Only two empty
  // polls in a row end the meeting, and that clears both flags.
  EXPECT_TRUE(tracker.pending_stop());
  (void)tracker.step(kZoom);
  EXPECT_FALSE(tracker.pending_stop());
  (void)tracker.step(kNone);
  (void)tracker.step(kNone);
  EXPECT_FALSE(tracker.active());
  EXPECT_FALSE(tracker.pending_stop());
}

TEST(MeetingPayload, SerialisesWithItsKeysInOrder) {
  const MeetingPayload payload{3, "Google Chrome", "com.google.Chrome", DetectedKind::Browser};
  // Keys come out as sessionId, appName, bundleId, kind, with kind in lower case.
  EXPECT_EQ(
      boost::json::serialize(mic_monitor::to_json(payload)),
      R"({"sessionId":3,"appName":"Google Chrome","bundleId":"com.google.Chrome","kind":"browser"})");
}

}  // namespace
