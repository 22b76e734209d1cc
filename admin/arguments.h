// The words after COMMAND: options (--name, --name VALUE or --name=VALUE)
// anywhere among the other words, and "--" ending the options, so a text
// that starts with a dash can still be given. Every refusal is a usage
// error naming the command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/tool_result.h"

struct OptionRule {
    std::string_view name;  // with its dashes: "--format"
    bool takesValue = false;
};

struct ParsedArguments {
    std::vector<std::string_view> words;  // what is not an option, in order
    std::vector<std::pair<std::string_view, std::string_view>> options;

    bool Has(std::string_view name) const;
    // The value of the last time the option was given.
    std::optional<std::string_view> Value(std::string_view name) const;
};

// A usage error for an option the command does not know, or one without
// its value.
ToolResult ParseArguments(std::string_view verb, std::span<const std::string_view> arguments,
                          std::span<const OptionRule> rules, ParsedArguments& parsed);

// A record number as the operator types it: decimal digits only, 1 to
// 4294967295. A usage error otherwise.
ToolResult ParseRecordNumber(std::string_view verb, std::string_view text, std::uint32_t& number);
// Each of words as ParseRecordNumber takes it, in order, after numbers.
ToolResult ParseRecordNumbers(std::string_view verb, std::span<const std::string_view> words,
                              std::vector<std::uint32_t>& numbers);

// --format's value, which must be one of allowed, or a usage error; the
// default when the option is absent.
ToolResult ParseFormat(std::string_view verb, const ParsedArguments& parsed,
                       std::span<const std::string_view> allowed, std::string_view& format);

// Why a text given may be taken as another: how texts are compared with
// entries (store/entry_match.h).
inline constexpr std::string_view ComparedTextNote =
    " (texts are compared as entries are stored, in ASCII, a run of blanks as one)";

// text in double quotes, as messages name paths and texts, and printable
// (admin/printable_text.h).
std::string Quoted(std::string_view text);
