/*
 * Provides a df_runtime table whose model takes its settings from FakeModel's statics and leaves
 * its traces there: a test sets hop, failing or the gate first, then inspects the counts and last
 * input. An Installed object resets those statics, except lastParams, and registers the table
 * until it is destroyed.
 */
#include "fake_model.h"

#include <QThread>

namespace velan::test {

namespace {
struct Model {
    uint64_t hop;
};

void* build(const df_params* params)
{
    while (!FakeModel::gateOpen.load()) QThread::msleep(1);
    FakeModel::lastParams = *params;
    ++FakeModel::built;
    return new Model{FakeModel::hop.load()};
}
uint64_t hopSize(void* m) { return static_cast<Model*>(m)->hop; }
int enhance(void* m, const float* in, float* out, float* snr)
{
    const auto n = static_cast<Model*>(m)->hop;
    FakeModel::lastInput.assign(in, in + n);
    if (FakeModel::failing.load()) return -1;
    for (uint64_t i = 0; i < n; ++i) out[i] = float(i) / 32768.0f;
    *snr = 12.5f;
    return 0;
}
void release(void* m)
{
    ++FakeModel::released;
    delete static_cast<Model*>(m);
}
const df_runtime kRuntime{build, hopSize, enhance, release};
}  // namespace

const df_runtime* FakeModel::runtime() { return &kRuntime; }

FakeModel::Installed::Installed()
{
    hop = 480;
    failing = false;
    gateOpen = true;
    built = 0;
    released = 0;
    lastInput.clear();
    df_set_runtime(runtime());
}

FakeModel::Installed::~Installed()
{
    // Lets go a build still waiting at the gate, which would otherwise loop on.
    gateOpen = true;
    df_set_runtime(nullptr);
}

}  // namespace velan::test
