-- The game's won-level post for wrk: the seven form fields in the game's order, as the
-- score service takes them. scripts/bench-scores sends it to xmarks-server and, for the
-- machine's ceiling, to nginx answering 201 to anything.
--   wrk -s bench/score_posts.lua URL -- many|one
-- many: every post from a device, a player and a level of its own, so that none is a repeat;
-- one:  one device (one player) posting a new score each time, as one busy tablet would.
-- At the end one line for the script to read: requests, failed, seconds, p99_us.

local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("number", threads)
end

local mode
local count = 0
local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }

function init(args)
  mode = args[1] or "many"
  if mode ~= "many" and mode ~= "one" then error("score_posts.lua: many or one, not " .. mode) end
end

function request()
  count = count + 1
  -- Thread and count make every post a score of its own: a repeat would be answered from
  -- what the service holds, not stored again.
  local udid, name
  if mode == "one" then
    udid, name = "bench-one-device", "Ada"
  else
    udid = string.format("bench-%d-%d", number, count)
    name = string.format("Bench %d-%d", number, count)
  end
  local body = string.format("name=%s&udid=%s&steps=%d&level=%d&duration=%d.%03d&redos=%d&obstades=%d",
    (name:gsub(" ", "+")), udid, count % 1000 + 1, count % 1000000 + 1, count % 10000000, number % 1000,
    count % 7, count % 3)
  return wrk.format("POST", nil, headers, body)
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("score_posts: requests %d failed %d seconds %.6f p99_us %d\n", summary.requests,
    e.status + e.connect + e.read + e.write + e.timeout, summary.duration / 1e6, latency:percentile(99)))
end
