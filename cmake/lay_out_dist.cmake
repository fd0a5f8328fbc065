# Run with cmake -P; see dist.cmake for the layout.
file(MAKE_DIRECTORY "${DIST}")
file(COPY_FILE "${VARKON_CLI}" "${DIST}/varkon" ONLY_IF_DIFFERENT)
file(CHMOD "${DIST}/varkon" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(calc "${DIST}/Varkon")
foreach(dir DATA DATA_RESULT Results T_pattern MNIST_10)
  file(MAKE_DIRECTORY "${calc}/${dir}")
endforeach()
file(COPY_FILE "${VARKON_WINDOW}" "${calc}/Varkon" ONLY_IF_DIFFERENT)
file(CHMOD "${calc}/Varkon" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${SOURCE}/data/Init.txt" "${calc}/Init.txt" ONLY_IF_DIFFERENT)
file(COPY_FILE "${SOURCE}/data/T_pattern/T-pattern-3.VM" "${calc}/T_pattern/T-pattern-3.VM"
     ONLY_IF_DIFFERENT)

# The MNIST files are large and only read: hard links where the file system allows, else copies.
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
