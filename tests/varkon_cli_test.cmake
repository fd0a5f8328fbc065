# The command-line program prints the entropy of the example alone, the same twice, and answers
# bad options with status 2. Its output is for scripts: a decimal point, even in a locale of
# decimal commas.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=de_DE.UTF-8
                        ${VARKON} entropy ${EXAMPLE} --n 2000 --epochs 2,1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out1 ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "varkon failed (${rc}): ${err}")
endif()
if(NOT out1 MATCHES "^0[.][0-9][0-9][0-9][0-9]\n0[.][0-9][0-9][0-9][0-9]\n$")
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
# Files of several columns cut from the example, column k holding a stretch of its own.
file(STRINGS "${EXAMPLE}" example_head LIMIT_COUNT 300)
list(TRANSFORM example_head REPLACE "\r" "")
# write_columns(PATH LINES CELL...): LINES lines; a cell is an example line offset ("@100": line
# 100 + i of the example on line i) or a text written on every line ("x").
function(write_columns path lines)
  set(text "")
  math(EXPR last "${lines} - 1")
  foreach(i RANGE ${last})
    set(cells "")
    foreach(cell ${ARGN})
      if(cell MATCHES "^@([0-9]+)$")
        math(EXPR at "${CMAKE_MATCH_1} + ${i}")
        list(GET example_head ${at} cell)
      endif()
      list(APPEND cells "${cell}")
    endforeach()
    list(JOIN cells "\t" line)
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE "${path}" "${text}")
endfunction()
set(three "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_three_columns.txt")
write_columns("${three}" 100 @0 @100 @200)
set(words "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_words.txt")
write_columns("${words}" 20 @0 x)
# Labels beside a column of words: no table of values beside labels, so column 1 is the labels.
set(labels_words "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_labels_words.txt")
write_columns("${labels_words}" 20 S x @0)
# Three columns, then a line of two, one of four and a number with a blank inside.
set(ragged "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_ragged.txt")
file(READ "${three}" ragged_text)
string(APPEND ragged_text "0.5\t0.25\n0.5\t0.25\t0.125\t1\n1 000\t0.5\t0.5\n")
file(WRITE "${ragged}" "${ragged_text}")

# given | status | standard error (regex, without semicolons, which would part the case)
# The example's values lie in 0..1: its offset is told, and nothing else when it is read whole.
set(offset_told "varkon: warning: [^\n]+: column [0-9]+: values from [^\n]+ the mean is further from 0 than one standard deviation[^\n]+\n")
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
  "entropy ${three} --column 1,4|2|--column 4 is beyond the 3 columns of"
  "entropy ${three} --column 2,1,2|2|--column names column 2 twice"
  "entropy ${three} --column 1,x|2|--column needs a whole number from 1 to 1000000, a list of them such as 2,5,1, or all, not \"1,x\""
  "entropy ${three} --column All|2|--column needs a whole number from 1"
  "entropy ${words} --column 1,2|2|^varkon: column 2 of [^\n]+ holds text, not numbers \\(\"x\" on line 1 the first\\): --column chooses a column of values\n$"
  "entropy ${labels_words} --column 1|2|^varkon: column 1 of [^\n]+ holds labels, not numbers \\(\"S\" on line 1 the first\\)"
  "entropy ${ragged} --column all --epochs 1|0|^varkon: warning: [^\n]+: 1 of the 309 values of columns 1 to 3 is no number[^\n]+line 101, column 3[^\n]+. 1 line holds more columns than the 3 of line 1[^\n]+line 102[^\n]+. 1 of the 309 values of columns 1 to 3 holds blanks among its digits[^\n]+line 103, column 1: \"1 000\"\n${offset_told}$"
  "entropy ${short} --n 5 --epochs 1|0|^${offset_told}$"
  "entropy ${short} --n 100 --epochs 1|0|^${offset_told}$")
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
  # Refused before anything is computed: not one value.
  if(rc EQUAL 2 AND NOT out STREQUAL "")
    message(FATAL_ERROR "'varkon ${given}' was refused but printed '${out}'")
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
# An unknown command is refused, with --help too: its help would be no command's.
execute_process(COMMAND ${VARKON} bogus --help RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "unknown command \"bogus\"" OR NOT out STREQUAL "")
  message(FATAL_ERROR "varkon bogus --help exited ${rc}: '${out}' '${err}'")
