#pragma once
// A painted message view in the test window: rows shown and laid out, the
// viewport as drawn, its bubbles and look, and clicks on it. The test makes the
// view (with or without a picture cache) in its own constructor.

#include "chat/view/message_view.h"
#include "chat/view/thread_look.h"

#include "chat_fixture.h"

#include <QImage>
#include <QTest>

namespace velan::test {

class MessageViewFixture : public ChatFixture {
protected:
    void showRows(const QList<ThreadRow>& rows)
    {
        view->setRows(rows);
        show();
        drainEvents();
    }

    // What the list shows, in the viewport's logical pixels.
    QImage viewShot()
    {
        drainEvents();
        QImage image = window->grab(view->viewport()->geometry().translated(view->pos())).toImage();
        image.setDevicePixelRatio(1);
        return image;
    }

    BubbleElement* bubble(const QString& key) { return dynamic_cast<BubbleElement*>(view->element(key)); }
    ThreadLook look() { return ThreadLook::make(*tokens(), view->lookInputs(), view->viewport()->width()); }

    void click(const QPointF& at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->viewport(), button, {}, at.toPoint());
        drainEvents();
    }

    MessageView* view = nullptr;
};

}  // namespace velan::test
