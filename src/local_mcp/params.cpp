/*
 * Defines the parameter records of the five tools that take parameters, from four record types.
 * Each record is a function-local static that is built on the first call and returned by
 * reference, so every router built from these functions shares one instance. Fields appear in
 * struct order, and only some carry a description.
 */
#include "local_mcp/params.hpp"

namespace local_mcp {

const mcp::Record<VaultParam>& vault_param() {
  // C++ constructs a static local exactly once, even when several threads make the first call at
  // the same time.
  static const mcp::Record<VaultParam> record({
      mcp::field("vault", &VaultParam::vault,
                 std::string("対象ローカル vault 名（list_local_vaults の name）")),
  });
  return record;
}

const mcp::Record<DocParam>& doc_param() {
  static const mcp::Record<DocParam> record({
      mcp::field("vault", &DocParam::vault),
      mcp::field("path", &DocParam::path,
                 std::string("vault 相対の Markdown パス（例: docs/intro.md）")),
  });
  return record;
}

const mcp::Record<WriteDocParam>& write_doc_param() {
  static const mcp::Record<WriteDocParam> record({
      mcp::field("vault", &WriteDocParam::vault),
      mcp::field("path", &WriteDocParam::path),
      mcp::field("markdown", &WriteDocParam::markdown, std::string("書き込む Markdown 本文")),
  });
  return record;
}

const mcp::Record<OpenInAppParam>& open_in_app_param() {
  // vault_param and open_in_app_param each back tools that share a record: list_local_docs and
  // reveal_in_finder share vault_param, while open_in_app alone uses this one.
  static const mcp::Record<OpenInAppParam> record({
      mcp::field("vault", &OpenInAppParam::vault),
      mcp::field("path", &OpenInAppParam::path,
                 std::string("省略時は vault を、指定時はその文書を開く")),
  });
  return record;
}

}  // namespace local_mcp
