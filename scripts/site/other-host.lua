-- lighttpd's answer to a request naming a host the site does not answer
-- for (mod_magnet, run by the $HTTP["host"] condition of lighttpd.conf in
-- place of the flood limit): 421 Misdirected Request, before any program
-- runs, with the same headers as every other answer.
lighty.r.resp_header["Content-Type"] = "text/plain"
lighty.r.resp_body.set({ "This site does not answer for that host name.\n" })
return 421
