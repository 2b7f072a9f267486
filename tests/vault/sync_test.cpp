/*
 * Tests sync_vault_blocking against a bare remote that holds one three-line document, the vault
 * cloned from it, and a second clone whose pushes put new commits on the remote between syncs.
 * Each test edits files or pushes from the second clone, runs a sync, and checks three things. The
 * first is the returned SyncOutcome: its status, whether anything was pulled, and an optional git
 * message. The second is the HEADs of the vault and the remote. The third is the working tree's
 * status, and sometimes the outcome's JSON form. Refusals and failures come back as errors, while
 * a conflict comes back as a successful outcome with Conflict status.
 */
#include "vault/sync.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include "support.hpp"

namespace {

using error::Error;
using vault::SyncOutcome;
using vault::SyncOutcomeStatus;
using vault_test::quote;
using vault_test::read_file;
using vault_test::sh;
using vault_test::sh_output;
using vault_test::write_file;

// Expected when nothing came from the remote, even if local commits were pushed, as
// LocalEditsAreCommittedAndPushed shows.
const SyncOutcome kSyncedStill{SyncOutcomeStatus::Synced, false, std::nullopt};
// Expected when remote commits were brought into the vault.
const SyncOutcome kSyncedPulled{SyncOutcomeStatus::Synced, true, std::nullopt};

class Sync : public vault_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The three lines let the rebase test change the first and last lines on two sides without a
    // conflict.
    bare_ = make_remote("notes", {{"docs/a.md", "one\ntwo\nthree\n"}});
    vault_ = root() / "notes";
    sh("git clone -q " + quote(bare_) + " " + quote(vault_));
    other_ = clone_elsewhere(bare_, "other");
  }

  std::string git(const std::filesystem::path& folder, const std::string& args) {
    return sh_output("git -C " + quote(folder) + " " + args);
  }
  // Pushes to main only, so the vault's next sync finds commits it does not have.
  void push_from_other(const std::string& path, const std::string& content) {
    write_file(other_ / path, content);
    commit_all(other_, "other: " + path);
    sh("git -C " + quote(other_) + " push -q origin main");
  }
  // Reads main straight from the bare repository, so checks see what was really pushed, not the
  // vault's remote-tracking refs.
  std::string remote_head() { return git(bare_, "rev-parse main"); }

  std::filesystem::path bare_, vault_, other_;
};

TEST_F(Sync, AnEmptyMessageIsRefusedBeforeAnyGitRun) {
  write_file(vault_ / "docs/a.md", "edited\n");
  const auto head = git(vault_, "rev-parse HEAD");
  // Blank means white space after Unicode trimming, so a tab, a newline and the ideographic space
  // U+3000 count as well as ASCII spaces.
  for (const auto* message : {"", "   ", "\t\n\u3000"}) {
    EXPECT_EQ(vault::sync_vault_blocking(vault_, message, groups()).error(),
              Error::refused("commit message must not be empty"));
  }
  // HEAD is unchanged and the edit is still unstaged, so neither a commit nor `git add` ran.
  EXPECT_EQ(git(vault_, "rev-parse HEAD"), head);
  EXPECT_EQ(git(vault_, "status --porcelain"), " M docs/a.md");
}

TEST_F(Sync, ACleanVaultWithAnUnchangedRemoteDoesNothing) {
  const auto head = remote_head();
  EXPECT_EQ(*vault::sync_vault_blocking(vault_, "sync", groups()), kSyncedStill);
  EXPECT_EQ(git(vault_, "rev-parse HEAD"), head);
  EXPECT_EQ(remote_head(), head);
}

TEST_F(Sync, LocalEditsAreCommittedAndPushed) {
  write_file(vault_ / "docs/a.md", "one\ntwo\nthree\nfour\n");
  write_file(vault_ / "docs/new.md", "new\n");
  // Leading and trailing spaces do not make the message blank, so it is accepted.
  EXPECT_EQ(*vault::sync_vault_blocking(vault_, "  Notes from today  ", groups()), kSyncedStill);
  EXPECT_EQ(remote_head(), git(vault_, "rev-parse HEAD"));
  // The message reaches the commit unchanged; git itself drops only the trailing spaces.
  EXPECT_EQ(git(bare_, "log -1 --format=%s main"), "  Notes from today");
  EXPECT_EQ(git(vault_, "status --porcelain"), "");
}

