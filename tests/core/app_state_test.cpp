// The preference store: flags and choices, the plugin generation, loading and write-through.

#include "core/app_state.h"
#include "core/phone_errors.h"
#include "core/plain.h"
#include "fake_calls.h"
#include "run_task.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace velan;
using velan::test::runTask;
using velan::test::UsingFakeCalls;

namespace {

// A backend the test reads and scripts.
class FakePrefs : public PrefsBackend {
public:
    // Waits until the test completes or fails `pending`, so a test decides whether the load ends
    // at once, later or with an error. If `pending` is settled beforehand, the load does not have
    // to wait.
    QCoro::Task<QMap<QString, QString>> load() override
    {
        ++loads;
        const Future<QMap<QString, QString>> stored = pending.future();
        co_return co_await stored;
    }
    void store(const QString& key, const QString& value) override
    {
        // The write is noted before the callback runs, so the callback already finds it in the
        // list.
        writes.append({key, value});
        if (onStore) onStore();
    }

    Completer<QMap<QString, QString>> pending;
    int loads = 0;
    QList<QPair<QString, QString>> writes;
    std::function<void()> onStore;
};

}  // namespace

// The fallback counts only for a key that is absent, and is true when none is given. A key that is
// present but holds anything other than "on", even an empty text, is false.
TEST(AppState, FlagsAndChoices)
{
    auto prefs = std::make_shared<FakePrefs>();
    AppState state(prefs);
    prefs->pending.complete({{"a", "on"}, {"b", "off"}, {"c", "yes"}, {"d", ""}, {"theme", "dark"}});
    runTask(state.load());

    EXPECT_TRUE(state.flag("a"));
    EXPECT_FALSE(state.flag("b"));
    EXPECT_FALSE(state.flag("c"));  // only "on" is on
    EXPECT_FALSE(state.flag("d"));
    EXPECT_TRUE(state.flag("absent"));
    EXPECT_FALSE(state.flag("absent", false));
    EXPECT_EQ(state.choice("theme", "system"), "dark");
    EXPECT_EQ(state.choice("absent", "fallback"), "fallback");

    // Flags share one map of texts with the choices, so setFlag stores the words "on" and "off".
    state.setFlag("e", true);
    state.setFlag("f", false);
    EXPECT_EQ(state.values().value("e"), "on");
    EXPECT_EQ(state.values().value("f"), "off");
}

// No load is run here, so the first half reads the built-in defaults. Among these flags only
// enterSends starts as false.
TEST(AppState, OwnKeysAndTheirDefaults)
{
    AppState state(std::make_shared<FakePrefs>());
    EXPECT_TRUE(state.effects());
    EXPECT_TRUE(state.foldReactions());
    EXPECT_TRUE(state.readReports());
    EXPECT_TRUE(state.bigEmoji());
    EXPECT_FALSE(state.enterSends());
    EXPECT_EQ(state.emoji(), "system");
    EXPECT_EQ(state.theme(), "system");
    EXPECT_EQ(state.bubble(), "white");
    EXPECT_EQ(state.textSize(), "default");
    EXPECT_EQ(state.textScale(), 1.0);

    state.setEffects(false);
    state.setReadReports(false);
    state.setEmoji("noto");
    state.setTheme("dark");
    state.setBubble("blue");
    // Set by its raw key and read back through enterSends below, which ties the accessor to that
    // key name.
    state.set("enter_sends", "on");
    EXPECT_FALSE(state.effects());
    EXPECT_FALSE(state.readReports());
    EXPECT_TRUE(state.enterSends());
    EXPECT_EQ(state.emoji(), "noto");
    EXPECT_EQ(state.theme(), "dark");
    EXPECT_EQ(state.bubble(), "blue");

    // A size that is not known gives the normal scale, and case matters: "large" is 1.15 but
    // "Large" is 1.0.
    const QPair<const char*, double> scales[] = {{"small", 0.9}, {"large", 1.15}, {"larger", 1.3}, {"default", 1.0},
                                                 {"huge", 1.0},  {"", 1.0},       {"Large", 1.0}};
    for (const auto& [size, scale] : scales) {
        state.set("text_size", size);
        EXPECT_EQ(state.textScale(), scale) << size;
    }
}

