# The program tests again, against the Windows build (cmake/mingw-w64.cmake)
# run under Wine: MARROWBY_WINDOWS_PROGRAMS names the Windows build's
# directory (scripts/test builds it and passes it), and
# tests/support/cgi_process.cpp then starts its marrowby.exe and
# echostats.exe with wine64. wine_interop_test holds the two builds against
# each other on one table. They run in the plain build only: the sanitizers
# reach no Windows program.
#
# Left out, each for a reason of Wine's or of the test's means, not of the
# programs':
#  - the tests that hold a run at a flush by preloading a gate into it
#    (a preload reaches no Windows program) and those that start the
#    program through a shell script or under an address-space limit;
#  - a program path in a missing directory, or none at all: Windows always
#    knows the running module's path;
#  - a non-ASCII byte in a CGI variable or a word of the tool's command
#    line: Wine converts the environment and the arguments to Unicode and
#    back, and such a byte does not survive;
#  - of the operator's tool (run as marrowby-admin.exe): whatever rests on
#    Unix accounts, modes and owners (a run as another account, a
#    directory closed to it, a copy's owner), which
#    platform/posix_on_windows.h gives no Windows meaning;
#  - a symbolic link planted at a file's place: Wine presents a Unix link
#    as the file it points to, where Windows would show a reparse point
#    that the open refuses.
# change_limit, posted_changes, concurrency and held_entries (but its
# planted link) also pass under Wine; they are left out to keep the suite
# to a few minutes on a small machine, and wine_interop_test runs Linux and
# Wine signers at once instead.
set(MARROWBY_WINDOWS_PROGRAMS "" CACHE PATH
  "The Windows build's directory, whose programs the Wine suite runs (empty: no Wine suite)")

if(MARROWBY_WINDOWS_PROGRAMS AND NOT MARROWBY_SANITIZE AND NOT MARROWBY_FUZZ)
  add_test(NAME windows_programs_imports
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/imports_test.sh ${MARROWBY_WINDOWS_PROGRAMS})

  set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
  add_test(NAME wine_prefix_start
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/prefix.sh start ${wine_prefix})
  add_test(NAME wine_prefix_stop
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wine/prefix.sh stop ${wine_prefix})
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine)

  set(wine_suites
    "sign_book:-SignBook.AFlushThatFailsLeavesTheCountAsItWas:SignBook.AFirstSigningStoppedBetweenItsStepsLosesNoEntry:SignBook.AFirstSigningBuildingTheTableHoldsUpNobody"
    "list:" "read:" "locate:" "update:" "delete:" "typed_values:" "lock_wait:" "store_setup_run:"
    "echostats:-Echostats.ValuesAreEscapedNamesAreNot"
    "request_flow:-RequestFlow.ASetUpRunThatCannotCreateTheTableStillShowsReady"
    "bad_input:-BadInput.ABodyThatArrivesInPiecesIsReadWhole:BadInput.RunningOutOfMemoryStillGivesOneCompletePage"
    "hostile_requests:-HostileRequests.NoProgramPathOpensAndCreatesNothing"
    "wine_interop:"
    "admin_export:"
    "admin_check:-AdminCheck.ABadTableIsRefusedAndNothingIsWritten:AdminCheck.NeedsOnlyReadAccess:AdminCheck.RepairNeverWritesOverAFileOrThroughALink"
    "admin_moderation:-AdminHideMatch.FoldsTheTextAsEntriesAreFolded:AdminHideMatch.HidesEveryLiveEntryHoldingTheText"
    "admin_backup:-AdminBackup.ADirectoryClosedToTheAccountIsNamedWithItsOwnerAndMode:AdminBackup.TheCopyIsItsRunnersAloneAndTheTablesTwin")
  foreach(entry ${wine_suites})
    string(REPLACE ":" ";" parts "${entry}")
    list(POP_FRONT parts suite)
    list(JOIN parts ":" filter)
    set(arguments)
    if(filter)
      set(arguments --gtest_filter=${filter})
    endif()
    add_test(NAME wine.${suite} COMMAND ${suite}_test ${arguments})
    set_tests_properties(wine.${suite} PROPERTIES
      FIXTURES_REQUIRED wine
      TIMEOUT 600
      ENVIRONMENT "MARROWBY_WINDOWS_PROGRAMS=${MARROWBY_WINDOWS_PROGRAMS};WINEPREFIX=${wine_prefix};WINEDEBUG=-all")
  endforeach()
endif()
