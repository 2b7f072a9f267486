/*
 * Does the direct baselines: `git` spawned with its standard output captured through a pipe,
 * whole-file reads, and in_slices, which spreads index ranges over threads. describe_vaults_direct
 * and read_doc_entries_direct are built from these three. Failing to make a pipe, spawn git or
 * open a file throws.
 */
#include "direct.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

std::string git_direct(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"git", "-C", folder.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The argv pointers point into `words`, which must outlive the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  // The child gets the write end only as fd 1 through dup2, and close-on-exec keeps every other
  // pipe end out of it. This matters when many threads spawn at once, because a stray write end
  // held by another child would keep this read from ever reaching end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("spawn git");
  }
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

std::string read_whole(const fs::path& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path.string());
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  ::close(fd);
  return content;
}

void in_slices(std::size_t count, std::size_t per_thread, std::size_t threads,
               const std::function<void(std::size_t, std::size_t)>& work) {
  // Worked example with count 2001, per_thread 256 and threads 4: 2001/256+1 = 8, clamped to 4,
  // and the slice is (2001+3)/4 = 501. Helpers take 501-1002, 1002-1503 and 1503-2001, and this
  // thread takes 0-501. With threads 1, the slice equals count and no helper starts. With count 0,
  // the slice is 1 and work(0,0) runs.
  const std::size_t wanted = std::clamp<std::size_t>(count / per_thread + 1, 1, threads);
  const std::size_t slice = std::max<std::size_t>((count + wanted - 1) / wanted, 1);
  // The jthreads join when `helpers` goes out of scope after this thread's own slice, so the
  // function returns only when every slice is done.
  std::vector<std::jthread> helpers;
  for (std::size_t begin = slice; begin < count; begin += slice) {
    helpers.emplace_back(work, begin, std::min(begin + slice, count));
  }
  work(0, std::min(slice, count));
}

void describe_vaults_direct(const fs::path& root, std::size_t threads) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
  in_slices(folders.size(), 4, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      git_direct(folders[i], {"status", "--porcelain=v2", "--branch"});
      git_direct(folders[i], {"config", "--get", "remote.origin.url"});
    }
  });
}

std::size_t read_doc_entries_direct(const fs::path& vault, std::size_t threads) {
  const auto listing = git_direct(
      vault, {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", "docs"});
  std::vector<std::string> names;
  // `-z` ends each name with a NUL, so each find lands on the end of one name.
  for (std::size_t start = 0; start < listing.size();) {
    const auto end = listing.find('\0', start);
    names.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  // The texts are kept, as a listing that answers them must.
  std::vector<std::string> texts(names.size());
  in_slices(names.size(), 256, threads, [&](std::size_t begin, std::size_t end) {
    // Each thread writes only its own indices of the presized vector, so the threads never share
    // an element.
    for (std::size_t i = begin; i < end; ++i) texts[i] = read_whole(vault / names[i]);
  });
  return texts.size();
}

}  // namespace bench
