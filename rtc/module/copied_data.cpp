// The native library's archive is built for programs: its code reaches a few variables of the C and
// C++ runtimes and of abseil directly, expecting the program to hold copies of them. A program's
// linker makes those copies; in a shared library they are made here, by name, before anything of
// the library runs, so that its references bind to them inside the library.
#include "copied_data.h"

#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

#define VELAN_COPIED(variable, symbol, bytes) alignas(16) unsigned char variable[bytes] __asm__(symbol);

extern "C" {
VELAN_COPIED(copiedStdout, "stdout", 8)
VELAN_COPIED(copiedStderr, "stderr", 8)
VELAN_COPIED(copiedIn6AddrAny, "in6addr_any", 16)
VELAN_COPIED(copiedIn6AddrLoopback, "in6addr_loopback", 16)
VELAN_COPIED(copiedNothrow, "_ZSt7nothrow", 1)
VELAN_COPIED(copiedOstringstreamVtt, "_ZTTNSt7__cxx1119basic_ostringstreamIcSt11char_traitsIcESaIcEEE", 0x20)
VELAN_COPIED(copiedOstringstreamVtable, "_ZTVNSt7__cxx1119basic_ostringstreamIcSt11char_traitsIcESaIcEEE", 0x50)
VELAN_COPIED(copiedStringbufVtable, "_ZTVNSt7__cxx1115basic_stringbufIcSt11char_traitsIcESaIcEEE", 0x80)
VELAN_COPIED(copiedStreambufVtable, "_ZTVSt15basic_streambufIcSt11char_traitsIcEE", 0x80)
VELAN_COPIED(copiedIosVtable, "_ZTVSt9basic_iosIcSt11char_traitsIcEE", 0x20)
VELAN_COPIED(copiedAsciiProperties, "_ZN4absl7debian314ascii_internal13kPropertyBitsE", 0x100)
}

namespace velan::rtc {

namespace copied_data_parts {

struct Copied {
    const char* symbol;
    unsigned char* local;
    std::size_t bytes;
};

#define VELAN_COPY(variable, symbol) {symbol, variable, sizeof variable}

const Copied copies[] = {
    VELAN_COPY(copiedStdout, "stdout"),
    VELAN_COPY(copiedStderr, "stderr"),
    VELAN_COPY(copiedIn6AddrAny, "in6addr_any"),
    VELAN_COPY(copiedIn6AddrLoopback, "in6addr_loopback"),
    VELAN_COPY(copiedNothrow, "_ZSt7nothrow"),
    VELAN_COPY(copiedOstringstreamVtt, "_ZTTNSt7__cxx1119basic_ostringstreamIcSt11char_traitsIcESaIcEEE"),
    VELAN_COPY(copiedOstringstreamVtable, "_ZTVNSt7__cxx1119basic_ostringstreamIcSt11char_traitsIcESaIcEEE"),
    VELAN_COPY(copiedStringbufVtable, "_ZTVNSt7__cxx1115basic_stringbufIcSt11char_traitsIcESaIcEEE"),
    VELAN_COPY(copiedStreambufVtable, "_ZTVSt15basic_streambufIcSt11char_traitsIcEE"),
    VELAN_COPY(copiedIosVtable, "_ZTVSt9basic_iosIcSt11char_traitsIcEE"),
    VELAN_COPY(copiedAsciiProperties, "_ZN4absl7debian314ascii_internal13kPropertyBitsE"),
};

const char* missing = nullptr;

// Before the library's own initialisers, which may already log or build strings.
__attribute__((constructor(101))) void copyFromTheirLibraries()
{
    for (const Copied& copy : copies) {
        // The copies here are local to this library, so the search finds the runtimes' own.
        void* original = dlsym(RTLD_DEFAULT, copy.symbol);
        // A variable of another size is another interface: nothing is copied, and the engine stays off.
        Dl_info where;
        void* found = nullptr;
        if (!original || !dladdr1(original, &where, &found, RTLD_DL_SYMENT) || !found
            || static_cast<const ElfW(Sym)*>(found)->st_size != copy.bytes) {
            if (!missing) missing = copy.symbol;
            continue;
        }
        std::memcpy(copy.local, original, copy.bytes);
    }
}

}  // namespace copied_data_parts

const char* uncopiedData()
{
    return copied_data_parts::missing;
}

}  // namespace velan::rtc
