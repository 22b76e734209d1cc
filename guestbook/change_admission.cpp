#include "guestbook/change_admission.h"

#include "guestbook/run.h"
#include "request/cgi_environment.h"
#include "request/cgi_intake.h"
#include "store/change_counts.h"
#include "text/ascii_text.h"

namespace {

// A GET is what an <img> or a link on any page makes a browser send.
bool IsPosted(const CgiEnvironment& environment) {
    return EqualsIgnoringAsciiCase(environment[RequestMethod], "POST");
}

// A browser that sends Sec-Fetch-Site says itself where a form came from:
// "same-origin" from a page of this site, "none" when the visitor asked for
// it directly (a bookmark, the address bar). "same-site" is a page of
// another host under the same domain, and "cross-site" any other.
bool IsFetchFromThisSite(const FormOrigin& from) {
    return from.fetchSite.empty() || EqualsIgnoringAsciiCase(from.fetchSite, "same-origin") ||
           EqualsIgnoringAsciiCase(from.fetchSite, "none");
}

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

// A run with no client address (started by hand, or by a server that does
// not say) is not counted.
bool IsWithinChangeLimit(Run& run) {
    const std::string_view address = run.request.environment[RemoteAddr];
    const unsigned limit = run.settings.changeLimit;
    if (address.empty() || limit == 0)
        return true;
    return CountChange(run.table.files, address, limit, run.lockWait) != ChangeCount::OverLimit;
}

bool Refuse(Run& run, std::string_view message) {
    run.status.Set(message);
    return false;
}

}  // namespace

bool AdmitTableChange(Run& run) {
    if (!IsPosted(run.request.environment))
        return Refuse(run, NotPostedMessage);
    if (!IsPostedFromThisSite(run.request.origin))
        return Refuse(run, OtherSiteMessage);
    if (!IsWithinChangeLimit(run))
        return Refuse(run, TooManyChangesMessage);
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

unsigned ChangeLimitPerMinute(std::string_view setting) {
    // Nine digits at most: any limit an operator means fits, and no
    // setting can wrap round to a small one.
    if (setting.empty() || setting.size() > 9)
        return DefaultChangeLimit;
    unsigned limit = 0;
    for (char c : setting) {
        if (c < '0' || c > '9')
            return DefaultChangeLimit;
        limit = limit * 10 + static_cast<unsigned>(c - '0');
    }
    return limit;
}
