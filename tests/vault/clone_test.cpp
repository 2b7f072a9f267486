/*
 * Tests vault cloning and refresh against local git repositories that git's insteadOf rewriting
 * makes look like https remotes. It also covers the URL and branch-name rules these operations
 * apply. The Clone fixture takes home(), data(), root(), make_remote and the commit helpers from
 * vault_test::TempHome. TokenRemote adds a local HTTP git server that wants a password, so tokens
 * are checked end to end. The tests cover refusals of bad input, no folder left after a failed
 * clone, safe concurrent clones, local commits kept under backup refs on refresh, and a token that
 * reaches only the network steps.
 */
#include "vault/clone.hpp"

#include <signal.h>
#include <stdio.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using error::Error;
using vault_test::quote;
using vault_test::read_file;
using vault_test::sh;
using vault_test::sh_output;
using vault_test::write_file;

// Reduces a result to "ok" or its error text, so accepted and refused cases compare in one
// expression.
std::string outcome(const error::Result<void>& result) {
  return result ? "ok" : result.error().text();
}

TEST(RemoteRules, RepositoryUrls) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://github.com/acme/notes.git", true},
      {"ssh://git@github.com/acme/notes.git", true},
      {"git@github.com:acme/notes.git", true},
      {"https://", true},
      {"http://github.com/acme/notes.git", false},
      {"file:///srv/notes.git", false},
      {"/srv/notes.git", false},
      {"@github.com:acme/notes.git", false},
      {"git@:acme/notes.git", false},
      {"git@github.com:", false},
      {"HTTPS://github.com/acme/notes.git", false},
      // Git would hand these to a remote helper ("ext::" runs a command) instead of ssh.
      {"ext::sh -c touch% /tmp/pwned@x:y", false},
      {"fd::7@host:path", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(vault::validate_remote_url(c.url)),
              c.accepted ? "ok" : "unsupported repository url: " + c.url)
        << c.url;
  }
}

TEST(RemoteRules, BranchNames) {
  struct Case {
    std::string branch;
    bool accepted;
  };
  // Refused names are empty, start with a dash or slash, end with a slash, contain .., //, or a
  // space, or have a non-ASCII letter. A leading dot is allowed.
  const Case cases[] = {
      {"main", true},  {"release/1.2", true}, {"feature_x-y", true}, {".dotted", true},
      {"", false},     {"-main", false},      {"/main", false},      {"main/", false},
      {"a..b", false}, {"a//b", false},       {"a b", false},        {"zweig-ä", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(vault::validate_branch_name(c.branch)),
              c.accepted ? "ok" : "invalid branch name: " + c.branch)
        << c.branch;
  }
}

class Clone : public vault_test::TempHome {
 protected:
  // Points an https URL at a local bare repository through git's own URL rewriting.
  std::string https_url_for(const std::filesystem::path& bare) {
    // This host is never contacted, because the insteadOf setting rewrites the prefix to the bare
    // repository's file path.
    const std::string url = "https://git.example.test/" + bare.filename().string();
    git_config("url.file://" + bare.string() + ".insteadOf", url);
    return url;
  }
};

TEST_F(Clone, ClonesThroughAnHttpsUrlAndAnswersTheRecord) {
  const auto bare = make_remote("notes", {{"docs/a.md", "# A\n"}});
  const auto url = https_url_for(bare);
  const auto vault = vault::clone_vault_blocking(data(), url, "Notes", std::nullopt, groups());
  ASSERT_TRUE(vault) << vault.error().display();
  // The record names the vault, its folder under root(), the remote's main branch and the url
  // exactly as given.
  EXPECT_EQ(*vault, (vault::LocalVault{"Notes", (root() / "Notes").string(), "main", url, false}));
  EXPECT_EQ(read_file(root() / "Notes/docs/a.md"), "# A\n");
}

