# Shows, from gprof's profile of a short session, that every element goes
# in and out of the stack through the copy operation: TSstoiva_setValue1
# is called by Stoiva_othisi and Stoiva_exagogi alone, once for each push
# and pop that was carried out, and not for a refused one. Fails when the
# profile says otherwise.
#
#   cmake -DPROGRAM=the profiled stack-records -DWORK_DIR=a scratch folder
#         -P stack-records/show-copy-operation.cmake
#
# Run by the target show-copy-operation:
#   cmake --build build/release --target show-copy-operation
cmake_minimum_required(VERSION 3.25)

# Six pushes and six pops: the sixth of each is refused, the stack being
# full, then empty.
set(session "1\n2 1 a\n2 2 b\n2 3 c\n2 4 d\n2 5 e\n2 6 f\n3\n3\n3\n3\n3\n3\n0\n")
set(session_text "1, then six pushes (2 1 a ... 2 6 f), six pops (3), 0")

find_program(GPROF gprof)
if(NOT GPROF)
    message(FATAL_ERROR "gprof is not installed: it comes with GNU binutils")
endif()

# Prints a line on standard output, as a program's report goes.
function(say text)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endfunction()

# The lines of a text as a list; a line keeps its brackets and loses the
# parameters of the function it names, which only make it long.
function(lines_of text result)
    string(REPLACE ";" "," text "${text}")
    string(REGEX REPLACE "([A-Za-z_][A-Za-z_0-9]*)\\([^\n]*\\)" "\\1" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/session.txt "${session}")
# The dialogue is some KiB long: a program that printed on and on would be
# cut off by head after a MiB (and ended by SIGPIPE), one that never ended
# stopped after two minutes.
execute_process(COMMAND ${PROGRAM} INPUT_FILE ${WORK_DIR}/session.txt
                COMMAND head -c 1048576
                WORKING_DIRECTORY ${WORK_DIR} TIMEOUT 120
                RESULTS_VARIABLE statuses OUTPUT_VARIABLE dialogue)
list(GET statuses 0 status)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK_DIR}/gmon.out)
    message(FATAL_ERROR "${PROGRAM} wrote no profile (status ${status}): is it built with profiling?")
endif()
string(REGEX MATCHALL "To stoixeio eishx8h!" pushed "${dialogue}")
string(REGEX MATCHALL "Ekshx8h epityxws to stoixeio" popped "${dialogue}")
list(LENGTH pushed pushes)
list(LENGTH popped pops)

execute_process(COMMAND ${GPROF} -b -p ${PROGRAM} gmon.out WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE flat)
execute_process(COMMAND ${GPROF} -b -q ${PROGRAM} gmon.out WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE graph)

say("The session: ${session_text}; ${pushes} pushes and ${pops} pops carried out.")
say("")
say("gprof -b -p, the flat profile (the lines of the stack's push and pop and the copy):")
lines_of("${flat}" flat_lines)
set(copy_calls 0)
foreach(line IN LISTS flat_lines)
    if(line MATCHES "^ +(%|time)" OR line MATCHES " (Stoiva_othisi|Stoiva_exagogi|TSstoiva_setValue1)$")
        say("${line}")
    endif()
    if(line MATCHES " ([0-9]+) +[0-9.]+ +[0-9.]+ +TSstoiva_setValue1$")
        set(copy_calls ${CMAKE_MATCH_1})
    endif()
endforeach()

say("")
say("gprof -b -q, the call graph (the entry of the copy: its callers above it):")
lines_of("${graph}" graph_lines)
set(entry "")
set(block "")
set(callers "")
foreach(line IN LISTS graph_lines)
    if(line MATCHES "^index ")
        say("${line}")
    elseif(line MATCHES "^-----")
        if(block MATCHES "\n\\[[0-9]+\\][^\n]* TSstoiva_setValue1 \\[")
            set(entry "${block}")
        endif()
        set(block "")
    else()
        string(APPEND block "\n${line}")
    endif()
endforeach()
string(REGEX MATCHALL "\n +[0-9.]+ +[0-9.]+ +[0-9]+/[0-9]+ +[A-Za-z_0-9]+" caller_lines "${entry}")
foreach(caller IN LISTS caller_lines)
    string(REGEX MATCH "([0-9]+)/[0-9]+ +([A-Za-z_0-9]+)" caller "${caller}")
    list(APPEND callers "${CMAKE_MATCH_2}:${CMAKE_MATCH_1}")
endforeach()
string(SUBSTRING "${entry}" 1 -1 entry)
say("${entry}")

say("")
math(EXPR carried_out "${pushes} + ${pops}")
list(SORT callers)
set(expected "Stoiva_exagogi:${pops};Stoiva_othisi:${pushes}")
if(NOT copy_calls EQUAL carried_out OR NOT callers STREQUAL expected)
    message(FATAL_ERROR "Not as it should be: TSstoiva_setValue1 was called ${copy_calls} "
                        "times, by ${callers}; expected ${carried_out}, by ${expected}")
endif()
say("TSstoiva_setValue1: ${copy_calls} calls, ${pushes} from Stoiva_othisi and ${pops} from \
Stoiva_exagogi: one for each push and pop carried out, none for the refused ones.")
