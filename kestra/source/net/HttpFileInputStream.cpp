/*
 * Downloads the page by a blocking GET in the constructor, with the body capped at MAX_BODY_SIZE,
 * and throws for any status other than 200.
 */
#include "net/HttpFileInputStream.h"

#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"

namespace net {

HttpFileInputStream::HttpFileInputStream(const std::string& url) : m_url(url) {
    HttpRequest request;
    request.setMaxBodySize(MAX_BODY_SIZE);
    const HttpResponse response = request.get(url);
    if (response.status != 200)
        throw HttpRequestException(lang::Format(
            "Creating HttpFileInputStream failed with status: {0} URL: {1}", response.status, url));
    m_content.setData(response.body.data(), response.body.size());
}

} // namespace net
