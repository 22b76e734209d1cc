// The Atom feed (RFC 4287) of the newest entries a visitor can see, at
// /marrowby/feed.atom: its response header and its document.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One entry as the feed shows it: values as stored, the dates already in
// RFC 3339 form.
struct FeedEntry {
    std::uint32_t number = 0;
    std::string name;
    std::string place;    // city, state, country: those not left empty
    std::string webPage;  // empty when left empty
    std::string comment;
    std::string updated;  // 2027-01-01T09:05:00+01:00
};

// The document: base is the site's origin ("http://example.org"),
// updated the feed's own date, entries newest first.
std::string BuildFeedDocument(std::string_view base, std::string_view updated,
                              std::span<const FeedEntry> entries);

// The answer with the document; or, for a HEAD, its header alone.
void WriteFeed(std::string_view document, std::string_view entityTag, std::string_view lastModified,
               bool withBody);

// 304 Not Modified: the header alone, with the validators.
void WriteFeedNotModified(std::string_view entityTag, std::string_view lastModified);

// 405 for a method the feed does not answer.
void WriteFeedMethodRefused();

// 503 when the table cannot be read, with the store's message.
void WriteFeedUnavailable(std::string_view message);
