#pragma once
// For scripts/bench: a program that prints "shown" the moment its window first
// paints and, once start-up has settled (VELAN_BENCH_SETTLE_MS, 1500 by default),
// "rss <kB>" with its resident memory, then ends. The script times the first line
// from the moment it started the program.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace velan::bench {

class StartProbe : public QObject {
public:
    StartProbe() { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_shown && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_shown = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            bool ok = false;
            const int settle = qEnvironmentVariableIntValue("VELAN_BENCH_SETTLE_MS", &ok);
            QTimer::singleShot(ok ? settle : 1500, qApp, [] {
                std::printf("rss %lld\n", residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    static long long residentKb()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1;
    }

    bool m_shown = false;
};

}  // namespace velan::bench
