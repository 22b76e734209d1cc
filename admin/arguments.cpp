/*
 * Splits a command's words into options and plain words, and turns plain words into checked record
 * numbers or a format name. A command passes its option rules to ParseArguments first, then asks
 * the filled ParsedArguments through Has, Value or ParseFormat. Names, values and words are kept
 * as views, so the argument texts and the allowed formats must outlive whatever is read from them.
 * Outputs filled before a refusal are not rolled back.
 */
#include "admin/arguments.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "admin/admin_command.h"
#include "admin/printable_text.h"

namespace {

// The match is exact, with no abbreviations. The pointer leads into the caller's rules, and null
// means the option is unknown.
const OptionRule* FindRule(std::span<const OptionRule> rules, std::string_view name) {
    const auto found = std::find_if(rules.begin(), rules.end(),
                                    [&](const OptionRule& rule) { return rule.name == name; });
    return found == rules.end() ? nullptr : &*found;
}

}  // namespace

bool ParsedArguments::Has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& option) { return option.first == name; });
}

// Runs through to the end so that a later option overrides an earlier one. An option that takes no
// value yields an empty view, which is distinct from nullopt for one not given.
std::optional<std::string_view> ParsedArguments::Value(std::string_view name) const {
    std::optional<std::string_view> value;
    for (const auto& option : options) {
        if (option.first == name)
            value = option.second;
    }
    return value;
}

ToolResult ParseArguments(std::string_view verb, std::span<const std::string_view> arguments,
                          std::span<const OptionRule> rules, ParsedArguments& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        // A lone "-" and an empty argument are shorter than two characters and so count as words.
        // After "--" everything does, a second "--" included.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            parsed.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Splits at the first "=", so "--format=a=b" has the value "a=b". Without one, equals is
        // npos and substr keeps the whole word as the name.
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const OptionRule* rule = FindRule(rules, name);
        if (rule == nullptr) {
            return ToolResult::UsageError(verb, "unknown option " + std::string(name));
        }
        if (!rule->takesValue) {
            if (equals != std::string_view::npos) {
                return ToolResult::UsageError(verb, std::string(name) + " takes no value");
            }
            parsed.options.emplace_back(name, std::string_view{});
        } else if (equals != std::string_view::npos) {
            parsed.options.emplace_back(name, word.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like, even "--" or another
            // option, and ++i keeps it from being read again as a word.
            parsed.options.emplace_back(name, arguments[++i]);
        } else {
            return ToolResult::UsageError(verb, std::string(name) + " needs a value");
        }
    }
    return ToolResult::Done();
}

ToolResult ParseRecordNumber(std::string_view verb, std::string_view text, std::uint32_t& number) {
    std::uint64_t value = 0;
    // Ten characters are enough for 4294967295, and even 9999999999 fits in 64 bits, so value
    // cannot wrap before the range check below. "4294967296" gets as far as that check and is
    // refused there; eleven characters are refused even with leading zeros.
    bool digitsOnly = !text.empty() && text.size() <= 10;
    for (char character : text) {
        if (character < '0' || character > '9')
            digitsOnly = false;
        if (digitsOnly)
            value = value * 10 + static_cast<std::uint64_t>(character - '0');
    }
    if (!digitsOnly || value == 0 || value > 0xFFFFFFFFu) {
        return ToolResult::UsageError(verb, "not an entry number: " + Quoted(text));
    }
    number = static_cast<std::uint32_t>(value);
    return ToolResult::Done();
}

ToolResult ParseRecordNumbers(std::string_view verb, std::span<const std::string_view> words,
                              std::vector<std::uint32_t>& numbers) {
    for (std::string_view word : words) {
        std::uint32_t n = 0;
        if (ToolResult parsed = ParseRecordNumber(verb, word, n); !parsed)
            return parsed;
        // Duplicates are kept, and numbers before a bad word stay in the vector when the call
        // fails.
        numbers.push_back(n);
    }
    return ToolResult::Done();
}

ToolResult ParseFormat(std::string_view verb, const ParsedArguments& parsed,
                       std::span<const std::string_view> allowed, std::string_view& format) {
    const std::optional<std::string_view> given = parsed.Value("--format");
    // format is left untouched here, so the caller must set its default beforehand.
    if (!given)
        return ToolResult::Done();
    if (std::find(allowed.begin(), allowed.end(), *given) == allowed.end()) {
        std::string choices;
        for (std::string_view choice : allowed) {
            if (!choices.empty())
                choices += '|';
            choices += choice;
        }
        return ToolResult::UsageError(verb,
                                      "--format must be " + choices + ", not " + Quoted(*given));
    }
    format = *given;
    return ToolResult::Done();
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    AppendPrintable(quoted, text);
    quoted += '"';
    return quoted;
}
