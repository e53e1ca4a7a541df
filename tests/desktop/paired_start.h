#pragma once
// The program started as the end-to-end tests start it: paired with the tests'
// phone (its pairing stored in a fresh data folder, no relay), the phone on
// loopback its only peer, the tests' voice hub on loopback its hub, nothing
// found on the network and no updates, and the session with the phone open;
// and the fixture those tests share.

#include "chat/list/compose_screen.h"
#include "desktop/desk.h"
#include "desktop/desk_store.h"
#include "desktop/desktop_main.h"
#include "desktop/link/desk_crypto.h"
#include "desktop/link/phone_link.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "motion/motion.h"
#include "run_task.h"
#include "shell/ui/shell/shell_state.h"
#include "test_hub.h"
#include "test_phone.h"
#include "voice/ui/voice_screen.h"
#include "voice/voice.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace velan::test {

// The voice hub of every program the tests start in this process. The voice
// controller is the process's own and takes its hub from the first start, so
// the hub is one for the process too; it closes when the process ends.
inline TestHub& processHub()
{
    static TestHub* hub = [] {
        auto* made = new TestHub();  // lives for the process, as the controller it serves
        if (!made->listen()) ADD_FAILURE() << "the tests' voice hub could not listen";
        return made;
    }();
    return *hub;
}

// The phone's answer to a "voice" request: its "list" names `channels`, any other operation is answered empty.
inline PhoneAnswer voiceAnswer(const PhoneRequest& r, const QList<VoiceChannel>& channels)
{
    if (r.args.value("what").toMap().value("op") != QLatin1String("list")) return PhoneAnswer::result(QVariantMap{});
    QVariantList listed;
    for (const VoiceChannel& c : channels) listed << QVariantMap{{"s", c.seed()}, {"n", c.name()}};
    return PhoneAnswer::result(QVariantMap{{"channels", listed}});
}

// The program started with nothing of the machine's environment: the tests' phone on
// loopback its only peer, no relay, the tests' voice hub, nothing found on the network
// and no updates. Unpaired unless a pairing is stored in `dir` already; none when it did
// not start.
inline Desktop* startWithTheTestsPhone(TestPhone& phone, QWidget* root, const QString& dir)
{
    runTask(DeskStore(dir).savePrefs({{"relay", ""}}));
    DesktopStart how;
    how.environment = QProcessEnvironment();
    for (const auto& [name, value] :
         QList<QPair<QString, QString>>{{"VELAN_DESK_DIR", dir},
                                        {"VELAN_DESK_PEERS", QStringLiteral("127.0.0.1:%1").arg(phone.port())},
                                        {"VELAN_DESK_HUB", processHub().url()},
                                        {"VELAN_DESK_BONJOUR", "off"},
                                        {"VELAN_DESK_UPDATES", "off"}})
        how.environment.insert(name, value);
    return runTask(startDesktop(root, std::move(how)));
}

// None when the pairing could not be stored or the program did not start.
inline Desktop* startPairedWith(TestPhone& phone, QWidget* root, const QString& dir)
{
    const QByteArray key = DeskCrypto::randomBytes(32);
    phone.pairWith(key);
    PairedPhone paired;
    paired.key = key;
    paired.id = DeskCrypto::id(key);
    paired.name = QStringLiteral("Ada’s phone");
    paired.mode = QStringLiteral("local");
    paired.since = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
    if (!runTask(DeskStore(dir).save(paired))) return nullptr;
    Desktop* desktop = startWithTheTestsPhone(phone, root, dir);
    if (desktop) waitUntil([&] { return desktop->link->online(); }, 10000, "the session");
    return desktop;
}

// The tests' phone listening on loopback, a data folder and a shown window for the program.
class DesktopEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        phone.setMode(QStringLiteral("local"));
        phone.listen();
        root->resize(900, 640);
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    void TearDown() override
    {
        root.reset();
        drainEvents();
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) clock.advance(verrin::kFrameMs);
        drainEvents();
    }

    // The first `T` in the window once one shows, after 30 frames more for its entrance to settle.
    template <typename T>
    T* settledChild(const char* what)
    {
        T* found = nullptr;
        waitUntil(
            [&] {
                frames(1);
                found = root->findChild<T*>();
                return found != nullptr;
            },
            10000, what);
        frames(30);
        return found;
    }

    // The voice page opened from the shell once the phone's `channels` channels are its rows, settled.
    VoiceScreen* voicePageWith(AppShellState* shell, int channels)
    {
        Voice& voice = Voice::instance();
        // A pass under way may have asked before the phone said it lists channels: one more after it.
        runTask(voice.syncNow());
        runTask(voice.syncNow());
        waitUntil([&] { return voice.channels().size() == channels; }, 10000, "the phone's channels");
        shell->go(QStringLiteral("voice"));
        VoiceScreen* page = nullptr;
        waitUntil(
            [&] {
                frames(1);
                page = root->findChild<VoiceScreen*>();
                return page && page->isVisible() && page->rows().size() == channels;
            },
            10000, "the voice page");
        frames(30);
        return page;
    }

    // A new message opened from the shell once the phone has found at least `people` for it, settled.
    ComposeScreen* composeWith(AppShellState* shell, int people)
    {
        shell->compose();
        auto* compose = settledChild<ComposeScreen>("the new message");
        waitUntil(
            [&] {
                frames(1);
                return compose->rows().size() >= people;
            },
            10000, "the people found");
        frames(30);
        return compose;
    }

    FakeClock clock;
    FakeHost host;
    TestPhone phone;
    QTemporaryDir tmp;
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
};

}  // namespace velan::test