// The number goes 0, 1, 1, 3, 3. Both plugins_muted and plugin_spam raise it, while my_plugin does
// not, although the word is in its name.
TEST(AppState, PluginKeysMoveTheGeneration)
{
    AppState state(std::make_shared<FakePrefs>());
    EXPECT_EQ(state.pluginGeneration(), 0);
    state.set("plugins_muted", "on");
    EXPECT_EQ(state.pluginGeneration(), 1);
    state.set("effects", "off");
    EXPECT_EQ(state.pluginGeneration(), 1);
    state.set("plugin_spam", "off");
    state.set("plugin_spam", "off");  // every set counts, even of the same value
    EXPECT_EQ(state.pluginGeneration(), 3);
    state.set("my_plugin", "on");
    EXPECT_EQ(state.pluginGeneration(), 3);
}

TEST(AppState, EverySetWritesThroughAndThenNotifies)
{
    auto prefs = std::make_shared<FakePrefs>();
    AppState state(prefs);
    QSignalSpy changed(&state, &AppState::changed);
    // Starts at -1 so that a store that was never called can't pass for one called before any
    // signal, which gives 0.
    int notifiedAtStore = -1;
    prefs->onStore = [&] { notifiedAtStore = int(changed.size()); };

    state.set("theme", "dark");
    EXPECT_EQ(notifiedAtStore, 0);  // written before the listeners hear of it
    EXPECT_EQ(changed.size(), 1);
    state.set("theme", "light");
    state.setFlag("effects", false);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(prefs->writes,
              (QList<QPair<QString, QString>>{{"theme", "dark"}, {"theme", "light"}, {"effects", "off"}}));
    EXPECT_EQ(state.theme(), "light");
}

TEST(AppState, LoadingMergesTheStoredMapWithoutNotifying)
{
    auto prefs = std::make_shared<FakePrefs>();
    AppState state(prefs);
    QSignalSpy changed(&state, &AppState::changed);
    // The load starts here and hangs on `pending`, so the two sets below fall in the middle of it.
    // Waiting for it at this point would never end, as nothing has completed it yet.
    const Future<void> loaded = share(state.load());
    state.set("theme", "dark");  // before the load has finished
    state.set("bubble", "blue");
    prefs->pending.complete({{"theme", "light"}, {"effects", "off"}});
    velan::test::await(loaded);

    EXPECT_EQ(state.theme(), "light");  // the stored value wins
    EXPECT_EQ(state.bubble(), "blue");  // not stored: stays
    // This value came from the load and is in force although no signal announced it. Code that
    // needs loaded values has to wait for the load itself.
    EXPECT_FALSE(state.effects());
    EXPECT_EQ(changed.size(), 2);  // the two sets, not the load
}

// The failure stays inside load: the caller sees a normal end, earlier sets remain, and keys never
// set still read their defaults.
TEST(AppState, AFailedLoadKeepsTheStoreAsItIs)
{
    auto prefs = std::make_shared<FakePrefs>();
    AppState state(prefs);
    state.set("theme", "dark");
    prefs->pending.failWith(LinkDown(LinkDown::unreachable()));
    EXPECT_NO_THROW(runTask(state.load()));
    EXPECT_EQ(state.theme(), "dark");
    EXPECT_TRUE(state.effects());
}

