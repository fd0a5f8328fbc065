# The command-line program prints the entropy of the example alone, the same twice, and answers
# bad options with status 2.
execute_process(COMMAND ${VARKON} entropy ${EXAMPLE} --n 2000 --epochs 2,1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out1 ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "varkon failed (${rc}): ${err}")
endif()
if(NOT out1 MATCHES "^0[.,][0-9][0-9][0-9][0-9]\n0[.,][0-9][0-9][0-9][0-9]\n$")
  message(FATAL_ERROR "unexpected output: '${out1}'")
endif()
execute_process(COMMAND ${VARKON} entropy ${EXAMPLE} --n 2000 --epochs 1 --threads 1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out2)
string(FIND "${out1}" "\n" first_end)
math(EXPR second_start "${first_end} + 1")
string(SUBSTRING "${out1}" ${second_start} -1 second_line)
if(NOT out2 STREQUAL second_line)
  message(FATAL_ERROR "one run of 1 epoch gave '${out2}', the list gave '${second_line}'")
endif()
foreach(bad "entropy" "entropy ${EXAMPLE} --method 7" "entropy /no/such/file"
            "entropy ${EXAMPLE} --epochs 4,x" "frobnicate")
  separate_arguments(args UNIX_COMMAND "${bad}")
  execute_process(COMMAND ${VARKON} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "'varkon ${bad}' exited ${rc}, not 2")
  endif()
  if(NOT err MATCHES "^varkon: [^\n]+\n$")
    message(FATAL_ERROR "'varkon ${bad}' printed '${err}', not one error line")
  endif()
endforeach()

# The kernel as the Launcher cuts series with it.
execute_process(COMMAND ${VARKON} kernel --type CIR_R --R 1 RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Int_count=5\n0 0\n1 0\n0 1\n-1 0\n0 -1\n")
  message(FATAL_ERROR "varkon kernel gave ${rc}: '${out}'")
endif()
foreach(bad "kernel --type CIRCLE --R 2" "kernel --type SQRo_R --R 0" "kernel --type CIR_R"
            "kernel --type SQCo_R --R 158")
  separate_arguments(args UNIX_COMMAND "${bad}")
  execute_process(COMMAND ${VARKON} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^varkon: [^\n]+\n$")
    message(FATAL_ERROR "'varkon ${bad}' exited ${rc} with '${err}'")
  endif()
endforeach()

# ---- Option values: used as given or refused, never changed ---------------------------------
# The same choice as Python's varkon.entropy, which raises ValueError for these.
file(STRINGS "${EXAMPLE}" example_lines LIMIT_COUNT 100)
list(JOIN example_lines "\n" hundred)
set(short "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_hundred_lines.txt")
file(WRITE "${short}" "${hundred}\n")
# given | status | standard error (regex)
set(cases
  "entropy ${EXAMPLE} --n 1|2|--n needs a whole number from 5 to 19625, not \"1\""
  "entropy ${EXAMPLE} --n 4|2|--n needs a whole number from 5 to 19625, not \"4\""
  "entropy ${EXAMPLE} --n 30000|2|--n needs a whole number from 5 to 19625, not \"30000\""
  "entropy ${short} --n 101|2|--n 101 is more than the 100 lines of"
  "entropy ${EXAMPLE} --column 2|2|--column 2 is beyond the 1 column of"
  "entropy ${EXAMPLE} --column 0|2|--column needs a whole number from 1"
  "entropy ${EXAMPLE} --threads 0|2|--threads needs a whole number from 1 to 10, not \"0\""
  "entropy ${EXAMPLE} --threads 11|2|--threads needs a whole number from 1 to 10, not \"11\""
  "entropy ${EXAMPLE} --epochs 0|2|--epochs needs a whole number from 1 to 1000000"
  "entropy ${EXAMPLE} --method 0|2|--method needs a whole number from 1 to 6"
  "entropy ${short} --n 5 --epochs 1|0|^$"
  "entropy ${short} --n 100 --epochs 1|0|^$")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 status)
  list(GET parts 2 expected)
  separate_arguments(args UNIX_COMMAND "${given}")
  execute_process(COMMAND ${VARKON} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${status}" OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "'varkon ${given}' exited ${rc} with '${err}', not ${status}, '${expected}'")
  endif()
  set(out_${rc} "${out}")
endforeach()
# --n 100 is the whole 100-line file, as the default is.
execute_process(COMMAND ${VARKON} entropy ${short} --epochs 1 OUTPUT_VARIABLE whole)
if(NOT whole STREQUAL out_0)
  message(FATAL_ERROR "the default length gave '${whole}', --n 100 gave '${out_0}'")
endif()
# No command: the usage, and status 2.
execute_process(COMMAND ${VARKON} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 2 OR NOT out MATCHES "^Usage: varkon entropy FILE")
  message(FATAL_ERROR "varkon without a command exited ${rc}: '${out}'")
endif()
