# dist/: the folder users run from.
#   dist/varkon            the command-line program
#   dist/Varkon/           a calculator folder: the program Varkon, Init.txt (AUTO=NO), MNIST_10/,
#                          T_pattern/, DATA/, DATA_RESULT/, Results/
#   dist/Launcher          the Launcher
#   dist/Varkon_for_copy/  the template the Launcher copies into its worker folders: the same,
#                          with AUTO=YES
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND}
          -DDIST=${VARKON_DIST_DIR}
          -DSOURCE=${CMAKE_SOURCE_DIR}
          -DMNIST=${VARKON_MNIST_DIR}
          -DVARKON_CLI=$<TARGET_FILE:varkon>
          -DVARKON_WINDOW=$<TARGET_FILE:Varkon>
          -DLAUNCHER=$<TARGET_FILE:Launcher>
          -P ${CMAKE_SOURCE_DIR}/cmake/lay_out_dist.cmake
  DEPENDS varkon Varkon Launcher
  COMMENT "Laying out ${VARKON_DIST_DIR}"
  VERBATIM)
