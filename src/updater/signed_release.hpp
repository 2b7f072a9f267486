#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"

namespace updater {

// The release an archive was signed as. The signature's trusted comment, which its global
// signature covers, names it in tab-separated `key:value` fields beside minisign's own
// (`timestamp:…`, `hashed`): `file:` the archive's file name as the manifest's URL ends,
// `version:` its version and `platform:` its platform key.
struct SignedRelease {
  std::string file;
  std::string version;
  std::string platform;
};

// The file name that a URL ends in (without its query and fragment).
std::string url_file_name(std::string_view url);

// Checks that the trusted comment names the release offered, so that an archive signed for one
// release cannot be offered as another.
error::Result<void> require_signed_as(std::string_view trusted_comment,
                                      const SignedRelease& offered);

}  // namespace updater
