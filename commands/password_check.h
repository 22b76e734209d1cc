// The check that guards editing and deleting an entry: the password the
// visitor gives must be the one stored with the entry.
#pragma once

// stored: the entry's PASSWORD as read from the table (trailing blanks
// already cut). submitted: the captured value, leading blanks already
// skipped; its trailing blanks are cut here, in place. They match when they
// are equal with the letters A-Z compared without case, and only then.
bool SubmittedPasswordMatches(const char* stored, char* submitted);
