-- lighttpd's refusal of what the guestbook's set-up never serves (mod_magnet,
-- run by /etc/lighttpd/conf-available/50-marrowby.conf): the table and its
-- files under any URL, and the echo page to a client off loopback. Answered
-- here, the 403 carries the same headers as every other answer.
lighty.r.resp_header["Content-Type"] = "text/plain"
lighty.r.resp_body.set({ "Forbidden.\n" })
return 403