endif()

# ---- Several columns: one line each, each column's values those it has alone ----------------
function(run_varkon given)
  separate_arguments(args UNIX_COMMAND "${given}")
  execute_process(COMMAND ${VARKON} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
# The line column C of FILE gets in a table: C, then what it prints alone, tab-separated.
function(alone_line file column options result)
  run_varkon("entropy ${file} --column ${column} ${options}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'varkon entropy ${file} --column ${column} ${options}' exited ${rc}: ${err}")
  endif()
  string(REGEX REPLACE "\n$" "" values "${out}")
  string(REPLACE "\n" "\t" values "${values}")
  set(${result} "${column}\t${values}\n" PARENT_SCOPE)
endfunction()
foreach(c 1 2 3)
  alone_line("${three}" ${c} "--epochs 2,1" three_${c})
endforeach()
alone_line("${short}" 1 "--epochs 1" short_1)
set(nine "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_nine_columns.txt")
write_columns("${nine}" 30 @0 @30 @60 @90 @120 @150 @180 @210 @240)
# Column 9 lies in the second batch of lanes, whether 8 or 4 of them.
alone_line("${nine}" 9 "--epochs 1" nine_9)
# name | given | the lines expected, by file and column (-: checked below)
set(cases
  "all|entropy ${three} --column all --epochs 2,1|three_1 three_2 three_3"
  "all_on_two_threads|entropy ${three} --column all --epochs 2,1 --threads 2|three_1 three_2 three_3"
  "order|entropy ${three} --column 3,1 --epochs 2,1|three_3 three_1"
  "pair|entropy ${three} --column 2,3 --epochs 2,1|three_2 three_3"
  "one_column|entropy ${short} --column all --epochs 1|short_1"
  "nine_1|entropy ${nine} --column all --epochs 1 --threads 1|-"
  "nine_2|entropy ${nine} --column all --epochs 1 --threads 2|-")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 given)
  list(GET parts 2 lines)
  run_varkon("${given}")
  if(NOT rc EQUAL 0 OR NOT err MATCHES "^(${offset_told})?$")
    message(FATAL_ERROR "'varkon ${given}' exited ${rc} with '${err}'")
  endif()
  set(table_${name} "${out}")
  if(lines STREQUAL "-")
    continue()
  endif()
  set(expected "")
  separate_arguments(lines UNIX_COMMAND "${lines}")
  foreach(line ${lines})
    string(APPEND expected "${${line}}")
  endforeach()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "'varkon ${given}' printed '${out}', not '${expected}'")
  endif()
endforeach()
# The nine columns, in more than one batch: the same on two threads as on one, line for line,
# and the last as it is alone.
string(REGEX MATCHALL "[^\n]*\n" nine_lines "${table_nine_1}")
list(LENGTH nine_lines count)
if(NOT count EQUAL 9 OR NOT table_nine_2 STREQUAL table_nine_1)
  message(FATAL_ERROR "nine columns on two threads gave '${table_nine_2}', on one "
                      "'${table_nine_1}'")
endif()
list(GET nine_lines 8 last)
if(NOT last STREQUAL nine_9)
  message(FATAL_ERROR "column 9 in the table is '${last}', alone '${nine_9}'")
endif()

# A column too large for the network fails alone, named; the others are printed; status 1.
set(mixed "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_overflow.txt")
set(text "")
foreach(i RANGE 1 20)
  math(EXPR sign "${i} % 2")
  list(GET example_head ${i} x)
  set(y "${x}")
  if(i EQUAL 5)
    set(y "abc")
  endif()
  if(sign)
    string(APPEND text "${x}\t1e308\t${y}\n")
  else()
    string(APPEND text "${x}\t-1e308\t${y}\n")
  endif()
