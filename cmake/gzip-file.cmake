# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P gzip-file.cmake
# Compresses INPUT the way Debian's policy wants it: best compression, no file name, no time stamp.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
execute_process(COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip ${INPUT}: ${rc}")
endif()
