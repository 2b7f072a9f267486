#include "tray/tray.hpp"

#include <fmt/format.h>

#include "app/command.hpp"
#include "app/commands/commands.hpp"

namespace app::commands {

void set_tray_labels(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    const boost::json::value* value = TRY(args.value("labels"));
    // The decoded object kept only the last of a repeated key, which must not pass for valid.
    for (const auto& member : args.repeated_members("labels")) {
      if (tray::TrayLabels::is_field(member)) {
        return args.invalid("labels", fmt::format("duplicate field `{}`", member));
      }
    }
    auto labels = tray::TrayLabels::from_json(*value);
    if (!labels) return args.invalid("labels", labels.error().text());
    TRY(tray::set_tray_labels(app, *labels));
    return boost::json::value(nullptr);
  });
}

}  // namespace app::commands
