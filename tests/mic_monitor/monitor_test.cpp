/*
 * Tests the monitor's polling layer against FakePlatform, whose clients field holds either a list
 * of recording clients or an error. poll_bundle_ids turns each client into an identifier and
 * reports query failures on stderr, using a QueryReport kept across polls. poll_once steps a
 * Tracker with that poll and offers or withdraws the meeting through the prompt state of a
 * RecordingApp.
 */
#include "mic_monitor/monitor.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "meeting_prompt/prompt.hpp"
#include "meeting_prompt/state.hpp"
#include "support/fake_platform.hpp"
#include "support/recording_app.hpp"

namespace {

using audio_platform::ClientIdentity;
using mic_monitor::imp::poll_bundle_ids;
using mic_monitor::imp::poll_once;
using mic_monitor::imp::QueryReport;
using test_support::FakePlatform;
using test_support::RecordingApp;

TEST(PollBundleIds, NamesEachRecordingClientInServerOrder) {
  FakePlatform platform;
  platform.clients = std::vector<ClientIdentity>{
      {"", "firefox", "Firefox"}, {"us.zoom.Zoom", "zoom", "ZOOM VoiceEngine"},
      {"", "pacat", "parecord"},  {"", "", ""},
      {"", "firefox", "Firefox"},
  };
  QueryReport report;
  // Clients keep the server's order and their duplicates; a client whose fields are all empty has
  // no identifier and is left out.
  EXPECT_EQ(poll_bundle_ids(platform, report),
            (std::vector<std::string>{"org.mozilla.firefox", "us.zoom.xos", "pacat",
                                      "org.mozilla.firefox"}));
}

TEST(PollBundleIds, AFailedQueryWritesItsLineAndIsAnEmptyPoll) {
  FakePlatform platform;
  platform.clients = error::Error::failed("Connection refused");
  QueryReport report;
  testing::internal::CaptureStderr();
  // A failed query answers an empty list, the same as a poll with no clients.
  EXPECT_TRUE(poll_bundle_ids(platform, report).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mic monitor: process list query failed (Connection refused)\n");
}

// A failure is said when it starts and when its text changes, not at every poll; a poll that
// works in between makes the same failure new again.
TEST(PollBundleIds, SaysAFailureOnceAndAgainOnlyWhenItChanges) {
  using Clients = decltype(FakePlatform::clients);
  const Clients refused = error::Error::failed("Connection refused");
  const Clients terminated = error::Error::failed("Connection terminated");
  const Clients working = std::vector<ClientIdentity>{};
  const std::string refused_line = "mic monitor: process list query failed (Connection refused)\n";
  const std::string terminated_line =
      "mic monitor: process list query failed (Connection terminated)\n";
  // Each case lists what every poll returns and the total stderr text expected across them.
  const struct {
    std::vector<Clients> polls;
    std::string said;
  } cases[] = {
      {{refused, refused, refused}, refused_line},
      {{refused, terminated, terminated, refused}, refused_line + terminated_line + refused_line},
      {{refused, working, refused}, refused_line + refused_line},
      {{working, working}, ""},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    // One report per case, since the report carries the last failure from poll to poll.
    QueryReport report;
    testing::internal::CaptureStderr();
    for (const auto& poll : c.polls) {
      platform.clients = poll;
      poll_bundle_ids(platform, report);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  }
}

TEST(PollOnce, OffersAMeetingAndWithdrawsItAfterTwoFailedPolls) {
  RecordingApp app;
  ASSERT_TRUE(app.manage(std::make_shared<meeting_prompt::MeetingPromptState>()));
  auto& state = app.state<meeting_prompt::MeetingPromptState>();
  meeting_prompt::set_meeting_prompt_enabled(app, state, true);
  app.run_posted();
  FakePlatform platform;
  mic_monitor::detect::Tracker tracker;
  QueryReport report;

  platform.clients = std::vector<ClientIdentity>{{"", "pacat", "zoom"}};
  // The client's name maps to a meeting app, but the first poll only makes the start pending, so
  // nothing is offered yet.
  poll_once(app, platform, tracker, report);
  EXPECT_FALSE(meeting_prompt::meeting_prompt_state(state));
  poll_once(app, platform, tracker, report);
  // The offer is readable right after the second poll; the window appears only once posted work
  // runs.
  const auto offered = meeting_prompt::meeting_prompt_state(state);
  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, (mic_monitor::MeetingPayload{1, "Zoom", "us.zoom.xos",
                                                   mic_monitor::detect::DetectedKind::App}));
  app.run_posted();
  EXPECT_TRUE(app.windows.count("meeting-prompt"));

  // A failed query counts as an empty poll: one leaves the meeting running, and two in a row end
  // it and withdraw the offer.
  platform.clients = error::Error::failed("Connection terminated");
  testing::internal::CaptureStderr();
  poll_once(app, platform, tracker, report);
  EXPECT_TRUE(meeting_prompt::meeting_prompt_state(state)) << "one failed poll ends nothing";
  poll_once(app, platform, tracker, report);
  const std::string line = "mic monitor: process list query failed (Connection terminated)\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << "the same failure is said once";
  EXPECT_FALSE(meeting_prompt::meeting_prompt_state(state));
  // The prompt window's close is posted work, so it happens only here.
  app.run_posted();
  EXPECT_FALSE(app.windows.count("meeting-prompt"));
}

}  // namespace
