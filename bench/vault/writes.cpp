/*
 * Measures the cost of a durable document write by timing the library's blocking document write
 * against a hand-made write, fsync, rename and folder fsync of the same bytes. report_writes runs
 * report_size once per size. Each round times one library write and then one plain write, so both
 * meet a similar disk state. The timings are summed up with spread_of and printed with the ratio
 * of each pair. Any failed step throws a runtime_error that names the step.
 */
#include "writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "figures.hpp"
#include "vault/documents.hpp"

namespace bench {

namespace {

// Turns a failed system call into an exception, so a broken round stops the benchmark instead of
// timing an error path.
void check(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("failed: ") + what);
}

void report_size(const vault::AppDataDir& data, const std::string& vault_name,
                 const std::filesystem::path& vault_folder, std::size_t bytes, const char* label,
                 int rounds) {
  const std::string content(bytes, 'w');
  const std::string path = std::string("docs/write-") + label + ".md";
  // The plain copy sits in the same docs folder as the library's document, so both writes land on
  // the same file system.
  const auto plain_file = vault_folder / "docs" / (std::string("plain-") + label + ".md");
  std::vector<double> ours;
  std::vector<double> plain;
  // Library and plain writes alternate inside each round, so a slow spell of the disk affects both
  // sides rather than one.
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(time_ms([&] {
      check(static_cast<bool>(vault::write_document_blocking(data, vault_name, path, content)),
            "write_document");
    }));
    plain.push_back(time_ms([&] { plain_durable_write(plain_file, content); }));
  }
  std::printf("write_document of %s, %d rounds\n", label, rounds);
  std::printf("  ours             %s\n", ms_text(spread_of(ours)).c_str());
  std::printf("  plain durable    %s  ratio %s\n", ms_text(spread_of(plain)).c_str(),
              ratio_text(spread_of(ratios(ours, plain))).c_str());
}

}  // namespace

void plain_durable_write(const std::filesystem::path& file, const std::string& content) {
  // The scratch file is a sibling of the target, so the rename stays within one folder and one
  // file system.
  const auto scratch = file.parent_path() / ".plain-write";
  const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  check(fd >= 0, "open");
  // A short write counts as a failure; there is no retry of the remainder.
  check(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
        "write");
  // The data is flushed before the rename, so the new name never points at content that is not yet
  // on disk.
  check(::fsync(fd) == 0, "fsync");
  check(::close(fd) == 0, "close");
  check(::rename(scratch.c_str(), file.c_str()) == 0, "rename");
  // The folder is flushed too, because the rename lives in the folder's entry, not in the file.
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(folder >= 0, "open folder");
  check(::fsync(folder) == 0, "fsync folder");
  ::close(folder);
}

void report_writes(const vault::AppDataDir& data, const std::string& vault_name,
                   const std::filesystem::path& vault_folder, int rounds) {
  // 1 << 10 is 1024 bytes and 1 << 20 is 1048576 bytes.
  report_size(data, vault_name, vault_folder, 1 << 10, "1 KiB", rounds);
  report_size(data, vault_name, vault_folder, 1 << 20, "1 MiB", rounds);
}

}  // namespace bench
