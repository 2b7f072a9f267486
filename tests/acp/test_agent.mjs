// A scripted ACP agent built on the published ACP SDK, for tests that drive real sessions.
//
// Behaviour comes from the environment, so that one program serves every test:
//   TEST_AGENT      JSON object with the script (keys below; all optional)
//   TEST_AGENT_LOG  file to which the agent appends one JSON line per thing it saw or did
//
// Script keys:
//   http            mcpCapabilities.http in the initialize answer (default true)
//   initializeLine  a line written to standard output in place of the initialize answer, which
//                   is then never given
//   authMethods     the advertised authentication methods (default [])
//   authFailures    how many session/new requests fail with -32000 before one succeeds (default 0)
//   configOptions   configOptions of the session/new answer (absent: none reported)
//   refuseConfig    values that session/set_config_option refuses (with -32602 and data)
//   configDelay     milliseconds before session/set_config_option is answered
//   afterNew        session updates sent right after the session/new answer
//   newDelay        milliseconds before session/new is answered; "never" for no answer at all
//   turns           one list of steps per turn; the last list serves every later turn
//   spawnChild      start a long-lived child process of the agent (its pid is logged)
//   setsidChild     start `setsid sleep 300`, which leaves the agent's group and session (its pid
//                   is logged as a child's)
//   stubborn        ignore SIGTERM and the end of standard input (only SIGKILL ends it or its child)
//
// Steps of a turn:
//   {"echo":true}                 agent_message_chunk with the prompt's text
//   {"update":{...}}              a session/update with that update
//   {"permission":{...}}          session/request_permission (toolCall, options); the outcome is
//                                 reported back as agent_message_chunk "outcome:<json>"
//   {"permissions":[{...},...]}   several requests at once, outcomes reported in order
//   {"waitCancel":true}           wait for session/cancel
//   {"hang":true}                 never finish the turn, whatever comes
//   {"sleep":ms}
//   {"crash":code}                exit the process
//   {"exitSoon":ms}               exit the process that long after this step, between turns
//   {"fail":{code,message,data}}  answer the prompt with that error
//   {"unknownRequest":method}     send that request to the client; report "unknown:<code>"
//   {"notify":{method,params}}    send that notification to the client
//   {"garbage":text}              write a line that is not JSON to standard output
//   {"stderr":{"bytes":n}}        write a line of n "x" to standard error ({"text":t}: that text)
//   {"end":reason}                answer the prompt with that stop reason ("auto": "cancelled"
//                                 when a cancel came during the turn, else "end_turn")
import { spawn } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";
import { Readable, Writable } from "node:stream";
import { agent, methods, ndJsonStream, RequestError } from "@agentclientprotocol/sdk";

const script = JSON.parse(process.env.TEST_AGENT ?? "{}");
const logFile = process.env.TEST_AGENT_LOG;

function log(entry) {
  if (logFile) appendFileSync(logFile, JSON.stringify({ pid: process.pid, ...entry }) + "\n");
}

function orderedEnvironment() {
  return readFileSync("/proc/self/environ", "latin1")
    .split("\0")
    .filter((entry) => entry.length > 0);
}

