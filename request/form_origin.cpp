#include "request/form_origin.h"

#include "text/ascii_text.h"

namespace {

// A browser that sends Sec-Fetch-Site says itself where a form came from:
// "same-origin" from a page of this site, "none" when the visitor asked for
// it directly (a bookmark, the address bar). "same-site" is a page of
// another host under the same domain, and "cross-site" any other.
bool IsFetchFromThisSite(const FormOrigin& from) {
    return from.fetchSite.empty() || EqualsIgnoringAsciiCase(from.fetchSite, "same-origin") ||
           EqualsIgnoringAsciiCase(from.fetchSite, "none");
}

}  // namespace

// A browser names the page a form came from in Origin (or, older ones and
// some privacy settings, only in Referer). Neither header comes from a
// plain client or from a browser told to withhold them, and no Host from a
// server that does not pass one on: those are taken, since there is
// nothing to compare, and a forged form always reaches us through a
// visitor's browser, which sends them.
bool IsPostedFromThisSite(const FormOrigin& from) {
    if (!IsFetchFromThisSite(from))
        return false;
    if (from.host.empty())
        return true;
    if (!from.origin.empty())
        return NamesSameHost(from.origin, from.host);
    if (!from.referer.empty())
        return NamesSameHost(from.referer, from.host);
    return true;
}

bool NamesSameHost(std::string_view url, std::string_view host) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return false;
    const std::string_view scheme = url.substr(0, schemeEnd);
    if (!EqualsIgnoringAsciiCase(scheme, "http") && !EqualsIgnoringAsciiCase(scheme, "https"))
        return false;
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    return !authority.empty() && EqualsIgnoringAsciiCase(authority, host);
}
