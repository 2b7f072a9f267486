/*
 * Drives the meeting prompt against RecordingApp. That app logs each window and event call in
 * app.log, keeps created windows in app.windows, and makes any call named in app.failing fail with
 * "<name> broke". It also holds work posted for the main thread until run_posted runs it. show
 * posts nothing while the prompt is disabled or for a dismissed session. hide withdraws the offer
 * at once but posts the window's close. The tests check the offered state, the ordered log, the
 * created window's options and the stderr lines written on failures, and they check the pure
 * helpers prompt_position and choose_monitor.
 */
#include "meeting_prompt/prompt.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "meeting_prompt/placement.hpp"
#include "support/recording_app.hpp"

namespace {

using error::Error;
using meeting_prompt::MeetingPromptState;
using mic_monitor::MeetingPayload;
using mic_monitor::detect::DetectedKind;
using shell::Monitor;
using shell::PhysicalPosition;
using test_support::RecordingApp;
using Log = std::vector<std::string>;

MeetingPayload zoom(std::uint64_t id) {
  return {id, "Zoom", "us.zoom.xos", DetectedKind::App};
}

const std::string kZoom1Json =
    R"({"sessionId":1,"appName":"Zoom","bundleId":"us.zoom.xos","kind":"app"})";

struct Prompt : testing::Test {
  // Every fixture test starts with the state registered and a main window present; accept raises
  // and notifies that window.
  Prompt() {
    EXPECT_TRUE(app.manage(std::make_shared<MeetingPromptState>()));
    app.windows["main"] = {};
  }
  MeetingPromptState& state() { return app.state<MeetingPromptState>(); }
  void enable() { meeting_prompt::set_meeting_prompt_enabled(app, state(), true); }
  // Offers a meeting and runs the window work it posts.
  void offer(const MeetingPayload& payload) {
    meeting_prompt::show(app, payload);
    app.run_posted();
  }

