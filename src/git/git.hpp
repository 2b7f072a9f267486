#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "process/live_groups.hpp"

namespace git {

// The limit of every `git` run but clone and fetch.
inline constexpr std::chrono::seconds GIT_TIMEOUT{120};
// The limit of `clone` and `fetch`.
inline constexpr std::chrono::seconds GIT_LONG_TIMEOUT{1800};

// The credential helper that answers every credential request with the token in the variable
// QUEVRA_GIT_TOKEN, so the token itself is never part of a command line. The token is written
// with printf's %s, never with echo: the system's sh may be one whose echo reads backslash
// escapes, which would turn a token holding "\n" into a second line of git's credential protocol
// (a user name of the token's choosing) and one holding "\c" into a shorter password.
inline constexpr std::string_view GIT_TOKEN_HELPER =
    "!f() { echo \"username=x-access-token\"; printf '%s\\n' \"password=$QUEVRA_GIT_TOKEN\"; }; f";

using Environment = std::vector<std::pair<std::string, std::string>>;

// The variables that keep every `git` run from waiting for input.
Environment non_interactive_environment();

// The variables that hand `token` to `git` for one process: the token itself, then two values of
// `credential.helper`, the empty one clearing every configured helper and then GIT_TOKEN_HELPER.
// Agent processes get the same block.
Environment token_environment(std::string_view token);

// Refuses a token holding CR, LF or NUL before it reaches any environment: git's credential
// protocol is line-based, so such a token would forge further lines (a user name of another
// choice), and a NUL would cut it short. Error::Refused "invalid {argument}: …", naming the
// argument and never showing the token.
error::Result<void> validate_token(const std::optional<std::string>& token,
                                   std::string_view argument);

// The variables through which an inherited environment would point `git` at another repository,
// work tree, index or object store than the one of its working folder; no run gets them.
const std::vector<std::string>& redirecting_variables();

// True for the error of a run that has no answer of `git`'s own: `git` was never started (not
// found, or a command refused for a text holding a NUL) or could not be waited for. Unlike a
// failed run it says nothing about the repository.
bool is_spawn_failure(const error::Error& error);

// The arguments joined with single spaces, as the error texts show a run.
std::string label_of(const std::vector<std::string>& arguments);

// Runs `git` (found through the search path) with `arguments`, each passed as its own argument,
// in `folder`, under `limit`, with the non-interactive environment and, when a token is given,
// the token environment. `git` looks for its repository in `folder` only, never in a folder above
// (GIT_CEILING_DIRECTORIES is the folder's parent: for a vault the vault root, for a clone in the
// vault root the folder above it), and gets none of the redirecting variables, so it acts on the
// repository of `folder` or fails. Every path argument is taken literally (GIT_LITERAL_PATHSPECS),
// never as a pattern. Answers the trimmed standard output. Errors: Error::Git
// "failed to spawn git (is git installed and on PATH?): {}" when the system finds no `git` it may
// run, "failed to spawn git: {}" for another reason of the system's, "`git {}` timed out after
// {}s", `git`'s trimmed standard error, or "`git {}` failed" when that is empty; Error::Failed
// "failed to wait for child: {}", or the runner's own text for a command it refused ("argument {}
// contains a NUL byte: {}"). The run's process group is listed in `live_groups` while it runs.
// Blocking.
error::Result<std::string> run_git_inner(const std::optional<std::filesystem::path>& folder,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::nanoseconds limit,
                                         const std::optional<std::string>& token,
                                         const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace git
