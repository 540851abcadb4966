# The stub's code, in its libraries and its third-party parts: no C++
# exceptions or RTTI, no unwind tables (the Windows linker keeps every
# object's .eh_frame whole). Its code reports plain statuses and throws
# nothing. The tests link the same libraries and keep exceptions for themselves.
set(SFX_STUB_LIBRARIES sfx_common sfx_archive sfx_workspace sfx_extract sfx_ui
    sfx_switches sfx_launcher sfx_entry sfx_builddate sfx_trusted_keys sfxstub)
set(_lean -fno-asynchronous-unwind-tables -fno-unwind-tables)
# _USER32_: user32's functions are called through their thunks, not through
# the import address: the linker drops a delay-load thunk that only its
# import address refers to (ui/CMakeLists.txt).
foreach(t ${SFX_STUB_LIBRARIES})
  target_compile_options(${t} PRIVATE ${_lean}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
  target_compile_definitions(${t} PRIVATE _USER32_)
endforeach()
# The third-party libraries are defined before the project's compile options
# (cmake/Warnings.cmake): their functions get sections of their own here too,
# so that the linker keeps only those the stub calls (of Mbed TLS's bignum,
# ecp, ecdsa and ASN.1 modules, a good part).
foreach(t lzmasdk mbedcrypto zinflate)
  target_compile_options(${t} PRIVATE ${_lean} -ffunction-sections)
endforeach()

