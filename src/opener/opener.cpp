#include "opener/opener.hpp"

#include <string>

#include "process/child.hpp"
#include "process/command.hpp"

namespace opener {

error::Result<void> open_with_default_application(std::string_view path_or_url) {
  const process::Command command("xdg-open", {std::string(path_or_url)});
  if (auto started = process::spawn_detached(command); !started) {
    return error::Error::failed(started.error().text());
  }
  return error::ok();
}

}  // namespace opener
