-- lighttpd's per-address limit on requests (mod_magnet, run for every
-- request before anything else). Each client address has a bucket of
-- Burst requests, refilled at PerSecond; a request finding it empty is
-- answered 429 with a Retry-After. A person paging through the book, at
-- two requests a page (the page and its banner), never comes near it.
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

local address = lighty.r.req_attr["request.remote-addr"]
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