  RecordingApp app;
};

TEST_F(Prompt, IsOffUntilThePageSwitchesItOn) {
  meeting_prompt::show(app, zoom(1));
  EXPECT_EQ(app.posted(), 0u);
  // While disabled, the prompt does not even record the offered meeting.
  EXPECT_FALSE(meeting_prompt::meeting_prompt_state(state()));
  // Switching on during a meeting opens nothing by itself.
  enable();
  // run_posted answers how many posted jobs ran. Zero here means that enabling does not replay the
  // meeting shown while disabled.
  EXPECT_EQ(app.run_posted(), 0u);
  EXPECT_TRUE(app.log.empty());
}

TEST_F(Prompt, AnOfferedMeetingOpensAHiddenWindowInTheCornerUnderThePointer) {
  enable();
  app.monitor_list = std::vector<Monitor>{{"left", {0, 0}, {1920, 1080}, 1.0},
                                          {"right", {1920, 0}, {2880, 1800}, 2.0}};
  // The pointer lies on the right monitor, which spans x from 1920 to 4799, so the window goes
  // there.
  app.pointer = PhysicalPosition{2500, 300};
  offer(zoom(1));
  EXPECT_EQ(meeting_prompt::meeting_prompt_state(state()), zoom(1));
  // 4024,1080 is the retina case of prompt_position below, shifted right by this monitor's origin
  // of 1920. The window is created first and only then moved.
  EXPECT_EQ(app.log, (Log{"create meeting-prompt", "move meeting-prompt 4024,1080"}));
  const auto& options = app.windows.at("meeting-prompt");
  EXPECT_EQ(options.url, "index.html#/meeting-prompt");
  EXPECT_EQ(options.title, "Quevra");
  EXPECT_EQ(options.width, 372);
  EXPECT_EQ(options.height, 344);
  // The window is created hidden; meeting_prompt_ready is the call that shows it.
  EXPECT_FALSE(options.visible);
  EXPECT_FALSE(options.decorations);
  EXPECT_FALSE(options.resizable);
  EXPECT_FALSE(options.minimizable);
  EXPECT_FALSE(options.maximizable);
  EXPECT_TRUE(options.shadow);
  EXPECT_FALSE(options.focus);
  EXPECT_FALSE(options.focus_web_view);
  EXPECT_TRUE(options.accept_first_mouse);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_TRUE(options.visible_on_all_workspaces);
}

TEST_F(Prompt, AMeetingOfferedWhileTheWindowExistsIsAnnouncedAndShownNotMoved) {
  enable();
  offer(zoom(1));
  app.log.clear();
  const MeetingPayload chrome{2, "Google Chrome", "com.google.Chrome", DetectedKind::Browser};
  // With the window already present, the new offer is sent as a changed event carrying the
  // payload's JSON and the window is shown, with no create or move.
  offer(chrome);
  EXPECT_EQ(
      app.log,
      (Log{
          R"(emit meeting-prompt:changed -> meeting-prompt {"sessionId":2,"appName":"Google Chrome","bundleId":"com.google.Chrome","kind":"browser"})",
          "show meeting-prompt"}));
  EXPECT_EQ(meeting_prompt::meeting_prompt_state(state()), chrome);
}

TEST_F(Prompt, WindowFailuresAreOneLineEachAndStopNothingElse) {
  struct Case {
    std::string failing;
    bool window_exists;
    Log log;
    std::string line;
  };
  // Each case names the failing call, whether the window exists beforehand, the calls that still
  // ran (a failed call is not logged) and the single stderr line. A failure skips only the calls
  // that depend on it: a failed create leaves nothing to move, while a failed emit still shows the
  // window.
  const Case cases[] = {
      {"create", false, {}, "meeting prompt: failed to create the window: create broke\n"},
      {"move",
       false,
       {"create meeting-prompt"},
       "meeting prompt: failed to place the window: move broke\n"},
      {"emit",
       true,
       {"show meeting-prompt"},
       "meeting prompt: failed to emit the changed event: emit broke\n"},
      {"show",
       true,
       {"emit meeting-prompt:changed -> meeting-prompt " + kZoom1Json},
       "meeting prompt: failed to show the existing window: show broke\n"},
  };
  for (const auto& c : cases) {
    // A fresh app for each case keeps failing sets, windows and logs apart.
    RecordingApp app;
    ASSERT_TRUE(app.manage(std::make_shared<MeetingPromptState>()));
    meeting_prompt::set_meeting_prompt_enabled(app, app.state<MeetingPromptState>(), true);
    // Runs whatever enabling posted before stderr capture and the failing call begin.
    app.run_posted();
    if (c.window_exists) app.windows["meeting-prompt"] = {};
    app.failing.insert(c.failing);
    testing::internal::CaptureStderr();
    meeting_prompt::show(app, zoom(1));
    app.run_posted();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.failing;
    EXPECT_EQ(app.log, c.log) << c.failing;
  }
}

TEST_F(Prompt, WithoutAnyMonitorTheWindowStaysWhereTheShellPutIt) {
  enable();
  // Both lookups fail, so no monitor is chosen; the move is skipped and nothing reaches stderr.
  app.monitor_list = Error::failed("no display");
  app.pointer = Error::failed("no pointer");
  testing::internal::CaptureStderr();
  offer(zoom(1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app.log, (Log{"create meeting-prompt"}));
}

TEST_F(Prompt, TheEndOfTheMeetingWithdrawsTheOfferAndClosesTheWindow) {
  enable();
  offer(zoom(1));
  app.log.clear();
  // hide withdraws the offer at once, but the window's close is posted work.
  meeting_prompt::hide(app);
  EXPECT_FALSE(meeting_prompt::meeting_prompt_state(state()));
  EXPECT_TRUE(app.log.empty()) << "the close waits for the main thread";
  // Posted work runs in order: the close of one meeting before the window of the next.
  meeting_prompt::show(app, zoom(2));
  app.run_posted();
  EXPECT_EQ(app.log,
            (Log{"close meeting-prompt", "create meeting-prompt", "move meeting-prompt 1532,720"}));
  // Without a window, closing is not an error.
  app.windows.erase("meeting-prompt");
  app.log.clear();
  testing::internal::CaptureStderr();
  meeting_prompt::hide(app);
  app.run_posted();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(app.log.empty());
}

TEST_F(Prompt, ReadyShowsTheWindowWhileItExists) {
  // Before any offer there is no meeting-prompt window, so ready fails instead of showing
  // anything.
  const auto gone = meeting_prompt::meeting_prompt_ready(app);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), Error::failed("the meeting prompt window is gone"));
  enable();
  offer(zoom(1));
  app.log.clear();
  EXPECT_TRUE(meeting_prompt::meeting_prompt_ready(app));
  EXPECT_EQ(app.log, (Log{"show meeting-prompt"}));
  app.failing.insert("show");
  const auto broken = meeting_prompt::meeting_prompt_ready(app);
  ASSERT_FALSE(broken);
  // The failing call's text follows the error after a colon.
  EXPECT_EQ(broken.error(), Error::failed("failed to show the meeting prompt: show broke"));
}

