/*
 * Builds a thread page in a real window and drives it by a test clock. The constructor lays out
 * the theme, the toast provider, the preference scope and the navigator; openScreen() then pushes
 * a page, and tests steer it through the composer, the menus and the scripted voice. Frames pass
 * when frames() advances the clock, so a check that depends on an animation or a timer needs
 * settle() first. Answers meant for the page's first read have to be scripted before openScreen(),
 * because that call returns with the page settled.
 */
#pragma once
// The thread page in a themed window with a toast provider and a root
// navigator, over the scripted phone of the thread state's tests.

#include "thread_fixture.h"

#include "chat/accent_sheets.h"
#include "chat/thread_voice.h"
#include "chat/view/composer.h"
#include "chat/view/message_popover.h"
#include "chat/view/sticker_sheet.h"
#include "chat/view/thread_screen.h"
#include "components/toast.h"
#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "shell/ui/common/icon_tap.h"
#include "shell/ui/navigator.h"
#include "tokens/view/theme.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace velan::test {

inline std::shared_ptr<const verrin::TokenSheet> threadScreenSheet()
{
    // Built on first use and then shared by the tests of the process, so the settings styles are
    // installed into the sheet one time, before a theme sees it.
    static const std::shared_ptr<const verrin::TokenSheet> sheet = [] {
        auto sheets = AccentSheets::load();
        installSettingsStyles(sheets->base());
        return std::shared_ptr<const verrin::TokenSheet>(sheets->base());
    }();
    return sheet;
}

// A voice controller the test scripts.
class ScreenVoice : public ThreadVoice {
public:
    int present(const Group&) const override { return inChannel; }
    QCoro::Task<int> ring(Group group) override
    {
        rung.append(group.id());
        co_return reached;
    }
    QCoro::Task<> join(Group group) override
    {
        // Noted before the throw, so a refused join counts in `joined` too.
        joined.append(group.id());
        if (!refusal.isEmpty() && told) throw ThreadJoinTold(refusal);
        if (!refusal.isEmpty()) throw Error(refusal);
        co_return;
    }

    int inChannel = 0;
    int reached = 0;
    // Empty lets join() succeed, whatever `told` says; otherwise it is the text of the error
    // join() throws.
    QString refusal;
    bool told = false;  // the refusal was shown by the voice calls already
    QStringList rung;
    QStringList joined;
};

class ThreadScreenFixture : public ThreadFixture {
protected:
    ThreadScreenFixture()
    {
        runTask(prefs.load());
        window = std::make_unique<QWidget>();
        new verrin::VerrinTheme(window.get(), threadScreenSheet(), {{"platform", "desktop"}, {"theme", "light"}},
                                nullptr, &media);
        window->resize(560, 760);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider(nullptr);
        // The plugins read the preferences from the scope above the page.
        layout->addWidget(new AppScope(&prefs, provider, window.get()));
        root = new Navigator();
        provider->setChild(root);
        root->push(new Route([](QWidget* host) { return new QWidget(host); }));
        ThreadVoice::install(&voice);
    }

    ~ThreadScreenFixture() override
    {
        // The window and its pages go first, while the voice, the preferences and the media source
        // they were built on still exist. What the teardown leaves queued runs before the voice is
        // uninstalled.
        window.reset();
        drainEvents();
        ThreadVoice::install(nullptr);
    }

    // The page for thread `thread` with `people`, shown, with its first answers in.
    ThreadScreen* openScreen(QList<Person> people = {ann()}, qint64 thread = 7)
    {
        // A second call in one test pushes a new page over the old one, and `screen` then means
        // the newer.
        root->push(new Route(
            [this, people, thread](QWidget* host) {
                screen = new ThreadScreen(ThreadOpening{thread, people, QString()}, services(), host);
                QObject::connect(screen->state(), &ThreadScreenState::toastWanted,
                                 [this](const QString& text, bool) { toasts.append(text); });
                return screen;
            },
            {}));
        if (!window->isVisible()) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QApplication::setActiveWindow(window.get());
        }
        settle();
        return screen;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) clock.advance(verrin::kFrameMs);
        drainEvents();
    }
    // The extra frame makes up for the division rounding down: were a frame 16 ms, 600 would give
    // 37 + 1 = 38 frames, or 608 ms.
    void settle(int ms = 600) { frames(int(ms / verrin::kFrameMs) + 1); }

    Composer* composer() const { return screen->composer(); }
    // Presses a button of the composer by its label.
    void press(const QString& label)
    {
        IconTap* tap = composer()->button(label);
        ASSERT_NE(tap, nullptr) << label.toStdString();
        tap->activate();
        settle();
    }
    QStringList buttonLabels() const
    {
        QStringList out;
        for (IconTap* tap : screen->headerButtons()) out.append(tap->options().label);
        return out;
    }
    void type(const QString& text)
    {
        composer()->field()->setFocus();
        QTest::keyClicks(composer()->field(), text);
        drainEvents();
    }
    // The routes of the root navigator, by name.
    Route* topRoute() const { return root->current(); }
    template <typename T>
    T* shown() const
    {
        // Null means either no route or a top page of another type, so a null result also serves
        // to check that a popover has closed.
        Route* top = root->current();
        return top ? qobject_cast<T*>(top->page()) : nullptr;
    }

    ScreenVoice voice;
    verrin::MediaSource media;
    std::unique_ptr<QWidget> window;
    verrin::VerrinToastProvider* provider = nullptr;
    Navigator* root = nullptr;
    ThreadScreen* screen = nullptr;
};

}  // namespace velan::test
