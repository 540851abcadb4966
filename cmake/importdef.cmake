# cmake -DNM=<nm> -DIMPORT_LIB=<lib.a> -DDLL=<name.dll> -DDEF=<out.def> -P importdef.cmake
# Writes a module-definition file that lists every function of an import
# library, so that dlltool can make a delay-load library from it.
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " I __imp__[^\n]+" imports "${symbols}")
list(TRANSFORM imports REPLACE " I __imp__" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
list(JOIN imports "\n" lines)
file(WRITE ${DEF} "LIBRARY ${DLL}\nEXPORTS\n${lines}\n")
