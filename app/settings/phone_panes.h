#pragma once
// The panes that only the phone build lists: receipts and notifications, the
// phone's own number, the Android health page, the phone app's own updates,
// the keyboard and the developer log. On this program their sections are never
// shown (they are meant for the phone), yet they are registered like any other
// so the phone build finds them.

#include "core/model.h"
#include "settings/kit/settings_sections.h"
#include "tokens/text_style.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace verrin {
class TextView;
class VerrinInput;
class VerrinTextController;
}  // namespace verrin

namespace velan {

SettingsPane receiptsPane(SettingsModel& model);
SettingsPane notificationsPane(QWidget* context, SettingsModel& model);
SettingsPane numberPane(SettingsModel& model);
SettingsPane androidPane(QWidget* context, SettingsModel& model);
SettingsPane updatesPane(SettingsModel& model);
SettingsPane keyboardPane(SettingsModel& model);
SettingsPane developerPane(QWidget* context, SettingsModel& model);
// The phone build's About: the product, then the licences.
SettingsPane aboutPane(SettingsModel& model);

// 1234567 gives "1,234,567"; under 1000 unchanged.
QString thousands(qint64 n);

// The phone app's updater in a few words (the section's summary) and in a line (under its pane).
QString updateSummary(const UpdateState& state);
QString updateLine(const UpdateState& state);
// The update server as shown: the source without its first "https://", or the built-in host.
QString updateHost(const UpdateState& state);
// Whether the error says the server does not serve updates (yet).
bool updateNotServing(const UpdateState& state);

// The phone's own number, stored on the phone when the field is left or submitted.
class OwnNumberField : public QWidget {
    Q_OBJECT
public:
    explicit OwnNumberField(SettingsModel* model, QWidget* parent = nullptr);
    ~OwnNumberField() override;

    verrin::VerrinInput* input() const { return m_input; }
    QString text() const;
    // Stores the trimmed text on the phone; with `toastSaved`, says "Saved" once stored.
    void save(bool toastSaved);

private:
    void follow();

    QPointer<SettingsModel> m_model;
    verrin::VerrinTextController* m_controller;
    verrin::VerrinInput* m_input;
};

// The developer log's newest lines, newest first, in the monospaced face; follows the model.
class DevLogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownLines = 120;

    explicit DevLogView(SettingsModel* model, QWidget* parent = nullptr);
    ~DevLogView() override;

    // What it shows now: the lines, or the one line that says the log is empty.
    QStringList shownLines() const;

private:
    void show(const QStringList& lines);
    void restyle();

    QPointer<SettingsModel> m_model;
    QVBoxLayout* m_column;
    QList<verrin::TextView*> m_views;
    bool m_empty = true;
    bool m_styled = false;
    verrin::TextStyle m_lineStyle;
    verrin::TextStyle m_emptyStyle;
    int m_gap = 0;
};

// Registers the panes above with the section table, by their keys.
void registerPhonePanes();

}  // namespace velan
