#pragma once
/* The model wrapper: four functions over an opaque model handle, each tolerating
 * a NULL handle. The model itself runs in a replaceable runtime; this build
 * carries none, so df_create answers NULL unless a runtime was installed. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct df_state df_state;

df_state* df_create(const char* path, float atten_lim, const char* log_level);
uint64_t df_get_frame_length(df_state* st);
/* `input` and `output` hold one frame of samples in -1..1; answers the local SNR in dB. */
float df_process_frame(df_state* st, float* input, float* output);
void df_free(df_state* st);

/* What df_create hands to the runtime when it builds the model. */
typedef struct df_params {
    int channels;
    float post_filter_beta;
    float atten_lim_db;
    float min_db_thresh;
    float max_db_erb_thresh;
    float max_db_df_thresh;
} df_params;

/* A runtime that executes the model. */
typedef struct df_runtime {
    /* Builds the model state, or NULL when it cannot. */
    void* (*build)(const df_params* params);
    uint64_t (*hop_size)(void* model);
    /* One frame of one channel; 0 on success with the local SNR in `snr`. */
    int (*enhance)(void* model, const float* input, float* output, float* snr);
    void (*release)(void* model);
} df_runtime;

/* Installs the runtime later df_create calls use; NULL restores the built-in one, which has no model. */
void df_set_runtime(const df_runtime* runtime);

#ifdef __cplusplus
}
#endif
