/*
 * Builds the byte image of a stored record from fixed-width fields, so that a test can compare it
 * with a slice of the table file.
 */
#include "tests/support/expected_record.h"

#include <algorithm>

namespace expected {

std::string Padded(std::string_view value, std::size_t length) {
    // A longer value loses its tail here; a shorter one gains blanks in the resize, so "Bob" at
    // length 5 ends in two.
    std::string text(value.substr(0, std::min(value.size(), length)));
    text.resize(length, ' ');
    return text;
}

std::string RecordBytes(char flag, std::string_view date, std::string_view time,
                        const guestbook::Entry& entry) {
    return std::string(1, flag) + Padded(date, 10) + Padded(time, 8) + Padded(entry.name, 40) +
           Padded(entry.address, 40) + Padded(entry.city, 20) + Padded(entry.state, 20) +
           Padded(entry.country, 20) + Padded(entry.postal, 20) + Padded(entry.phone, 20) +
           Padded(entry.email, 40) + Padded(entry.fax, 20) + Padded(entry.webPage, 60) +
           Padded(entry.comment, 254) + Padded(entry.password, 8);
}

}  // namespace expected
