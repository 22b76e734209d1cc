// The protection given to the files the store creates: the table and the
// error log. The list is built the way Windows NT wants it (the process's
// user with full access, World and Dialup with read and write, in that
// order) and file creation turns it into the file's mode; see FileModeFor
// in platform/store_file.h for which of its entries become rights here.
#pragma once

#include <cstdint>

#include "platform/security_calls.h"

// Back to no descriptor, as InitTableSlots leaves it: the next file is
// created with the default protection.
void ResetFileSecurity();

// What the next file creation passes.
const SecurityAttributes& CurrentFileSecurity();

// Builds the access-control list and hangs it into the security attributes.
// 1 on success. Each failure's message goes into LastErrorText and then to
// the error log on the slot (which, for WorkSlot, logs nothing).
std::uint16_t BuildFileSecurity(std::uint16_t slot);

// Fills the process user's identity from the process token. 1/0.
std::uint16_t GetProcessUserSid(std::uint16_t slot);

// Fills the World (S-1-1-0) and Dialup (S-1-5-1) identities. 1/0.
std::uint16_t BuildWellKnownSids(std::uint16_t slot);

// Gives back every buffer the security step built and detaches the
// descriptor; the request flow calls it at the end of the run.
void ReleaseFileSecurity();

// The list last built, for inspection; nullptr when none is attached.
const std::uint8_t* AttachedAccessList();
// The buffers of the last build, for inspection by tests.
const std::uint8_t* ProcessUserSid();