function processGroup() {
  const stat = readFileSync("/proc/self/stat", "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
}

log({ event: "start", argv: process.argv.slice(2), env: orderedEnvironment(), pgid: processGroup() });

if (script.spawnChild) {
  const keep = script.stubborn ? "process.on('SIGTERM', () => {}); " : "";
  const child = spawn(process.execPath, ["-e", keep + "setInterval(() => {}, 1000)"], { stdio: "ignore" });
  log({ event: "child", childPid: child.pid });
}
if (script.setsidChild) {
  const child = spawn("/usr/bin/setsid", ["/bin/sleep", "300"], { stdio: "ignore" });
  log({ event: "child", childPid: child.pid });
}
if (script.stubborn) {
  process.on("SIGTERM", () => log({ event: "sigterm ignored" }));
  setInterval(() => {}, 1000);
}

let sessionCounter = 0;
let sessionNewCalls = 0;
let turnCounter = 0;
const cancelWaiters = new Set();
let cancelledDuringTurn = false;

function textChunk(text) {
  return { sessionUpdate: "agent_message_chunk", content: { type: "text", text } };
}

async function runStep(step, context) {
  const { client, sessionId, promptText } = context;
  const update = (u) => client.notify(methods.client.session.update, { sessionId, update: u });
  if (step.echo) return update(textChunk(promptText));
  if (step.update) return update(step.update);
  // A flood of chunks, or one chunk too large to be written into the script itself.
  if (step.chunks) {
    for (let i = 0; i < step.chunks.times; i++) await update(textChunk(step.chunks.text));
    return;
  }
  if (step.bigChunk) return update(textChunk(step.bigChunk.char.repeat(step.bigChunk.length)));
  if (step.permission || step.permissions) {
    const requests = step.permissions ?? [step.permission];
    const outcomes = await Promise.all(
      requests.map((request) =>
        client.request(methods.client.session.requestPermission, { sessionId, ...request }),
      ),
    );
    for (const answer of outcomes) {
      log({ event: "permission outcome", outcome: answer.outcome });
      await update(textChunk("outcome:" + JSON.stringify(answer.outcome)));
    }
    return;
  }
  if (step.waitCancel) {
    if (!cancelledDuringTurn) await new Promise((resolve) => cancelWaiters.add(resolve));
    return;
  }
  if (step.hang) return new Promise(() => {});
  if (step.sleep) return new Promise((resolve) => setTimeout(resolve, step.sleep));
  if (step.crash !== undefined) {
    log({ event: "crash" });
    process.exit(step.crash);
  }
  if (step.exitSoon !== undefined) {
    setTimeout(() => {
      log({ event: "crash" });
      process.exit(0);
    }, step.exitSoon);
    return;
  }
  if (step.fail) throw new RequestError(step.fail.code, step.fail.message, step.fail.data);
  if (step.unknownRequest) {
    try {
      await client.request(step.unknownRequest, {});
      return update(textChunk("unknown:answered"));
    } catch (error) {
      log({ event: "unknown request answered", code: error.code, message: error.message });
      return update(textChunk("unknown:" + error.code));
    }
  }
  if (step.notify) return client.notify(step.notify.method, step.notify.params ?? {});
  if (step.garbage !== undefined) {
    process.stdout.write(step.garbage + "\n");
    return;
  }
  if (step.stderr !== undefined) {
    // Writes to a pipe are synchronous: a reader that stops draining it blocks the agent here.
    process.stderr.write((step.stderr.text ?? "x".repeat(step.stderr.bytes)) + "\n");
    return;
  }
  throw new Error("unknown step " + JSON.stringify(step));
}

const app = agent({ name: "quevra-test-agent" })
  .onRequest(methods.agent.initialize, ({ params }) => {
    log({ event: "request", method: "initialize", params });
    if (script.initializeLine !== undefined) {
      process.stdout.write(script.initializeLine + "\n");
      return new Promise(() => {});
    }
    return {
      protocolVersion: 1,
      agentCapabilities: {
        loadSession: false,
        promptCapabilities: {},
        mcpCapabilities: { http: script.http ?? true, sse: false },
      },
      authMethods: script.authMethods ?? [],
      agentInfo: { name: "quevra-test-agent", version: "1.0.0" },
    };
  })
  .onRequest(methods.agent.authenticate, ({ params }) => {
    log({ event: "request", method: "authenticate", params });
    return {};
  })
  .onRequest(methods.agent.session.new, async ({ params, client }) => {
    log({ event: "request", method: "session/new", params });
    if (script.newDelay === "never") await new Promise(() => {});
    if (script.newDelay) await new Promise((resolve) => setTimeout(resolve, script.newDelay));
    sessionNewCalls += 1;
    if (sessionNewCalls <= (script.authFailures ?? 0)) throw RequestError.authRequired();
    sessionCounter += 1;
    const sessionId = `session-${sessionCounter}`;
    if (script.afterNew) {
      setTimeout(async () => {
        for (const u of script.afterNew) {
          await client.notify(methods.client.session.update, { sessionId, update: u });
        }
      }, 20);
    }
    const answer = { sessionId };
    if (script.configOptions !== undefined) answer.configOptions = script.configOptions;
    return answer;
  })
  .onRequest(methods.agent.session.setConfigOption, async ({ params }) => {
    log({ event: "request", method: "session/set_config_option", params });
    if (script.configDelay) await new Promise((resolve) => setTimeout(resolve, script.configDelay));
    if ((script.refuseConfig ?? []).includes(params.value)) {
      throw new RequestError(-32602, "Invalid params", { configId: params.configId, value: params.value });
    }
    const options = structuredClone(script.configOptions ?? []);
    for (const option of options) if (option.id === params.configId) option.currentValue = params.value;
    return { configOptions: options };
  })
  .onRequest(methods.agent.session.prompt, async ({ params, client }) => {
    log({ event: "request", method: "session/prompt", params });
    const turns = script.turns ?? [[{ echo: true }, { end: "end_turn" }]];
    const steps = turns[Math.min(turnCounter, turns.length - 1)];
    turnCounter += 1;
    cancelledDuringTurn = false;
    const promptText = params.prompt.map((block) => block.text ?? "").join("");
    const context = { client, sessionId: params.sessionId, promptText };
    for (const step of steps) {
      if (step.end !== undefined) {
        const reason = step.end === "auto" ? (cancelledDuringTurn ? "cancelled" : "end_turn") : step.end;
        log({ event: "turn end", stopReason: reason });
        return { stopReason: reason };
      }
      await runStep(step, context);
    }
    const reason = cancelledDuringTurn ? "cancelled" : "end_turn";
    log({ event: "turn end", stopReason: reason });
    return { stopReason: reason };
  })
  .onNotification(methods.agent.session.cancel, ({ params }) => {
    log({ event: "cancel", params });
    cancelledDuringTurn = true;
    for (const resolve of cancelWaiters) resolve();
    cancelWaiters.clear();
  });

const connection = app.connect(
  ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)),
);
connection.closed.then(() => {
  log({ event: "closed" });
  if (!script.stubborn) process.exit(0);
});
