// Reading the request: the CGI variables, and the form data of a POST body
// or a GET query string decoded into the list of name/value pairs that the
// form readers search.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "request/cgi_environment.h"

// One decoded pair. Both texts are NUL-terminated; a decoded byte 0 ends
// a text early, as it would for any C text.
struct FormPair {
    std::unique_ptr<char[]> name;
    std::unique_ptr<char[]> value;
    std::unique_ptr<FormPair> next;

    std::string_view nameText() const { return name.get(); }
    std::string_view valueText() const { return value.get(); }
};

// The pairs in the order they stand in the form data; duplicates are kept.
class FormList {
  public:
    constexpr FormList() = default;
    ~FormList() { Clear(); }
    FormList(const FormList&) = delete;
    FormList& operator=(const FormList&) = delete;

    const FormPair* first() const { return first_.get(); }
    // Links a pair after the last one; false when out of memory.
    bool Append(std::unique_ptr<char[]> name, std::unique_ptr<char[]> value);
    // Frees the pairs one by one, so a list of tens of thousands of pairs
    // never recurses through its links.
    void Clear();

  private:
    std::unique_ptr<FormPair> first_;
    FormPair* last_ = nullptr;
};

// The longest form data the program decodes: the count of its bytes is an
// unsigned 16-bit number.
inline constexpr std::size_t MaxFormDataLength = 65535;

// What the browser says of where a posted form came from: the request
// headers Sec-Fetch-Site, Host, Origin and Referer as the web server passes
// them on (empty when it does not).
struct FormOrigin {
    std::string_view fetchSite;
    std::string_view host;
    std::string_view origin;
    std::string_view referer;
};

// Standard input, read until the bytes asked for are in or it has ended:
// the body of a CGI run's request.
RequestBody& StandardInputBody();

// One request as it was read: its CGI variables, where its form came from,
// and its form.
struct Request {
    // Where it is read from: a CGI run's environment and standard input
    // unless the one who made it says otherwise.
    RequestInput input;
    CgiEnvironment environment;
    FormOrigin origin;
    std::uint16_t formDataLength = 0;  // bytes of form data to decode
    FormList form;
};

// Reads request.input. True when the request was read and its form holds
// its pairs (possibly none); false for no request the program can read: a method other than POST or
// GET, a POST of another content type, a negative length, form data longer than MaxFormDataLength,
// a body shorter than announced, or no memory.
bool ReadRequest(Request& request);

enum class BodyRead : std::uint8_t {
    Done,         // read and decoded (or nothing to read)
    OutOfMemory,  // the pairs linked so far stay
    CutShort,     // the body ended before the announced length
};

// Reads length bytes of the body and decodes them into form.
BodyRead ReadPostBody(RequestBody& body, std::uint16_t length, FormList& form);

// Appends the pairs of url-encoded form data to form; false when out of
// memory (the pairs linked so far stay).
bool DecodeFormData(std::string_view text, FormList& form);

// The decoded text of one name or value: "+" is a blank, "%XY" the byte of
// two hex digits (non-digits count as 0), a cut-short escape is dropped.
// nullptr when out of memory.
std::unique_ptr<char[]> DecodeFormComponent(std::string_view segment);

// Frees the request's form list. Called once at the end of every run.
void ReleaseRequestMemory(Request& request);