TEST_F(Prompt, ADismissedSessionIsNotOfferedAgainButTheNextOneIs) {
  enable();
  offer(zoom(1));
  // Dismissing records the offered session id and posts the close, while the offer itself stays
  // readable.
  meeting_prompt::meeting_prompt_dismiss(app, state());
  app.run_posted();
  EXPECT_EQ(state().inner.dismissed_session, 1u);
  EXPECT_EQ(meeting_prompt::meeting_prompt_state(state()), zoom(1)) << "still readable";
  EXPECT_FALSE(app.windows.count("meeting-prompt"));
  meeting_prompt::show(app, zoom(1));
  // Offering the dismissed session again posts nothing, so the window stays closed.
  EXPECT_EQ(app.posted(), 0u);
  offer(zoom(2));
  EXPECT_TRUE(app.windows.count("meeting-prompt"));
  // Dismissing with no meeting on offer forgets the dismissed session.
  meeting_prompt::hide(app);
  meeting_prompt::meeting_prompt_dismiss(app, state());
  EXPECT_EQ(state().inner.dismissed_session, std::nullopt);
}

TEST_F(Prompt, AcceptRaisesTheMainWindowTellsItAndClosesThePrompt) {
  enable();
  offer(zoom(1));
  app.log.clear();
  app.failing.insert("unminimize");  // ignored
  // An unminimize failure does not stop accept, and a failed call is not logged, so the log starts
  // at show. The main window is raised and notified first; the prompt's close is posted and
  // appears only after run_posted.
  ASSERT_TRUE(meeting_prompt::meeting_prompt_accept(app, state(), {"w-1", "p-2"}));
  EXPECT_EQ(
      app.log,
      (Log{"show main", "focus main",
           R"(emit meeting-prompt:accepted -> main {"workspaceId":"w-1","projectId":"p-2"})"}));
  app.run_posted();
  EXPECT_EQ(app.log.back(), "close meeting-prompt");
  // Accept also dismisses the offered session, so that session is not offered again.
  EXPECT_EQ(state().inner.dismissed_session, 1u);
  EXPECT_EQ(meeting_prompt::meeting_prompt_state(state()), zoom(1));
}

TEST_F(Prompt, AFailedAcceptKeepsThePromptOpenButTheDismissalStands) {
  struct Case {
    std::string failing;  // empty: no main window
    std::string text;
    Log log;
  };
  // Each case fails one step of raising the main window. The log lists the steps before that step,
  // and the error names it. In every case the dismissal is already recorded and no close is
  // posted.
  const Case cases[] = {
      {"", "the main window is gone", {}},
      {"show", "failed to focus the main window: show broke", {"unminimize main"}},
      {"focus", "failed to focus the main window: focus broke", {"unminimize main", "show main"}},
      {"emit",
       "failed to notify the main window: emit broke",
       {"unminimize main", "show main", "focus main"}},
  };
  for (const auto& c : cases) {
    RecordingApp app;
    ASSERT_TRUE(app.manage(std::make_shared<MeetingPromptState>()));
    auto& state = app.state<MeetingPromptState>();
    meeting_prompt::set_meeting_prompt_enabled(app, state, true);
    meeting_prompt::show(app, zoom(1));
    app.run_posted();
    // The case with an empty name runs without a main window, which gives the window-gone error.
    if (!c.failing.empty()) app.windows["main"] = {};
    app.failing.insert(c.failing);
    app.log.clear();
    const auto accepted = meeting_prompt::meeting_prompt_accept(app, state, {"w", "p"});
    ASSERT_FALSE(accepted) << c.text;
    EXPECT_EQ(accepted.error(), Error::failed(c.text));
    EXPECT_EQ(app.log, c.log) << c.text;
    EXPECT_EQ(app.posted(), 0u) << "the prompt stays open: " << c.text;
    EXPECT_EQ(state.inner.dismissed_session, 1u) << c.text;
  }
}

