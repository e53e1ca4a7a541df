#pragma once
// The pages the Me and friends panes open: verifying the number by a texted
// code, linking an account by a code in its profile, adding handles to watch
// for and one network's watch list; and the friends pane's rows for importing
// follows and for a watched person who joined.

#include "settings/account_page.h"
#include "velan/broadcast.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

namespace verrin {
class TextView;
class VerrinInput;
class VerrinTextController;
}  // namespace verrin

namespace velan {

class Message;
class PaneSection;
class SettingRow;
class VelanPage;

void openNumberScreen(QWidget* context, const MeFacts& facts, std::optional<QString> number);
void openProofScreen(QWidget* context, const MeFacts& facts, const Network& network);
void openAddWatchScreen(QWidget* context, const MeFacts& facts);
void openWatchListScreen(QWidget* context, const MeFacts& facts, const Network& network);

// "Bring in who I follow on …" for a network linked by proof.
PaneItem importRow(QWidget* context, const Network& network, const MeFacts& facts);
// A watched person who joined.
PaneItem joinedRow(QWidget* context, const Joined& joined, const MeFacts& facts);

// A caption in the account pages' error colour, hidden while empty.
class AccountErrorText : public QWidget {
    Q_OBJECT
public:
    explicit AccountErrorText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    verrin::TextView* m_text;
};

// "Verify your number": the relay texts a code to the number and the code goes
// back; the code is read from the arriving text when it can be.
class NumberScreen : public QWidget {
    Q_OBJECT
public:
    NumberScreen(MeFacts facts, std::optional<QString> number, QWidget* parent = nullptr);
    ~NumberScreen() override;

    // Asks for a code for the number in the field.
    QCoro::Task<> send();
    // Checks the code in the code field.
    QCoro::Task<> check();
    // Reads a changed conversation for a texted code.
    QCoro::Task<> arrived(qint64 thread);

    // What the tests read.
    verrin::VerrinTextController* numberField() const { return m_number; }
    verrin::VerrinTextController* codeField() const { return m_code; }
    verrin::VerrinInput* numberInput() const { return m_numberInput; }
    PaneSection* numberSection() const { return m_numberSection; }
    PaneSection* codeSection() const { return m_codeSection; }
    SettingRow* sendRow() const { return m_sendRow; }
    SettingRow* checkRow() const { return m_checkRow; }
    const std::optional<QString>& sentTo() const { return m_sentTo; }
    const std::optional<QString>& error() const { return m_error; }
    bool busy() const { return m_busy; }

private:
    void numberEdited(const QString& text);
    void refresh();
    // The code a text brings: from a conversation that is no saved contact nor group, new, tried once.
    std::optional<QString> codeIn(const QList<Message>& messages, qint64 since);

    MeFacts m_facts;
    verrin::VerrinTextController* m_number;
    verrin::VerrinTextController* m_code;
    verrin::VerrinInput* m_numberInput = nullptr;
    verrin::VerrinInput* m_codeInput = nullptr;
    QString m_numberText;
    std::optional<QString> m_sentTo;
    std::optional<qint64> m_sentAt;
    std::optional<QString> m_early;
    std::optional<QString> m_error;
    bool m_busy = false;
    // Codes already read from texts: each is tried once.
    QSet<QString> m_tried;
    Subscription m_changes;

    VelanPage* m_page = nullptr;
    PaneSection* m_numberSection = nullptr;
    PaneSection* m_codeSection = nullptr;
    verrin::TextView* m_codeHeader = nullptr;
    AccountErrorText* m_numberError = nullptr;
    AccountErrorText* m_codeError = nullptr;
    SettingRow* m_sendRow = nullptr;
    verrin::TextView* m_sendSubtitle = nullptr;
    SettingRow* m_checkRow = nullptr;
    SettingRow* m_againRow = nullptr;
};

// "Link " + label: a code made for the handle goes into the account's profile.
class ProofScreen : public QWidget {
    Q_OBJECT
public:
    ProofScreen(MeFacts facts, Network network, QWidget* parent = nullptr);

    QCoro::Task<> getCode();
    QCoro::Task<> check();

    verrin::VerrinTextController* handleField() const { return m_handle; }
    PaneSection* codeSection() const { return m_codeSection; }
    SettingRow* getRow() const { return m_getRow; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& code() const { return m_proof; }

private:
    void refresh();

    MeFacts m_facts;
    Network m_network;
    verrin::VerrinTextController* m_handle;
    QString m_handleText;
    std::optional<QString> m_proof;
    std::optional<QString> m_madeFor;
    std::optional<QString> m_error;
    bool m_busy = false;

    QWidget* m_column = nullptr;
    AccountErrorText* m_errorText = nullptr;
    SettingRow* m_getRow = nullptr;
    PaneSection* m_codeSection = nullptr;
};

// "Add handles": handles of one network typed or pasted.
class AddWatchScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddWatchScreen(MeFacts facts, QWidget* parent = nullptr);

    void add();
    void select(const QString& network);
    void setText(const QString& text);

    const QString& selected() const { return m_selected; }
    SettingRow* addRow() const { return m_addRow; }
    QWidget* hint() const { return m_hint; }

private:
    void refresh();

    MeFacts m_facts;
    QString m_selected;
    QString m_text;
    QWidget* m_editor = nullptr;
    QWidget* m_hint = nullptr;
    QList<QWidget*> m_picks;
    verrin::TextView* m_header = nullptr;
    SettingRow* m_addRow = nullptr;
    VelanPage* m_page = nullptr;
};

// One network's watched handles, newest first.
class WatchListScreen : public AccountPage {
    Q_OBJECT
public:
    static constexpr int kShown = 400;

    WatchListScreen(MeFacts facts, Network network, QWidget* parent = nullptr);

protected:
    SettingsPane pane() override;

private:
    Network m_network;
};

}  // namespace velan
