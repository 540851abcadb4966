# cmake -DSTAMP=<file> -P builddate-stamp.cmake
# Rewrites the stamp only when the day (or SOURCE_DATE_EPOCH, which both this
# and the compiler's __DATE__ honour) has changed, so builddate.cpp is
# recompiled once a day at most and never carries a stale date.
string(TIMESTAMP today "%Y-%m-%d")
set(text "${today} $ENV{SOURCE_DATE_EPOCH}\n")
set(old "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${STAMP}" "${text}")
endif()
