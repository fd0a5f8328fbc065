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
