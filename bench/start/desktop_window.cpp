// The program's own start, as runner/main.cpp makes it, with the probe beside it. A first start
// shows the pairing wizard: its first window is the first frame with the wizard's title and
// button drawn.
#include "start_probe.h"

#include "desktop_run.h"

namespace {

QWidget* firstShown(const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets)
        if (w->isVisible()) return w;
    return nullptr;
}

QList<QWidget*> wizardContent()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* wizard = top->findChild<QWidget*>(QStringLiteral("pair-wizard"));
        if (!wizard || !wizard->isVisible()) continue;
        QWidget* title = firstShown(wizard->findChildren<QWidget*>(QStringLiteral("title")));
        QList<QWidget*> buttons;
        for (QWidget* w : wizard->findChildren<QWidget*>())
            if (QByteArray(w->metaObject()->className()).endsWith("PairButton")) buttons.append(w);
        QWidget* button = firstShown(buttons);
        if (title && button) return {title, button};
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    velan::bench::ScreenFramesApplication app(argc, argv);
    velan::bench::StartProbe probe(app, wizardContent);
    return velan::host::runDesktop(app);
}
