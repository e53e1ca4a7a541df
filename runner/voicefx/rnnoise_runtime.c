/* The wasm2c runtime for RNNoise's module, built with explicit bounds checks rather
 * than its SIGSEGV handler (a process-wide handler would turn any crash of the program
 * into a jump into RNNoise's caller) and with traps handed to rnnoise_wasm.c, which
 * unwinds to the call it guards on that thread. */

#include <wasm-rt.h>

void rnnoise_wasm_trap(wasm_rt_trap_t code);
#define WASM_RT_TRAP_HANDLER rnnoise_wasm_trap

#include "wasm-rt-impl.c"
