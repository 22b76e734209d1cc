// The check that guards editing and deleting an entry: the password the
// visitor gives must be the one stored with the entry.
#pragma once

// stored: the entry's PASSWORD as read from the table (trailing blanks
// already cut). submitted: the captured value, leading blanks already
// skipped; its trailing blanks are cut here, in place. They match when they
// are equal with the letters A-Z compared without case, and only then.
//
// The submission is compared in the form the table would store it: the
// table drops a few bytes ("|", "}", "~", DEL) from every value it writes,
// so a password typed with one of them was stored without it, and the same
// typing must still open the entry.
//
// An entry stored without a password (a stored table may hold one whose
// password was all blanks, or one the operator hid) opens for nobody: otherwise the single blank
// the edit form starts with, or any blank on the delete page, would open it.
bool SubmittedPasswordMatches(const char* stored, char* submitted);

// True when the captured password holds nothing the table would store
// (blanks only, or only bytes the table drops): an entry signed with it
// could be opened by anyone.
bool PasswordStoresNothing(const char* captured);
