/*
 * Puts the voice screens in a real window over a real controller, with fakes around it that the
 * test can steer. SetUp starts the hub and builds the buddies, the window and an empty root page,
 * but no controller: a test calls startVoice first, then keptChannel and joinWith, which work on
 * `voice`, and place, which fills the page. Ownership of the fakes passes to the objects that use
 * them, and the fixture keeps bare pointers to set them up later. Changes show after the events
 * are drained, and animations end once settle has stepped the clock.
 */
#pragma once
// The voice screens over a real voice controller on the tests' hub, with media
// whose levels, streams and camera the test sets; a themed window with a toast
// provider and a root navigator; username contacts the test makes friends of;
// a clock that moves only when the test steps it.

#include "fake_calls.h"
#include "fake_clock.h"
#include "run_task.h"
#include "voice_fakes.h"
#include "voice_fixture.h"

#include "chat/accent_sheets.h"
#include "components/toast.h"
#include "core/friends/buddies.h"
#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "shell/ui/common/choice_sheet.h"
#include "shell/ui/navigator.h"
#include "tokens/view/theme.h"
#include "voice/ui/voice_look.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace velan::test {

// Media whose levels, remote streams and camera the test sets.
class StageMedia : public FakeMedia {
public:
    using FakeMedia::FakeMedia;

    // The readers return whatever the public fields hold at that moment. Writing a field directly
    // announces nothing, so a test that swaps `cam` has to send the matching signal itself.
    QMap<QString, double> levels() const override { return levelMap; }
    QMap<QString, RemoteStream> remote() const override { return streams; }
    std::shared_ptr<VideoFeed> camera() const override { return cam; }

    void setLevels(QMap<QString, double> now)
    {
        // The whole map is replaced, not merged: anyone left out of `now` has no level afterwards.
        levelMap = std::move(now);
        Q_EMIT levelsChanged();
    }
    // A stream of `id` showing one picture.
    void addVideo(const QString& id, QColor colour = Qt::blue)
    {
        auto feed = std::make_shared<VideoFeed>();
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        feed->show(picture);
        // The feed already has its picture when the stream is announced. A second call for the
        // same id replaces its stream.
        streams.insert(id, RemoteStream{id, true, feed});
        Q_EMIT remoteChanged();
    }

    QMap<QString, double> levelMap;
    QMap<QString, RemoteStream> streams;
    std::shared_ptr<VideoFeed> cam;
};

// Username contacts for the screens: a directory of usernames, every request routed.
class ScreensBuddiesPort : public BuddiesPort {
public:
    Broadcast<FromBuddy>& received() override { return m_received; }
    Broadcast<FromBuddy>& hellos() override { return m_hellos; }
    std::optional<QString> username() override { return mine; }
    QString displayName() override { return QStringLiteral("Ann"); }
    QString bio() override { return {}; }
    QCoro::Task<std::optional<WhoIs>> whois(QString username) override
    {
        const auto it = directory.constFind(username);
        if (it == directory.constEnd()) co_return std::nullopt;
        // The key follows from the id, so different ids get different keys: an entry of "ben" with
        // "id-7" answers with "id-7" and "key-id-7".
        co_return WhoIs{*it, QStringLiteral("key-") + *it};
    }
    QCoro::Task<WhoIs> me() override { co_return WhoIs{QStringLiteral("id-ann"), QStringLiteral("a2V5")}; }
    QCoro::Task<> keep(QString) override { co_return; }
    // The envelope is dropped and no reply comes back, though the sender is told it went out.
    QCoro::Task<bool> send(QString, Envelope, bool) override { co_return true; }

    std::optional<QString> mine = QStringLiteral("ann");
    QMap<QString, QString> directory;

private:
    Broadcast<FromBuddy> m_received;
    Broadcast<FromBuddy> m_hellos;
};

inline std::shared_ptr<const verrin::TokenSheet> voiceScreensSheet()
{
    // Built at the first call and shared by later tests in the process; the settings styles go in
    // before the sheet is handed out as const.
    static const std::shared_ptr<const verrin::TokenSheet> sheet = [] {
        auto sheets = AccentSheets::load();
        installSettingsStyles(sheets->base());
        return std::shared_ptr<const verrin::TokenSheet>(sheets->base());
    }();
    return sheet;
}

class ScreensFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hub.listen());
        calls->on("voice").answer(QVariantMap{});
        auto port = std::make_unique<ScreensBuddiesPort>();
        // Taken before the move, which leaves `port` empty. The pointer is good only as long as
        // `buddies` lives.
        buddiesPort = port.get();
        buddies = std::make_unique<Buddies>(std::move(port));
        setVoiceBuddies(buddies.get());

        window = std::make_unique<QWidget>();
        new verrin::VerrinTheme(window.get(), voiceScreensSheet(), {{"platform", "desktop"}, {"theme", "light"}},
                                nullptr, &media);
        window->resize(560, 820);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr, window.get());
        layout->addWidget(provider);
        root = new Navigator();
        provider->setChild(root);
        // The page is made when the navigator runs this builder, and `page` is null until then;
        // place depends on it. The column has no margins, so a placed view can fill the window.
        root->push(new Route([this](QWidget* host) {
            page = new QWidget(host);
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            return page;
        }));
    }

    void TearDown() override
    {
        // The order matters: the widgets go while the controller and the buddies they show still
        // exist, then the controller, and the shared buddies pointer is cleared before its object
        // is freed. `state` is left for the fixture's own destruction, since the controller was
        // started with a bare pointer to it.
        window.reset();
        drainEvents();
        voice.reset();
        setVoiceBuddies(nullptr);
        buddies.reset();
        drainEvents();
    }

    Voice& startVoice()
    {
        state = std::make_unique<AppState>(prefs);
        runTask(state->load());
        auto w = std::make_unique<FakeWorld>();
        world = w.get();
        world->display = QStringLiteral("Ann");
        voice = std::make_unique<Voice>(std::move(w));
        VoiceStart how;
        how.keychain = std::make_shared<FakeKeychain>();
        how.hubUrl = hub.url();
        how.iceServers = {};
        how.makeMedia = [this](const VoiceSettings&, const QList<IceServer>&) -> std::shared_ptr<RtcMedia> {
            // Runs when the controller asks for media, not here, so the id is the one the
            // controller has by then, or empty if it has none.
            auto m = std::make_shared<StageMedia>(voice->me().value_or(QString()));
            medias.append(m);
            return m;
        };
        how.devices = [this](QString kind) -> QCoro::Task<QList<MediaDevice>> {
            // Looked up at each request, so a test may change `devices` after the start; a kind
            // without an entry gives an empty list.
            co_return devices.value(kind);
        };
        runTask(voice->start(state.get(), how));
        return *voice;
    }

    VoiceChannel keptChannel(const QString& name)
    {
        const VoiceChannel c = runTask(voice->make(name));
        // The route is tested first because hub() is dereferenced right after it.
        waitUntil([&] { return voice->route() && voice->hub()->isAccepted(); }, 10000, "hub route");
        return c;
    }

    // Joins `channel` with the others already in it, and waits until the call knows them by name.
    void joinWith(const VoiceChannel& channel, const QList<CallMember*>& others)
    {
        runTask(voice->join(channel));
        waitUntil(
            [&] {
                const VoiceSession* s = voice->session();
                // The count has to match exactly, so `others` must list everyone but the user:
                // with two people in the room and one passed, the wait runs out.
                if (!s || s->members().size() != others.size()) return false;
                for (CallMember* o : others) {
                    const auto m = s->member(o->id());
                    if (!m || m->name().isEmpty()) return false;
                }
                return true;
            },
            10000, "the others in the call");
        drainEvents();
    }

    StageMedia* stage() const { return medias.isEmpty() ? nullptr : medias.last().get(); }

    // A friend of the user with this username and name.
    Buddy befriend(const QString& username, const QString& id)
    {
        // The entry has to be there before add, because whois answers nothing for an unlisted
        // username.
        buddiesPort->directory.insert(username, id);
        const Buddy asked = runTask(buddies->add(username));
        return runTask(buddies->accept(asked));
    }

    void place(QWidget* view)
    {
        view->setParent(page);
        page->layout()->addWidget(view);
        if (!window->isVisible()) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        drainEvents();
    }

    // Moves time on by whole animation frames.
    void settle(int ms = 600)
    {
        // The division rounds down and one frame is added, so at least `ms` passes and even
        // settle(0) moves one frame. With frames of 16 ms, 600 gives 37 + 1 = 38 steps, or 608 ms.
        for (int i = 0; i < ms / int(verrin::kFrameMs) + 1; ++i) clock.advance(verrin::kFrameMs);
        drainEvents();
    }

    QImage shot()
    {
        drainEvents();
        return window->grab().toImage();
    }

    QString toastText() const
    {
        drainEvents();
        auto* card = provider->currentCard();
        // No toast and a message that is not a label both end as "(none)".
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? label->text() : QStringLiteral("(none)");
    }

    std::optional<verrin::VerrinToastTone> toastTone() const
    {
        const auto entries = provider->entries();
        // An entry can still be listed when it is no longer visible; that counts as no toast.
        if (entries.isEmpty() || !entries.last().visible) return std::nullopt;
        return entries.last().tone;
    }

    template <typename T>
    T* top() const
    {
        Route* r = root->current();
        return r ? qobject_cast<T*>(r->page()) : nullptr;
    }

    // The texts of the choice sheet on top.
    QStringList choiceTexts() const
    {
        QStringList out;
        if (auto* sheet = top<ChoiceSheet>()) {
            for (auto* row : sheet->rows()) out << row->label();
        }
        return out;
    }

    void choose(const QString& text)
    {
        auto* sheet = top<ChoiceSheet>();
        // An ASSERT leaves only this function, not the test that called it, so the test runs on
        // after a missing sheet.
        ASSERT_TRUE(sheet);
        for (auto* row : sheet->rows()) {
            if (row->label() == text) {
                // The loop ends here, since activating a row may take the sheet and its rows away.
                row->activate();
                settle();
                return;
            }
        }
        FAIL() << "no choice " << text.toStdString();
    }

    // Members are destroyed in reverse order, so the clock and the hub outlast what is declared
    // below them.
    FakeClock clock;
    TestHub hub;
    UsingFakeCalls calls;
    std::shared_ptr<MemoryPrefs> prefs = std::make_shared<MemoryPrefs>();
    std::unique_ptr<AppState> state;
    FakeWorld* world = nullptr;
    QList<std::shared_ptr<StageMedia>> medias;
    QHash<QString, QList<MediaDevice>> devices;
    ScreensBuddiesPort* buddiesPort = nullptr;
    std::unique_ptr<Buddies> buddies;
    std::unique_ptr<Voice> voice;
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinToastProvider* provider = nullptr;
    Navigator* root = nullptr;
    QWidget* page = nullptr;
};

}  // namespace velan::test
