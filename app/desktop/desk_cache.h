#pragma once
// The phone's conversation list and the threads read on this computer, kept
// on disk so the desktop shows them after a restart and while the phone is
// away. Every file is sealed under a key derived from the pairing; without a
// paired phone nothing is read and nothing is written.
//
// Saves return at once, holding the data of that moment (shared copies of
// it); the text is made, sealed and written later on a worker, one disk
// change at a time in the order asked, each through a temporary file renamed
// into place. Reads and `size` do not wait for the queue: a read of a file
// whose change is still queued answers with what that change holds (nothing
// for one forgotten or cleared), any other opens and parses its file on a
// worker thread and answers on the event loop.

#include "velan/future.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velan {

class DeskCache {
public:
    // The cache key, or none while no phone is paired. Asked at every read and write.
    using KeySource = std::function<std::optional<QByteArray>()>;

    struct Thread {
        bool ended = false;  // the phone answered fewer messages than asked: the oldest is held
        QVariantList items;  // newest first
        qint64 limit = 0;    // how many were asked for at the last read
    };

    struct Size {
        qint64 bytes = 0;
        qint64 conversations = 0;  // thread files
    };

    DeskCache(QString folder, KeySource keySource);
    ~DeskCache();
    DeskCache(const DeskCache&) = delete;
    DeskCache& operator=(const DeskCache&) = delete;

    const QString& folder() const;

    // Nothing when there is no key, no file, or the file does not open or parse.
    QCoro::Task<std::optional<QVariantList>> conversations();
    // The same read of the list kept in `folder`, with the key already known: start-up begins it as soon
    // as the pairing is read, before the link and its cache are made. A list of more than `headFrom`
    // answers its first `headCount` conversations as soon as they are read (the list's first screenful),
    // the whole later; a shorter one, or none, answers the head with nothing once the whole is read.
    struct HeadFirst {
        Future<std::optional<QVariantList>> head;
        Future<std::optional<QVariantList>> whole;
    };
    static HeadFirst conversationsIn(const QString& folder, const QByteArray& key, qsizetype headCount,
                                     qsizetype headFrom);
    QCoro::Task<std::optional<Thread>> messages(qint64 thread);

    // The queued change; awaiting it is optional and never fails.
    Future<void> saveConversations(const QVariantList& list);
    Future<void> saveMessages(qint64 thread, const QVariantList& items, qint64 limit, bool ended);
    Future<void> forget(qint64 thread);
    // Deletes the whole folder once everything queued before it is done, moving it
    // aside first so that no later file can land in what is being removed.
    Future<void> clear();

    // The ".bin" files of the folder; temporary files are not counted.
    QCoro::Task<Size> size();

    // The file of a name ("list", or "t" and the thread id).
    QString file(const QString& name) const;
    static QString threadName(qint64 thread);

    struct State;

private:
    // Opened and parsed on a worker; none when there is no key, no file, or it does not open or parse.
    Future<std::optional<QVariantMap>> read(const QString& name) const;
    // `json` makes the file's text on the worker, from the copies it holds; `held` is what a read of the
    // file answers until the change is on disk.
    Future<void> write(const QString& name, std::function<QByteArray()> json, QVariantMap held);

    std::shared_ptr<State> m_state;
    KeySource m_keySource;
};

}  // namespace velan
