// The little the compiler asks of a C++ runtime for the stub's code, on the C
// runtime's heap: the stub links no C++ library. The stub allocates with
// new (std::nothrow) and checks the result; nothing here throws.
#include <new>
#include <stdlib.h>

namespace std {
const nothrow_t nothrow{};
}

void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size ? size : 1); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return malloc(size ? size : 1); }
void operator delete(void *block) noexcept { free(block); }
void operator delete[](void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }
void operator delete[](void *block, size_t) noexcept { free(block); }

// A call through a pure virtual function: a fault in the program.
extern "C" void __cxa_pure_virtual() { abort(); }
