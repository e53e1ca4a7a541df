#pragma once
// A conversation's people as the computer holds them. Thousands of conversations are held at
// once, each in the link's list, in the kept list's answers and in the list's records; a map a
// person (two entries) costs several times the texts it holds.
//
// When every person of a conversation is an address and at most a name, both non-empty texts,
// the link reads the conversation's "people" straight into this, with no map made first: what
// stays is made small as it is read, not copied small later beside a heap of freed maps. Every
// reader of a conversation takes it as the list of maps it stands for, and the link writes it
// as that list:
//
//     if (const HeldPeople* held = HeldPeople::in(value)) people = held->maps();

#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace velan {

class HeldPeople {
public:
    void reserve(qsizetype people) { m_texts.reserve(2 * people); }
    // `name` is null for a person without one.
    void append(QString address, QString name)
    {
        m_texts.append(std::move(address));
        m_texts.append(std::move(name));
    }

    qsizetype size() const { return m_texts.size() / 2; }
    const QString& address(qsizetype i) const { return m_texts.at(2 * i); }
    // Null when the person has no name.
    const QString& name(qsizetype i) const { return m_texts.at(2 * i + 1); }

    // The people as the phone sends them: a map each, with "address", and "name" when there is one.
    QVariantList maps() const;

    // The held people `value` holds; none when it holds anything else.
    static const HeldPeople* in(const QVariant& value);

    friend bool operator==(const HeldPeople& a, const HeldPeople& b) { return a.m_texts == b.m_texts; }

private:
    QStringList m_texts;  // address, name, address, name, …
};

}  // namespace velan

Q_DECLARE_TYPEINFO(velan::HeldPeople, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(velan::HeldPeople)
