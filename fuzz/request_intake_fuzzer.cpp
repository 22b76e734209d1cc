// Arbitrary bytes through the request intake and the form readers, the way a
// web server hands them over: as a POST body on standard input (with a
// CONTENT_LENGTH that is right, too long, or any text at all) or as a GET
// query string. The decoded pairs are checked against the decoding rules,
// and every reader is asked for every name at the widths the program uses,
// into buffers of exactly width + 1 bytes, so one byte too many is caught.
//
// The first input byte chooses the delivery; the rest is the form data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "guestbook/command_dispatch.h"
#include "request/cgi_intake.h"
#include "request/form_values.h"

namespace {

using fuzzing::Require;

enum class Delivery : std::uint8_t {
    ExactBody,       // POST with the body's own length
    ShortBody,       // POST announcing more bytes than arrive
    QueryString,     // GET, the data up to its first NUL (an environment text ends there)
    AnnouncedLength  // POST whose CONTENT_LENGTH is the data's first line
};
constexpr std::uint8_t DeliveryCount = 4;

// The names the guestbook's commands read, besides every name the data holds.
constexpr std::array<std::string_view, 24> KnownNames{
    "FILEBASE", "MENU",      "FUNCTION", "RECORD",    "PAGE",        "PASSWORD", "NAME", "ADDRESS",
    "CITY",     "STATE",     "COUNTRY",  "POSTAL",    "PHONE",       "EMAIL",    "FAX",  "WEBPAGE",
    "COMMENT",  "FIELDNAME", "FIELDNUM", "DIRECTION", "LOCATEVALUE", "MATCH",    "name", ""};

// The widths the program reads at: verbs, record numbers, every field.
constexpr std::array<std::uint16_t, 9> Widths{0, 1, 5, 8, 10, 20, 40, 60, 254};

// The decoding rules written out plainly, to hold the intake's pairs against.
struct ExpectedPair {
    std::string name;
    std::string value;
};

std::string DecodeAsRulesSay(std::string_view segment) {
    auto hex = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        return 0;
    };
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '+') {
            decoded += ' ';
        } else if (segment[i] != '%') {
            decoded += segment[i];
        } else if (i + 2 < segment.size()) {
            decoded += static_cast<char>(hex(segment[i + 1]) * 16 + hex(segment[i + 2]));
            i += 2;
        } else {
            break;  // cut short by the end of the segment: nothing is written
        }
    }
    // A decoded NUL ends the text, as it ends any C text.
    return decoded.substr(0, std::strlen(decoded.c_str()));
}

std::vector<ExpectedPair> PairsAsRulesSay(std::string_view data) {
    std::vector<ExpectedPair> pairs;
    std::size_t position = 0;
    while (position < data.size()) {
        const std::size_t equals = data.find('=', position);
        if (equals == std::string_view::npos)
            break;
        std::size_t end = data.find('&', equals + 1);
        if (end == std::string_view::npos)
            end = data.size();
        pairs.push_back({DecodeAsRulesSay(data.substr(position, equals - position)),
                         DecodeAsRulesSay(data.substr(equals + 1, end - equals - 1))});
        if (end == data.size())
            break;
        position = end + 1;
    }
    return pairs;
}

void CheckPairs(const FormList& form, std::string_view data) {
    const std::vector<ExpectedPair> expected = PairsAsRulesSay(data);
    const FormPair* pair = form.first();
    for (const ExpectedPair& want : expected) {
        Require(pair != nullptr, "a pair of the form data is missing");
        Require(pair->nameText() == want.name, "a pair's name is decoded wrongly");
        Require(pair->valueText() == want.value, "a pair's value is decoded wrongly");
        pair = pair->next.get();
    }
    Require(pair == nullptr, "the form list holds a pair the data does not");
}

bool IsNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '+' || c == '-' || c == '/' || c == '.';
}

void CheckCopy(const FormList& form, FormValue result, std::string_view name,
               const std::vector<char>& buffer, std::uint16_t width, bool (*allowed)(char)) {
    const FormPair* pair = FindFormPair(form, name);
    Require(buffer[width] == '\0', "no NUL after the width");
    if (pair == nullptr) {
        Require(result == FormValue::Absent && buffer[0] == '\0',
                "an absent name is not reported absent");
        return;
    }
    if (pair->valueText().empty()) {
        Require(result == FormValue::Empty && buffer[0] == '\0',
                "an empty value is not reported empty");
        return;
    }
    Require(result == FormValue::Copied, "a value is not reported copied");
    Require(std::strlen(buffer.data()) == width, "a copied value is not exactly width characters");
    Require(std::all_of(buffer.begin(), buffer.begin() + width, allowed),
            "a reader let a character through");
}

