#include "app/windowed.hpp"

namespace app {

error::Result<std::unique_ptr<shell::App>> make_windowed_app(std::shared_ptr<runtime::Runtime>,
                                                             std::filesystem::path,
                                                             const context::AppContext&,
                                                             const ShellOptions&) {
  return error::Error::failed("this build has no windowed shell; start it with --headless");
}

}  // namespace app
