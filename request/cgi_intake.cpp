#include "request/cgi_intake.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <new>

#include "text/ascii_text.h"

namespace {

// The value of each byte as a hex digit; every byte that is not one is 0,
// which is how "%G1" comes to mean the byte 1.
constexpr std::array<std::uint8_t, 256> HexDigitTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    return table;
}();

std::unique_ptr<char[]> AllocateText(std::size_t size) {
    try {
        return std::make_unique_for_overwrite<char[]>(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool IsDecimalSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// CONTENT_LENGTH by the rules of a C decimal conversion (leading white space,
// an optional sign, the digits up to the first non-digit; 0 when there are
// none), held wide enough that no announced length can wrap around.
std::int64_t AnnouncedLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsDecimalSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr std::int64_t ceiling = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > ceiling)
            value = ceiling;
    }
    return negative ? -value : value;
}

// A pipe may hand the body over in pieces: read until all of it is here or
// the input has ended.
class StandardInput final : public RequestBody {
  public:
    std::size_t Read(char* buffer, std::size_t size) override {
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(STDIN_FILENO, buffer + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
};

StandardInput standardInput;

bool ReadPostRequest(Request& request) {
    if (!EqualsIgnoringAsciiCase(request.environment[ContentType],
                                 "application/x-www-form-urlencoded"))
        return false;
    std::int64_t announced = AnnouncedLength(request.environment[ContentLength]);
    if (announced < 0 || announced > static_cast<std::int64_t>(MaxFormDataLength))
        return false;
    request.formDataLength = static_cast<std::uint16_t>(announced);
    RequestBody& body = request.input.body != nullptr ? *request.input.body : StandardInputBody();
    return ReadPostBody(body, request.formDataLength, request.form) == BodyRead::Done;
}

bool ReadGetRequest(Request& request) {
    // Decoded straight from the environment's own text.
    std::string_view query = request.environment[QueryString];
    if (query.size() > MaxFormDataLength)
        return false;
    request.formDataLength = static_cast<std::uint16_t>(query.size());
    return DecodeFormData(query, request.form);
}

}  // namespace

RequestBody& StandardInputBody() {
    return standardInput;
}

bool FormList::Append(std::unique_ptr<char[]> name, std::unique_ptr<char[]> value) {
    std::unique_ptr<FormPair> pair;
    try {
        pair = std::make_unique<FormPair>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    pair->name = std::move(name);
    pair->value = std::move(value);
    FormPair* added = pair.get();
    if (last_ == nullptr) {
        first_ = std::move(pair);
    } else {
        last_->next = std::move(pair);
    }
    last_ = added;
    return true;
}

void FormList::Clear() {
    while (first_) first_ = std::move(first_->next);
    last_ = nullptr;
}

bool ReadRequest(Request& request) {
    request.form.Clear();
    request.formDataLength = 0;
    request.environment = ReadCgiEnvironment(request.input.parameters);
    const CgiEnvironment& environment = request.environment;
    request.origin = {environment.Value("HTTP_SEC_FETCH_SITE"), environment.Value("HTTP_HOST"),
                      environment.Value("HTTP_ORIGIN"), environment.Value("HTTP_REFERER")};
    std::string_view method = request.environment[RequestMethod];
    // The query string of a POST is never looked at.
    if (EqualsIgnoringAsciiCase(method, "POST"))
        return ReadPostRequest(request);
    if (EqualsIgnoringAsciiCase(method, "GET"))
        return ReadGetRequest(request);
    return false;
}

BodyRead ReadPostBody(RequestBody& source, std::uint16_t length, FormList& form) {
    if (length == 0)
        return BodyRead::Done;
    std::unique_ptr<char[]> body = AllocateText(length);
    if (!body)
        return BodyRead::OutOfMemory;
    if (source.Read(body.get(), length) < length)
        return BodyRead::CutShort;
    return DecodeFormData({body.get(), length}, form) ? BodyRead::Done : BodyRead::OutOfMemory;
}

bool DecodeFormData(std::string_view text, FormList& form) {
    // A name runs to the first "=" (an "&" before it belongs to the name); its
    // value runs to the next "&" (a further "=" belongs to the value). Escapes
    // are decoded only after this split, so %3D and %26 stay inside.
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t equals = text.find('=', position);
        if (equals == std::string_view::npos)
            return true;  // trailing text without "=" forms no pair
        std::unique_ptr<char[]> name =
            DecodeFormComponent(text.substr(position, equals - position));
        if (!name)
            return false;
        std::size_t valueStart = equals + 1;
        std::size_t ampersand = text.find('&', valueStart);
        std::size_t valueEnd = ampersand == std::string_view::npos ? text.size() : ampersand;
        std::unique_ptr<char[]> value =
            DecodeFormComponent(text.substr(valueStart, valueEnd - valueStart));
        if (!value)
            return false;
        if (!form.Append(std::move(name), std::move(value)))
            return false;
        if (ampersand == std::string_view::npos)
            return true;
        position = ampersand + 1;
    }
    return true;
}

std::unique_ptr<char[]> DecodeFormComponent(std::string_view segment) {
    std::unique_ptr<char[]> decoded = AllocateText(segment.size() + 1);
    if (!decoded)
        return nullptr;
    enum class State { Normal, FirstDigit, SecondDigit } state = State::Normal;
    std::size_t length = 0;
    unsigned escaped = 0;
    for (char c : segment) {
        unsigned digit = HexDigitTable[static_cast<unsigned char>(c)];
        switch (state) {
            case State::Normal:
                if (c == '%') {
                    state = State::FirstDigit;
                } else {
                    decoded[length++] = c == '+' ? ' ' : c;
                }
                break;
            case State::FirstDigit:
                escaped = digit * 16;
                state = State::SecondDigit;
                break;
            case State::SecondDigit:
                decoded[length++] = static_cast<char>(escaped + digit);
                state = State::Normal;
                break;
        }
    }
    decoded[length] = '\0';
    return decoded;
}

void ReleaseRequestMemory(Request& request) {
    request.form.Clear();
}