TEST_F(Sync, RemoteCommitsArePulledWithoutAPush) {
  push_from_other("docs/b.md", "b\n");
  const auto head = remote_head();
  EXPECT_EQ(*vault::sync_vault_blocking(vault_, "sync", groups()), kSyncedPulled);
  EXPECT_EQ(git(vault_, "rev-parse HEAD"), head);
  EXPECT_EQ(remote_head(), head);
  EXPECT_EQ(read_file(vault_ / "docs/b.md"), "b\n");
}

TEST_F(Sync, LocalEditsAreRebasedOntoRemoteCommitsAndPushed) {
  push_from_other("docs/a.md", "ONE\ntwo\nthree\n");
  write_file(vault_ / "docs/a.md", "one\ntwo\nTHREE\n");
  EXPECT_EQ(*vault::sync_vault_blocking(vault_, "mine", groups()), kSyncedPulled);
  EXPECT_EQ(read_file(vault_ / "docs/a.md"), "ONE\ntwo\nTHREE\n");
  EXPECT_EQ(remote_head(), git(vault_, "rev-parse HEAD"));
  // The seed commit, the other clone's commit and the vault's rebased commit give three commits: a
  // linear history without a merge commit.
  EXPECT_EQ(git(vault_, "rev-list --count HEAD"), "3");
}

TEST_F(Sync, AConflictIsAnsweredAndTheRebaseAborted) {
  push_from_other("docs/a.md", "theirs\n");
  const auto remote = remote_head();
  write_file(vault_ / "docs/a.md", "mine\n");
  // A conflict is not an error: the sync succeeds and reports it through the outcome's status and
  // git's message.
  const auto outcome = vault::sync_vault_blocking(vault_, "mine", groups());
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->status, SyncOutcomeStatus::Conflict);
  // The pulled flag stays false even though the remote was fetched, because the rebase was undone.
  EXPECT_FALSE(outcome->pulled);
  ASSERT_TRUE(outcome->message);
  EXPECT_EQ(outcome->message->rfind("git: ", 0), 0u) << *outcome->message;
  // After the abort, the vault's own commit is HEAD again, the tree is clean and nothing was
  // pushed.
  EXPECT_FALSE(vault::rebase_in_progress(vault_));
  EXPECT_EQ(git(vault_, "log -1 --format=%s"), "mine");
  EXPECT_EQ(read_file(vault_ / "docs/a.md"), "mine\n");
  EXPECT_EQ(git(vault_, "status --porcelain"), "");
  EXPECT_EQ(remote_head(), remote);
  // The message is embedded as a JSON string with boost's escaping.
  EXPECT_EQ(boost::json::serialize(vault::to_json(*outcome)),
            R"({"status":"conflict","pulled":false,"message":)" +
                boost::json::serialize(boost::json::value(*outcome->message)) + "}");
}

