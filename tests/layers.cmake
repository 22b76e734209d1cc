# The programs' folders read one way: each folder's files include only their
# own folder's headers and those of the folders below it.
#
#   guestbook   the top: the run's state (guestbook/run.h), entry point,
#               request flow, dispatch, admission of changes
#   commands    each command, a function of the run: what it does with the
#               table, and which page answers
#   pages       the page frame and every page, given what they show
#   request     the CGI ground: intake, form values, the HTML output
#   store       the table, its log, the change counts and the block list
#   text        ASCII text helpers: comparing, trimming, folding
#   datetime    the date and time texts
#   platform    the stand-ins of the operating system's calls
#
# One header of the top is taken by the layer under it: guestbook/run.h,
# the run's state, which every command is a function of. It includes
# nothing of the top itself, so the top's own files stand above the
# commands all the same.
#
# Beside the top stand echostats (echo), on the CGI ground and the clock
# only, and the operator's tool (admin), on the store and what is below it;
# above the tool, the moderation page (moderate), which offers the tool's
# commands behind the web server's authentication, on the CGI ground.
# Nothing else includes the top, nothing includes echo or moderate, and only
# the moderation page includes admin. The
# tests, the fuzzers and the benchmarks stand outside the programs and may
# include anything.
#
# The check reads every #include "..." of the programs' sources, and every
# #include <...> that names one of their folders, and prints each that
# reaches a folder it may not, or names a header by any other path than
# folder/name.h (a relative one, say), as path:line:text. It also names a folder of sources it has no place for, so
# that a new folder is given one instead of escaping the check.
set(layer_folders platform datetime text store request pages commands guestbook echo admin moderate)
set(layer_below_platform)
set(layer_below_datetime platform)
set(layer_below_text)
set(layer_below_store text datetime platform)
set(layer_below_request text datetime platform)
set(layer_below_pages request store text datetime platform)
set(layer_below_commands pages request store text datetime platform)
set(layer_below_guestbook commands pages request store text datetime platform)
set(layer_below_echo request datetime platform)
set(layer_below_admin store text datetime platform)
set(layer_below_moderate admin request store text datetime platform)
# Single headers of a higher folder that a folder may take (without .h).
set(layer_headers_commands guestbook/run)
set(layer_outside tests fuzz bench)

list(JOIN layer_folders "|" every_folder)
set(include_line [=[[[:space:]]*#[[:space:]]*include[[:space:]]*]=])
set(layer_check [=[#!/bin/sh
# Generated from tests/layers.cmake. $1: the checkout to check.
cd "$1" || exit 2
found=$(
]=])
foreach(folder ${layer_folders})
  list(JOIN layer_below_${folder} "|" allowed)
  if(allowed)
    set(allowed "${folder}|${allowed}")
  else()
    set(allowed "${folder}")
  endif()
  set(allowed "(${allowed})/[A-Za-z0-9_]+")
  foreach(header ${layer_headers_${folder}})
    string(APPEND allowed "|${header}")
  endforeach()
  string(APPEND layer_check
    "  grep -rsnE --include='*.cpp' --include='*.h' '^${include_line}(\"|<(${every_folder})/)' "
    "${folder} | grep -vE '^[^:]+:[0-9]+:${include_line}\"(${allowed})[.]h\"'\n")
endforeach()
list(JOIN layer_outside "|" outside)
string(APPEND layer_check "
  find . -mindepth 2 -maxdepth 2 \\( -name '*.cpp' -o -name '*.h' \\) | cut -d/ -f2 | sort -u |
    grep -vxE '${every_folder}|${outside}' | sed 's|$|/: a folder of sources with no place in tests/layers.cmake|'
)
[ -z \"$found\" ] && exit 0
echo 'Included against the order of the layers (tests/layers.cmake):'
printf '%s\\n' \"$found\"
exit 1
")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/layers_check.sh "${layer_check}")

add_test(NAME layers_read_one_way
  COMMAND /bin/sh ${CMAKE_CURRENT_BINARY_DIR}/layers_check.sh ${CMAKE_SOURCE_DIR})

# The check itself, on a small tree with one include of each kind it must
# find and some it must let be: it fails and prints exactly the offenders.
set(layer_fixture ${CMAKE_CURRENT_BINARY_DIR}/layers_fixture)
file(REMOVE_RECURSE ${layer_fixture})
file(WRITE ${layer_fixture}/pages/list_page.cpp
  "#include \"pages/list_page.h\"\n\n#include <string_view>\n\n"
  "#include \"commands/locate_command.h\"\n#include \"store/table.h\"\n")
file(WRITE ${layer_fixture}/request/cgi_intake.cpp
  "#include \"request/cgi_intake.h\"\n  #  include <guestbook/request_flow.h>\n"
  "#include \"../pages/page_frame.h\"\n")
file(WRITE ${layer_fixture}/commands/list_read_commands.cpp
  "#include \"guestbook/run.h\"\n#include \"guestbook/command_dispatch.h\"\n")
file(WRITE ${layer_fixture}/store/table.h "#pragma once\n#include \"platform/file_handle.h\"\n")
file(WRITE ${layer_fixture}/echo/echo_page.cpp
  "#include \"request/output_stream.h\"\n#include \"text/ascii_text.h\"\n")
file(WRITE ${layer_fixture}/admin/main.cpp
  "#include \"store/table.h\"\n#include \"echo/echo_page.h\"\n")
file(WRITE ${layer_fixture}/platform/file_handle.h "#include \"datetime/date_time_text.h\"\n")
file(WRITE ${layer_fixture}/tests/list_test.cpp "#include \"guestbook/request_flow.h\"\n")
file(WRITE ${layer_fixture}/util/text.cpp "#include \"text/ascii_text.h\"\n")
file(WRITE ${layer_fixture}/expected [=[Included against the order of the layers (tests/layers.cmake):
platform/file_handle.h:1:#include "datetime/date_time_text.h"
request/cgi_intake.cpp:2:  #  include <guestbook/request_flow.h>
request/cgi_intake.cpp:3:#include "../pages/page_frame.h"
pages/list_page.cpp:5:#include "commands/locate_command.h"
commands/list_read_commands.cpp:2:#include "guestbook/command_dispatch.h"
echo/echo_page.cpp:2:#include "text/ascii_text.h"
admin/main.cpp:2:#include "echo/echo_page.h"
util/: a folder of sources with no place in tests/layers.cmake
]=])
add_test(NAME layers_check_finds_offenders
  COMMAND /bin/sh -c "sh ./layers_check.sh layers_fixture > layers_fixture/found; \
test $? -eq 1 && diff layers_fixture/expected layers_fixture/found"
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
