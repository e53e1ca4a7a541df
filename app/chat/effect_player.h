#pragma once
// Where a thread plays a screen effect. The thread's state decides when an
// effect plays and with what text; the page hands it a player that runs the
// effect on the page's effect layer.
//
//     class LayerPlayer : public EffectPlayer {
//         bool onScreen() const override { return m_layer && m_layer->isVisibleTo(m_page); }
//         void play(ScreenEffect e, const QString& text) override { m_layer->play(e, text); }
//     };
//     state.setEffectPlayer(&player);

#include "chat/effects.h"

#include <QString>

namespace velan {

class EffectPlayer {
public:
    virtual ~EffectPlayer() = default;
    // Whether the layer is built and on screen, so that a run would be seen.
    virtual bool onScreen() const = 0;
    // Plays the effect once from now; `text` is the message without its
    // sent-with marker (what the echo effect writes).
    virtual void play(ScreenEffect effect, const QString& text) = 0;
};

}  // namespace velan
