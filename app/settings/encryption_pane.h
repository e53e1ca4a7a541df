#pragma once
// The body of the "Encryption" settings section: what encryption with one
// person is and isn't, the people it is set up with (each opening the choice
// sheet), and where the phone's key is kept. On the phone build the pane also
// holds the switch that lets phones find each other and the key's own rows.
// The pane keeps nothing: it is built from what it is given, and every change
// ends by asking for a refresh.

#include "core/model.h"
#include "settings/kit/settings_sections.h"
#include "velan/future.h"

#include <QList>
#include <functional>
#include <optional>

class QWidget;

namespace velan {

class AppState;

struct EncryptionFacts {
    QList<E2eState> people;       // as the phone lists them
    std::optional<QString> mine;  // the short name of the phone's key; none without one
    AppState* state = nullptr;    // where "e2e_detect" is kept
    bool onPhone = false;         // the phone build's own rows
};

// The pane's sections, in order. `refresh` fetches what the pane shows again.
QList<QWidget*> encryptionPane(QWidget* context, const EncryptionFacts& facts, std::function<Future<void>()> refresh);
// The same cards and rows as descriptions, for the settings search to read.
QList<PaneItem> encryptionFound(const EncryptionFacts& facts);

}  // namespace velan
