# The Launcher's headless batch: a 12 x 12 matrix through real calculators, the saved paths on
# standard output, status 0; bad command lines status 2.
set(data "${WORK}/launcher_cli")
file(REMOVE_RECURSE "${data}")
file(MAKE_DIRECTORY "${data}")
set(text "")
foreach(i RANGE 1 12)
  set(line "")
  foreach(j RANGE 1 12)
    math(EXPR v "(${i} * 5 + ${j} * 3) % 13")
    string(APPEND line "${v} ")
  endforeach()
  string(STRIP "${line}" line)
  string(APPEND text "${line}\n")
endforeach()
file(WRITE "${data}/m.txt" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        ${LAUNCHER} --folder ${data} --R 1 --S 6 --Nth 2 --ep1 1 --ep2 1
                        --method 2 --no-pause
                TIMEOUT 300 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Launcher exited ${rc}: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" saved "${out}")
list(LENGTH saved count)
if(NOT count EQUAL 9)
  message(FATAL_ERROR "Launcher printed ${count} saved files: ${out}")
endif()
foreach(path ${saved})
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Launcher printed ${path}, which does not exist")
  endif()
endforeach()
if(NOT err MATCHES "9 positions in")
  message(FATAL_ERROR "no closing figures on standard error: ${err}")
endif()
# The same map computed in this process, on threads: the same result list and maps, byte for
# byte.
set(threads "${WORK}/launcher_cli_threads")
file(REMOVE_RECURSE "${threads}")
file(MAKE_DIRECTORY "${threads}")
file(WRITE "${threads}/m.txt" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        ${LAUNCHER} --folder ${threads} --R 1 --S 6 --Nth 2 --ep1 1 --ep2 1
                        --method 2 --no-pause --executor threads --threads 2
                TIMEOUT 300 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Launcher --executor threads exited ${rc}: ${err}")
endif()
file(GLOB outputs RELATIVE "${data}" "${data}/*.txt")
list(LENGTH outputs count)
if(NOT count EQUAL 5)  # the matrix, the list and three maps: Ep1 = Ep2 share one name
  message(FATAL_ERROR "outputs: ${outputs}")
endif()
foreach(name ${outputs})
  file(READ "${data}/${name}" local_bytes HEX)
  file(READ "${threads}/${name}" thread_bytes HEX)
  if(NOT local_bytes STREQUAL thread_bytes)
    message(FATAL_ERROR "${name} differs between the local pool and the threads executor")
  endif()
endforeach()
if(EXISTS "${WORK}/../../dist/ALL_DATA/1_Potok")
  message(FATAL_ERROR "the threads executor made worker folders")
endif()

foreach(bad "--frobnicate" "--R" "--kernel XX --folder ${data}" "--S 3" "--executor nowhere")
  separate_arguments(args UNIX_COMMAND "${bad}")
  execute_process(COMMAND ${LAUNCHER} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "'Launcher ${bad}' exited ${rc}, not 2")
  endif()
endforeach()

# Executor options that cannot apply are refused, for a batch and for the window alike, with a
# message naming the option; nothing is ignored.
set(refusals
  "--threads 2|--threads applies only to --executor threads"
  "--folder ${data} --executor slurm --threads 2|--threads applies only to --executor threads"
  "--sbatch --partition=x|--sbatch applies only to --executor slurm"
  "--folder ${data} --executor threads --work-dir ${WORK}|--work-dir applies only to")
foreach(case ${refusals})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 expected)
  separate_arguments(args UNIX_COMMAND "${given}")
  execute_process(COMMAND ${LAUNCHER} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "'Launcher ${given}' exited ${rc} with '${err}'")
  endif()
endforeach()
