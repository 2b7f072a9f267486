/*
 * Classifies polled bundle ids by case-insensitive prefix against the meeting app table, then the
 * browser table, and debounces the results in Tracker. step sends each poll to step_idle or
 * step_active depending on whether a meeting is active. Each state needs two consecutive agreeing
 * polls before it emits Started or Ended. Trace: polls [], [x], [x] give nothing, a pending start,
 * then Started with session 1.
 */
#include "mic_monitor/detect.hpp"

#include <algorithm>

namespace mic_monitor::detect {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only A to Z are changed; other bytes stay as they are, which is enough because every prefix
    // is lower-case ASCII.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

template <std::size_t N>
const TableRow* find_row(const std::array<TableRow, N>& table, std::string_view lower_id) {
  for (const auto& row : table) {
    // The first row whose prefix begins the id wins, so table order decides overlapping prefixes.
    if (lower_id.starts_with(row.prefix)) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<DetectedApp> classify(std::string_view bundle_id) {
  const std::string lower = ascii_lower(bundle_id);
  if (const auto* row = find_row(MEETING_APPS, lower)) {
    // The reported id is kept with its original case; app_name points into the static table.
    return DetectedApp{std::string(bundle_id), row->display_name, DetectedKind::App};
  }
  if (const auto* row = find_row(MEETING_BROWSERS, lower)) {
    return DetectedApp{std::string(bundle_id), row->display_name, DetectedKind::Browser};
  }
  return std::nullopt;
}

std::vector<DetectedApp> classify_all(const std::vector<std::string>& bundle_ids) {
  std::vector<DetectedApp> candidates;
  for (const auto& id : bundle_ids) {
    // Ids that match no row are dropped; duplicates are kept in poll order.
    if (auto app = classify(id)) candidates.push_back(std::move(*app));
  }
  return candidates;
}

std::optional<TrackerEvent> Tracker::step(const std::vector<std::string>& bundle_ids) {
  const auto candidates = classify_all(bundle_ids);
  return active_ ? step_active(candidates) : step_idle(candidates);
}

std::optional<TrackerEvent> Tracker::step_idle(const std::vector<DetectedApp>& candidates) {
  if (candidates.empty()) {
    pending_start_ = false;
    return std::nullopt;
  }
  if (!pending_start_) {
    pending_start_ = true;
    return std::nullopt;
  }
  // A meeting app says more about the meeting than a browser that happens to record too.
  auto chosen = std::find_if(candidates.begin(), candidates.end(),
                             [](const DetectedApp& c) { return c.kind == DetectedKind::App; });
  if (chosen == candidates.end()) chosen = candidates.begin();
  // The id is incremented before use, so sessions count from 1 and 0 is never issued.
  ++next_session_id_;
  active_ = chosen->bundle_id;
  pending_start_ = false;
  pending_stop_ = false;
  return Started{MeetingPayload{next_session_id_, std::string(chosen->app_name), chosen->bundle_id,
                                chosen->kind}};
}

std::optional<TrackerEvent> Tracker::step_active(const std::vector<DetectedApp>& candidates) {
  // Any candidate keeps the meeting going, even one that is not the active app; a single such poll
  // cancels a pending stop.
  if (!candidates.empty()) {
    pending_stop_ = false;
    return std::nullopt;
  }
  if (!pending_stop_) {
    pending_stop_ = true;
    return std::nullopt;
  }
  active_.reset();
  pending_stop_ = false;
  return Ended{};
}

}  // namespace mic_monitor::detect
