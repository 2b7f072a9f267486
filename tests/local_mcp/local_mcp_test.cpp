/*
 * Tests the handler behind the local MCP server: the name, version, instructions and capabilities
 * it reports, and tool lookup by exact name. A fixture builds a runtime, a headless app rooted in
 * a temporary directory, and the handler over that app, fresh for each test.
 */
#include "local_mcp/local_mcp.hpp"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include "runtime/runtime.hpp"
#include "shell/headless/headless_app.hpp"

namespace {

// Members are constructed in declaration order, so `runtime_` must stay above `app_`, and `app_`
// above `handler_`, since each one is built from the one before.
class LocalMcpHandler : public ::testing::Test {
 protected:
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>(1);
  shell::HeadlessApp app_{
      runtime_, std::filesystem::temp_directory_path() / "local-mcp-handler-test", {}};
  local_mcp::LocalMcp handler_{app_};
};

TEST_F(LocalMcpHandler, NamesItselfWithTheToolsCapabilityAlone) {
  const mcp::ServerInfo info = handler_.get_info();
  EXPECT_EQ(info.name, "quevra-local");
  EXPECT_EQ(info.version, "0.7.1");
  EXPECT_EQ(info.instructions,
            "Local tools for the Quevra desktop app: read/write cloned vault docs and open them in "
            "the app.");
  // The capabilities object must hold only `tools`, with an empty object as its value.
  EXPECT_EQ(boost::json::serialize(info.capabilities), R"({"tools":{}})");
}

TEST_F(LocalMcpHandler, GetToolIsExactAndCaseSensitive) {
  const char* names[] = {"list_local_vaults", "list_local_docs",  "read_local_doc",
                         "write_local_doc",   "reveal_in_finder", "open_in_app"};
  const auto& routes = handler_.tools().routes();
  // The names array is indexed in parallel with `routes`, so it pins both the tool count and the
  // order in which they are registered.
  ASSERT_EQ(routes.size(), 6u);
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].definition.name, names[i]);
    const auto found = handler_.get_tool(names[i]);
    ASSERT_TRUE(found.has_value()) << names[i];
    EXPECT_EQ(found->description, routes[i].definition.description);
    EXPECT_EQ(found->input_schema, routes[i].definition.input_schema);
  }
  // Lookup must refuse case variants, a trailing space, the empty string and unknown names.
  for (const char* name : {"Read_Local_Doc", "READ_LOCAL_DOC", "read_local_doc ", "", "nope"}) {
    EXPECT_FALSE(handler_.get_tool(name).has_value()) << name;
  }
}

}  // namespace
