# tools/exp2_table.py writes calculator/engine/exp2_table.h exactly.
execute_process(COMMAND ${PYTHON} ${GENERATOR} RESULT_VARIABLE rc OUTPUT_VARIABLE generated
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (${rc}): ${err}")
endif()
file(READ "${TABLE}" committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "tools/exp2_table.py no longer gives calculator/engine/exp2_table.h")
endif()