void ReadEveryWay(const FormList& form, std::string_view name) {
    for (std::uint16_t width : Widths) {
        std::vector<char> buffer(width + 1u, 'x');
        CheckCopy(form, GetFormText(form, name, buffer.data(), width), name, buffer, width,
                  [](char c) { return c >= 32 && c <= 127; });
        TrimTrailingBlanks(buffer.data());
        SkipLeadingBlanks(buffer.data());

        std::fill(buffer.begin(), buffer.end(), 'x');
        CheckCopy(form, GetFormLines(form, name, buffer.data(), width), name, buffer, width,
                  [](char c) { return c >= 32 && c <= 127; });

        // Folded to ASCII first, the typed words keep the same range.
        std::fill(buffer.begin(), buffer.end(), 'x');
        CheckCopy(form, GetFormTextFolded(form, name, buffer.data(), width), name, buffer, width,
                  [](char c) { return c >= 32 && c <= 127; });

        std::fill(buffer.begin(), buffer.end(), 'x');
        CheckCopy(form, GetFormLinesFolded(form, name, buffer.data(), width), name, buffer, width,
                  [](char c) { return c >= 32 && c <= 127; });

        std::fill(buffer.begin(), buffer.end(), 'x');
        CheckCopy(form, GetFormNumber(form, name, buffer.data(), width), name, buffer, width,
                  [](char c) { return IsNumberCharacter(c) || c == ' '; });
        Require(std::count(buffer.begin(), buffer.end() - 1, '.') <= 1, "a number kept two points");
        TextToLong(buffer.data());
    }
    VerbText verb;
    ReadVerbText(form, name, verb);
    Require(std::strlen(verb.data()) <= VerbWidth, "a verb is longer than its width");
}

void ReadEveryName(const FormList& form) {
    for (std::string_view name : KnownNames) ReadEveryWay(form, name);
    // The names the data itself holds, a bounded number of them.
    std::vector<std::string> names;
    for (const FormPair* pair = form.first(); pair != nullptr && names.size() < 16;
         pair = pair->next.get()) {
        names.emplace_back(pair->nameText());
    }
    for (const std::string& name : names) ReadEveryWay(form, name);
}

fuzzing::RequestEnvironment Environment;

bool Deliver(Request& request, Delivery delivery, std::string_view data,
             std::string_view& decodedData) {
    const std::string formType = "application/x-www-form-urlencoded";
    decodedData = data;
    switch (delivery) {
        case Delivery::ExactBody:
            Environment.Set({{"REQUEST_METHOD", "POST"},
                             {"CONTENT_TYPE", formType},
                             {"CONTENT_LENGTH", std::to_string(data.size())}});
            fuzzing::SetStandardInput(data);
            break;
        case Delivery::ShortBody:
            Environment.Set({{"REQUEST_METHOD", "POST"},
                             {"CONTENT_TYPE", formType},
                             {"CONTENT_LENGTH", std::to_string(data.size() + 1)}});
            fuzzing::SetStandardInput(data);
            break;
        case Delivery::QueryString:
            decodedData = data.substr(0, data.find('\0'));
            // A POST's query string is never looked at; a GET's is the data.
            Environment.Set(
                {{"REQUEST_METHOD", "get"}, {"QUERY_STRING", std::string(decodedData)}});
            break;
        case Delivery::AnnouncedLength: {
            const std::size_t lineEnd = std::min(data.find('\n'), data.size());
            std::string announced(data.substr(0, std::min<std::size_t>(lineEnd, 40)));
            announced = announced.substr(0, announced.find('\0'));
            decodedData = data.substr(std::min(lineEnd + 1, data.size()));
            Environment.Set({{"REQUEST_METHOD", "Post"},
                             {"CONTENT_TYPE", formType},
                             {"CONTENT_LENGTH", announced},
                             {"QUERY_STRING", "MENU=HELP&FILEBASE=MARROWBY"}});
            fuzzing::SetStandardInput(decodedData);
            break;
        }
    }
    return ReadRequest(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    const auto delivery = static_cast<Delivery>(bytes[0] % DeliveryCount);
    const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

    Request request;
    std::string_view decodedData;
    const bool read = Deliver(request, delivery, data, decodedData);
    const bool fits = decodedData.size() <= MaxFormDataLength;
    switch (delivery) {
        case Delivery::ExactBody:
        case Delivery::QueryString:
            Require(read == (fits ? 1 : 0), "form data of an acceptable length was not read");
            if (read)
                CheckPairs(request.form, decodedData);
            break;
        case Delivery::ShortBody:
            Require(!read && request.form.first() == nullptr, "a short body was accepted");
            break;
        case Delivery::AnnouncedLength:
            // Whatever the length says, only bytes that arrived are decoded,
            // and never the query string of a POST.
            if (read && request.formDataLength <= decodedData.size()) {
                CheckPairs(request.form, decodedData.substr(0, request.formDataLength));
            }
            Require(!read || request.formDataLength <= decodedData.size(),
                    "more bytes decoded than arrived");
            break;
    }
    ReadEveryName(request.form);
    ReleaseRequestMemory(request);

    // The body decoder on its own, NUL bytes and all, at any length.
    DecodeFormData(data, request.form);
    CheckPairs(request.form, data);
    ReadEveryName(request.form);
    ReleaseRequestMemory(request);
    return 0;
}
