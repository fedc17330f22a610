/*
 * Maps command names from the page to handlers and answers each invocation through its resolver. A
 * constant table gives each name a handler and a place to run; the dispatcher finds the row, then
 * runs it at once or hands it to the runtime. A handler reads its arguments, calls the command
 * function and folds the outcome into a success flag plus JSON text, which one function turns into
 * resolve or reject. Exceptions are caught around the handler, so the thread that runs it does not
 * see them.
 */
#include "commands/dispatcher.h"

#include <array>
#include <exception>
#include <utility>

#include "commands/args.h"
#include "commands/command_error.h"
#include "commands/drafts.h"
#include "commands/links.h"
#include "commands/scan.h"
#include "commands/settings.h"
#include "commands/upload.h"
#include "discord/commands/chat_commands.h"
#include "discord/commands/send_drop_command.h"
#include "discord/commands/send_text_command.h"
#include "discord/models/chat_inputs.h"
#include "models/app_settings.h"
#include "models/json_text.h"
#include "models/upload.h"

namespace commands {
namespace {

// Where a command runs (see Dispatcher). This table is the one place that decides it.
enum class Runs { kMain, kTask, kPool, kLong };

// What a handler may use. It is copied for each invocation, so a background task has its own state
// and app handles. The runtime is only pointed to and must outlive the tasks.
struct Context {
  state::AppState state;
  app::AppHandlePtr app;
  runtime::Runtime* runtime;
};

// A handler's answer as JSON text: the result, or the rejection value.
struct Answer {
  // Chooses between resolve and reject; `json` is complete JSON text in both cases.
  bool ok;
  std::string json;
};

// For arguments that could not be read. The page gets a JSON string here, whereas an application
// error is a JSON object. Invalid UTF-8 is replaced because the text may quote what the page sent,
// and dump would otherwise throw.
Answer rejected(const std::string& text) {
  return {false,
          nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Answer failed(const error::AppError& error) { return {false, command_error_json(error)}; }

template <typename T>
Answer answered(const tl::expected<T, error::AppError>& result) {
  if (!result) return failed(result.error());
  // A command without a result still answers valid JSON, so success is `null` and not an empty
  // text.
  if constexpr (std::is_void_v<T>) {
    return {true, "null"};
  } else {
    return {true, models::to_json_text(*result)};
  }
}

// Null when nobody is signed in.
Answer answered(
    const tl::expected<std::optional<discord::models::DiscordUser>, error::AppError>& result) {
  // Three outcomes: an error rejects, while both an empty optional and a user resolve.
  if (!result) return failed(result.error());
  if (!*result) return {true, "null"};
  return {true, models::to_json_text(**result)};
}

// Runs `body` on the blocking pool and waits for it; a task that ends without a result (it
// threw, or the runtime was shutting down) is "BACKGROUND_TASK_ERROR".
template <typename Body>
auto on_blocking_pool(const Context& context, Body body) -> std::invoke_result_t<Body&> {
  // This blocks the calling thread until the pool task ends, so it belongs in handlers that run
  // away from the main thread.
  auto done = context.runtime->spawn_blocking(std::move(body)).wait();
  // The body returns an expected itself, so a lost task takes the error side of that same type and
  // callers handle both failures alike.
  if (!done) return tl::make_unexpected(join_error("the blocking task ended without a result"));
  return std::move(*done.value);
}

// Adapts a record reader of the models to the argument reader: the refusal's text is the reason.
template <typename Read>
auto record_reader(Read read) {
  // `read` is captured by value, so the adapter stays usable after this function has returned.
  return [read](const nlohmann::json& value) {
    auto record = read(value);
    using Record = typename decltype(record)::value_type;
    // Only the message survives; the argument reader then adds the key and the command. A missing
    // field therefore reaches the page as "invalid args `request` for command ...", not as an
    // application error.
    if (!record) return tl::expected<Record, std::string>(tl::unexpect, record.error().message);
    return tl::expected<Record, std::string>(std::move(*record));
  };
}

// discord_connect and discord_disconnect: the step, then the status it leaves; a failed step
// answers its error alone.
template <typename Step>
Answer then_status(const discord::client::DiscordClient& discord, Step step) {
  // The status is read only after the step succeeded.
  auto done = step(discord);
  if (!done) return failed(done.error());
  return answered(discord.status());
}

using Handler = Answer (*)(const Context&, const Args&);

// One row of the table. The handler is a plain function pointer, so the lambdas in the table
// cannot capture; what they need comes through the context and the arguments.
struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
};

// To add a command, add a row. Dispatch treats kPool and kTask alike, so a kPool row moves to the
// blocking pool only because its handler calls on_blocking_pool itself. A kMain handler holds up
// the caller until it returns and should not wait. Names must be unique, as the lookup stops at
// the first match.
constexpr std::array kCommands = {
    Command{"get_bootstrap", Runs::kPool,
            [](const Context& c, const Args&) {
              return answered(on_blocking_pool(c, [s = c.state] { return get_bootstrap(s); }));
            }},
    Command{"create_draft_from_paths", Runs::kPool,
            [](const Context& c, const Args& args) {
              // Arguments are read before the pool is involved, so a malformed call is rejected
              // without occupying a pool thread.
              auto paths = args.texts("paths");
              if (!paths) return rejected(paths.error());
              // The body owns its inputs: the state handle is copied and the paths are moved in,
              // so it borrows nothing from the handler's locals.
              return answered(on_blocking_pool(c, [s = c.state, p = std::move(*paths)] {
                return create_draft_from_paths(s, p);
              }));
            }},
    Command{"create_draft_from_text", Runs::kPool,
            [](const Context& c, const Args& args) {
              auto text = args.text("text");
              if (!text) return rejected(text.error());
              // Reading stops at the first bad argument, so when both are wrong the rejection
              // names `text`. An absent or null name goes on as an empty optional.
              auto name = args.optional_text("suggestedName");
              if (!name) return rejected(name.error());
              return answered(
                  on_blocking_pool(c, [s = c.state, t = std::move(*text), n = std::move(*name)] {
                    return create_draft_from_text(s, t, n);
                  }));
            }},
    Command{"scan_draft", Runs::kLong,
            [](const Context& c, const Args& args) {
              auto id = args.text("draftId");
              if (!id) return rejected(id.error());
              // Called directly, without the blocking pool: a kLong handler already has a thread
              // it may hold.
              return answered(scan_draft(c.state, *id));
            }},
    // Redacting scans the draft again.
    Command{"redact_draft", Runs::kLong,
            [](const Context& c, const Args& args) {
              auto id = args.text("draftId");
              if (!id) return rejected(id.error());
              auto findings = args.texts("findingIds");
              if (!findings) return rejected(findings.error());
              return answered(redact_draft(c.state, *id, *findings));
            }},
    // Scans, packs and streams: minutes, or until the service's time limit when it stalls.
    Command{"start_upload", Runs::kLong,
            [](const Context& c, const Args& args) {
              // The model's reader is wrapped in a lambda so that it can be passed on as a
              // callable, even if its name is overloaded.
              auto request = args.record("request", record_reader([](const nlohmann::json& v) {
                                           return models::read_upload_request(v);
                                         }));
              if (!request) return rejected(request.error());
              return answered(perform_upload(c.app, c.state, std::move(*request)));
            }},
    Command{"cancel_upload", Runs::kMain,
            [](const Context& c, const Args& args) {
              // Answered on the calling thread, so a cancel does not need a free runtime worker
              // while uploads are running.
              auto id = args.text("jobId");
              if (!id) return rejected(id.error());
              return answered(cancel_upload(c.state, *id));
            }},
    Command{"list_history", Runs::kTask,
            [](const Context& c, const Args&) { return answered(list_history(c.state)); }},
    Command{"delete_remote", Runs::kLong,
            [](const Context& c, const Args& args) {
              auto id = args.text("historyId");
              if (!id) return rejected(id.error());
              return answered(delete_remote(c.state, *id));
            }},
    Command{"regenerate_link", Runs::kLong,
            [](const Context& c, const Args& args) {
              auto id = args.text("historyId");
              if (!id) return rejected(id.error());
              // Only the kind is checked here: 0 and the largest 64-bit value both pass on to the
              // command.
              auto ttl = args.u64("ttlSeconds");
              if (!ttl) return rejected(ttl.error());
              return answered(regenerate_link(c.state, *id, *ttl));
            }},
    Command{"save_settings", Runs::kPool,
            [](const Context& c, const Args& args) {
              auto settings = args.record("settings", record_reader([](const nlohmann::json& v) {
                                            return models::read_app_settings(v);
                                          }));
              if (!settings) return rejected(settings.error());
              // The whole settings record has been read by now, so a malformed one never reaches
              // the saving step.
              return answered(on_blocking_pool(
                  c, [s = c.state, v = std::move(*settings)] { return save_settings(s, v); }));
            }},
    Command{"show_quick_drop", Runs::kMain,
            [](const Context& c, const Args&) { return answered(c.app->show_quick_drop()); }},
    Command{"register_quick_drop_shortcut", Runs::kMain,
            [](const Context& c, const Args& args) {
              auto shortcut = args.text("shortcut");
              if (!shortcut) return rejected(shortcut.error());
              auto fallback = args.optional_text("fallbackShortcut");
              if (!fallback) return rejected(fallback.error());
              // The inner optional is passed on as it is: an absent or null fallback means none
              // was given, which differs from an empty string.
              return answered(c.app->register_quick_drop_shortcut(*shortcut, *fallback));
            }},
    // The chat commands below only read what the chat bridge keeps cached or post work to it.
    Command{"discord_sdk_status", Runs::kMain,
            [](const Context& c, const Args&) {
              return answered(discord_sdk_status(*c.state->discord));
            }},
    Command{"discord_connect", Runs::kMain,
            [](const Context& c, const Args&) {
              // The generic lambda is the step; then_status supplies the client and reads the
              // status afterwards.
              return then_status(*c.state->discord, [](const auto& d) { return d.connect(); });
            }},
    Command{"discord_disconnect", Runs::kMain,
            [](const Context& c, const Args&) {
              return then_status(*c.state->discord, [](const auto& d) { return d.disconnect(); });
            }},
    Command{
        "discord_get_current_user", Runs::kMain,
        [](const Context& c, const Args&) { return answered(c.state->discord->current_user()); }},
    Command{
        "discord_get_capabilities", Runs::kMain,
        [](const Context& c, const Args&) { return answered(c.state->discord->capabilities()); }},
    Command{"discord_get_rate_limit_state", Runs::kMain,
            [](const Context& c, const Args&) {
              // This call yields a plain value and not an expected, so the answer is built by hand
              // and is always a success.
              return Answer{true, models::to_json_text(c.state->discord->rate_limit_state())};
            }},
    Command{"discord_list_friends", Runs::kMain,
            [](const Context& c, const Args& args) {
              // The query may be left out or null; only a value of another kind is rejected.
              auto query = args.optional_text("query");
              if (!query) return rejected(query.error());
              return answered(discord_list_friends(*query, c.state, *c.state->discord));
            }},
    Command{"discord_refresh_friends", Runs::kMain,
            [](const Context& c, const Args&) {
              return answered(discord_refresh_friends(c.state, *c.state->discord));
            }},
    Command{"discord_set_favorite", Runs::kMain,
            [](const Context& c, const Args& args) {
              auto input = args.record("input", record_reader([](const nlohmann::json& v) {
                                         return discord::models::read_favorite_input(v);
                                       }));
              if (!input) return rejected(input.error());
              return answered(discord_set_favorite(*input, c.state));
            }},
    Command{
        "get_discord_send_history", Runs::kMain,
        [](const Context& c, const Args&) { return answered(get_discord_send_history(c.state)); }},
    Command{"discord_open_social_settings", Runs::kMain,
            [](const Context& c, const Args&) {
              return answered(discord_open_social_settings(*c.state->discord));
            }},
    Command{"discord_open_message_in_discord", Runs::kMain,
            [](const Context& c, const Args& args) {
              auto id = args.text("messageId");
              if (!id) return rejected(id.error());
              return answered(discord_open_message_in_discord(*id, *c.state->discord));
            }},
    // The two sends wait for the chat service's answer (up to its time-out), and a drop may
    // upload first: threads of their own, like the uploads.
    Command{"discord_send_text", Runs::kLong,
            [](const Context& c, const Args& args) {
              auto input = args.record("input", record_reader([](const nlohmann::json& v) {
                                         return discord::models::read_direct_message_input(v);
                                       }));
              if (!input) return rejected(input.error());
              return answered(discord_send_text(*input, *c.state->discord));
            }},
    Command{"send_drop_to_discord_friend", Runs::kLong,
            [](const Context& c, const Args& args) {
              auto request = args.record("request", record_reader([](const nlohmann::json& v) {
                                           return discord::models::read_send_drop_request(v);
                                         }));
              if (!request) return rejected(request.error());
              return answered(
                  send_drop_to_discord_friend(*request, c.app, c.state, *c.state->discord));
            }},
};

// Exact, case-sensitive match by linear search. The pointer leads into the constant table, so
// tasks may keep it after dispatch has returned. Null means the name is unknown.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Runs one handler. An exception escaping a body (it has already poisoned any state lock it
// held) becomes "BACKGROUND_TASK_ERROR" rather than leaving the page without an answer.
Answer run(const Command& command, const Context& context, const Invocation& invocation) {
  try {
    // Args refers to the invocation's JSON without copying it. Both live until the handler
    // returns, which is enough because handlers copy out what they pass on.
    Args args(invocation.command, invocation.args);
    return command.handler(context, args);
  } catch (const std::exception& failure) {
    return failed(join_error(failure.what()));
  } catch (...) {
    // Something that is not a std::exception carries no text to keep, so a fixed cause stands in.
    return failed(join_error("unknown failure"));
  }
}

// The one exit for answers: exactly one of resolve and reject is called for each answer.
void deliver(const Resolver& resolver, Answer answer) {
  if (answer.ok) {
    resolver.resolve(std::move(answer.json));
  } else {
    resolver.reject(std::move(answer.json));
  }
}

}  // namespace

Dispatcher::Dispatcher(state::AppState state, app::AppHandlePtr app, runtime::Runtime& runtime)
    : state_(std::move(state)), app_(std::move(app)), runtime_(runtime) {}

// False means the name is unknown and nothing was started or answered here, which leaves the reply
// to the caller. True means the command was answered or handed to the runtime, even if it then
// fails: a rejected command still returns true.
bool Dispatcher::dispatch(Invocation invocation) {
  const Command* command = find_command(invocation.command);
  if (command == nullptr) return false;
  // The context copies the state and app handles, so a task started below does not reach back into
  // the dispatcher for them.
  Context context{state_, app_, &runtime_};
  if (command->runs == Runs::kMain) {
    // The resolver is called before dispatch returns, so callers must be ready for an answer
    // during the call itself.
    deliver(invocation.resolver, run(*command, context, invocation));
    return true;
  }
  // The receiver is not kept: the task answers through the resolver, and a task that never
  // runs drops its resolver, which then rejects.
  auto task = [command, context = std::move(context), invocation = std::move(invocation)] {
    // Runs later on another thread with everything captured by value. The command pointer is the
    // exception, and it refers to constant data.
    deliver(invocation.resolver, run(*command, context, invocation));
  };
  // Long commands go through spawn_long so that one lasting minutes does not hold a worker the
  // short ones need. kTask and kPool both take the ordinary path.
  if (command->runs == Runs::kLong) {
    runtime_.spawn_long(std::move(task));
  } else {
    runtime_.spawn(std::move(task));
  }
  return true;
}

// The text for a name that dispatch refused: "foo" gives "Command foo not found".
std::string not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace commands
