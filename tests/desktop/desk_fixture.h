#pragma once
// The desktop root in a window of its own, over a phone link in a folder of its
// own with the tests' host, phone and relay on loopback. The remote calls are
// installed in `Sms` for the test's length, so preferences go where start-up
// sends them.

#include "chat/accent_sheets.h"
#include "core/app_state.h"
#include "core/sms.h"
#include "desktop/desk.h"
#include "desktop/link/link_calls.h"
#include "link/link_fixture.h"
#include "motion/motion.h"
#include "settings/kit/settings_styles.h"
#include "tokens/view/theme.h"

#include <QTest>
#include <QVBoxLayout>

namespace velan::test {

inline std::shared_ptr<AccentSheets> deskTestSheets()
{
    static const std::shared_ptr<AccentSheets> sheets = [] {
        auto loaded = AccentSheets::load();
        installSettingsStyles(loaded->base());
        return loaded;
    }();
    return sheets;
}

class DeskFixture : public LinkFixture {
protected:
    void TearDown() override
    {
        window.reset();
        drainEvents();
        if (calls && Sms::calls() == std::static_pointer_cast<SmsCalls>(calls)) Sms::setCalls(nullptr);
        calls.reset();
        state.reset();
        LinkFixture::TearDown();
    }

    // The link (started), the remote calls installed in `Sms` and the preferences loaded through them.
    void makeCalls(QList<Peer> peers)
    {
        makeLink(peers);
        calls = std::make_shared<LinkCalls>(link.get(), store.get());
        runTask(calls->init());
        Sms::setCalls(calls);
        state = std::make_unique<AppState>();
        runTask(state->load());
    }

    // The link (started), the remote calls, the loaded preferences and the root in a shown window.
    void makeDesk(QList<Peer> peers, QSize size = {900, 640})
    {
        makeCalls(peers);
        window = std::make_unique<QWidget>();
        auto* fill = new QVBoxLayout(window.get());
        fill->setContentsMargins(0, 0, 0, 0);
        DesktopApp::Parts parts;
        parts.state = state.get();
        parts.link = link.get();
        parts.calls = calls.get();
        parts.store = store.get();
        parts.peers = peers;
        parts.sheets = deskTestSheets();
        app = new DesktopApp(parts, window.get());
        fill->addWidget(app);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    DeskHome* home() const { return app->home(); }
    QWidget* shown() const { return home() ? home()->content() : nullptr; }

    void frames(int count = 1)
    {
        for (int i = 0; i < count; ++i) clock.advance(verrin::kFrameMs);
        drainEvents();
    }

    // A pairing through the link to the tests' phone over TCP, up to the six digits.
    std::shared_ptr<const PairingAttempt> comparing()
    {
        auto a = link->beginPairing(QStringLiteral("local"), QString());
        EXPECT_TRUE(phone.readOffer(a->offer.link()));
        waitUntil([&] { return a->state == PairingAttempt::stateCode; });
        return a;
    }

    // Both sides confirm; returns once the attempt is "done".
    void confirmBoth(const std::shared_ptr<const PairingAttempt>& a)
    {
        phone.sendEvent(QStringLiteral("confirmed"));
        waitUntil([&] { return a->phoneConfirmed; });
        link->confirmPairing();
        waitUntil([&] { return a->state == PairingAttempt::stateDone; });
    }

    std::shared_ptr<LinkCalls> calls;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QWidget> window;
    DesktopApp* app = nullptr;
};

}  // namespace velan::test