TEST_F(Clone, RefusesAnExistingTargetAndLeavesItAlone) {
  const auto url = https_url_for(make_remote("notes", {{"docs/a.md", "a"}}));
  write_file(root() / "taken-file", "mine");
  write_file(root() / "taken-folder" / "keep.md", "mine");
  // Both a file and a folder under the target name block the clone, and their content stays as it
  // was.
  for (const auto* name : {"taken-file", "taken-folder"}) {
    EXPECT_EQ(vault::clone_vault_blocking(data(), url, name, std::nullopt, groups()).error(),
              Error::refused(std::string("vault already exists: ") + name));
  }
  EXPECT_EQ(read_file(root() / "taken-file"), "mine");
  EXPECT_EQ(read_file(root() / "taken-folder" / "keep.md"), "mine");
  // A bad url and a vault name with a leading dot are refused with their own texts. A leading dot
  // is refused here although a branch name may have one.
  EXPECT_EQ(vault::clone_vault_blocking(data(), "file:///x", "n", std::nullopt, groups()).error(),
            Error::refused("unsupported repository url: file:///x"));
  EXPECT_EQ(vault::clone_vault_blocking(data(), url, ".n", std::nullopt, groups()).error(),
            Error::refused("invalid vault name: .n"));
}

TEST_F(Clone, AFailedCloneLeavesNoFolder) {
  git_config("url.file://" + (home() / "nowhere.git").string() + ".insteadOf",
             "https://git.example.test/missing.git");
  for (const auto* url : {"https://git.example.test/missing.git", "https://"}) {
    const auto failed = vault::clone_vault_blocking(data(), url, "gone", std::nullopt, groups());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Error::Kind::Git) << failed.error().display();
    EXPECT_FALSE(std::filesystem::exists(root() / "gone"));
  }
}

TEST_F(Clone, ConcurrentClonesOfOneNameNeverRemoveEachOthersFolder) {
  const auto url = https_url_for(make_remote("notes", {{"docs/a.md", "a"}}));
  for (int round = 0; round < 4; ++round) {
    const std::string name = "same-" + std::to_string(round);
    // Each slot starts as a failure, so a thread that never ran could not count as a clone.
    std::vector<error::Result<vault::LocalVault>> results(2, Error::failed("not run"));
    std::vector<std::thread> threads;
    for (auto& result : results) {
      // name is copied into each thread. result refers into a vector sized before the threads
      // start, so it never moves.
      threads.emplace_back([&, name] {
        result = vault::clone_vault_blocking(data(), url, name, std::nullopt, groups());
      });
    }
    for (auto& thread : threads) thread.join();
    const int cloned =
        static_cast<int>(results[0].has_value()) + static_cast<int>(results[1].has_value());
    // Exactly one of the two clones succeeds, the other gets the exists refusal, and the winner's
    // checkout is still intact afterwards.
    EXPECT_EQ(cloned, 1);
    for (const auto& result : results) {
      if (!result) EXPECT_EQ(result.error(), Error::refused("vault already exists: " + name));
    }
    EXPECT_EQ(read_file(root() / name / "docs/a.md"), "a");
  }
}

