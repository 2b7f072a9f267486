-- wrk script: every request is one tools/call of read_local_doc in the session BENCH_SESSION,
-- with an id unique across threads and requests. An answer counts only when it is the expected
-- tool result: status 200, an application/json body, a JSON-RPC result (no error) carrying the
-- document's text (BENCH_EXPECT) and not marked isError. Prints a JSON summary line at the end.
local threads = {}

function setup(thread)
  thread:set("thread_number", #threads)
  table.insert(threads, thread)
end

function init(args)
  counter = 0
  expected = 0
  unexpected = 0
  wrong_framing = 0
  expect = os.getenv("BENCH_EXPECT")
  wrk.method = "POST"
  wrk.path = "/mcp"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["Accept"] = "application/json, text/event-stream"
  wrk.headers["Authorization"] = os.getenv("BENCH_AUTH")
  wrk.headers["Mcp-Session-Id"] = os.getenv("BENCH_SESSION")
  wrk.headers["MCP-Protocol-Version"] = "2025-11-25"
end

function request()
  counter = counter + 1
  local body = string.format(
    '{"jsonrpc":"2.0","id":"%d-%d","method":"tools/call","params":{"name":"read_local_doc",' ..
    '"arguments":{"vault":"bench","path":"docs/bench.md"}}}', thread_number, counter)
  return wrk.format(nil, nil, nil, body)
end

local function content_type(headers)
  for name, value in pairs(headers) do
    if string.lower(name) == "content-type" then return string.lower(value) end
  end
  return ""
end

function response(status, headers, body)
  if string.sub(content_type(headers), 1, 16) ~= "application/json" then
    wrong_framing = wrong_framing + 1
  elseif status == 200 and string.find(body, '"result"', 1, true)
      and not string.find(body, '"error"', 1, true)
      and not string.find(body, '"isError":true', 1, true)
      and string.find(body, expect, 1, true) then
    expected = expected + 1
    return
  end
  unexpected = unexpected + 1
end

function done(summary, latency, requests)
  local good, bad, framing = 0, 0, 0
  for _, thread in ipairs(threads) do
    good = good + thread:get("expected")
    bad = bad + thread:get("unexpected")
    framing = framing + thread:get("wrong_framing")
  end
  local e = summary.errors
  io.write(string.format(
    '{"requests":%d,"expected":%d,"unexpected":%d,"wrong_framing":%d,"duration_us":%d,' ..
    '"p50_us":%d,"p99_us":%d,"non2xx":%d,"socket_errors":%d}\n',
    summary.requests, good, bad, framing, summary.duration, latency:percentile(50),
    latency:percentile(99), e.status, e.connect + e.read + e.write + e.timeout))
end