TEST_F(Prompt, AcceptWithoutAMeetingStillRaisesTheMainWindow) {
  // With nothing on offer there is no session to dismiss, yet the main window is still raised and
  // notified.
  ASSERT_TRUE(meeting_prompt::meeting_prompt_accept(app, state(), {"w", "p"}));
  EXPECT_EQ(state().inner.dismissed_session, std::nullopt);
  EXPECT_EQ(app.log.back(),
            R"(emit meeting-prompt:accepted -> main {"workspaceId":"w","projectId":"p"})");
}

TEST_F(Prompt, SwitchingOffClosesTheWindowAndKeepsTheMeetingReadable) {
  enable();
  offer(zoom(1));
  // Switching off posts the close and keeps the last payload readable, and later offers post
  // nothing.
  meeting_prompt::set_meeting_prompt_enabled(app, state(), false);
  app.run_posted();
  EXPECT_FALSE(app.windows.count("meeting-prompt"));
  EXPECT_EQ(meeting_prompt::meeting_prompt_state(state()), zoom(1));
  meeting_prompt::show(app, zoom(2));
  EXPECT_EQ(app.posted(), 0u);
}

TEST(PromptPosition, SitsInTheBottomRightCornerOrTheTopLeftOfASmallMonitor) {
  struct Case {
    Monitor monitor;
    PhysicalPosition expected;
  };
  // Expected positions are physical pixels that include the monitor's origin. A monitor too small
  // for the window yields its own origin.
  const Case cases[] = {
      {{"retina", {0, 0}, {2880, 1800}, 2.0}, {2104, 1080}},
      {{"plain", {0, 0}, {1920, 1080}, 1.0}, {1532, 720}},
      {{"right of it", {1920, -200}, {1280, 1024}, 1.0}, {2812, 464}},
      {{"left of it", {-1920, 0}, {1920, 1200}, 1.25}, {-485, 750}},
      // Halves round away from zero: 418.5 -> 419.
      {{"odd scale", {0, 0}, {1000, 1000}, 1.125}, {563, 595}},
      {{"too small", {100, 50}, {300, 200}, 1.0}, {100, 50}},
      // Far out where 32-bit sums would overflow: the corner is clamped, not wrapped.
      {{"far out", {2147483000, 0}, {4000, 1080}, 1.0}, {2147483647, 720}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meeting_prompt::prompt_position(c.monitor), c.expected) << c.monitor.name;
  }
}

TEST(ChooseMonitor, TakesTheOneUnderThePointerElseThePrimary) {
  const std::vector<Monitor> two{{"first", {0, 0}, {1920, 1080}, 1.0},
                                 {"second", {1920, 0}, {1920, 1080}, 1.0}};
  struct Case {
    error::Result<PhysicalPosition> pointer;
    error::Result<std::vector<Monitor>> monitors;
    std::optional<std::string> chosen;
  };
  // 3840 is just past the second monitor's right edge at 1920 + 1920, so the pointer is on neither
  // monitor and the first one is taken. An empty or failed list gives no monitor.
  const Case cases[] = {
      {PhysicalPosition{2000, 10}, two, "second"},
      {PhysicalPosition{1919, 1079}, two, "first"},
      {PhysicalPosition{3840, 10}, two, "first"},
      {Error::failed("no pointer"), two, "first"},
      {PhysicalPosition{10, 10}, std::vector<Monitor>{}, std::nullopt},
      {PhysicalPosition{10, 10}, Error::failed("no display"), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto monitor = meeting_prompt::choose_monitor(c.pointer, c.monitors);
    // Compares names only, with no monitor mapped to nullopt.
    EXPECT_EQ(monitor ? std::optional(monitor->name) : std::nullopt, c.chosen);
  }
}

}  // namespace