TEST_F(Sync, ConflictMarkersOfADocumentWrittenDuringThePullNeverReachACommit) {
  push_from_other("docs/a.md", "theirs\n");
  // The remote answers only after the editor has written the document the remote also changed.
  const auto hold = home() / "hold";
  const auto upload_pack = home() / "upload-pack";
  // The script runs on each fetch. Only while the hold file exists does it delete that file and
  // write the vault's document, so the edit happens once, in the middle of the first sync.
  write_file(upload_pack, "#!/bin/sh\nif [ -e " + quote(hold) + " ]; then rm " + quote(hold) +
                              "; printf 'mine\\n' > " + quote(vault_ / "docs/a.md") +
                              "; fi\nexec git-upload-pack \"$@\"\n");
  // The script must be executable for git to run it.
  std::filesystem::permissions(upload_pack, std::filesystem::perms::owner_all);
  // Makes the vault's fetches go through the script.
  sh("git -C " + quote(vault_) + " config remote.origin.uploadpack " + quote(upload_pack));
  write_file(hold, "");
  const auto remote = remote_head();

  // The first attempt meets the edit made during the pull. The second attempt meets the markers
  // left in the file and must again answer Conflict instead of committing them.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto outcome = vault::sync_vault_blocking(vault_, "sync", groups());
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->status, SyncOutcomeStatus::Conflict) << attempt;
    ASSERT_TRUE(outcome->message);
    EXPECT_EQ(outcome->message->rfind("git: ", 0), 0u) << *outcome->message;
    EXPECT_NE(outcome->message->find("\nCONFLICT (content): Merge conflict in docs/a.md"),
              std::string::npos)
        << *outcome->message;
    EXPECT_NE(read_file(vault_ / "docs/a.md").find("<<<<<<<"), std::string::npos);
    // HEAD holds the pulled version and the remote is unchanged, so the markers were neither
    // committed nor pushed.
    EXPECT_EQ(git(vault_, "show HEAD:docs/a.md"), "theirs");
    EXPECT_EQ(remote_head(), remote);
  }

  // Once the markers are edited away the sync goes on; a heading's underline is no marker.
  write_file(vault_ / "docs/a.md", "Both\n=======\ntheirs\nmine\n");
  // The remote has nothing new, so the outcome reports no pull.
  EXPECT_EQ(*vault::sync_vault_blocking(vault_, "resolved", groups()), kSyncedStill);
  EXPECT_EQ(git(bare_, "show main:docs/a.md"), "Both\n=======\ntheirs\nmine");
  EXPECT_EQ(git(vault_, "status --porcelain"), "");
  // The edit as it was before the conflict stays where git put it.
  EXPECT_EQ(git(vault_, "show stash@{0}:docs/a.md"), "mine");
}

// A FIFO replaces each of four files git writes while committing, and the sync must fail with an
// I/O error naming that path instead of a git outcome.
TEST_F(Sync, AFifoWhereTheCommitWritesFailsTheSyncAtOnce) {
  for (const auto* name :
       {".git/COMMIT_EDITMSG", ".git/MERGE_HEAD", ".git/logs/HEAD", ".git/logs/refs/heads/main"}) {
    const auto fifo = vault_ / name;
    // mkfifo fails on an existing path; for a missing file such as MERGE_HEAD, the removal does
    // nothing.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    write_file(vault_ / "docs/a.md", std::string("edited for ") + name + "\n");
    const auto head = git(vault_, "rev-parse HEAD");
    {
      const vault_test::FifoRelease release({fifo}, std::chrono::seconds(30));
      EXPECT_EQ(vault::sync_vault_blocking(vault_, "sync", groups()).error(),
                Error::io_message("not a regular file: " + fifo.string()));
    }
    // HEAD is unchanged, so no commit was made past the FIFO.
    EXPECT_EQ(git(vault_, "rev-parse HEAD"), head);
    // Later iterations and the teardown then see no FIFO.
    std::filesystem::remove(fifo);
  }
}

TEST_F(Sync, RepositoriesWithoutRemoteCommitsOrUpstream) {
  // A repository without a remote and without commits.
  const auto local = make_vault("local");
  // No commit and no change: nothing to do.
  EXPECT_EQ(*vault::sync_vault_blocking(local, "first", groups()), kSyncedStill);
  // Nothing to commit means no commit at all, not even an empty one.
  EXPECT_EQ(git(local, "rev-list --all --count"), "0");
  // Untracked documents become the first commit, kept locally without a remote.
  write_file(local / "docs/a.md", "a\n");
  EXPECT_EQ(*vault::sync_vault_blocking(local, "first", groups()), kSyncedStill);
  EXPECT_EQ(git(local, "log --format=%s"), "first");

  // A branch without an upstream: the pull's own error, nothing pushed.
  sh("git -C " + quote(vault_) + " checkout -q -b lonely");
  write_file(vault_ / "docs/lonely.md", "l\n");
  const auto head = remote_head();
  const auto failed = vault::sync_vault_blocking(vault_, "lonely", groups());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Git);
  EXPECT_EQ(remote_head(), head);
  EXPECT_FALSE(vault::rebase_in_progress(vault_));
  EXPECT_EQ(boost::json::serialize(vault::to_json(kSyncedStill)),
            R"({"status":"synced","pulled":false,"message":null})");
}

}  // namespace
