#pragma once

#include <optional>
#include <string>

#include "mcp/params.hpp"

// The parameter records of the local tools, with the descriptions their input schemas publish.
namespace local_mcp {

struct VaultParam {
  std::string vault;
};

struct DocParam {
  std::string vault;
  std::string path;
};

struct WriteDocParam {
  std::string vault;
  std::string path;
  std::string markdown;
};

struct OpenInAppParam {
  std::string vault;
  std::optional<std::string> path;
};

const mcp::Record<VaultParam>& vault_param();
const mcp::Record<DocParam>& doc_param();
const mcp::Record<WriteDocParam>& write_doc_param();
const mcp::Record<OpenInAppParam>& open_in_app_param();

}  // namespace local_mcp
