# A worker folder (a copy of dist/Varkon with AUTO=YES) runs headless to the end: one result file
# per series file, a last-result file per computed file, exit status 0, or 1 naming every file
# that got no result file.
set(dir "${WORK}/worker")

# Runs the worker's calculator with no display; sets rc and err in the caller. The platform named
# is one the window toolkit cannot load: a headless worker that started the toolkit at all (an
# application object, a widget) would abort instead of running.
function(run_worker timeout)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          QT_QPA_PLATFORM=no-such-platform "${dir}/Varkon" --no-pause
                  WORKING_DIRECTORY "${WORK}" TIMEOUT ${timeout}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Empties DATA/, DATA_RESULT/ and Results/.
function(clear_folders)
  foreach(sub DATA DATA_RESULT Results)
    file(REMOVE_RECURSE "${dir}/${sub}")
    file(MAKE_DIRECTORY "${dir}/${sub}")
  endforeach()
endfunction()

file(REMOVE_RECURSE "${dir}")
file(COPY "${CALCULATOR}/" DESTINATION "${dir}")
clear_folders()
file(WRITE "${dir}/Init.txt" "1\r\n1\r\nAUTO=YES\r\nMETHOD=1\r\nN=19625\r\nPath=\r\n")
file(STRINGS "${EXAMPLE}" lines LIMIT_COUNT 400)
list(JOIN lines "\r\n" series)
set(series "${series}\r\n")
file(WRITE "${dir}/DATA/1_Data.txt" "${series}")
file(WRITE "${dir}/DATA/2_Data.txt" "TURBO\r\n")
file(WRITE "${dir}/DATA/3_Data.txt" "1\r\n2\r\n")
run_worker(120)
set(expected "\"3_Data.txt\": File is not correct\n"
             "Varkon: 1 of 3 series files got no result file: \"3_Data.txt\"\n")
string(JOIN "" expected ${expected})
if(NOT rc EQUAL 1 OR NOT err STREQUAL expected)
  message(FATAL_ERROR "the worker exited with ${rc} and printed '${err}'")
endif()
file(GLOB results RELATIVE "${dir}/DATA_RESULT" "${dir}/DATA_RESULT/*")
list(SORT results)
if(NOT results STREQUAL "1_Data_Result.txt;2_Data_Result.txt")
  message(FATAL_ERROR "result files: ${results}")
endif()
file(READ "${dir}/DATA_RESULT/2_Data_Result.txt" turbo HEX)
if(NOT turbo STREQUAL "3020302020300d0a")  # "0 0  0" CR LF
  message(FATAL_ERROR "TURBO result: '${turbo}'")
endif()
file(READ "${dir}/DATA_RESULT/1_Data_Result.txt" bytes HEX)
if(NOT bytes MATCHES "0d0a$")
  message(FATAL_ERROR "the result line does not end in CR LF: ${bytes}")
endif()
file(READ "${dir}/DATA_RESULT/1_Data_Result.txt" good_result HEX)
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
# One line per value: column, value, epochs, N and the series file's path, tab-separated.
file(READ "${last}" runs HEX)
file(STRINGS "${last}" run_lines)
string(REPLACE "\r" "" run_lines "${run_lines}")
string(REGEX REPLACE " .*" "" ep1 "${line}")
string(REGEX REPLACE "^[^ ]* ([^ ]*) .*" "\\1" ep2 "${line}")
set(run_line "1\t@V@\t1\t400\tfile name=${dir}/DATA/1_Data.txt")
# The values as the result line holds them, with the decimal separator of the user's locale.
string(REPLACE "," "." ep1_dot "${ep1}")
string(REPLACE "," "." ep2_dot "${ep2}")
string(REPLACE "@V@" "${ep1}" first "${run_line}")
string(REPLACE "@V@" "${ep2}" second "${run_line}")
string(REPLACE "@V@" "${ep1_dot}" first_dot "${run_line}")
string(REPLACE "@V@" "${ep2_dot}" second_dot "${run_line}")
if(NOT (run_lines STREQUAL "${first};${second}" OR run_lines STREQUAL "${first_dot};${second_dot}")
   OR NOT runs MATCHES "0d0a$")
  message(FATAL_ERROR "last-result file: '${run_lines}' (${runs})")
endif()

