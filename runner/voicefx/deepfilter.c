/*
 * Ties an opaque model to the runtime table that built it and sends the later calls on that state
 * through the same table. df_create picks the table once, from an atomic pointer that falls back
 * to a built-in one whose build gives NULL. A frame the runtime fails on leaves as it came in.
 */
#include "deepfilter.h"

#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

struct df_state {
    const df_runtime* runtime;
    void* model;
};

/* No speech-enhancement runtime is packaged for this system: the built-in one never has a model. */
static void* no_model(const df_params* params)
{
    (void)params;
    return NULL;
}
static uint64_t no_hop(void* model)
{
    (void)model;
    return 0;
}
static int no_enhance(void* model, const float* input, float* output, float* snr)
{
    (void)model, (void)input, (void)output, (void)snr;
    return -1;
}
static void no_release(void* model) { (void)model; }

static const df_runtime builtin = {no_model, no_hop, no_enhance, no_release};
static _Atomic(const df_runtime*) installed = NULL;

void df_set_runtime(const df_runtime* runtime) { atomic_store(&installed, runtime); }

df_state* df_create(const char* path, float atten_lim, const char* log_level)
{
    (void)path, (void)log_level; /* the model is the program's own, never a file */
    const df_runtime* rt = atomic_load(&installed);
    if (!rt) rt = &builtin;
    const df_params params = {
        .channels = 1,
        .post_filter_beta = 0.0f,
        .atten_lim_db = atten_lim,
        .min_db_thresh = -15.0f,
        .max_db_erb_thresh = 35.0f,
        .max_db_df_thresh = 35.0f,
    };
    df_state* st = malloc(sizeof *st);
    if (!st) return NULL;
    /* Kept per state, so a later df_set_runtime cannot pass this model to another runtime's
       functions. */
    st->runtime = rt;
    st->model = rt->build(&params);
    /* No state outlives a failed build, so a non-NULL df_state holds a model. */
    if (!st->model) {
        free(st);
        return NULL;
    }
    return st;
}

uint64_t df_get_frame_length(df_state* st)
{
    return st ? st->runtime->hop_size(st->model) : 0;
}

float df_process_frame(df_state* st, float* input, float* output)
{
    if (!st) return 0.0f;
    float snr = 0.0f;
    if (st->runtime->enhance(st->model, input, output, &snr) != 0) {
        /* memmove stays defined when both buffers overlap. */
        memmove(output, input, (size_t)df_get_frame_length(st) * sizeof(float));
        return 0.0f;
    }
    return snr;
}

void df_free(df_state* st)
{
    if (!st) return;
    st->runtime->release(st->model);
    free(st);
}
