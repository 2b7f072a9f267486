#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The work the vault listings are made of, done directly: `git` started with posix_spawn and its
// output read to the end, files read whole, one at a time or a few threads at once.
namespace bench {

// Runs git in `folder` and answers its standard output.
std::string git_direct(const std::filesystem::path& folder,
                       const std::vector<std::string>& arguments);

std::string read_whole(const std::filesystem::path& path);

// Calls `work(begin, end)` on contiguous slices of `count` items: with `threads` 1 on this
// thread alone, otherwise on up to `threads` threads (this one takes the first slice), a slice
// of at least `per_thread` items each, as the app splits its reads.
void in_slices(std::size_t count, std::size_t per_thread, std::size_t threads,
               const std::function<void(std::size_t begin, std::size_t end)>& work);

// The two `git` runs that describe each vault of `root`.
void describe_vaults_direct(const std::filesystem::path& root, std::size_t threads);

// `git ls-files` of docs/ and every listed file read and kept; answers how many were read.
std::size_t read_doc_entries_direct(const std::filesystem::path& vault, std::size_t threads);

}  // namespace bench
