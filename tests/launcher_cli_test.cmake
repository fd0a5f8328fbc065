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
# Ep1 equal to Ep2: the two entropy maps are one file, saved and listed once.
if(NOT count EQUAL 8)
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

# The same matrix as a CSV under a header, as pandas or a spreadsheet writes it: said in one
# line how it was read, and the same result list and maps, byte for byte.
set(commas "${WORK}/launcher_cli_commas")
file(REMOVE_RECURSE "${commas}")
file(MAKE_DIRECTORY "${commas}")
string(REPLACE " " "," comma_text "${text}")
file(WRITE "${commas}/m.txt" "c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12\r\n${comma_text}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        ${LAUNCHER} --folder ${commas} --R 1 --S 6 --Nth 2 --ep1 1 --ep2 1
                        --method 2 --no-pause --executor threads --threads 2
                TIMEOUT 300 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES
   "^Launcher: The matrix file \"[^\n]*/m.txt\": values separated by commas. line 1 is a header, skipped: \"c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12\". 1 empty line at the end left out\n")
  message(FATAL_ERROR "Launcher on a comma-separated matrix exited ${rc}: ${err}")
endif()
foreach(name ${outputs})
  if(name STREQUAL "m.txt")
    continue()
  endif()
  file(READ "${data}/${name}" blank_bytes HEX)
  file(READ "${commas}/${name}" comma_bytes HEX)
  if(NOT blank_bytes STREQUAL comma_bytes)
    message(FATAL_ERROR "${name} differs between the matrix of blanks and the one of commas")
  endif()
endforeach()

foreach(bad "--frobnicate" "--R" "--kernel XX --folder ${data}" "--S 3" "--executor nowhere")
  separate_arguments(args UNIX_COMMAND "${bad}")
  execute_process(COMMAND ${LAUNCHER} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2)
    message(FATAL_ERROR "'Launcher ${bad}' exited ${rc}, not 2")
  endif()
endforeach()

# --resume belongs to a batch (the window has its "Resume the last run"): refused without
# --folder, and --help lists it with the batch options, not among those for the window too.
execute_process(COMMAND ${LAUNCHER} --resume RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "need --folder")
  message(FATAL_ERROR "'Launcher --resume' exited ${rc} with '${err}'")
endif()
execute_process(COMMAND ${LAUNCHER} --help RESULT_VARIABLE rc OUTPUT_VARIABLE help)
string(FIND "${help}" "  --resume" resume_at)
string(FIND "${help}" "for the window too" window_at)
if(resume_at EQUAL -1 OR window_at EQUAL -1 OR resume_at GREATER window_at)
  message(FATAL_ERROR "--help lists --resume among the window's options:\n${help}")
endif()

# Executor options that cannot apply are refused, for a batch and for the window alike, with a
# message naming the option; nothing is ignored.
set(refusals
  "--threads 2|--threads applies only to --executor threads"
  "--folder ${data} --executor slurm --threads 2|--threads applies only to --executor threads"
  "--sbatch --partition=x|--sbatch applies only to --executor slurm")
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

# ---- Every option value is used as given, refused, or said with the value used -------------
# A Launcher folder of its own, so that the template's Init.txt is this test's alone: the
# program, a template with the calculator and the T-pattern, the MNIST files read where dist/
# has them.
get_filename_component(dist "${LAUNCHER}" DIRECTORY)
set(own "${WORK}/launcher_cli_own")
file(REMOVE_RECURSE "${own}")
file(MAKE_DIRECTORY "${own}/data" "${own}/csv" "${own}/Varkon_for_copy/T_pattern")
foreach(dir DATA DATA_RESULT Results)
  file(MAKE_DIRECTORY "${own}/Varkon_for_copy/${dir}")
endforeach()
file(COPY "${LAUNCHER}" DESTINATION "${own}")
file(COPY "${dist}/Varkon_for_copy/Varkon" DESTINATION "${own}/Varkon_for_copy")
file(COPY "${dist}/Varkon_for_copy/T_pattern/T-pattern-3.VM"
     DESTINATION "${own}/Varkon_for_copy/T_pattern")
set(mnist "Path=${dist}/Varkon_for_copy/MNIST_10/")
# Four lines: no N, no MNIST folder; --mnist must still be used.
file(WRITE "${own}/Varkon_for_copy/Init.txt" "4\r\n1\r\nAUTO=YES\r\nMETHOD=1\r\n")
file(WRITE "${own}/data/m.txt" "${text}")
file(WRITE "${own}/csv/m.csv" "1 2\n3 4\n")
set(own_launcher "${own}/Launcher")
set(small "--folder ${own}/data --R 1 --S 6 --no-pause")  # 9 positions