TEST(AppState, ThroughThePhoneCallInterface)
{
    // The fake calls are installed before the state is built, because a state made without a
    // backend reads and writes through the phone calls.
    UsingFakeCalls calls;
    calls->on("prefs").answer(QVariantMap{{"effects", "off"}, {"emoji", "noto"}});
    AppState state;
    runTask(state.load());
    ASSERT_EQ(calls->count("prefs"), 1);
    EXPECT_FALSE(calls->last("prefs")->arguments);
    EXPECT_FALSE(state.effects());
    EXPECT_EQ(state.emoji(), "noto");

    calls->on("setPref").fail(LinkDown(LinkDown::unreachable()));
    state.setEmoji("twemoji");  // a failed write is not reported and not undone
    // The write's failure arrives only as events are drained; checking earlier would not show that
    // the value survives it.
    velan::test::drainEvents();
    EXPECT_EQ(state.emoji(), "twemoji");
    ASSERT_EQ(calls->count("setPref"), 1);
    EXPECT_EQ(calls->last("setPref")->arguments, (QVariantMap{{"key", "emoji"}, {"value", "twemoji"}}));
}

// `keep` holds the value at once and ends only when it is stored, with the store's failure if any.
TEST(AppState, AKeptValueIsWaitedForAndItsFailureReachesTheCaller)
{
    UsingFakeCalls calls;
    AppState state;
    QSignalSpy changed(&state, &AppState::changed);
    calls->on("setPref").answer(QVariant());
    runTask(state.keep("relay", "wss://a.example/relay"));
    EXPECT_EQ(state.choice("relay", ""), "wss://a.example/relay");
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(calls->count("setPref"), 1);
    EXPECT_EQ(calls->last("setPref")->arguments, (QVariantMap{{"key", "relay"}, {"value", "wss://a.example/relay"}}));

    // From here the write fails. The value is still held and the listeners are still told, so the
    // exception is the one thing that sets this apart from a good write.
    calls->on("setPref").fail(PhoneError("The disk is full"));
    try {
        runTask(state.keep("mode", "local"));
        // Reached only if keep did not throw; without this line a swallowed failure would let the
        // test pass.
        ADD_FAILURE() << "a failed write is reported";
    } catch (const PhoneError& e) {
        EXPECT_EQ(e.text(), "The disk is full");
    }
    EXPECT_EQ(state.choice("mode", ""), "local") << "it holds for this run";
    EXPECT_EQ(changed.size(), 2);

    // A backend that cannot tell when a value is stored writes it and the wait ends at once.
    auto prefs = std::make_shared<FakePrefs>();
    // FakePrefs overrides just load and store, so keep has to get by with a plain store here.
    AppState own(prefs);
    runTask(own.keep("theme", "dark"));
    EXPECT_EQ(prefs->writes, (QList<QPair<QString, QString>>{{"theme", "dark"}}));
}

TEST(AppState, AMalformedStoredMapChangesNothing)
{
    UsingFakeCalls calls;
    // The number 2 is not a text, and that one entry spoils the whole map: the valid "effects"
    // entry is not taken over either, and load still ends without an error.
    calls->on("prefs").answer(QVariantMap{{"effects", "off"}, {"text_size", 2}});
    AppState state;
    runTask(state.load());
    EXPECT_TRUE(state.effects());
    EXPECT_TRUE(state.values().isEmpty());
}

TEST(AppScope, WidgetsBelowFindTheStateAndRepaintAfterChanges)
{
    AppState state(std::make_shared<FakePrefs>());
    auto* inner = new QWidget();
    auto* label = new QLabel(inner);
    // Declared after the state, so it is destroyed first and its pointer to the state stays valid
    // throughout.
    AppScope scope(&state, inner);
    EXPECT_EQ(&AppState::of(label), &state);
    EXPECT_EQ(&AppState::of(&scope), &state);

    QSignalSpy rebuilt(&scope, &AppScope::rebuilt);
    // The token differs after a change, so comparing two of them tells whether the state has moved
    // in between.
    const quint64 before = scope.token();
    state.set("theme", "dark");
    EXPECT_EQ(rebuilt.size(), 1);
    EXPECT_NE(scope.token(), before);

    QWidget outside;
    // A widget with no scope above it gets an exception, not a default state, so a widget placed
    // outside the tree shows up at once.
    EXPECT_THROW(AppState::of(&outside), std::logic_error);
}
