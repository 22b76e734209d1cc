-- lighttpd's answer to a request for the guestbook naming a host it does not
-- answer for (mod_magnet, run by /etc/lighttpd/conf-available/
-- 50-marrowby.conf in place of the flood limit): 421 Misdirected Request,
-- before any program runs, with the same headers as every other answer.
lighty.r.resp_header["Content-Type"] = "text/plain"
lighty.r.resp_body.set({ "This site does not answer for that host name.\n" })
return 421
