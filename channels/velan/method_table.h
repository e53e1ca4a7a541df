#pragma once
// Handlers by name: the methods a channel serves, or any other set of named
// operations. A name is in a table once; one given twice is refused when the
// table is built, so no entry is silently lost to a later one.

#include "velan/method_channel.h"

#include <QHash>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace velan {

template <typename Handler>
class NameTable {
public:
    // `handler` serves every one of `names`. Throws `std::logic_error` on a name already in the table.
    void add(std::initializer_list<const char*> names, const Handler& handler)
    {
        for (const char* name : names) {
            const QString key = QString::fromLatin1(name);
            if (m_handlers.contains(key)) throw std::logic_error(std::string("a name given twice: ") + name);
            m_handlers.insert(key, handler);
        }
    }

    // The handler of `name`, or none.
    const Handler* find(const QString& name) const
    {
        const auto it = m_handlers.constFind(name);
        return it == m_handlers.constEnd() ? nullptr : &*it;
    }

private:
    QHash<QString, Handler> m_handlers;
};

// The methods that an object of `Owner` serves on a channel; a call of any other name
// answers "not implemented".
template <typename Owner>
class MethodTable {
public:
    using Handler = std::function<void(Owner& owner, const MethodCall& call, std::shared_ptr<MethodResult> result)>;

    MethodTable(std::initializer_list<std::pair<const char*, Handler>> entries)
    {
        for (const auto& [name, handler] : entries) m_table.add({name}, handler);
    }

    void dispatch(Owner& owner, const MethodCall& call, std::shared_ptr<MethodResult> result) const
    {
        if (const Handler* handler = m_table.find(call.method))
            (*handler)(owner, call, std::move(result));
        else
            result->notImplemented();
    }

private:
    NameTable<Handler> m_table;
};

}  // namespace velan
