// A file made by a run of the administrator's for a table another account
// owns is handed to that account, so the guestbook's own runs can still
// open it.
//
//  - Linux: only root can make such a file (a run of the operator's tool,
//    or the guestbook started by hand as root); fchown gives it the owner
//    and group of the reference file. Any other account makes files that
//    are already its own, and nothing is done.
//  - Windows: a file belongs to the account whose run created it, and its
//    one DACL entry names that account; there is no account above the
//    others that would make files for them, and nothing is done.
#pragma once

#include "platform/file_handle.h"

// Gives file the owner and group of reference when this run is root and
// the two differ; failures are left for the next open to report.
void HandToOwnerOf(const FileHandle& reference, const FileHandle& file);
