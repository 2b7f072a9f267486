/*
 * Tests of the PulseAudio platform against a real server started inside a temporary home.
 * AudioHome provides that environment, PulseServer runs the server, and Child starts parecord
 * clients whose streams the platform must see. The platform learns of changes asynchronously, so
 * most checks poll with eventually rather than reading once. recording_clients() flattens a failed
 * query into an empty list so that list checks can be written directly.
 */
#include "audio_platform/pulse.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pulse_server.hpp"

namespace {

using audio_platform::ClientIdentity;
using audio_platform::Platform;
using test_support::AudioHome;
using test_support::Child;
using test_support::eventually;
using test_support::PulseServer;

std::vector<ClientIdentity> recording_clients(Platform& platform) {
  auto clients = platform.recording_clients();
  return clients ? *clients : std::vector<ClientIdentity>{};
}

bool has_client(Platform& platform, const ClientIdentity& client) {
  const auto clients = recording_clients(platform);
  return std::find(clients.begin(), clients.end(), client) != clients.end();
}

// The platform is created before any server exists and must not fail: it reports disconnected and
// its query errors with the system's refusal text. It connects on its own once a server appears,
// drops back when the server goes, and reconnects to a fresh one.
TEST(PulsePlatform, FollowsTheServerAsItComesGoesAndComesBack) {
  AudioHome home;
  const auto platform = audio_platform::make_pulse_platform();
  ASSERT_TRUE(platform);
  EXPECT_FALSE(platform->connected());
  const auto unreachable = platform->recording_clients();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().text(), "Connection refused");

  auto server = std::make_unique<PulseServer>(home);
  ASSERT_TRUE(server->ready()) << server->log();
  ASSERT_TRUE(eventually([&] { return platform->connected(); }));
  // ClientIdentity is compared whole. The application id comes from the command-line property, and
  // parecord reports pacat and parecord for the other two fields.
  Child zoom({"parecord", "--device=vmic", "--property=application.id=us.zoom.Zoom",
              (home.root() / "zoom.wav").string()});
  EXPECT_TRUE(eventually([&] {
    return has_client(*platform, ClientIdentity{"us.zoom.Zoom", "pacat", "parecord"});
  }));

  zoom.stop();
  server.reset();
  EXPECT_TRUE(eventually([&] { return !platform->connected(); }));
  // With the server gone, the query fails again rather than returning an empty list.
  EXPECT_FALSE(platform->recording_clients());

  server = std::make_unique<PulseServer>(home);
  ASSERT_TRUE(server->ready()) << server->log();
  EXPECT_TRUE(eventually([&] { return platform->connected(); }));
  EXPECT_TRUE(platform->recording_clients());
}

// Only streams reading from a real input count. A recording of the spk output's monitor is left
// out, so exactly the two vmic recorders are listed. Their application id is empty because none
// was set.
TEST(PulsePlatform, ListsOnlyClientsRecordingFromARealInput) {
  AudioHome home;
  PulseServer server(home);
  ASSERT_TRUE(server.ready()) << server.log();
  const auto platform = audio_platform::make_pulse_platform();
  ASSERT_TRUE(eventually([&] { return platform->connected(); }));

  const auto file = [&](const char* name) { return (home.root() / name).string(); };
  // Recording the output's monitor is not using a microphone.
  Child monitor(
      {"parecord", "--device=spk.monitor", "--client-name=Google Chrome", file("monitor.wav")});
  Child slack({"parecord", "--device=vmic", "--client-name=Slack", file("slack.wav")});
  Child teams({"parecord", "--device=vmic", "--client-name=teams", file("teams.wav")});
  const ClientIdentity slack_client{"", "pacat", "Slack"};
  const ClientIdentity teams_client{"", "pacat", "teams"};
  ASSERT_TRUE(eventually([&] { return recording_clients(*platform).size() == 2; }));
  const auto clients = recording_clients(*platform);
  EXPECT_TRUE(std::find(clients.begin(), clients.end(), slack_client) != clients.end());
  EXPECT_TRUE(std::find(clients.begin(), clients.end(), teams_client) != clients.end());

  // A paused recording from the microphone is not using it either, until it starts.
  struct Ignore : audio_platform::FrameSink {
    // Frames are discarded; start() only needs some sink to deliver to.
    void on_frames(const float*, std::size_t, std::uint32_t) noexcept override {}
  } ignore;
  // Opens a capture on vmic at 48000 with one channel but does not start it. The platform's own
  // stream is not listed until start(); after that it appears under the test's identity.
  auto paused = platform->record_monitor({"mic", "vmic", 48000, 1});
  ASSERT_TRUE(paused) << paused.error().text();
  const ClientIdentity ourselves{"com.quevra.desktop", "audio_platform_pulse_test", "Quevra"};
  EXPECT_FALSE(has_client(*platform, ourselves));
  EXPECT_EQ(recording_clients(*platform).size(), 2u);
  ASSERT_TRUE((*paused)->start(ignore));
  EXPECT_TRUE(eventually([&] { return has_client(*platform, ourselves); }));
}

// default_output describes the default sink: its name, the monitor source that records it, its
// rate and its channel count.
TEST(PulsePlatform, DescribesTheDefaultOutput) {
  AudioHome home;
  PulseServer server(home);
  ASSERT_TRUE(server.ready()) << server.log();
  const auto platform = audio_platform::make_pulse_platform();
  ASSERT_TRUE(eventually([&] { return platform->connected(); }));
  const auto output = platform->default_output();
  ASSERT_TRUE(output) << output.error().text();
  ASSERT_TRUE(output->has_value());
  EXPECT_EQ((*output)->name, "spk");
  EXPECT_EQ((*output)->monitor_source, "spk.monitor");
  EXPECT_EQ((*output)->sample_rate, 48000u);
  EXPECT_EQ((*output)->channels, 2u);

  // Switching the default with pactl is seen on the next call, with no polling.
  test_support::run({"pactl", "set-default-sink", "micfeed"});
  const auto mono = platform->default_output();
  ASSERT_TRUE(mono && mono->has_value());
  EXPECT_EQ((*mono)->name, "micfeed");
  EXPECT_EQ((*mono)->channels, 1u);
}

}  // namespace
