# A worker folder (a copy of dist/Varkon with AUTO=YES) runs headless to the end: one result file
# per series file, a last-result file per computed file, exit status 0.
set(dir "${WORK}/worker")

# Runs the worker's calculator with no display; sets rc and err in the caller.
function(run_worker timeout)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          --unset=QT_QPA_PLATFORM "${dir}/Varkon" --no-pause
                  WORKING_DIRECTORY "${WORK}" TIMEOUT ${timeout}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${dir}")
file(COPY "${CALCULATOR}/" DESTINATION "${dir}")
file(WRITE "${dir}/Init.txt" "1\r\n1\r\nAUTO=YES\r\nMETHOD=1\r\nN=19625\r\nPath=\r\n")
file(STRINGS "${EXAMPLE}" lines LIMIT_COUNT 400)
list(JOIN lines "\r\n" text)
file(WRITE "${dir}/DATA/1_Data.txt" "${text}\r\n")
file(WRITE "${dir}/DATA/2_Data.txt" "TURBO\r\n")
file(WRITE "${dir}/DATA/3_Data.txt" "1\r\n2\r\n")
run_worker(120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the worker exited with ${rc}: ${err}")
endif()
if(NOT err STREQUAL "File is not correct\n")
  message(FATAL_ERROR "the worker printed '${err}'")
endif()
file(GLOB results RELATIVE "${dir}/DATA_RESULT" "${dir}/DATA_RESULT/*")
list(SORT results)
if(NOT results STREQUAL "1_Data_Result.txt;2_Data_Result.txt")
  message(FATAL_ERROR "result files: ${results}")
endif()
file(READ "${dir}/DATA_RESULT/1_Data_Result.txt" bytes HEX)
if(NOT bytes MATCHES "0d0a$")
  message(FATAL_ERROR "the result line does not end in CR LF: ${bytes}")
endif()
file(STRINGS "${dir}/DATA_RESULT/1_Data_Result.txt" line)
string(REPLACE "\r" "" line "${line}")
if(NOT line MATCHES "^0,[0-9][0-9][0-9][0-9] 0,[0-9][0-9][0-9][0-9]  [-]?[0-9],[0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "result line: '${line}'")
endif()
file(GLOB last "${dir}/Results/last_result_*.txt")
list(LENGTH last count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "last-result files: ${last}")
endif()

# Headless and not automatic: nothing could ever be clicked, so the calculator says why and ends
# with status 2 instead of waiting for ever.
foreach(init "" "1\r\n1\r\nAUTO=YES \r\nMETHOD=1\r\nN=19625\r\nPath=\r\n"
             "1\r\n1\r\njunk\r\nMETHOD=1\r\nN=19625\r\nPath=\r\n")
  file(WRITE "${dir}/Init.txt" "${init}")
  run_worker(60)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "is not exactly AUTO=YES")
    message(FATAL_ERROR "init file '${init}': the worker exited with '${rc}': ${err}")
  endif()
endforeach()

# Headless and automatic with no series file: nothing could ever be given to it, so the calculator
# says so and ends (status 0) instead of staying open for ever.
file(WRITE "${dir}/Init.txt" "1\r\n1\r\nAUTO=YES\r\nMETHOD=1\r\nN=19625\r\nPath=\r\n")
file(REMOVE_RECURSE "${dir}/DATA")
file(MAKE_DIRECTORY "${dir}/DATA")
run_worker(60)
if(NOT rc EQUAL 0 OR NOT err MATCHES "holds no series file")
  message(FATAL_ERROR "empty DATA: the worker exited with '${rc}': ${err}")
endif()
