#pragma once
// The computer's own pages in the shared settings list: the paired phone
// before the app's sections; what is kept on this computer, the updates and
// the about page after them. The desktop shell registers `first` and `after`
// as section sources with `watch` as the watch list, and disposes the object
// when it ends.
//
// The object tells its listeners when the count of what is kept changes, so
// the settings screens follow; counting is rate-limited because the kept
// summary and page ask for a count whenever the settings change.

#include "desktop/desk_cache.h"
#include "desktop/link/paired_phone.h"
#include "desktop/mac_updates.h"
#include "settings/kit/settings_sections.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace velan {

class AppState;
class LinkCalls;
class PhoneLink;

class DeskSettings : public QObject {
    Q_OBJECT
public:
    // The shortest time between two folder scans.
    static constexpr qint64 kCountEveryMs = 3000;

    // `updates` is null when the environment switched the updater off.
    DeskSettings(LinkCalls* calls, QList<Peer> peers, PhoneLink* link, MacUpdates* updates,
                 QObject* parent = nullptr);
    ~DeskSettings() override;

    // "phone".
    QList<SettingsSection> first();
    // "kept", "mac-updates", "mac-about".
    QList<SettingsSection> after();
    // Whose changes refresh the settings: this, the link, then the updater when there is one.
    QList<QObject*> watch() const;

    // Asks for a new count of what is kept unless one was asked for less than
    // three seconds ago (`now` asks regardless). Returns at once.
    void countKept(bool now = false);
    // No listener hears from it again, and a count still on its way is dropped.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The last count, none until the first has come.
    const std::optional<DeskCache::Size>& kept() const { return m_kept; }
    PhoneLink* link() const { return m_link; }
    LinkCalls* calls() const { return m_calls; }
    MacUpdates* updates() const { return m_updates; }
    const QList<Peer>& peers() const { return m_peers; }
    // An updater whose host reported the installed version.
    bool updatesShown() const;
    // An update on its way down.
    bool updateDownloading() const;

    // What the phone page's address field does with a typed address, toasts
    // shown over `context`.
    void saveAddress(QWidget* context, AppState& state, const QString& typed);

    // ---- the pages, for the sections and for tests
    QList<QWidget*> phonePage(QWidget* context, SettingsModel& model);
    // The paired row's line: how the link goes, the texts waiting, since when.
    QString phoneLine() const;
    // Built once, the pages follow what they show; `model`, when given, asks for
    // a new count of what is kept on its changes.
    QList<QWidget*> keptPage(QWidget* context, SettingsModel* model = nullptr);
    QList<QWidget*> updatesPage();
    QList<QWidget*> aboutPage();

Q_SIGNALS:
    // The count of what is kept changed.
    void changed();

private:
    void counted(const DeskCache::Size& size);
    void confirmUnpair(QWidget* context);
    void confirmClear(QWidget* context);

    QPointer<LinkCalls> m_calls;
    QList<Peer> m_peers;
    QPointer<PhoneLink> m_link;
    QPointer<MacUpdates> m_updates;
    std::optional<DeskCache::Size> m_kept;
    std::optional<qint64> m_countedAt;  // on the monotonic clock
    bool m_disposed = false;
};

// The one-line summaries and the texts they are made of.
QString deskPhoneSummary(const PhoneLink& link);
QString deskKeptSummary(const std::optional<DeskCache::Size>& kept);
// "1 conversation", "2 conversations".
QString deskConversationsText(qint64 count);
// Whole kilobytes rounded up below a megabyte, megabytes with one decimal from there.
QString deskSizeText(qint64 bytes);
// " · 3 texts waiting", or nothing below one.
QString deskWaitingText(int waiting);
QString deskUpdatesSummary(MacUpdatePhase phase, const QString& version, bool checked);
QString deskUpdatesSummary(const MacUpdates& updates);

}  // namespace velan
