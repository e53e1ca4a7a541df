#pragma once
// The one base of every failure that carries a human-readable text.

#include <QString>
#include <exception>

namespace velan {

class Error : public std::exception {
public:
    explicit Error(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The text of any caught failure, for toasts and logs.
QString errorText(const std::exception_ptr& e);

}  // namespace velan
