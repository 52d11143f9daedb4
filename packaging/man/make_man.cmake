# Writes one gzipped man page from a built tool's --help with help2man.
#   cmake -DTOOL=... -DSUMMARY=... -DVERSION=... -DINCLUDE=... -DOUT=.../tool.1
#         -DHELP2MAN=... -DGZIP=... -DREGISTRY=... -P make_man.cmake
# Tools with subcommands that offer --help-all document every subcommand.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{KESTRANE_REGISTRY} "${REGISTRY}")
execute_process(COMMAND "${TOOL}" --help-all RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  set(help_option --help-all)
else()
  set(help_option --help)
endif()
execute_process(
  COMMAND "${HELP2MAN}" --no-info --help-option=${help_option} "--version-string=${VERSION}" "--name=${SUMMARY}"
          --section=1 "--include=${INCLUDE}" "--output=${OUT}" "${TOOL}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man could not write ${OUT} from ${TOOL} ${help_option}")
endif()
execute_process(COMMAND "${GZIP}" -n -9 -f "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${OUT}")
endif()
