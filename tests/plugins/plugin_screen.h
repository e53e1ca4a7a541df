#pragma once
// A themed window as the plugins' elements meet it: the app's preferences above
// everything, a toast provider, and a root navigator whose first page holds a
// context widget for elements and actions.

#include "../shell/ui/shell_fixture.h"
#include "components/toast.h"
#include "core/app_state.h"
#include "plugin_fixture.h"
#include "shell/ui/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <optional>

namespace velan::test {

class PluginScreen : public ShellFixture {
protected:
    PluginScreen() : state(std::make_shared<MemoryPrefs>())
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        provider = new verrin::VerrinToastProvider();
        layout->addWidget(new AppScope(&state, provider));
        root = new Navigator();
        provider->setChild(root);
        root->push(new Route([this](QWidget* host) {
            page = new QWidget(host);
            context = new QWidget(page);
            return page;
        }));
    }

    // The toast shown now, if any.
    std::optional<QString> toastText()
    {
        drainEvents();
        verrin::VerrinToast* card = provider->currentCard();
        auto* label = card ? qobject_cast<QLabel*>(card->message()) : nullptr;
        return label ? std::optional<QString>(label->text()) : std::nullopt;
    }
    // Waits a little for the toast shown to read `text`.
    bool toastComes(const QString& text)
    {
        try {
            waitUntil([&] { return toastText() == text; }, 3000, "toast");
            return true;
        } catch (const TimedOut&) {
            return false;
        }
    }
    std::optional<verrin::VerrinToastTone> toastTone()
    {
        drainEvents();
        verrin::VerrinToast* card = provider->currentCard();
        return card ? std::optional<verrin::VerrinToastTone>(card->tone()) : std::nullopt;
    }

    AppState state;
    AppStore store{state};
    verrin::VerrinToastProvider* provider;
    Navigator* root;
    QWidget* page = nullptr;
    QPointer<QWidget> context;
};

}  // namespace velan::test
