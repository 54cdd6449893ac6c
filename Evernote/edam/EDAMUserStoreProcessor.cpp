/*
 * Serves the user store's calls by handing each one to a service object. The constructor registers
 * one handler per operation; a handler takes the decoded arguments, calls the service and puts the
 * answer, or a failure the operation declares, into the result record. The handlers share the one
 * service object, which the processor keeps alive.
 */
#include "EDAMUserStoreProcessor.h"

namespace {

// Turns an argument the caller left out into a null QString, the interface's sign for a text not
// given; a text given as empty is passed on as it came.
QString given(const std::optional<QString> &text) { return text.value_or(QString()); }

} // namespace

EDAMUserStoreProcessor::EDAMUserStoreProcessor(std::shared_ptr<EDAMUserStore> service) : m_service(std::move(service))
{
    // Read from the member, because the parameter has been moved from by now. The handlers keep
    // this plain pointer, which m_service keeps valid; the service must not be null.
    EDAMUserStore *store = m_service.get();
    addOperation<EDAMcheckVersion_args, EDAMCheckVersion_result>(
        "checkVersion", [store](const EDAMcheckVersion_args &args, EDAMCheckVersion_result &result) {
            // Called without edamAnswerInto, since this operation's result has no failure field to
            // fill.
            result.setSuccess(store->checkVersion(given(args.clientName()), args.edamVersionMajor(), args.edamVersionMinor()));
        });
    addOperation<EDAMauthenticate_args, EDAMAuthenticate_result>(
        "authenticate", [store](const EDAMauthenticate_args &args, EDAMAuthenticate_result &result) {
            edamAnswerInto(
                result,
                [&] {
                    result.setSuccess(store->authenticate(given(args.username()), given(args.password()),
                                                          given(args.consumerKey()), given(args.consumerSecret())));
                },
                &EDAMAuthenticate_result::setUserException, &EDAMAuthenticate_result::setSystemException);
        });
    addOperation<EDAMrefreshAuthentication_args, EDAMRefreshAuthentication_result>(
        "refreshAuthentication", [store](const EDAMrefreshAuthentication_args &args, EDAMRefreshAuthentication_result &result) {
            edamAnswerInto(
                result, [&] { result.setSuccess(store->refreshAuthentication(given(args.authenticationToken()))); },
                &EDAMRefreshAuthentication_result::setUserException, &EDAMRefreshAuthentication_result::setSystemException);
        });
    addOperation<EDAMgetUser_args, EDAMGetUser_result>(
        "getUser", [store](const EDAMgetUser_args &args, EDAMGetUser_result &result) {
            edamAnswerInto(
                result, [&] { result.setSuccess(store->getUser(given(args.authenticationToken()))); },
                &EDAMGetUser_result::setUserException, &EDAMGetUser_result::setSystemException);
        });
    addOperation<EDAMgetPublicUserInfo_args, EDAMGetPublicUserInfo_result>(
        "getPublicUserInfo", [store](const EDAMgetPublicUserInfo_args &args, EDAMGetPublicUserInfo_result &result) {
            // Takes one setter for each failure declared, in the order not found, system, user, as
            // the client tests them.
            edamAnswerInto(
                result, [&] { result.setSuccess(store->getPublicUserInfo(given(args.username()))); },
                &EDAMGetPublicUserInfo_result::setNotFoundException, &EDAMGetPublicUserInfo_result::setSystemException,
                &EDAMGetPublicUserInfo_result::setUserException);
        });
}
