#pragma once
// A release as the update feed describes it.

#include <QString>
#include <QUrl>
#include <optional>

namespace velan {

struct MacRelease {
    QString version;
    qint64 versionCode = 0;  // releases are compared by it alone
    QString sha256;          // lower-case hex
    qint64 bytes = 0;
    QUrl url;

    // The feed document is never longer.
    static constexpr qint64 kMostFeedBytes = 65'536;
    // The sizes a download may have.
    static constexpr qint64 kLeastBytes = 1'048'576;
    static constexpr qint64 kMostBytes = 524'288'000;

    // Nothing when the text is not a release document for this feed.
    static std::optional<MacRelease> parse(const QByteArray& text, const QUrl& feed);
};

}  // namespace velan
