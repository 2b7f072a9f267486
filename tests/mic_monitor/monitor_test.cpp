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
using test_support::FakePlatform;
using test_support::RecordingApp;

TEST(PollBundleIds, NamesEachRecordingClientInServerOrder) {
  FakePlatform platform;
  platform.clients = std::vector<ClientIdentity>{
      {"", "firefox", "Firefox"}, {"us.zoom.Zoom", "zoom", "ZOOM VoiceEngine"},
      {"", "pacat", "parecord"},  {"", "", ""},
      {"", "firefox", "Firefox"},
  };
  EXPECT_EQ(poll_bundle_ids(platform),
            (std::vector<std::string>{"org.mozilla.firefox", "us.zoom.xos", "pacat",
                                      "org.mozilla.firefox"}));
}

TEST(PollBundleIds, AFailedQueryWritesItsLineAndIsAnEmptyPoll) {
  FakePlatform platform;
  platform.clients = error::Error::failed("Connection refused");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(poll_bundle_ids(platform).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mic monitor: process list query failed (Connection refused)\n");
}

TEST(PollOnce, OffersAMeetingAndWithdrawsItAfterTwoFailedPolls) {
  RecordingApp app;
  ASSERT_TRUE(app.manage(std::make_shared<meeting_prompt::MeetingPromptState>()));
  auto& state = app.state<meeting_prompt::MeetingPromptState>();
  meeting_prompt::set_meeting_prompt_enabled(app, state, true);
  app.run_posted();
  FakePlatform platform;
  mic_monitor::detect::Tracker tracker;

  platform.clients = std::vector<ClientIdentity>{{"", "pacat", "zoom"}};
  poll_once(app, platform, tracker);
  EXPECT_FALSE(meeting_prompt::meeting_prompt_state(state));
  poll_once(app, platform, tracker);
  const auto offered = meeting_prompt::meeting_prompt_state(state);
  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, (mic_monitor::MeetingPayload{1, "Zoom", "us.zoom.xos",
                                                   mic_monitor::detect::DetectedKind::App}));
  app.run_posted();
  EXPECT_TRUE(app.windows.count("meeting-prompt"));

  platform.clients = error::Error::failed("Connection terminated");
  testing::internal::CaptureStderr();
  poll_once(app, platform, tracker);
  EXPECT_TRUE(meeting_prompt::meeting_prompt_state(state)) << "one failed poll ends nothing";
  poll_once(app, platform, tracker);
  const std::string line = "mic monitor: process list query failed (Connection terminated)\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
  EXPECT_FALSE(meeting_prompt::meeting_prompt_state(state));
  app.run_posted();
  EXPECT_FALSE(app.windows.count("meeting-prompt"));
}

}  // namespace