# launcher_case(GIVEN STATUS REGEX...): runs the Launcher headless with the arguments GIVEN and
# expects the status and every regex on standard error.
function(launcher_case given status)
  separate_arguments(args UNIX_COMMAND "${given}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          --unset=QT_QPA_PLATFORM ${own_launcher} ${args}
                  TIMEOUT 120 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${status}")
    message(FATAL_ERROR "'Launcher ${given}' exited ${rc}, not ${status}:\n${err}")
  endif()
  foreach(expected ${ARGN})
    if(NOT err MATCHES "${expected}")
      message(FATAL_ERROR "'Launcher ${given}' did not say '${expected}':\n${err}")
    endif()
  endforeach()
  set(last_out "${out}" PARENT_SCOPE)
endfunction()

# Given value -> refusal (status 2) or the value used, with where it came from.
launcher_case("" 2 "the window needs a display" "neither DISPLAY nor WAYLAND_DISPLAY"
              "--folder DIR")
launcher_case("--executor threads" 2 "the window needs a display")
launcher_case("${small} --Nth 31" 2
              "--Nth needs a whole number from 1 to 30 with --executor local \\(up to 1000")
launcher_case("${small} --Nth 0 --executor threads" 2
              "--Nth needs a whole number from 1 to 30 with --executor threads")
launcher_case("${small} --Nth 1001 --executor slurm" 2
              "--Nth needs a whole number from 1 to 1000 with --executor slurm, not \"1001\"")
launcher_case("${small} --file 2" 2 "--file 2 is beyond the list: .* holds 1 matrix file \\(.txt\\)")
launcher_case("${small} --remove-constant 1x" 2
              "--remove-constant needs a finite number with a decimal point, such as 12.5, not \"1x\"")
launcher_case("--folder ${own}/csv" 1
              "no matrix file could be opened in .*csv.*: matrix files are the .txt files"
              "1 file of the folder, .*m.csv.* passed over: matrix files are .txt files")
launcher_case("--folder ${own}/nowhere" 1 "the folder .*nowhere.* does not exist")
launcher_case("--folder ${own}/csv/m.csv" 1 "m.csv.* is a file, not a folder")
launcher_case("${small} --Nht 2" 2 "unknown option --Nht \\(did you mean --Nth\\?\\)")
# A short template and --mnist: the option's MNIST line is used, N takes its default; Nth above
# the 9 positions and threads above their batches of vector lanes are lowered and say so.
launcher_case("${small} --ep1 1 --ep2 1 --executor threads --Nth 20 --threads 20 --mnist ${mnist}"
              0
              "Ep1 +1 +--ep1\n" "MNIST +Path=.*MNIST_10/ +--mnist\n" "N +19625 +default\n"
              "Nth +9 +--Nth 20, lowered: the matrix has only 9 positions\n"
              "threads +[1-3] +--threads 20, lowered: the 9 positions make [1-3] batch(es)? of [48]\n"
              "method +1 +the template's Init.txt\n" "kernel +CIR_R +default\n"
              "S +6 +--S\n" "DL +1 +default\n")
# A run through worker folders keeps its settings in the template ...
launcher_case("${small} --ep1 2 --ep2 1 --method 3 --Nth 1 --mnist ${mnist}" 0
              "Ep1 +2 +--ep1\n" "method +3 +--method\n" "Nth +1 +--Nth\n")
# ... and the next run that gives none uses them, and says where they came from.
launcher_case("${small} --executor threads" 0
              "Ep1 +2 +the template's Init.txt\n" "Ep2 +1 +the template's Init.txt\n"
              "method +3 +the template's Init.txt\n" "MNIST +Path=.*MNIST_10/ +the template's"
              "Nth +[0-9]+ +default: one per processor" "threads +[0-9]+ +default: one per processor")
if(NOT last_out MATCHES "_Ep1\\(2\\)_Ep2\\(1\\)_METHOD=3")
  message(FATAL_ERROR "the run did not use the template's settings: ${last_out}")
endif()
# A run on threads keeps its settings in the template too.
launcher_case("${small} --executor threads --ep1 3" 0 "Ep1 +3 +--ep1\n")
launcher_case("${small} --executor threads" 0 "Ep1 +3 +the template's Init.txt\n")
