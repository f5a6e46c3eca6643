# Run by ctest before the tests (CTestCustom.cmake): where no server is named, says so and how to give one,
# since ctest shows a skipped test's reason nowhere.
if("$ENV{BRINSQL_TEST_SERVER}" STREQUAL "")
  message("BRINSQL_TEST_SERVER is not set: the server tests (label db) will be skipped. To run them, start a "
          "throwaway cluster with scripts/pg-cluster.sh start DIR, then . DIR/env (it sets BRINSQL_TEST_SERVER "
          "and BRINSQL_TEST_ODBC) and run ctest again; scripts/pg-cluster.sh stop DIR when done.")
endif()
