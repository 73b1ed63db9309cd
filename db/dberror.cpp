/*
 * Builds the error from a code and text, also keeping the text as UTF-8.
 */
#include "db/dberror.h"

EDatabaseError::EDatabaseError(int code, const QString& message)
    : m_code(code), m_message(message), m_utf8(message.toUtf8())
{
}
