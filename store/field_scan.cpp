#include "store/field_scan.h"

#include <cstring>

#include "text/ascii_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char DeletedFlag = '*';

bool IsLowerLetter(char character) {
    return character >= 'a' && character <= 'z';
}

bool IsUpperLetter(char character) {
    return character >= 'A' && character <= 'Z';
}

// How much of a field's bytes is its value: up to the first NUL, less the
// blanks at the end.
std::size_t ValueTextLength(const char* value, std::size_t length) {
    return WithoutTrailingBlanks(std::string_view(value, ::strnlen(value, length))).size();
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at from that is a or b.
int HitsAt(const char* from, __m128i a, __m128i b) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)));
}
#endif

// The first byte of from[0, length) that is a or b, or nullptr. Sixteen
// bytes at a time while they last; the last sixteen of a range longer than
// that are looked at once more rather than one by one.
const char* FindEither(const char* from, std::size_t length, char a, char b) {
    std::size_t at = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        const __m128i wantA = _mm_set1_epi8(a);
        const __m128i wantB = _mm_set1_epi8(b);
        for (; at + 16 <= length; at += 16) {
            const int hits = HitsAt(from + at, wantA, wantB);
            if (hits != 0)
                return from + at + __builtin_ctz(static_cast<unsigned>(hits));
        }
        if (at == length)
            return nullptr;
        const std::size_t lastBlock = length - 16;
        const int hits = HitsAt(from + lastBlock, wantA, wantB) >> (at - lastBlock);
        return hits != 0 ? from + at + __builtin_ctz(static_cast<unsigned>(hits)) : nullptr;
    }
#endif
    for (; at < length; ++at) {
        if (from[at] == a || from[at] == b)
            return from + at;
    }
    return nullptr;
}

}  // namespace

FieldScan::FieldScan(RecordLayout layout, std::string_view searchValue, std::uint16_t matchMode)
    : layout_(layout), searchValue_(searchValue), matchMode_(matchMode) {
    never_ = matchMode > EqualsWithCase || searchValue.empty() ||
             searchValue.size() > layout.valueLength;
    if (never_)
        return;
    const char first = searchValue.front();
    firstByte_ = otherFirstByte_ = first;
    if (matchMode == ContainsIgnoringCase) {
        // Lowered, no byte of the value is ever an upper-case letter.
        never_ = IsUpperLetter(first);
        if (IsLowerLetter(first))
            otherFirstByte_ = static_cast<char>(first - 'a' + 'A');
    } else if (matchMode == EqualsIgnoringCase) {
        firstByte_ = FoldAsciiLetter(first);
        otherFirstByte_ = LowerAsciiLetter(first);
    }
}

std::size_t FieldScan::FirstMatch(const char* records, std::size_t count, std::size_t first) const {
    if (never_)
        return NoMatch;
    for (std::size_t i = first; i < count; ++i) {
        if (RecordMatches(records + i * layout_.stride))
            return i;
    }
    return NoMatch;
}

std::size_t FieldScan::LastMatch(const char* records, std::size_t end) const {
    if (never_)
        return NoMatch;
    for (std::size_t i = end; i > 0; --i) {
        if (RecordMatches(records + (i - 1) * layout_.stride))
            return i - 1;
    }
    return NoMatch;
}

bool FieldScan::RecordMatches(const char* record) const {
    if (never_ || record[0] == DeletedFlag)
        return false;
    const char* value = record + layout_.valueOffset;
    if (matchMode_ == ContainsIgnoringCase || matchMode_ == ContainsWithCase)
        return ValueContains(value);
    return ValueEquals(value);
}

// Each place the first byte is found is compared in full; the value's own
// length (its NUL and its trailing blanks) is worked out only for a place
// that compares, and the search value must lie inside it.
bool FieldScan::ValueContains(const char* value) const {
    const std::size_t starts = layout_.valueLength - searchValue_.size() + 1;
    const char* end = value + starts;
    for (const char* at = value; at < end; ++at) {
        at = FindEither(at, static_cast<std::size_t>(end - at), firstByte_, otherFirstByte_);
        if (at == nullptr)
            return false;
        if (RestMatches(at)) {
            const auto reach = static_cast<std::size_t>(at - value) + searchValue_.size();
            return reach <= ValueTextLength(value, layout_.valueLength);
        }
    }
    return false;
}

bool FieldScan::ValueEquals(const char* value) const {
    if (value[0] != firstByte_ && value[0] != otherFirstByte_)
        return false;
    return RestMatches(value) && ValueTextLength(value, layout_.valueLength) == searchValue_.size();
}

// The search value's bytes after its first against those at value.
bool FieldScan::RestMatches(const char* value) const {
    const std::size_t length = searchValue_.size();
    switch (matchMode_) {
        case ContainsIgnoringCase:
            for (std::size_t i = 1; i < length; ++i) {
                if (LowerAsciiLetter(value[i]) != searchValue_[i])
                    return false;
            }
            return true;
        case EqualsIgnoringCase:
            for (std::size_t i = 1; i < length; ++i) {
                if (FoldAsciiLetter(value[i]) != FoldAsciiLetter(searchValue_[i]))
                    return false;
            }
            return true;
        default:
            return std::memcmp(value + 1, searchValue_.data() + 1, length - 1) == 0;
    }
}
