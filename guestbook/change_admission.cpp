#include "guestbook/change_admission.h"

#include "guestbook/run.h"
#include "request/cgi_environment.h"
#include "request/cgi_intake.h"
#include "request/form_origin.h"
#include "store/change_counts.h"
#include "store/file_access.h"
#include "text/ascii_text.h"

namespace {

// A GET is what an <img> or a link on any page makes a browser send.
bool IsPosted(const CgiEnvironment& environment) {
    return EqualsIgnoringAsciiCase(environment[RequestMethod], "POST");
}

// A run with no client address (started by hand, or by a server that does
// not say) is not counted.
bool IsWithinChangeLimit(Run& run) {
    const std::string_view address = run.request.environment[RemoteAddr];
    const unsigned limit = run.settings.changeLimit;
    if (address.empty() || limit == 0)
        return true;
    const CountedChange counted = CountChange(run.table.files, address, limit, run.lockWait);
    // A counts file that cannot be used lets the change through, and says
    // why in the error log.
    LogFailure(counted.failure);
    return counted.count != ChangeCount::OverLimit;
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