TEST_F(Clone, RefreshDiscardsLocalWorkOnTheBranch) {
  const auto bare = make_remote("notes", {{"docs/a.md", "remote\n"}});
  const auto url = https_url_for(bare);
  ASSERT_TRUE(vault::clone_vault_blocking(data(), url, "notes", std::nullopt, groups()));
  const auto folder = root() / "notes";
  // The local vault gets a commit, then an uncommitted edit, and is left on another branch while
  // the remote moves ahead. The refresh must throw all of that away.
  write_file(folder / "docs/a.md", "local commit\n");
  commit_all(folder, "local");
  write_file(folder / "docs/a.md", "uncommitted\n");
  const auto other = clone_elsewhere(bare, "other");
  write_file(other / "docs/b.md", "new on remote\n");
  commit_all(other, "remote change");
  sh("git -C " + quote(other) + " push -q origin main");
  sh("git -C " + quote(folder) + " checkout -q -b elsewhere");

  const auto refreshed =
      vault::refresh_vault_to_remote_blocking(data(), "notes", "main", std::nullopt, groups());
  ASSERT_TRUE(refreshed) << refreshed.error().display();
  EXPECT_EQ(refreshed->branch, "main");
  EXPECT_FALSE(refreshed->is_dirty);
  EXPECT_EQ(read_file(folder / "docs/a.md"), "remote\n");
  EXPECT_EQ(read_file(folder / "docs/b.md"), "new on remote\n");
  // HEAD equals the remote's main, so the local commit is no longer on the branch.
  EXPECT_EQ(sh_output("git -C " + quote(folder) + " rev-parse HEAD"),
            sh_output("git -C " + quote(bare) + " rev-parse main"));

  // A branch missing on the remote fails in git, while a malformed branch name and an unknown
  // vault are refused with their own texts.
  const auto missing =
      vault::refresh_vault_to_remote_blocking(data(), "notes", "nope", std::nullopt, groups());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Git);
  EXPECT_EQ(vault::refresh_vault_to_remote_blocking(data(), "notes", "a..b", std::nullopt, groups())
                .error(),
            Error::refused("invalid branch name: a..b"));
  EXPECT_EQ(vault::refresh_vault_to_remote_blocking(data(), "none", "main", std::nullopt, groups())
                .error(),
            Error::refused("vault not found: none"));
}

TEST_F(Clone, RefreshesWithinOneSecondEachKeepTheirLocalCommits) {
  const auto bare = make_remote("notes", {{"docs/a.md", "remote\n"}});
  ASSERT_TRUE(
      vault::clone_vault_blocking(data(), https_url_for(bare), "notes", std::nullopt, groups()));
  const auto folder = root() / "notes";
  const auto git = [&folder](const std::string& args) {
    return sh_output("git -C " + quote(folder) + " " + args);
  };
  const auto seed = git("rev-parse HEAD");
  // Every second the refreshes may fall in already has its backup, as after a clock set back.
  sh("cd " + quote(folder) +
     " && now=$(date +%s) && for s in $(seq -2 60); do git update-ref "
     "refs/quevra/backup/main/$(date -u -d @$((now + s)) +%Y%m%dT%H%M%SZ) HEAD; done");
  std::vector<std::string> kept;
  for (const auto* name : {"first", "second"}) {
    write_file(folder / "docs/a.md", std::string(name) + "\n");
    commit_all(folder, name);
    kept.push_back(git("rev-parse HEAD"));
    const auto refreshed =
        vault::refresh_vault_to_remote_blocking(data(), "notes", "main", std::nullopt, groups());
    ASSERT_TRUE(refreshed) << refreshed.error().display();
  }
  const auto backups = git("for-each-ref '--format=%(objectname)' refs/quevra/backup");
  const auto count = [&backups](const std::string& sha) {
    std::size_t n = 0;
    // Counts each occurrence of a sha in the listing, which has one line per backup ref.
    for (auto at = backups.find(sha); at != std::string::npos; at = backups.find(sha, at + 1)) ++n;
    return n;
  };
  // seq -2 60 gives 63 seconds, all pointing at seed. Neither refresh added another ref for seed,
  // and each local commit was kept exactly once under a name not already taken.
  EXPECT_EQ(count(seed), 63u);
  EXPECT_EQ(count(kept[0]), 1u);
  EXPECT_EQ(count(kept[1]), 1u);
}

