// The protection given to the files the store creates: the table and the
// error log.
#pragma once

#include <cstdint>

// Back to no descriptor: files created from here on get the owner-only mode
// the platform layer uses when no list has been built.
void ResetFileSecurity();

// Builds the access-control list (the process's user with full access,
// World and Dialup with read and write) that the next file creation turns
// into its permissions. 1 on success; each failure is logged on the slot.
std::uint16_t BuildFileSecurity(std::uint16_t slot);

// Fills the process user's identity. 1/0, failures logged on the slot.
std::uint16_t GetProcessUserSid(std::uint16_t slot);

// Fills the World (S-1-1-0) and Dialup (S-1-5-1) identities. 1/0.
std::uint16_t BuildWellKnownSids(std::uint16_t slot);

// Gives back every buffer the security step built; the request flow calls it
// at the end of the run.
void ReleaseFileSecurity();
