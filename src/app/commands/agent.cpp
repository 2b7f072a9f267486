#include "app/command.hpp"
#include "app/commands/commands.hpp"

// These commands decode their arguments like every other command and then answer that their
// module is not available yet.

namespace app::commands {

void start_agent_chat(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("runId"); !r) co_return std::move(r).error();
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text_list("extraVaultNames"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("prompt"); !r) co_return std::move(r).error();
              if (auto r = args.text("agent"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("modelId"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("gitToken"); !r) co_return std::move(r).error();
              if (auto r = args.text("mcpEndpoint"); !r) co_return std::move(r).error();
              if (auto r = args.text("mcpToken"); !r) co_return std::move(r).error();
              if (auto r = args.channel("onEvent"); !r) co_return std::move(r).error();
              co_return not_available("start_agent_chat");
            });
}

void start_agent_run(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              if (auto r = args.text("runId"); !r) co_return std::move(r).error();
              if (auto r = args.text("vaultName"); !r) co_return std::move(r).error();
              if (auto r = args.text_list("extraVaultNames"); !r) co_return std::move(r).error();
              if (auto r = args.text("prompt"); !r) co_return std::move(r).error();
              if (auto r = args.boolean("unattended"); !r) co_return std::move(r).error();
              if (auto r = args.text("agent"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("modelId"); !r) co_return std::move(r).error();
              if (auto r = args.optional_text("gitToken"); !r) co_return std::move(r).error();
              if (auto r = args.text("mcpEndpoint"); !r) co_return std::move(r).error();
              if (auto r = args.text("mcpToken"); !r) co_return std::move(r).error();
              if (auto r = args.channel("onEvent"); !r) co_return std::move(r).error();
              co_return not_available("start_agent_run");
            });
}

void detect_js_runtime(shell::App& app, shell::Invocation invocation) {
  run_async(app, std::move(invocation),
            [](shell::App&, const Args& args) -> boost::asio::awaitable<Answer> {
              (void)args;
              co_return not_available("detect_js_runtime");
            });
}

void stop_agent_run(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.text("runId"); !r) return std::move(r).error();
    return not_available("stop_agent_run");
  });
}

void send_agent_chat_message(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.text("runId"); !r) return std::move(r).error();
    if (auto r = args.text("text"); !r) return std::move(r).error();
    return not_available("send_agent_chat_message");
  });
}

void send_agent_permission(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.text("runId"); !r) return std::move(r).error();
    if (auto r = args.text("requestId"); !r) return std::move(r).error();
    if (auto r = args.text("optionId"); !r) return std::move(r).error();
    return not_available("send_agent_permission");
  });
}

void set_agent_chat_config(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.text("runId"); !r) return std::move(r).error();
    if (auto r = args.text("configId"); !r) return std::move(r).error();
    if (auto r = args.text("valueId"); !r) return std::move(r).error();
    return not_available("set_agent_chat_config");
  });
}

void interrupt_agent_chat(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.text("runId"); !r) return std::move(r).error();
    return not_available("interrupt_agent_chat");
  });
}

}  // namespace app::commands
