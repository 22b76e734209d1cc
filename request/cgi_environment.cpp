// placeholder until the CGI intake lands