TEST_F(Clone, OnlyTheNetworkStepsSeeTheToken) {
  // A stand-in first on the search path notes each run's command and whether the token variables
  // reached it, then hands over to the real git.
  const auto real_git = sh_output("command -v git");
  const auto bin = home() / "bin";
  // The script appends git's first argument to runs.log. The word "token" appears only if
  // QUEVRA_GIT_TOKEN is set, even to an empty value, and is followed by GIT_CONFIG_COUNT. It then
  // execs the git found before PATH was changed.
  write_file(bin / "git",
             "#!/bin/sh\necho \"$1 ${QUEVRA_GIT_TOKEN+token} ${GIT_CONFIG_COUNT-}\" >> " +
                 quote(home() / "runs.log") + "\nexec " + real_git + " \"$@\"\n");
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);

  const auto url = https_url_for(make_remote("notes", {{"docs/a.md", "a"}}));
  // Clearing the log here drops the git runs made while building the remote.
  std::filesystem::remove(home() / "runs.log");
  const auto cloned = vault::clone_vault_blocking(data(), url, "notes", "tok", groups());
  const auto refreshed =
      vault::refresh_vault_to_remote_blocking(data(), "notes", "main", "tok", groups());
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(cloned) << cloned.error().display();
  ASSERT_TRUE(refreshed) << refreshed.error().display();
  // Only clone and fetch see the token variable and a config count of 2. status, config, checkout,
  // rev-list and reset run without them.
  EXPECT_EQ(read_file(home() / "runs.log"),
            "clone token 2\nstatus  \nconfig  \n"
            "fetch token 2\ncheckout  \nrev-list  \nreset  \nstatus  \nconfig  \n");
}

// A local HTTPS-like remote that wants the token: `git http-backend` behind Basic auth.
class TokenRemote : public Clone {
 protected:
  void SetUp() override {
    Clone::SetUp();
    bare_ = make_remote("private", {{"docs/secret.md", "s\n"}});
    const auto script = std::filesystem::path(QUEVRA_TEST_SOURCE_DIR) / "git_http_server.py";
    // exec replaces the shell with python, so pclose waits on the server itself. The script prints
    // its port and process id, which fscanf reads next.
    server_ = ::popen(
        ("exec python3 " + quote(script) + " " + quote(bare_.parent_path()) + " s3cret").c_str(),
        "r");
    ASSERT_NE(server_, nullptr);
    int port = 0;
    ASSERT_EQ(std::fscanf(server_, "%d %d", &port, &server_pid_), 2);
    url_ = "https://git.example.test/private.git";
    // The https url is rewritten to the server's plain http port on loopback.
    git_config("url.http://127.0.0.1:" + std::to_string(port) + "/private.git.insteadOf", url_);
  }
  void TearDown() override {
    // The server is killed first, because pclose waits for it to exit.
    if (server_pid_ > 0) ::kill(server_pid_, SIGTERM);
    if (server_) ::pclose(server_);
    Clone::TearDown();
  }
  std::filesystem::path bare_;
  std::string url_;

 private:
  FILE* server_ = nullptr;
  int server_pid_ = 0;
};

TEST_F(TokenRemote, OnlyTheRightTokenClonesAndFetches) {
  // No token and a wrong token both fail with the Git kind, the password never appears in the
  // error text, and no folder remains.
  for (const std::optional<std::string>& token :
       {std::optional<std::string>(), std::optional<std::string>("wrong")}) {
    const auto refused = vault::clone_vault_blocking(data(), url_, "private", token, groups());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Git) << refused.error().display();
    EXPECT_EQ(refused.error().text().find("s3cret"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root() / "private"));
  }
  const auto cloned = vault::clone_vault_blocking(data(), url_, "private", "s3cret", groups());
  ASSERT_TRUE(cloned) << cloned.error().display();
  EXPECT_EQ(read_file(root() / "private/docs/secret.md"), "s\n");
  // The token is handed over per run only: nothing of it is stored in the vault.
  EXPECT_EQ(sh_output("grep -rl s3cret " + quote(root() / "private/.git") + " || true"), "");

  const auto other = clone_elsewhere(bare_, "other");
  write_file(other / "docs/more.md", "m\n");
  commit_all(other, "more");
  sh("git -C " + quote(other) + " push -q origin main");
  // Once the remote has moved on, a refresh without the token fails, since its fetch needs it. The
  // same refresh with the token succeeds.
  EXPECT_FALSE(
      vault::refresh_vault_to_remote_blocking(data(), "private", "main", std::nullopt, groups()));
  const auto refreshed =
      vault::refresh_vault_to_remote_blocking(data(), "private", "main", "s3cret", groups());
  ASSERT_TRUE(refreshed) << refreshed.error().display();
  EXPECT_EQ(read_file(root() / "private/docs/more.md"), "m\n");
}

}  // namespace
