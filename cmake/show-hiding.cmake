# Shows, program by program, what the compiler makes of a client that sets
# the stack's Top directly (tests/PROGRAM/client_reaching_into_record.cpp):
# the two heap stacks hide their record's fields, and the client does not
# compile; stack-visible's record is in the open, and its client compiles
# and runs. Then the other side of stack-records: code on the stack's side
# that sets an element's fields compiles, since Stack-OA.h includes the
# element's whole record; the stack keeps off them by its own rule alone.
# Fails when a program does not behave so.
#
#   cmake -DCXX=compiler -DCXX_ID=GNU|Clang|MSVC -DSOURCE_DIR=the project
#         -DWORK_DIR=a scratch folder [-DEXECUTABLE_SUFFIX=.exe]
#         [-DEMULATOR=what runs a program built for another system]
#         -P cmake/show-hiding.cmake
#
# Run by the target show-hiding: cmake --build build/release --target show-hiding
cmake_minimum_required(VERSION 3.25)

if(CXX_ID STREQUAL "MSVC")
    set(standard /nologo /std:c++17)
    set(syntax_only /Zs)
    set(include_folder /I)
    set(output_file /Fe:)
else()
    set(standard -std=c++17)
    set(syntax_only -fsyntax-only)
    set(include_folder -I)
    set(output_file -o)
endif()
file(MAKE_DIRECTORY ${WORK_DIR})

# Prints a line on standard output, as a program's report goes.
function(say text)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endfunction()

# Prints the compiler's own words, its errors and notes, with the paths
# given from the project's folder.
function(print_diagnostics text)
    string(REPLACE "${SOURCE_DIR}/" "" text "${text}")
    string(REGEX MATCHALL "[^\n]*: (fatal )?(error|note)[^\n]*" lines "${text}")
    foreach(line IN LISTS lines)
        say("      ${line}")
    endforeach()
endfunction()

set(unexpected "")
foreach(program stack-records stack-integers stack-visible)
    set(client tests/${program}/client_reaching_into_record.cpp)
    say("${program}: ${client} sets the stack's Top directly")
    set(compile ${CXX} ${standard} ${include_folder}${SOURCE_DIR}/${program} ${SOURCE_DIR}/${client})
    if(program STREQUAL "stack-visible")
        set(client_program ${WORK_DIR}/client-of-${program}${EXECUTABLE_SUFFIX})
        execute_process(COMMAND ${compile} ${output_file}${client_program}
                        WORKING_DIRECTORY ${WORK_DIR}
                        RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
        if(NOT status EQUAL 0)
            say("  it does not compile, where it should:")
            print_diagnostics("${said}")
            list(APPEND unexpected ${program})
            continue()
        endif()
        execute_process(COMMAND ${EMULATOR} ${client_program} RESULT_VARIABLE status
                        OUTPUT_VARIABLE said ERROR_VARIABLE said)
        string(STRIP "${said}" said)
        say("  the record is in the open: it compiles, and it runs:")
        say("      ${said}")
        if(NOT status EQUAL 0)
            list(APPEND unexpected ${program})
        endif()
    else()
        execute_process(COMMAND ${compile} ${syntax_only}
                        RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
        if(status EQUAL 0)
            say("  it compiles: the record's fields are not hidden")
            list(APPEND unexpected ${program})
        else()
            say("  the record's fields are hidden: it does not compile, and the compiler says:")
            print_diagnostics("${said}")
        endif()
    endif()
endforeach()

set(client tests/stack-records/stack_side_reaching_into_element.cpp)
say("stack-records: ${client}, on the stack's side, sets an element's number and chars directly")
execute_process(COMMAND ${CXX} ${standard} ${include_folder}${SOURCE_DIR}/stack-records
                        ${SOURCE_DIR}/${client} ${syntax_only}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(status EQUAL 0)
    say("  Stack-OA.h includes the element's whole record, to size the slots: it compiles;")
    say("  the stack keeps off number and chars by its own rule, not by the compiler's")
else()
    say("  it does not compile, where it should: the element's fields are hidden from the stack")
    print_diagnostics("${said}")
    list(APPEND unexpected "stack-records (the stack's side)")
endif()

if(unexpected)
    message(FATAL_ERROR "Not as it should be: ${unexpected}")
endif()
