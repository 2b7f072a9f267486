/*
 * Times two bridge workloads against direct baselines and answers the median of the per-round
 * ratios. Each round times the bridge work first and then its baseline, and both series go to
 * report_against with a goal. calls_at_once compares 300 list_documents calls sent in one write
 * with 300 `git ls-files` runs released together by a barrier. write_document_1mib compares a 1
 * MiB save through the app with plain_durable_write of the same text. Both need a started
 * HeadlessApp and a vault the app knows by its folder name.
 */
#include "bridge_figures.hpp"

#include <stdexcept>
#include <vector>

#include "direct.hpp"
#include "figures.hpp"
#include "writes.hpp"

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr int kAtOnce = 300;
constexpr std::size_t kDocumentBytes = 1 << 20;

// A document of `bytes` bytes in lines of 64 characters.
std::string document_text(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += std::string(63, 'x') + "\n";
  text.resize(bytes);
  return text;
}

}  // namespace

double calls_at_once(HeadlessApp& app, const fs::path& vault, int rounds) {
  const std::string args = "{\"vaultName\":\"" + vault.filename().string() + "\"}";
  const std::vector<std::string> ls_files = {"ls-files", "-z", "--cached", "--others",
                                             "--exclude-standard"};
  // One untimed batch before the rounds, so the first timed round does not carry the app's
  // first-use costs.
  app.call_at_once("list_documents", args, kAtOnce);
  std::vector<double> ours, anchor;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(time_ms([&] { app.call_at_once("list_documents", args, kAtOnce); }));
    anchor.push_back(all_at_once(kAtOnce, [&] { git_direct(vault, ls_files); }));
  }
  return report_against("300 list_documents calls at once through the bridge, one git run each",
                        "300 `git ls-files` started at once, one thread each", ours, anchor,
                        kCallsAtOnceGoal);
}

double write_document_1mib(HeadlessApp& app, const fs::path& vault, int rounds) {
  const std::string text = document_text(kDocumentBytes);
  // The text holds nothing that JSON escapes but its line feeds.
  std::string escaped;
  // Each line feed becomes the two characters backslash and 'n', so the 16384 line feeds make the
  // arguments 16384 bytes longer than the text.
  for (const char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  const std::string args = "{\"vaultName\":\"" + vault.filename().string() +
                           "\",\"path\":\"docs/large.md\",\"markdown\":\"" + escaped + "\"}";
  const fs::path direct = vault / "docs" / "large-direct.md";
  std::vector<double> ours, anchor;
  for (int round = 0; round < rounds + 1; ++round) {
    std::string_view answer;
    // The answer is a view into the app's read buffer, so it must be checked before any other
    // call.
    const double took = time_ms([&] { answer = app.call("write_document", args); });
    if (answer.find(",\"ok\":") == std::string_view::npos)
      throw std::runtime_error("write_document answered " + std::string(answer.substr(0, 200)));
    const double direct_took = time_ms([&] { plain_durable_write(direct, text); });
    if (round == 0) continue;  // the first save creates the file
    ours.push_back(took);
    anchor.push_back(direct_took);
  }
  // The saved file must equal the text, so a fast save of the wrong bytes still fails.
  if (read_whole(vault / "docs" / "large.md") != text)
    throw std::runtime_error("write_document saved another text");
  return report_against("write_document of 1 MiB through the bridge",
                        "write + fsync + rename + fsync of the folder", ours, anchor,
                        kLargeSaveGoal);
}

}  // namespace bench