# Bad DATA files: each is named, gets no result file and makes the batch end with status 1, while
# the good file after it still gets its result, the same as above.
set(cases
  "0_empty.txt|File is not correct"
  "0_binary.txt|File is not correct"
  "0_two_lines.txt|File is not correct"
  "0_four_lines.txt|Please load data!"
  "0_words.txt|Error: \"0_words.txt\": No value of column 1 of \"0_words.txt\" is a number."
  "0_turbo_and_more.txt|A TURBO file of more than 2 lines gets no result"
  "0_dangling.txt|Error: \"0_dangling.txt\": Cannot open file")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 told)
  clear_folders()
  file(WRITE "${dir}/DATA/1_Data.txt" "${series}")
  if(name STREQUAL "0_empty.txt")
    file(WRITE "${dir}/DATA/${name}" "")
  elseif(name STREQUAL "0_binary.txt")
    file(COPY_FILE "${dir}/MNIST_10/t10k-labels.idx1-ubyte" "${dir}/DATA/${name}")
  elseif(name STREQUAL "0_two_lines.txt")
    file(WRITE "${dir}/DATA/${name}" "1\r\n2\r\n")
  elseif(name STREQUAL "0_four_lines.txt")
    file(WRITE "${dir}/DATA/${name}" "1\r\n2\r\n3\r\n4\r\n")
  elseif(name STREQUAL "0_words.txt")
    file(WRITE "${dir}/DATA/${name}" "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n")
  elseif(name STREQUAL "0_turbo_and_more.txt")
    file(WRITE "${dir}/DATA/${name}" "TURBO\r\n1\r\n2\r\n")
  elseif(name STREQUAL "0_dangling.txt")
    file(CREATE_LINK "${dir}/no_such_file" "${dir}/DATA/${name}" SYMBOLIC)
  endif()
  run_worker(120)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "${name}: the worker exited with ${rc}: ${err}")
  endif()
  string(FIND "${err}" "${told}" at)
  string(FIND "${err}" "got no result file: \"${name}\"\n" summary_at)
  if(at EQUAL -1 OR summary_at EQUAL -1)
    message(FATAL_ERROR "${name}: the worker printed '${err}'")
  endif()
  file(GLOB results RELATIVE "${dir}/DATA_RESULT" "${dir}/DATA_RESULT/*")
  file(READ "${dir}/DATA_RESULT/1_Data_Result.txt" result HEX)
  if(NOT results STREQUAL "1_Data_Result.txt" OR NOT result STREQUAL good_result)
    message(FATAL_ERROR "${name}: result files ${results}: '${result}'")
  endif()
endforeach()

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
clear_folders()
run_worker(60)
if(NOT rc EQUAL 0 OR NOT err MATCHES "holds no series file")
  message(FATAL_ERROR "empty DATA: the worker exited with '${rc}': ${err}")
endif()

# What the reading rules make of input that is not what it says is told on standard error, once
# for each file with the first place and the count, and the batch still ends with status 0:
# init lines read as something else, an empty line and a number too large for a double.
file(WRITE "${dir}/Init.txt" "abc\r\n4.5\r\nAUTO=YES\r\nMETHOD=7\r\nN=abc\r\nPath=\r\n")
clear_folders()
file(WRITE "${dir}/DATA/1_Data.txt" "0.1\r\n0.36\r\n\r\n0.5\r\n1e400\r\n${series}")
run_worker(120)
# (One string each, continued over lines: the texts hold semicolons, which a list would lose.)
set(told_init "Init.txt\": line 1, \"abc\", is read as 1 epoch; line 2, \"4.5\", is read as 4 \
epochs; line 4, \"METHOD=7\", names no method from 1 to 6: Method 5 is used; line 5, \"N=abc\", \
is read as N=5\n")
set(told_series "\"1_Data.txt\": 1 of the 5 values of column 1 is an empty line and counts as 0, \
the first on line 3; 1 of the 5 values of column 1 is a number out of the range of a double and \
counts as 0, the first on line 5, column 1: \"1e400\"\n")
string(FIND "${err}" "${told_init}" init_at)
string(FIND "${err}" "${told_series}" series_at)
if(NOT rc EQUAL 0 OR init_at EQUAL -1 OR series_at EQUAL -1)
  message(FATAL_ERROR "told input: the worker exited with ${rc} and printed '${err}'")
endif()
file(STRINGS "${dir}/DATA_RESULT/1_Data_Result.txt" line)
if(NOT line MATCHES "^0,[0-9][0-9][0-9][0-9] 0,[0-9][0-9][0-9][0-9]  ")
  message(FATAL_ERROR "told input: result line '${line}'")
endif()