endforeach()
file(WRITE "${mixed}" "${text}")
set(number "0[.,][0-9][0-9][0-9][0-9]")
set(too_large "varkon: column 2 of [^\n]+: The series values are too large for the network")
# given | status | standard output (regex) | standard error (regex)
set(cases
  "entropy ${mixed} --column all --epochs 1|1|^1\t${number}\n3\t${number}\n$|columns 1 to 3 is no number[^\n]+column 3: \"abc\"\n(${offset_told})?${too_large}"
  "entropy ${mixed} --column 2,1 --epochs 1|1|^1\t${number}\n$|^(${offset_told})?${too_large}[^\n]+\n$"
  "entropy ${mixed} --column 2 --epochs 1|1|^$|^${too_large}[^\n]+\n$")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 status)
  list(GET parts 2 expected_out)
  list(GET parts 3 expected_err)
  run_varkon("${given}")
  if(NOT rc STREQUAL "${status}" OR NOT out MATCHES "${expected_out}" OR
     NOT err MATCHES "${expected_err}")
    message(FATAL_ERROR "'varkon ${given}' exited ${rc}, printed '${out}' and '${err}'")
  endif()
endforeach()

# ---- Offsets: told, and taken away on request ------------------------------------------------
# Whole numbers over 256 lines, and the same plus 6400: every sum and quotient is exact, so with
# the mean removed they are the same doubles and give the same value; the offset one alone is
# told, with its range.
set(plain_text "")
set(offset_text "")
foreach(i RANGE 0 255)
  math(EXPR v "(${i} * 37 + 11) % 128 - 64")  # -64..63 in a scrambled order
  math(EXPR shifted "${v} + 6400")
  string(APPEND plain_text "${v}\n")
  string(APPEND offset_text "${shifted}\n")
endforeach()
set(plain "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_plain.txt")
set(offset "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_offset.txt")
file(WRITE "${plain}" "${plain_text}")
file(WRITE "${offset}" "${offset_text}")
run_varkon("entropy ${offset} --epochs 1")
if(NOT rc EQUAL 0 OR NOT err MATCHES "column 1: values from 6336 to 6463, mean [^\n]+ the mean is further from 0 than one standard deviation[^\n]+--normalise or --remove-mean")
  message(FATAL_ERROR "an offset series exited ${rc} and told '${err}'")
endif()
foreach(scaling --remove-mean --normalise)
  run_varkon("entropy ${plain} --epochs 1 ${scaling}")
  set(plain_out "${out}")
  run_varkon("entropy ${offset} --epochs 1 ${scaling}")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL plain_out OR NOT err STREQUAL "")
    message(FATAL_ERROR "${scaling}: the offset series gave '${out}' ('${err}'), the plain one '${plain_out}'")
  endif()
endforeach()
# A constant column cannot be normalised: that column fails, the others are printed.
set(constant "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_constant.txt")
file(WRITE "${constant}" "1\t7\n2\t7\n3\t7\n-2\t7\n-4\t7\n")
run_varkon("entropy ${constant} --column all --epochs 1 --normalise")
if(NOT rc EQUAL 1 OR NOT out MATCHES "^1\t${number}\n$" OR
   NOT err MATCHES "^varkon: column 2 of [^\n]+: cannot be scaled: it is constant \\(every value 7\\)")
  message(FATAL_ERROR "a constant column normalised exited ${rc}: '${out}' '${err}'")
endif()

# ---- Series files as numpy and spreadsheets write them ----------------------------------------
# The same three columns as tab-separated text, CSV under a header, semicolons with decimal
# commas, numpy's own blanks and a .npy file in Fortran order: every one prints the tab file's
# values, and says in one line how it was read. Written by numpy itself, as users' files are;
# centred, so that no offset is told.
if(NOT PYTHON OR NOT EXISTS "${PYTHON}")
  message(STATUS "no Python: the series files numpy writes are not checked")
  return()
