// The threads a video preview's pipeline decodes on: below the window's, and one per decoder.

#include "gst_support.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

using namespace velan::host;

namespace {

// The threads that handed buffers on, and how nice each was.
struct SeenThreads {
    std::mutex mutex;
    std::set<pid_t> threads;
    std::set<int> nices;

    static void seen(GstElement*, GstBuffer*, gpointer data)
    {
        auto* self = static_cast<SeenThreads*>(data);
        const int nice = getpriority(PRIO_PROCESS, gettid());
        const std::lock_guard lock(self->mutex);
        self->threads.insert(gettid());
        self->nices.insert(nice);
    }
};

// Runs a short pipeline with a queue (so two streaming threads), lowered or not, and says which threads
// handed its buffers on and how nice they were.
void runSeen(bool lowered, SeenThreads& seen)
{
    gst::Pipeline pipeline = gst::parse(QStringLiteral(
        "videotestsrc num-buffers=4 ! video/x-raw,width=64,height=48 ! identity name=before signal-handoffs=true "
        "! queue ! identity name=after signal-handoffs=true ! fakesink sync=false"));
    ASSERT_TRUE(pipeline);
    if (lowered) gst::lowerThreads(pipeline.get());
    for (const char* name : {"before", "after"}) {
        GstElement* identity = gst_bin_get_by_name(GST_BIN(pipeline.get()), name);
        g_signal_connect(identity, "handoff", G_CALLBACK(SeenThreads::seen), &seen);
        gst_object_unref(identity);
    }
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline.get());
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    ASSERT_TRUE(end);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS) << "the pipeline ran to its end";
    gst_message_unref(end);
}

TEST(PreviewThreads, EveryStreamingThreadRunsBelowTheProcessAndOnlyThere)
{
    const int process = getpriority(PRIO_PROCESS, getpid());
    SeenThreads lowered;
    runSeen(true, lowered);
    // The source's thread and the queue's: two of their own, each as nice as the lowering makes it.
    EXPECT_EQ(lowered.threads.size(), 2u);
    EXPECT_FALSE(lowered.threads.contains(gettid()));
    EXPECT_EQ(lowered.nices, std::set<int>{std::min(19, process + gst::kLoweredBy)});

    // Those threads are done with: a pipeline that is not lowered, after a few that were, keeps the process's
    // priority, as a voice message's does.
    for (int i = 0; i < 2; ++i) {
        SeenThreads more;
        runSeen(true, more);
    }
    SeenThreads plain;
    runSeen(false, plain);
    EXPECT_EQ(plain.nices, std::set<int>{process});
}

// A decoder that decodebin plugs once it has seen the stream takes one thread, not one for each core.
TEST(PreviewThreads, ADecoderAddedLaterTakesOneThread)
{
    if (gst::firstAvailable({"avdec_h264"}).isEmpty()) GTEST_SKIP() << "libav's H.264 decoder is not installed";
    const gst::Pipeline pipeline(gst_pipeline_new(nullptr));
    GstElement* later = gst_bin_new(nullptr);
    gst_bin_add(GST_BIN(pipeline.get()), later);
    gst::lowerThreads(pipeline.get());
    GstElement* decoder = gst_element_factory_make("avdec_h264", nullptr);
    ASSERT_TRUE(decoder);
    gst_bin_add(GST_BIN(later), decoder);
    int threads = -1;
    g_object_get(decoder, "max-threads", &threads, nullptr);
    EXPECT_EQ(threads, 1);
}

}  // namespace
