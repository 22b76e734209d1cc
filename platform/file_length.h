// The stand-in for SetEndOfFile: a file of the store's that is rewritten
// shorter than it was is cut to its new end.
//
// SetEndOfFile moves the end of the file to the handle's file pointer;
// ftruncate takes the length itself, which is the position here, since the
// position lives in the handle (platform/file_handle.h). Like SetEndOfFile,
// it goes through the open handle, never through the path, so a link put
// at the path since the open changes nothing. Bytes another handle has
// locked past the new end are not asked about: the store cuts only files it
// changes under a lock of its own covering what they mean.
#pragma once

#include "platform/file_handle.h"

// Cuts the file (or lengthens it with zeros) to end at the position.
bool SetEndOfStoreFile(const FileHandle& file);
