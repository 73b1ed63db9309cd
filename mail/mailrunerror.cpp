/*
 * Turns a stored exception into display text: the app's own database, SMTP and run errors give
 * their message, a standard exception its UTF-8 what(), anything else the given fallback.
 */
#include "mail/mailrunerror.h"

#include "db/dberror.h"
#include "smtp/smtpexception.h"

QString DescribeMailError(const std::exception_ptr& error, const QString& unknown)
{
    try {
        std::rethrow_exception(error);
    } catch (const EDatabaseError& e) {
        return e.message();
    } catch (const SmtpException& e) {
        return e.message();
    } catch (const EMailRunError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return unknown;
    }
}
