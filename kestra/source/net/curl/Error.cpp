/*
 * Maps curl's result codes to the URL-loading error codes used by the rest of the engine, and
 * pairs each with a readable text.
 */
#include "curl/Error.h"

#include <cerrno>

namespace net::curl {

int32_t errorCode(CURLcode result, long osErrno, bool cancelled) {
    // Checked first, because a cancelled transfer can end with another curl code: a body callback
    // that returns a short count gives a write error, which would come out as UNKNOWN.
    if (cancelled) return CANCELLED;
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return TIMED_OUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return CANNOT_FIND_HOST;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH || osErrno == ENETDOWN ? NOT_CONNECTED_TO_INTERNET
                                                             : CANNOT_CONNECT_TO_HOST;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return NETWORK_CONNECTION_LOST;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return SECURE_CONNECTION_FAILED;
    case CURLE_ABORTED_BY_CALLBACK:
        return CANCELLED;
    default:
        // Refused redirects and too many of them end here as well, so only the message tells them
        // apart.
        return UNKNOWN;
    }
}

Error makeError(CURLcode result, long osErrno, bool cancelled, const char* detail) {
    // An error buffer that curl left empty counts as no detail.
    return Error{errorCode(result, osErrno, cancelled),
                 detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(result))};
}

} // namespace net::curl
