# The files the guestbook keeps beside its table, each named after the
# table (marrowby.DBF, marrowby.ERR, ...): the table, its error log, the
# counts of changes, the block list, the held list and the key of its
# marks, the notices and their mail, and the tool's journal
# (store/table_files.h). Sourced by scripts/serve; scripts/package writes
# the same names into the package's maintainer scripts.
TableFileSuffixes=(.DBF .ERR .LIM .BLK .HLD .KEY.HLD .NTF .NTM .JNL)
TableBaseName=marrowby
