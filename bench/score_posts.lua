-- The game's posts for wrk: its won-level post, the seven form fields in the game's order, as
-- the score service takes them; or its batch of play events. scripts/bench-scores sends them
-- to xmarks-server and, for the machine's ceiling, to nginx answering 201 to anything.
--   wrk -s bench/score_posts.lua URL -- many|one|events
-- many:   every post from a device, a player and a level of its own, so that none is a repeat;
-- one:    one device (one player) posting a new score each time, as one busy tablet would;
-- events: a batch of ten events of one attempt at a level after another (opened, failed at a
--         tile's cell and at the chest, a hint, a step back, a retry, a win) as JSON to
--         /api/v2/events, every batch from a device and a child of its own and under an
--         Idempotency-Key of its own. The levels' codes are of the form the service takes (it
--         keeps a code as it comes); the times are now by this machine's clock.
-- At the end one line for the script to read: requests, failed, seconds, p99_us.

local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("number", threads)
end

local mode
local count = 0
local started
local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }

function init(args)
  mode = args[1] or "many"
  if mode ~= "many" and mode ~= "one" and mode ~= "events" then
    error("score_posts.lua: many, one or events, not " .. mode)
  end
  started = os.time() * 1000
end

local function event(at, level, kind, more)
  return string.format('{"at":%d,"level":"BenchLevel%02d","number":%d,"kind":"%s"%s}', at, level, level, kind,
    more and ("," .. more) or "")
end

local function batch()
  local udid = string.format("bench-%d-%d", number, count)
  local name = string.format("Bench %d-%d", number, count)
  local level = count % 50 + 1
  local at = started + count
  local cell = (count * 7) % 64
  local events = {
    event(at, level, "opened"),
    event(at + 1, level, "ended", string.format('"reason":"tile","tile":"Bomb","cell":%d', cell)),
    event(at + 2, level, "hint", '"followed":true'),
    event(at + 3, level, "ended", string.format('"reason":"tile","tile":"Zombie","cell":%d', (cell + 9) % 64)),
    event(at + 4, level, "back"),
    event(at + 5, level, "ended", '"reason":"chest"'),
    event(at + 6, level, "retry"),
    event(at + 7, level, "hint", '"followed":false'),
    event(at + 8, level, "ended", string.format('"reason":"tile","tile":"Wall","cell":%d', (cell + 20) % 64)),
    event(at + 9, level, "won", string.format('"presses":%d,"seconds":%d.5,"fewest":6', 6 + count % 5, 10 + count % 50)),
  }
  local body = string.format('{"version":1,"name":"%s","udid":"%s","events":[%s]}', name, udid,
    table.concat(events, ","))
  return wrk.format("POST", nil, { ["Content-Type"] = "application/json", ["Idempotency-Key"] = udid }, body)
end

function request()
  count = count + 1
  if mode == "events" then return batch() end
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
