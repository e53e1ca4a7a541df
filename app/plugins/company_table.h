#pragma once
// Who a text is from: a fixed table of companies that send sign-in codes, found by
// their names and web domains; or else the sender's name read out of the text's
// own wording. Each company's brand glyph is looked up by its domain.

#include "shell/art/svg_path.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velan {

struct Company {
    QString name;
    QString domain;        // the company's own web domain
    quint32 colour = 0;    // 0xRRGGBB
    // Other names; one beginning with "=" is matched with its letter case as written.
    QStringList aliases;
};

// The 123 companies, in table order; the first is the product itself.
const QList<Company>& companies();

// The product's own domain (the first row's).
const QString& productDomain();

// The lower-case words that are never a sender's name.
bool isSenderStopWord(const QString& lowerCaseWord);
const QStringList& senderStopWords();

// The company whose mention (by name or by web address) starts earliest in the text;
// at the same start, the longest. Null when none is found.
const Company* companyIn(const QString& text);

// A sender's name read from the text's wording, or none.
std::optional<QString> senderNameIn(const QString& text);

// The SVG path of a domain's brand glyph on a 24 × 24 square, or none.
std::optional<QString> brandGlyph(const QString& domain);
// The domains that have a glyph.
QStringList brandGlyphDomains();
// The same for one of the link previews' services, by its id.
std::optional<QString> serviceGlyph(const QString& serviceId);

// A glyph's parsed path; null when its data does not parse (logged once per text).
SharedPath brandGlyphPath(const QString& data);

}  // namespace velan
