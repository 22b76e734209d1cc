-- lighttpd's per-address limit on requests (mod_magnet, run for every
-- request before anything else). Each client address has a bucket of
-- Burst requests, refilled at PerSecond; a request finding it empty is
-- answered 429 with a Retry-After. A person paging through the book, at
-- two requests a page (the page and its banner), never comes near it.
--
-- An IPv4 address counts alone; an IPv6 one by its /64, the network one
-- visitor's machine is given, whose other addresses it may take at will.
-- IPv4 seen as IPv6 (::ffff:a.b.c.d, and 64:ff9b::/96 of a translator)
-- counts by its IPv4 address.
--
-- lighttpd runs each request's script in an environment of its own, so
-- the buckets live in package.loaded, which lasts as long as the server.
local Burst = 300
local PerSecond = 10
local SweepSeconds = 60

local state = package.loaded["marrowby.flood-limit"]
if not state then
  state = { buckets = {}, swept = os.time() }
  package.loaded["marrowby.flood-limit"] = state
end

local now = os.time()
local buckets = state.buckets

-- A bucket idle long enough to be full again is the same as none.
if now - state.swept >= SweepSeconds then
  for address, bucket in pairs(buckets) do
    if (now - bucket.time) * PerSecond >= Burst then buckets[address] = nil end
  end
  state.swept = now
end

-- The count an address falls in: "a.b.c.d" for IPv4, the /64's first four
-- groups for IPv6.
local function counted_as(address)
  if not address:find(":", 1, true) then return address end
  local lower = address:lower()
  local v4 = lower:match("^::ffff:(%d+%.%d+%.%d+%.%d+)$") or lower:match("^64:ff9b::(%d+%.%d+%.%d+%.%d+)$")
  if v4 then return v4 end
  -- The eight groups, "::" filled with zeros.
  local head, tail = lower:match("^(.-)::(.*)$")
  local groups = {}
  local function add(part)
    for group in part:gmatch("[^:]+") do groups[#groups + 1] = tonumber(group, 16) or 0 end
  end
  if head then
    add(head)
    local after = {}
    for group in tail:gmatch("[^:]+") do after[#after + 1] = tonumber(group, 16) or 0 end
    for _ = 1, 8 - #groups - #after do groups[#groups + 1] = 0 end
    for _, group in ipairs(after) do groups[#groups + 1] = group end
  else
    add(lower)
  end
  if groups[1] == 0x64 and groups[2] == 0xff9b and groups[3] == 0 and groups[4] == 0
      and groups[5] == 0 and groups[6] == 0 and groups[7] and groups[8] then
    return string.format("%d.%d.%d.%d", groups[7] // 256, groups[7] % 256, groups[8] // 256, groups[8] % 256)
  end
  return string.format("%x:%x:%x:%x::/64", groups[1] or 0, groups[2] or 0, groups[3] or 0, groups[4] or 0)
end

local address = counted_as(lighty.r.req_attr["request.remote-addr"])
local bucket = buckets[address]
if bucket then
  bucket.tokens = math.min(Burst, bucket.tokens + (now - bucket.time) * PerSecond)
  bucket.time = now
else
  bucket = { tokens = Burst, time = now }
  buckets[address] = bucket
end

if bucket.tokens < 1 then
  lighty.r.resp_header["Retry-After"] = "1"
  lighty.r.resp_header["Content-Type"] = "text/plain"
  lighty.r.resp_body.set({ "Too many requests from your address - try later.\n" })
  return 429
end
bucket.tokens = bucket.tokens - 1
return 0
