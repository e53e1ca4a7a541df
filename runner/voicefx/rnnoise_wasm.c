/* RNNoise from its pinned WebAssembly build, which wasm2c turns into C at build time
 * (rnnoise_module.c, generated). This file embeds it: it answers the module's two
 * imports, keeps one module instance per state and turns a trap into a frame passed
 * through unchanged, after which that state suppresses nothing. */

#include "rnnoise.h"
#include "rnnoise_module.h"

#include <pthread.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { kRnnoiseFrame = 480, kRnnoisePage = 65536 };

/* What the imports of module "a" see: the instance they serve. */
struct Z_a_instance_t {
    Z_rnnoise_instance_t* module;
};

struct DenoiseState {
    Z_rnnoise_instance_t module;
    struct Z_a_instance_t imports;
    u32 state;  /* RNNoise's own state, an address in the module's memory */
    u32 frame;  /* 480 floats in the module's memory, denoised in place */
    int broken; /* a trap left the instance unusable */
};

/* Where a trap unwinds to: the guarded call on this thread. */
static _Thread_local jmp_buf* rnnoise_guard;

void rnnoise_wasm_trap(wasm_rt_trap_t code);
void rnnoise_wasm_trap(wasm_rt_trap_t code)
{
    jmp_buf* guard = rnnoise_guard;
    if (!guard) abort(); /* every call into the module is guarded */
    longjmp(*guard, (int)code);
}

/* emscripten_resize_heap: the memory must hold at least `bytes`; 1 when it does. */
u32 Z_aZ_a(struct Z_a_instance_t* imports, u32 bytes)
{
    wasm_rt_memory_t* memory = &imports->module->w2c_c;
    const uint64_t pages = ((uint64_t)bytes + kRnnoisePage - 1) / kRnnoisePage;
    if (pages <= memory->pages) return 1;
    if (pages > memory->max_pages) return 0;
    return wasm_rt_grow_memory(memory, (uint32_t)(pages - memory->pages)) != UINT32_MAX;
}

/* emscripten_memcpy_big: a copy within the module's memory. */
void Z_aZ_b(struct Z_a_instance_t* imports, u32 to, u32 from, u32 n)
{
    wasm_rt_memory_t* memory = &imports->module->w2c_c;
    if ((uint64_t)to + n > memory->size || (uint64_t)from + n > memory->size) wasm_rt_trap(WASM_RT_TRAP_OOB);
    memmove(memory->data + to, memory->data + from, n);
}

static pthread_once_t rnnoise_types_once = PTHREAD_ONCE_INIT;

/* The module's function types are registered in one table for the whole process. */
static void rnnoise_register_types(void)
{
    wasm_rt_init();
    Z_rnnoise_init_module();
}

DenoiseState* rnnoise_create(RNNModel* model)
{
    if (model) return NULL; /* only the built-in weights exist */
    pthread_once(&rnnoise_types_once, rnnoise_register_types);
    DenoiseState* st = calloc(1, sizeof *st);
    if (!st) return NULL;
    st->imports.module = &st->module;

    jmp_buf guard;
    rnnoise_guard = &guard;
    if (setjmp(guard) == 0) {
        Z_rnnoise_instantiate(&st->module, &st->imports);
        Z_rnnoiseZ_d(&st->module);                   /* static constructors */
        st->state = Z_rnnoiseZ_f(&st->module, 0);    /* rnnoise_create(NULL) */
        st->frame = Z_rnnoiseZ_g(&st->module, kRnnoiseFrame * sizeof(float)); /* malloc */
    }
    rnnoise_guard = NULL;
    const wasm_rt_memory_t* memory = &st->module.w2c_c;
    if (!st->state || !st->frame || (uint64_t)st->frame + kRnnoiseFrame * sizeof(float) > memory->size) {
        rnnoise_destroy(st);
        return NULL;
    }
    return st;
}

float rnnoise_process_frame(DenoiseState* st, float* out, const float* in)
{
    const size_t bytes = kRnnoiseFrame * sizeof(float);
    if (!st || st->broken) {
        if (out != in) memmove(out, in, bytes);
        return 0.0f;
    }
    memcpy(st->module.w2c_c.data + st->frame, in, bytes);
    volatile float voice = 0.0f;
    jmp_buf guard;
    rnnoise_guard = &guard;
    if (setjmp(guard) == 0) {
        voice = Z_rnnoiseZ_j(&st->module, st->state, st->frame, st->frame);
        /* Read the memory's address again: it moves when the module grows it. */
        memcpy(out, st->module.w2c_c.data + st->frame, bytes);
    } else {
        st->broken = 1;
        if (out != in) memmove(out, in, bytes);
    }
    rnnoise_guard = NULL;
    return voice;
}

void rnnoise_destroy(DenoiseState* st)
{
    if (!st) return;
    /* RNNoise's own state lives in the module's memory, which goes as a whole. */
    Z_rnnoise_free(&st->module);
    free(st);
}
