#include "guestbook/change_admission.h"

#include "request/cgi_environment.h"
#include "request/cgi_intake.h"
#include "request/run_state.h"
#include "store/ascii_text.h"
#include "store/change_counts.h"

namespace {

// A GET is what an <img> or a link on any page makes a browser send.
bool IsPosted(const CgiEnvironment& environment) {
    return EqualsIgnoringAsciiCase(environment[RequestMethod], "POST");
}

// A browser that sends Sec-Fetch-Site says itself where a form came from:
// "same-origin" from a page of this site, "none" when the visitor asked for
// it directly (a bookmark, the address bar). "same-site" is a page of
// another host under the same domain, and "cross-site" any other.
bool IsFetchFromThisSite(const CgiEnvironment& environment) {
    const std::string_view site = environment.Value("HTTP_SEC_FETCH_SITE");
    return site.empty() || EqualsIgnoringAsciiCase(site, "same-origin") ||
           EqualsIgnoringAsciiCase(site, "none");
}

// A browser names the page a form came from in Origin (or, older ones and
// some privacy settings, only in Referer). Neither header comes from a
// plain client or from a browser told to withhold them, and no Host from a
// server that does not pass one on: those are taken, since there is
// nothing to compare, and a forged form always reaches us through a
// visitor's browser, which sends them.
bool IsPostedFromThisSite(const CgiEnvironment& environment) {
    if (!IsFetchFromThisSite(environment))
        return false;
    const std::string_view host = environment.Value("HTTP_HOST");
    if (host.empty())
        return true;
    const std::string_view origin = environment.Value("HTTP_ORIGIN");
    if (!origin.empty())
        return NamesSameHost(origin, host);
    const std::string_view referer = environment.Value("HTTP_REFERER");
    if (!referer.empty())
        return NamesSameHost(referer, host);
    return true;
}

// A run with no client address (started by hand, or by a server that does
// not say) is not counted.
bool IsWithinChangeLimit(const Table& site, const CgiEnvironment& environment,
                         std::string_view limitSetting, LockWaitAllowance& lockWait) {
    const std::string_view address = environment[RemoteAddr];
    const unsigned limit = ChangeLimitPerMinute(limitSetting);
    if (address.empty() || limit == 0)
        return true;
    return CountChange(site, address, limit, lockWait) != ChangeCount::OverLimit;
}

bool Refuse(Run& run, std::string_view message) {
    run.status.Set(message);
    return false;
}

}  // namespace

bool AdmitTableChange(Run& run) {
    if (!IsPosted(run.request.environment))
        return Refuse(run, NotPostedMessage);
    if (!IsPostedFromThisSite(run.request.environment))
        return Refuse(run, OtherSiteMessage);
    if (!IsWithinChangeLimit(run.table, run.request.environment, run.settings.changeLimit,
                             run.lockWait))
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
