# cmake -DSTAMP=<file> -DHEADER=<file> -DSOURCE_DATE=<script> -P builddate-stamp.cmake
# Writes the stub's build date (in the compiler's __DATE__ form) from
# SOURCE_DATE_EPOCH, or the commit's time (scripts/source-date.sh), into
# HEADER, and the epoch into STAMP, each only when it changed: the date is
# compiled, and the stub and its UI library linked, again exactly then.
execute_process(COMMAND sh ${SOURCE_DATE} --print OUTPUT_VARIABLE epoch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(epoch STREQUAL "")
  # No commit and no variable: the day of the build.
  string(TIMESTAMP stamp "%Y-%m-%d" UTC)
else()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  set(stamp ${epoch})
endif()
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
string(REGEX REPLACE "^0" " " day "${day}")

function(write_if_changed file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()
write_if_changed("${HEADER}" "#define SFX_BUILD_DATE \"${month} ${day} ${year}\"\n")
write_if_changed("${STAMP}" "${stamp}\n")
