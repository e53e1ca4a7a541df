/*
 * Turns a caught failure into text by rethrowing it and matching its type, from Error down to a
 * fixed phrase for unknown types; an empty pointer gives an empty string.
 */
#include "velan/error.h"

namespace velan {

QString errorText(const std::exception_ptr& e)
{
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const Error& err) {
        return err.text();
    } catch (const std::exception& err) {
        return QString::fromUtf8(err.what());
    } catch (...) {
        return QStringLiteral("Something went wrong");
    }
}

}  // namespace velan
