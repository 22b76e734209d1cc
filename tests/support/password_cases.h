// The password rules that guard editing and deleting an entry, as cases a
// test runs through MODIFY and DELETE alike: the stored password and a
// submission, and whether the submission opens the entry.
#pragma once

#include <string>
#include <vector>

struct PasswordCase {
    const char* what;
    std::string stored;     // as signed
    std::string submitted;  // as posted
    bool accepted;
};

inline std::vector<PasswordCase> PasswordCases() {
    return {
        {"the same password", "Secret12", "Secret12", true},
        {"letters in another case", "Secret12", "sECRET12", true},
        {"trailing blanks", "pw", "pw   ", true},
        {"leading blanks", "pw", "   pw", true},
        {"longer than 8: only the first 8 count", "Secret12", "Secret12345", true},
        {"a prefix of the password", "Secret12", "Secret1", false},
        {"the password and more within 8", "pw", "pw2", false},
        {"the single blank the edit form starts with", "pw", " ", false},
        // "[" and "@" lie 32 below "{" and "`", as "A" lies below "a".
        {"non-letters are not folded like letters", "a[b@", "A{B`", false},
        {"non-letters match only themselves", "a[b@", "A[B@", true},
        {"a byte the table never stores is ignored alike", "ab|cd", "ab|cd", true},
    };
}
