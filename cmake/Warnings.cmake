add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# CI builds with it, so that a new warning fails the job rather than piling up.
option(SFX_WERROR "Treat compiler warnings as errors (CI)" OFF)
if(SFX_WERROR)
  add_compile_options(-Werror)
endif()
if(WIN32)
  # Small, self-contained programs: nothing but system DLLs at run time.
  # No -fdata-sections: this compiler then puts zero-filled statics into
  # .data, where they take room in the file. The C runtime's own printf and
  # scanf, not mingw's C99 ones (some 50 KB): no format here needs more.
  add_compile_options(-ffunction-sections)
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=0)
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
endif()
if(SFX_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The LZMA SDK's target exists before these options: check it as well,
  # except for the unaligned loads and stores it makes on purpose on x86.
  # The encoder's match finder also shifts negative values left on purpose.
  target_compile_options(lzmasdk PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined -fno-sanitize=alignment)
  target_compile_options(lzmaenc PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined -fno-sanitize=alignment,shift-base)
  target_compile_options(mbedcrypto PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
endif()
if(SFX_FUZZ AND NOT WIN32)
  # Coverage feedback from all code; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  target_compile_options(lzmasdk PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(lzmaenc PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(mbedcrypto PRIVATE -fsanitize=fuzzer-no-link)
endif()
