// Reading the table's records one after another on GuestSlot, as the
// guestbook's list does: the counted records, each read through the store.
#pragma once

#include <cstdint>
#include <functional>

// Reads records after + 1 to the count the header held when the walk
// began, and hands each number to visit with the record in the slot's
// buffer. Records appended during the walk are left for the next one.
// False after a message naming the record that could not be read; the
// walk stops there.
bool WalkRecords(std::uint32_t after, const std::function<void(std::uint32_t)>& visit);

// Reads record n into GuestSlot's buffer; false after a message.
bool ReadEntry(std::uint32_t n);
