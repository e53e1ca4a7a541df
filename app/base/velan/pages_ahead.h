#pragma once
// The pages of a list read from the phone, asked before their turn. While each page's next offset
// follows its offset plus its size, up to `most` pages are kept in flight, as far as `reach` (the
// length of the list known so far: past it they would come back empty). A next offset off that
// pattern drops what was asked ahead, which would not fit on.

#include "velan/future.h"

#include <QtGlobal>
#include <deque>
#include <functional>
#include <utility>

namespace velan {

template <typename Page>
class PagesAhead {
public:
    using Ask = std::function<Future<Page>(qint64 offset)>;

    PagesAhead(qsizetype most, qint64 step, qint64 reach, Ask ask)
        : m_most(most), m_step(step), m_reach(reach), m_ask(std::move(ask))
    {
    }

    // The page at `offset`: the one asked ahead, or asked now.
    Future<Page> take(qint64 offset)
    {
        if (!m_asked.empty() && m_asked.front().first == offset) {
            Future<Page> early = std::move(m_asked.front().second);
            m_asked.pop_front();
            return early;
        }
        m_asked.clear();
        return m_ask(offset);
    }

    // The page at `offset` holding `limit` named `next`: that one is asked now, and those after it
    // while the pattern holds.
    void after(qint64 offset, qint64 limit, qint64 next)
    {
        if (next != offset + limit) m_asked.clear();
        qint64 further = m_asked.empty() ? next : m_asked.back().first + m_step;
        if (m_asked.empty()) {
            m_asked.emplace_back(further, m_ask(further));
            further += m_step;
        }
        while (qsizetype(m_asked.size()) < m_most && further < m_reach) {
            m_asked.emplace_back(further, m_ask(further));
            further += m_step;
        }
    }

private:
    qsizetype m_most;
    qint64 m_step;
    qint64 m_reach;
    Ask m_ask;
    std::deque<std::pair<qint64, Future<Page>>> m_asked;
};

}  // namespace velan