endif()
set(forms "${CMAKE_CURRENT_BINARY_DIR}/varkon_cli_forms")
file(REMOVE_RECURSE "${forms}")
file(MAKE_DIRECTORY "${forms}")
execute_process(COMMAND ${PYTHON} -c "
import sys
import numpy as np
example, out = sys.argv[1:]
x = np.loadtxt(example)
M = np.stack([x[0:300] - 0.5, x[1000:1300] * 3 - 1.5, x[2000:2300] ** 2 - 0.4], axis=1)
np.savetxt(out + '/tabs.txt', M, delimiter='\\t', fmt='%.17g')
np.savetxt(out + '/header.csv', M, delimiter=',', header='x,y,z', comments='')
np.savetxt(out + '/blanks.txt', M)
with open(out + '/semicolons.csv', 'w', newline='') as f:
    for row in M:
        f.write(';'.join(repr(float(v)).replace('.', ',') for v in row) + '\\r\\n')
np.save(out + '/fortran.npy', np.asfortranarray(M))
I = np.array([[i, 500 + 7 * i] for i in range(300)])
np.savetxt(out + '/integers.txt', I, delimiter=',', fmt='%d')
np.savetxt(out + '/integers.csv', I, delimiter=',', fmt='%d')
np.savetxt(out + '/integers_tabs.txt', I, delimiter='\\t', fmt='%d')
" "${EXAMPLE}" "${forms}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "numpy could not write the series files (${rc}): ${err}")
endif()
run_varkon("entropy ${forms}/tabs.txt --column all --epochs 2,1")
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "the tab-separated file gave ${rc}, '${err}'")
endif()
set(tab_values "${out}")
# file | what standard error says, all of it (regex)
set(told "^varkon: \"${forms}/")
set(found "\\(found. --delimiter chooses another\\)")
set(cases
  "header.csv|${told}header.csv\": columns separated by commas ${found}. line 1 is a header, skipped: \"x,y,z\" \\(--header no reads it as values\\)\n$"
  "semicolons.csv|${told}semicolons.csv\": columns separated by semicolons ${found}\n$"
  "blanks.txt|${told}blanks.txt\": columns separated by blanks ${found}\n$"
  "fortran.npy|${told}fortran.npy\": a NumPy array of 300 x 3 float64 values, read as 3 columns \\(time down axis 0\\)\n$")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 expected)
  run_varkon("entropy ${forms}/${name} --column all --epochs 2,1")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL tab_values OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "'varkon entropy ${name}' exited ${rc}, printed '${out}' (the tab file: "
                        "'${tab_values}') and '${err}', not '${expected}'")
  endif()
endforeach()
# Integers parted by one comma are two columns in a .csv, and a decimal comma elsewhere; told
# either way, naming the other reading, never silently.
run_varkon("entropy ${forms}/integers_tabs.txt --column 1 --epochs 1")
set(first_column "${out}")
run_varkon("entropy ${forms}/integers.csv --column 1 --epochs 1")
if(NOT out STREQUAL first_column OR
   NOT err MATCHES "read as two columns separated by commas, as the name .csv says. --delimiter tab")
  message(FATAL_ERROR "integers.csv printed '${out}' (tabs: '${first_column}') and '${err}'")
endif()
run_varkon("entropy ${forms}/integers.txt --column 2 --epochs 1")
if(NOT rc EQUAL 2 OR
   NOT err MATCHES "^${told}integers.txt\": at most one comma on a line, read as a decimal comma. --delimiter comma reads two columns separated by commas\nvarkon: --column 2 is beyond the 1 column of")
  message(FATAL_ERROR "integers.txt --column 2 exited ${rc} with '${err}'")
endif()
run_varkon("entropy ${forms}/integers.txt --column 1 --epochs 1 --delimiter comma")
if(NOT out STREQUAL first_column OR NOT err MATCHES "^(${offset_told})?$")
  message(FATAL_ERROR "integers.txt --delimiter comma printed '${out}' (tabs: '${first_column}') "
                      "and '${err}'")
endif()
# Options that cannot apply are refused, never dropped.
set(cases
  "entropy ${forms}/fortran.npy --delimiter comma|--delimiter and --header are for text files. .*fortran.npy\" is a NumPy array file"
  "entropy ${forms}/tabs.txt --delimiter colon|--delimiter needs auto, tab, comma, semicolon or space, not \"colon\""
  "entropy ${forms}/tabs.txt --header maybe|--header needs auto, yes or no, not \"maybe\"")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 expected)
  run_varkon("${given}")
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^varkon: ${expected}\n$" OR NOT out STREQUAL "")
    message(FATAL_ERROR "'varkon ${given}' exited ${rc} with '${err}'")
  endif()
endforeach()
