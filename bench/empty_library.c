/* The baseline of the load measurement: a shared object with no code, no data and no exports, linked the
 * way the library is (bench/CMakeLists.txt). A translation unit must declare something; a type costs
 * nothing in the object. */
typedef int brinsql_empty_object;
