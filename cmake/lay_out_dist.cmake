# Run with cmake -P; see dist.cmake for the layout.

function(install_program from to)
  file(COPY_FILE "${from}" "${to}" ONLY_IF_DIFFERENT)
  file(CHMOD "${to}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endfunction()

# A calculator folder. Its init file is written only when missing: the Launcher keeps the last
# run's settings in the template's.
function(lay_out_calculator calc init)
  foreach(dir DATA DATA_RESULT Results T_pattern MNIST_10)
    file(MAKE_DIRECTORY "${calc}/${dir}")
  endforeach()
  install_program("${VARKON_WINDOW}" "${calc}/Varkon")
  if(NOT EXISTS "${calc}/Init.txt")
    file(COPY_FILE "${init}" "${calc}/Init.txt")
  endif()
  file(COPY_FILE "${SOURCE}/data/T_pattern/T-pattern-3.VM" "${calc}/T_pattern/T-pattern-3.VM"
       ONLY_IF_DIFFERENT)
  # The MNIST files are large and only read: hard links where the file system allows, else
  # copies.
  if(MNIST)
    foreach(name train-images.idx3-ubyte train-labels.idx1-ubyte t10k-images.idx3-ubyte
                 t10k-labels.idx1-ubyte)
      if(NOT EXISTS "${MNIST}/${name}")
        message(FATAL_ERROR "MNIST file ${MNIST}/${name} is missing: run scripts/setup.sh")
      endif()
      file(REMOVE "${calc}/MNIST_10/${name}")
      file(CREATE_LINK "${MNIST}/${name}" "${calc}/MNIST_10/${name}" COPY_ON_ERROR)
    endforeach()
  endif()
endfunction()

file(MAKE_DIRECTORY "${DIST}" "${DIST}/ALL_DATA")
install_program("${VARKON_CLI}" "${DIST}/varkon")
install_program("${LAUNCHER}" "${DIST}/Launcher")
lay_out_calculator("${DIST}/Varkon" "${SOURCE}/data/Init.txt")
lay_out_calculator("${DIST}/Varkon_for_copy" "${SOURCE}/data/Init_for_copy.txt")
