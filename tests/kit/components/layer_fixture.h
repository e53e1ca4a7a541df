/*
 * Sets up a window whose first two buttons each anchor a layer, and wires both layers so that a
 * dismiss or a back request is counted in the layer's own probe and then closes it. A test shows
 * the window, opens a layer through the helper, sends input and reads the counts. Opening also
 * drains queued work, while deferred deletions need a separate flush.
 */
#pragma once
// Two anchored layers beside two buttons of a window, with a third button
// elsewhere that counts its clicks.

#include "components/layer.h"
#include "kit_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace verrin::test {

class FixedPanel : public QWidget {
public:
    FixedPanel(QSize size, QWidget* parent) : QWidget(parent), m_size(size)
    {
        button = new QPushButton(QStringLiteral("Inside"), this);
        button->setGeometry(10, 10, 60, 24);
    }
    QSize sizeHint() const override { return m_size; }
    QPushButton* button;

private:
    QSize m_size;
};

// Takes Escape itself, as an editor with something to cancel would.
class EscapeTaker : public QWidget {
public:
    using QWidget::QWidget;
    int taken = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            ++taken;
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// Queued work, and the deletions it leaves for the event loop.
inline void flushLayer()
{
    velan::test::drainEvents();
    // Ordinary event processing can hold back deferred deletions, so they are sent by type; the
    // null receiver covers every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Probe {
    int dismissed = 0;
    int backs = 0;
};

class LayerFixture : public KitFixture {
protected:
    LayerFixture()
    {
        trigger = new QPushButton(QStringLiteral("Trigger"), window.get());
        trigger->setGeometry(20, 20, 80, 24);
        second = new QPushButton(QStringLiteral("Second"), window.get());
        second->setGeometry(200, 20, 80, 24);
        other = new QPushButton(QStringLiteral("Other"), window.get());
        other->setGeometry(300, 200, 80, 24);
        QObject::connect(other, &QPushButton::clicked, [this]() { ++otherClicks; });
        a = makeLayer(trigger, probeA);
        b = makeLayer(second, probeB);
    }

    VerrinAnchoredLayer* makeLayer(QWidget* child, Probe& probe)
    {
        auto* layer = new VerrinAnchoredLayer(child);
        layer->setPlacement(Placement::bottomStart);
        layer->setBuilder([](QWidget* box) -> QWidget* { return new FixedPanel({120, 60}, box); });
        // The callback closes the layer itself, so a test that replaces it also takes over the
        // closing. The probe is captured by reference and must outlive any call the layer can
        // still make.
        layer->setOnDismiss([layer, &probe]() {
            ++probe.dismissed;
            layer->setOpen(false);
        });
        layer->setOnBack([layer, &probe]() {
            ++probe.backs;
            layer->setOpen(false);
        });
        return layer;
    }

    void open(VerrinAnchoredLayer* layer)
    {
        // Opening leaves work in the event queue, so the queue is drained before a test looks at
        // the panel.
        layer->setOpen(true);
        velan::test::drainEvents();
    }

    QPushButton* trigger;
    QPushButton* second;
    QPushButton* other;
    int otherClicks = 0;
    Probe probeA, probeB;
    VerrinAnchoredLayer* a;
    VerrinAnchoredLayer* b;
};

}  // namespace verrin::test
