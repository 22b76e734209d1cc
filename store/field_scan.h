// Looking through a stretch of records, as they lie in the table file, for
// those whose searched value matches the search value: the guestbook's
// search at the speed of reading the table.
//
// A record matches when its flag byte is not "*" and its value, taken as
// the store takes it (the field's bytes up to the first NUL, the trailing
// blanks cut), meets the search value under the match mode. Of each record
// only the searched field's bytes are looked at: the scan looks for the
// search value's first byte (either case, where case is folded) sixteen
// bytes at a time, and compares the rest only where it finds one. A
// comparison never runs past the field's last byte, so a value never
// matches across two fields or two records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// How a field value is compared with the search value.
enum MatchMode : std::uint16_t {
    ContainsIgnoringCase = 0,  // the value lowered (A-Z) holds the search value
    ContainsWithCase = 1,      // the value holds the search value
    EqualsIgnoringCase = 2,    // the value is the search value, A-Z without case
    EqualsWithCase = 3,        // the value is the search value exactly
    // Any other mode matches nothing.
};

// Where the records lie in a stretch and where the searched value lies in
// each of them.
struct RecordLayout {
    std::size_t stride = 0;       // from one record's start to the next's
    std::size_t valueOffset = 0;  // the searched field's first byte in a record
    std::size_t valueLength = 0;  // its stored length
};

class FieldScan {
  public:
    static constexpr std::size_t NoMatch = static_cast<std::size_t>(-1);

    // searchValue as the search validated it: under ContainsIgnoringCase
    // already lowered (a letter A-Z left in it matches nothing, as the
    // value's letters are lowered before they are compared).
    FieldScan(RecordLayout layout, std::string_view searchValue, std::uint16_t matchMode);

    // The first record of records[first, count) that matches, or NoMatch.
    // records holds count records laid out as the layout says.
    std::size_t FirstMatch(const char* records, std::size_t count, std::size_t first = 0) const;
    // The last record of records[0, end) that matches, or NoMatch.
    std::size_t LastMatch(const char* records, std::size_t end) const;

    bool RecordMatches(const char* record) const;

  private:
    bool ValueContains(const char* value) const;
    bool ValueEquals(const char* value) const;
    bool RestMatches(const char* value) const;

    RecordLayout layout_;
    std::string_view searchValue_;
    std::uint16_t matchMode_;
    bool never_ = false;  // nothing can match: skip every record
    // The bytes a value's first compared byte may be: the same twice where
    // case does not count.
    char firstByte_ = 0;
    char otherFirstByte_ = 0;
};
